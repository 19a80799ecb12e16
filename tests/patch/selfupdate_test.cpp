#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "patchsetup.h"
#include "platform/files.h"
#include "platform/process.h"
#include "patch/fetcher.h"
#include "patch/limits.h"
#include "patch/manifest.h"
#include "patch/selfupdate.h"
#include "probe.h"

namespace qvn {
namespace {

namespace fs = std::filesystem;
using test::fakeRoute;
using test::patchSetup;
using test::readFile;
using test::TempDir;
using test::writeFile;

bool exists(const std::string& path) { return platform::fileStatus(path).has_value(); }

TEST(DownloadLauncherUpdate, OnlyAMatchingDownloadBecomesTheUpdate) {
  struct Case {
    const char* name;
    fakeRoute route;
    const char* error;  // how the error begins; empty for success
  };
  const std::vector<Case> cases = {
      {"matching", fakeRoute{.body = "launcher v2"}, ""},
      {"404", fakeRoute{.status = 404, .body = "launcher v2"}, "server returned 404"},
      {"wrong content", fakeRoute{.body = "launcher v2 with a payload"}, "content hashes to"},
      {"no connection", fakeRoute{.transportError = true}, "download: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    patchSetup s;
    // A second update published before the first was applied replaces it.
    s.writeLocal("launcher.exe.update", "launcher v1.5");
    s.http.serve(test::fileURL("Launcher.exe"), c.route);
    fileFetcher fetcher(s.http, s.install.str(), downloadSources(test::kUpdateURL, {}), {}, 0);
    const Status got = fetcher.downloadLauncherUpdate({test::xxh64Hex("launcher v2"), "Launcher.exe", kMaxFileSize});

    if (std::string(c.error).empty()) {
      EXPECT_TRUE(got);
      EXPECT_EQ(s.readLocal("launcher.exe.update"), "launcher v2");
    } else {
      ASSERT_FALSE(got);
      EXPECT_TRUE(got.error().text().starts_with(c.error)) << got.error().text();
      EXPECT_EQ(s.readLocal("launcher.exe.update"), "launcher v1.5");
    }
    EXPECT_TRUE(s.leftoverTemps().empty());
  }
}

struct swapFolder {
  TempDir dir;
  // A running executable named other than launcher.exe takes the update
  // under its own name.
  std::string exe = dir.file("quorvane.exe");
  std::string update = dir.file("launcher.exe.update");
  std::string old = dir.file("launcher.exe.old");
};

TEST(ApplySelfUpdate, TheNewExecutableTakesTheRunningOnesName) {
  swapFolder f;
  writeFile(f.exe, "old launcher");
  writeFile(f.update, "new launcher");
  writeFile(f.old, "left from an earlier update");

  EXPECT_TRUE(applySelfUpdate(f.exe, f.update, f.old));
  EXPECT_EQ(readFile(f.exe), "new launcher");
  EXPECT_EQ(readFile(f.old), "old launcher");
  EXPECT_FALSE(exists(f.update));
}

TEST(ApplySelfUpdate, AFailedFirstRenameChangesNothing) {
  swapFolder f;
  writeFile(f.update, "new launcher");  // the running executable's file is not where it is said to be

  EXPECT_FALSE(applySelfUpdate(f.exe, f.update, f.old));
  EXPECT_EQ(readFile(f.update), "new launcher");
  EXPECT_FALSE(exists(f.exe));
  EXPECT_FALSE(exists(f.old));
}

TEST(ApplySelfUpdate, AFailedSecondRenamePutsTheRunningExecutableBack) {
  swapFolder f;
  writeFile(f.exe, "old launcher");  // the update vanished after it was seen

  EXPECT_FALSE(applySelfUpdate(f.exe, f.update, f.old));
  EXPECT_EQ(readFile(f.exe), "old launcher");
  EXPECT_FALSE(exists(f.old));
}

// An install folder at start-up: the running launcher, the saved manifest
// naming the published one, and what waits as launcher.exe.update.
struct startFolder {
  TempDir dir;
  std::string install = dir.str();
  std::string exe = dir.file("launcher.exe");
  std::string update = dir.file("launcher.exe.update");
  std::string old = dir.file("launcher.exe.old");
  std::vector<std::string> started;

  explicit startFolder(const std::string& published = "new launcher") {
    fs::create_directories(dir.path() / "data");
    writeFile(exe, "old launcher");
    saveManifest(install, {{test::xxh64Hex("game"), "data/game.pak", 4},
                           {test::xxh64Hex(published), "Launcher.exe", static_cast<int64_t>(published.size())}});
  }
  waitingUpdate start(Status relaunchResult = {}) {
    return applyWaitingUpdate(install, exe, [&](const std::string& path) {
      started.push_back(path);
      return relaunchResult;
    });
  }
};

TEST(ApplyWaitingUpdate, SwapsInTheLauncherTheSavedManifestListsAndStartsIt) {
  startFolder f;
  writeFile(f.update, "new launcher");
  EXPECT_EQ(f.start(), waitingUpdate::started);
  EXPECT_EQ(readFile(f.exe), "new launcher");
  EXPECT_EQ(readFile(f.old), "old launcher");
  EXPECT_FALSE(exists(f.update));
  EXPECT_EQ(f.started, std::vector<std::string>{f.exe});
}

// An update that is not the published launcher is removed and the current
// launcher carries on, untouched.
TEST(ApplyWaitingUpdate, RemovesAnUpdateThatIsNotThePublishedLauncher) {
  struct Case {
    const char* name;
    std::function<void(startFolder&)> prepare;
  };
  const std::vector<Case> cases = {
      {"empty", [](startFolder& f) { writeFile(f.update, ""); }},
      {"cut short", [](startFolder& f) { writeFile(f.update, "new laun"); }},
      {"same size, other bytes", [](startFolder& f) { writeFile(f.update, "new launcheR"); }},
      {"a folder", [](startFolder& f) { fs::create_directories(fs::u8path(f.update)); }},
      {"empty, with no saved manifest",
       [](startFolder& f) {
         fs::remove(fs::u8path(f.dir.file("data/manifest.txt")));
         writeFile(f.update, "");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    startFolder f;
    c.prepare(f);
    EXPECT_EQ(f.start(), waitingUpdate::none);
    EXPECT_EQ(readFile(f.exe), "old launcher");
    EXPECT_FALSE(exists(f.update));
    EXPECT_FALSE(exists(f.old));
    EXPECT_TRUE(f.started.empty());
  }
}

// The patch run saves its manifest copy before it fetches the update: when
// that save failed, the copy is missing or the one before, and cannot tell
// a good update from a bad one. The update the download checked is applied.
TEST(ApplyWaitingUpdate, AManifestCopyOlderThanTheUpdateKeepsIt) {
  struct Case {
    const char* name;
    std::function<void(startFolder&)> prepare;
  };
  const std::vector<Case> cases = {
      {"no saved manifest", [](startFolder& f) { fs::remove(fs::u8path(f.dir.file("data/manifest.txt"))); }},
      {"a copy listing no launcher",
       [](startFolder& f) { saveManifest(f.install, {{test::xxh64Hex("game"), "data/game.pak", 4}}); }},
      {"a copy listing the running launcher",
       [](startFolder& f) {
         saveManifest(f.install, {{test::xxh64Hex("game"), "data/game.pak", 4},
                                  {test::xxh64Hex("old launcher"), "launcher.exe", 12}});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    startFolder f;
    c.prepare(f);
    writeFile(f.update, "new launcher");
    EXPECT_EQ(f.start(), waitingUpdate::started);
    EXPECT_EQ(readFile(f.exe), "new launcher");
    EXPECT_FALSE(exists(f.update));
    EXPECT_EQ(f.started, std::vector<std::string>{f.exe});
  }
}

// Whatever rename of the swap fails, launcher.exe stays: the old one or the
// new one, never none.
TEST(ApplyWaitingUpdate, EveryFailedRenameLeavesALauncher) {
  enum renameStep { aside = 1, place = 2, back = 4 };
  struct Case {
    const char* name;
    int failing;          // the renames that fail, every time they are tried
    bool relaunchFails;
    waitingUpdate result;
    const char* launcher;  // what launcher.exe holds afterwards
  };
  const std::vector<Case> cases = {
      {"none", 0, false, waitingUpdate::started, "new launcher"},
      {"moving the running one aside", aside, false, waitingUpdate::notApplied, "old launcher"},
      {"placing the update", place, false, waitingUpdate::notApplied, "old launcher"},
      {"placing the update and the way back", place | back, false, waitingUpdate::notApplied, "old launcher"},
      {"the way back after a failed start", back, true, waitingUpdate::notApplied, "new launcher"},
      {"none, after a failed start", 0, true, waitingUpdate::notApplied, "old launcher"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    startFolder f;
    writeFile(f.update, "new launcher");
    const auto rename = [&](const std::string& from, const std::string& to) -> Status {
      const int step = from == f.exe ? aside : from == f.update ? place : back;
      if (c.failing & step) return fail("rename refused");
      return platform::renameFile(from, to);
    };
    const auto relaunch = [&](const std::string&) { return c.relaunchFails ? fail("not a program") : Status{}; };
    EXPECT_EQ(applyWaitingUpdate(f.install, f.exe, relaunch, rename), c.result);
    ASSERT_TRUE(exists(f.exe));
    EXPECT_EQ(readFile(f.exe), c.launcher);
  }
}

TEST(ApplyWaitingUpdate, ALauncherThatDoesNotStartGivesTheOldOneItsNameBack) {
  startFolder f;
  writeFile(f.update, "new launcher");
  EXPECT_EQ(f.start(fail("not a program")), waitingUpdate::notApplied);
  EXPECT_EQ(f.started, std::vector<std::string>{f.exe});
  EXPECT_EQ(readFile(f.exe), "old launcher");
  EXPECT_FALSE(exists(f.update));
  EXPECT_FALSE(exists(f.old));
}

// The real start: a file that hashes right but is no program.
TEST(ApplyWaitingUpdate, AnUpdateThePlatformCannotStartIsUndone) {
  startFolder f("not a program\n");
  writeFile(f.update, "not a program\n");
  EXPECT_EQ(applyWaitingUpdate(f.install, f.exe), waitingUpdate::notApplied);
  EXPECT_EQ(readFile(f.exe), "old launcher");
  EXPECT_FALSE(exists(f.update));
}

// An old launcher that cannot be removed or replaced keeps no update out:
// the running one moves to a name of its own, which a later start removes.
TEST(ApplyWaitingUpdate, AnOldLauncherThatStaysIsMovedPast) {
  struct Case {
    const char* name;
    std::function<void(startFolder&)> makeStuck;
    std::function<void(startFolder&)> unstick;
  };
  const std::vector<Case> cases = {
      {"a folder",
       [](startFolder& f) {
         fs::create_directories(fs::u8path(f.old));
         writeFile(f.old + "/kept.txt", "a player's file");
       },
       [](startFolder&) {}},
      {"read-only",
       [](startFolder& f) {
         writeFile(f.old, "an older launcher");
         fs::permissions(fs::u8path(f.old), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                         fs::perm_options::remove);
       },
       [](startFolder& f) {
         if (exists(f.old)) fs::permissions(fs::u8path(f.old), fs::perms::owner_write, fs::perm_options::add);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    startFolder f;
    c.makeStuck(f);
    writeFile(f.update, "new launcher");
    EXPECT_EQ(f.start(), waitingUpdate::started);
    EXPECT_EQ(readFile(f.exe), "new launcher");
    EXPECT_FALSE(exists(f.update));
    const std::string movedTo = exists(f.old + ".1") ? f.old + ".1" : f.old;
    EXPECT_EQ(readFile(movedTo), "old launcher");

    // The next start, of the new launcher, finds no update and clears what it can.
    EXPECT_EQ(f.start(), waitingUpdate::none);
    EXPECT_FALSE(exists(f.old + ".1"));
    EXPECT_EQ(readFile(f.exe), "new launcher");
    c.unstick(f);
  }
}

// The probe's lines: its working folder, then its arguments.
std::vector<std::string> waitForProbe(const std::string& out) {
  std::vector<std::string> lines;
  const std::string text = test::waitForReport(out);
  for (size_t at = 0; at < text.size();) {
    const size_t lf = text.find('\n', at);
    lines.push_back(text.substr(at, lf - at));
    at = lf + 1;
  }
  return lines;
}

// The probe copied into a folder whose path holds a space, run from another.
struct probeRun {
  TempDir dir;
  std::string program = dir.file("install folder/launcher.exe");
  std::string out = dir.file("probe.txt");
  fs::path workDir = dir.path() / "work";
  fs::path previousDir = fs::current_path();

  probeRun() {
    fs::create_directories(dir.path() / "install folder");
    fs::create_directories(workDir);
    fs::copy_file(fs::u8path(test::besideTestExecutable(test::kProbe)), fs::u8path(program));
    test::setProbeOutput(out);
    fs::current_path(workDir);
  }
  // Under Wine every case shares one process: leave its folder and
  // environment as they were.
  ~probeRun() {
    fs::current_path(previousDir);
    test::setProbeOutput("");
  }
};

TEST(RelaunchSelf, StartsTheProgramWithNoArgumentsAndTheInheritedEnvironmentAndFolder) {
  probeRun p;
  ASSERT_TRUE(relaunchSelf(p.program));
  const std::vector<std::string> lines = waitForProbe(p.out);
  ASSERT_EQ(lines.size(), 2u) << "the probe did not run, or got arguments";
  EXPECT_EQ(fs::canonical(fs::u8path(lines[0])), fs::canonical(p.workDir));
  EXPECT_EQ(lines[1], p.program);
}

TEST(StartProcess, ArgumentsArriveAsTheyWereGiven) {
  probeRun p;
  const std::vector<std::string> args = {"plain", "two words", "a \"quoted\" word", "trailing\\", "", "back\\\\\"slash",
                                         "\xC3\xBC" "ber"};
  ASSERT_TRUE(platform::startProcess(p.program, args));
  const std::vector<std::string> lines = waitForProbe(p.out);
  ASSERT_EQ(lines.size(), 2 + args.size());
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.end()), args);
}

TEST(StartProcess, AMissingProgramIsAnError) {
  TempDir dir;
  EXPECT_FALSE(platform::startProcess(dir.file("missing.exe")));
}

}  // namespace
}  // namespace qvn
