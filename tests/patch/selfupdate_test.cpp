#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "patchsetup.h"
#include "platform/files.h"
#include "platform/process.h"
#include "patch/selfupdate.h"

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
    const Status got =
        s.state->downloadLauncherUpdate(s.http, s.install.str(), test::xxh64Hex("launcher v2"), "Launcher.exe");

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

#ifdef _WIN32
constexpr char kProbe[] = "process_probe.exe";
#else
constexpr char kProbe[] = "process_probe";
#endif

void setProbeOutput(const std::string& path) {
#ifdef _WIN32
  _putenv_s("QVN_PROBE_OUT", path.c_str());
#else
  setenv("QVN_PROBE_OUT", path.c_str(), 1);
#endif
}

// The probe's lines: its working folder, then its arguments.
std::vector<std::string> waitForProbe(const std::string& out) {
  // Only a probe that never runs waits this out.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!exists(out) && std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!exists(out)) return {};
  std::vector<std::string> lines;
  const std::string text = readFile(out);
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
    fs::copy_file(fs::u8path(test::besideTestExecutable(kProbe)), fs::u8path(program));
    setProbeOutput(out);
    fs::current_path(workDir);
  }
  // Under Wine every case shares one process: leave its folder and
  // environment as they were.
  ~probeRun() {
    fs::current_path(previousDir);
    setProbeOutput("");
  }
};

TEST(RelaunchSelf, StartsTheProgramWithNoArgumentsAndTheInheritedEnvironmentAndFolder) {
  probeRun p;
  relaunchSelf(p.program);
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
