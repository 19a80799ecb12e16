/*
 * Checks the rules for paths in a manifest. Two tables run through normalManifestPath: spellings
 * that must come out as one normal form, and paths that must give nothing. The parser is then
 * shown to apply the same rules to whole lines, and sameFile to compare names as the platform's
 * file system does, which is why its expectations differ between Windows and other systems.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "patch/manifest.h"
#include "patch/manifestpath.h"

namespace qvn {
namespace {

using namespace std::string_literals;

// Both members are std::string based so that a path can hold a NUL byte in its middle, as one
// refused case does.
struct PathCase {
  std::string written;
  std::optional<std::string> normal;  // nullopt: not an entry
};

// Every way of writing one file comes out as one text, so that the checks
// that follow compare like with like.
const PathCase kNormalForms[] = {
    {"data/a.pak", "data/a.pak"},
    {"data//optionconfig.cfg", "data/optionconfig.cfg"},
    {"./data/optionconfig.cfg", "data/optionconfig.cfg"},
    {"data/./optionconfig.cfg", "data/optionconfig.cfg"},
    {"data/optionconfig.cfg/", "data/optionconfig.cfg"},
    {"data\\optionconfig.cfg", "data/optionconfig.cfg"},
    {".\\launcher.exe", "launcher.exe"},
    {"./launcher.exe", "launcher.exe"},
    {"a/.x/..y/x..y/...z", "a/.x/..y/x..y/...z"},
    {"sub dir/b c.txt", "sub dir/b c.txt"},
    {"console/connect.dat", "console/connect.dat"},
    {"com10.txt", "com10.txt"},
    {"lpt0", "lpt0"},
    {"nullify.dat", "nullify.dat"},
};

// Paths that would leave the install folder, reach a device, or be another
// file's alias on Windows.
const PathCase kRefused[] = {
    {"", std::nullopt},
    {".", std::nullopt},
    {"./", std::nullopt},
    {"//", std::nullopt},
    {"data/optionconfig.cfg\0.pak"s, std::nullopt},
    {"data/a\x01.pak", std::nullopt},
    {"data/a\x7F.pak", std::nullopt},
    {"data/a\r.pak", std::nullopt},
    {"\x1B]0;title\x07", std::nullopt},
    {"../x", std::nullopt},
    {"a/./../x", std::nullopt},
    {"a\\..\\x", std::nullopt},
    {"/etc/passwd", std::nullopt},
    {"\\x", std::nullopt},
    {"c:x", std::nullopt},
    {"./c:x", std::nullopt},  // found by the fuzz target
    {".//C:/x", std::nullopt},
    {"launcher.exe.", std::nullopt},
    {"launcher.exe ", std::nullopt},
    {"data./optionconfig.cfg", std::nullopt},
    {"data /optionconfig.cfg", std::nullopt},
    {"a/...", std::nullopt},
    {"CON", std::nullopt},
    {"nul.txt", std::nullopt},
    {"data/Aux.pak", std::nullopt},
    {"prn/x", std::nullopt},
    {"COM1", std::nullopt},
    {"com9.log", std::nullopt},
    {"lpt1", std::nullopt},
    {"LPT9.tar.gz", std::nullopt},
    {"NUL .txt", std::nullopt},
    {"com\xC2\xB9", std::nullopt},
    {"conout$", std::nullopt},
};

TEST(ManifestPath, EveryWayOfWritingAFileHasOneNormalForm) {
  for (const PathCase& c : kNormalForms) EXPECT_EQ(normalManifestPath(c.written), c.normal) << c.written;
}

// Every row of this table expects nullopt; the written path is printed on failure because the rows
// carry no name.
TEST(ManifestPath, PathsOutsideTheFolderDevicesAndAliasesAreRefused) {
  for (const PathCase& c : kRefused) EXPECT_EQ(normalManifestPath(c.written), c.normal) << c.written;
}

TEST(ManifestPath, TheParserHoldsEntriesInTheNormalFormAndSkipsRefusedOnes) {
  // The "s" suffix keeps the text whole: as a plain literal it would end at the NUL in the second
  // line, and the two lines after that would go untested.
  const std::string text = "h1\tdata//a.pak\t1\nh2\tdata/a\0b\t2\nh3\t.\\launcher.exe\t3\nh4\tNUL.txt\t4\n"s;
  // The refused second and fourth lines are skipped on their own and do not end the parse, so the
  // third still counts.
  EXPECT_EQ(parseManifest(text), (std::vector<manifestEntry>{{"h1", "data/a.pak", 1}, {"h3", "launcher.exe", 3}}));
}

TEST(ManifestPath, NamesAreTheSameFileAsTheFileSystemCompares) {
  EXPECT_TRUE(sameFile("data/a.pak", "data/a.pak"));
  EXPECT_FALSE(sameFile("data/a.pak", "data/a.pa"));
#ifdef _WIN32
  EXPECT_TRUE(sameFile("Data/OptionConfig.CFG", "data/optionconfig.cfg"));
  EXPECT_TRUE(sameFile("maps/Äpfel.txt", "maps/äpfel.txt"));
  // Case is compared character by character, so "ß" does not match the two letters "SS".
  EXPECT_FALSE(sameFile("maps/straße.txt", "maps/STRASSE.txt"));
#else
  // Elsewhere names that differ in case are different files, and both may exist side by side.
  EXPECT_FALSE(sameFile("Data/OptionConfig.CFG", "data/optionconfig.cfg"));
  EXPECT_FALSE(sameFile("maps/Äpfel.txt", "maps/äpfel.txt"));
#endif
}

}  // namespace
}  // namespace qvn
