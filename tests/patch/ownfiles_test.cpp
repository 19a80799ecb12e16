#include <gtest/gtest.h>

#include <string>

#include "patch/ownfiles.h"

namespace qvn {
namespace {

struct OwnCase {
  std::string path;
  bool own;
};

const OwnCase kCases[] = {
    {"data/update_release.txt", true},
    {"data/manifest.txt", true},
    {"DATA/Manifest.TXT", true},
    {"data/launcher_cache.json", true},
    {"data/LAUNCHER_AUTH.json", true},
    {"data/remember_token.dat", true},
    {"Data/Entry_Token.dat", true},
    {"launcher.exe.update", true},
    {"launcher.exe.update.tmp", true},           // the self-update's download
    {"launcher.exe.old", true},
    {"launcher.exe.old.3", true},                // aside when launcher.exe.old is stuck
    {"Launcher.EXE.old3", true},
    {"logs/launcher_crash.log", true},
    {"data/manifest.txt.tmp-4242-7-0a1b2c3d", true},  // a whole-file write's temporary
    {"data/General.cfg.TMP-1-1-ABCDEF01", true},
    {"data/remember_token.dat.tmp-12-345-deadbeef", true},
    {"data/general.cfg", false},                 // the player's settings, not the launcher's
    {"data/optionconfig.cfg", false},
    {"launcher.exe", false},                     // listed, and fetched as the self-update
    {"data/manifest.txt.bak", false},
    {"data/manifest.txt.tmp", false},            // a game file's download temporary is named per run
    {"data/manifest.txt.tmp-4242-7-0a1b2c3", false},
    {"data/manifest.txt.tmp-4242-7-0a1b2c3g", false},
    {"data/manifest.txt.tmp-x-7-0a1b2c3d", false},
    {"data/optionconfig.cfg.tmp-1-1-00000000", false},
    {"launcher.exe.update.tmp.tmp", false},
    {"data2/manifest.txt", false},
    {"maps/data/manifest.txt", false},
    {"data/MANİFEST.txt", false},                // Windows keeps DOTTED CAPITAL I apart from "i"
    {"data/manıfest.txt", false},                // and DOTLESS SMALL I apart from "I"
    {"data/remember_to\u212Aen.dat", false},     // KELVIN SIGN is no "k" to Windows
    {"ｄata/manifest.txt", false},
};

TEST(OwnFiles, TheLaunchersFilesAreKnownAsWindowsComparesNames) {
  for (const OwnCase& c : kCases) EXPECT_EQ(isLauncherOwnFile(c.path), c.own) << c.path;
}

}  // namespace
}  // namespace qvn
