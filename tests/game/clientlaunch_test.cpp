#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/path.h"
#include "game/clientlaunch.h"
#include "game/entrytoken.h"
#include "platform/files.h"
#include "platform/process.h"
#include "probe.h"
#include "testsupport.h"

namespace qvn {
namespace {

namespace fs = std::filesystem;
using test::writeFile;
using test::TempDir;
using test::waitForReport;

constexpr char kReportVariable[] = "QVN_TEST_CLIENT_REPORT";

void setReportPath(const std::string& value) { test::setEnvironment(kReportVariable, value); }

struct clientReport {
  fs::path workingDir;
  std::string entryToken;
};

clientReport parse(const std::string& report) {
  const size_t lf = report.find('\n');
  if (lf == std::string::npos) return {};
  return {fs::u8path(report.substr(0, lf)), report.substr(lf + 1)};
}

// An install folder holding the test client, its name with a space and a
// non-ASCII letter, and the test process working in another folder.
struct InstallFolder : testing::Test {
  TempDir dir;
  std::string install = dir.file("Quorvane \xC3\x9C install");
  std::string report = dir.file("report.txt");
  fs::path elsewhere = dir.path() / "elsewhere";
  fs::path previousDir = fs::current_path();

  void SetUp() override {
    fs::create_directories(fs::u8path(install) / "data");
    fs::create_directories(elsewhere);
    fs::copy_file(fs::u8path(test::besideTestExecutable(kClientExe)), fs::u8path(path::join(install, kClientExe)));
    setReportPath(report);
    fs::current_path(elsewhere);
  }
  void TearDown() override {
    fs::current_path(previousDir);
    setReportPath("");
  }
};

TEST_F(InstallFolder, TheClientRunsInItsInstallFolderAndFindsTheEntryToken) {
  ASSERT_TRUE(writeEntryToken(path::join(install, "data"), {"player1", 2, "10.0.0.5", 7001, ""}));
  ASSERT_TRUE(startInstalledClient(install));
  const clientReport seen = parse(waitForReport(report));
  ASSERT_FALSE(seen.workingDir.empty()) << "the client did not run";
  EXPECT_EQ(fs::canonical(seen.workingDir), fs::canonical(fs::u8path(install)));
  EXPECT_EQ(seen.entryToken, "player1\n2\n10.0.0.5\n7001\n\n");
}

// What the end-to-end runs rely on: without the variable the report lands
// beside the client.
TEST_F(InstallFolder, WithoutTheVariableTheReportIsInTheWorkingFolder) {
  setReportPath("");
  ASSERT_TRUE(writeEntryToken(path::join(install, "data"), {"p", 255, "10.1.2.3", 65535, "t0k"}));
  ASSERT_TRUE(startInstalledClient(install));
  const clientReport seen = parse(waitForReport(path::join(install, "client_report.txt")));
  ASSERT_FALSE(seen.workingDir.empty()) << "the client did not run";
  EXPECT_EQ(fs::canonical(seen.workingDir), fs::canonical(fs::u8path(install)));
  EXPECT_EQ(seen.entryToken, "p\n255\n10.1.2.3\n65535\nt0k\n");
}

// In link mode the install folder is the running executable's: here the
// tests' build folder, where the test client is built.
// A missing client is an error that names the file the launcher looked for.
TEST_F(InstallFolder, AMissingClientIsAnErrorNamingItsPath) {
  fs::remove(fs::u8path(path::join(install, kClientExe)));
  const Status started = startInstalledClient(install);
  ASSERT_FALSE(started);
  EXPECT_NE(started.error().text().find(path::join(install, kClientExe)), std::string::npos) << started.error().text();
}

TEST_F(InstallFolder, LinkModeStartsTheClientBesideTheExecutableInItsFolder) {
  ASSERT_TRUE(launchClientExe());
  const clientReport seen = parse(waitForReport(report));
  ASSERT_FALSE(seen.workingDir.empty()) << "the client did not run";
  const std::string exe = test::besideTestExecutable(kClientExe);
  EXPECT_EQ(fs::canonical(seen.workingDir), fs::canonical(fs::u8path(path::directoryOf(exe))));
}

// The client's own path is its one argument however many spaces the install
// folder's name holds: a client that read its command line split at a space
// would look for its files in a folder that does not exist.
TEST_F(InstallFolder, TheClientGetsItsWholePathAsItsOneArgument) {
  const std::string client = path::join(install, kClientExe);
  fs::remove(fs::u8path(client));
  fs::copy_file(fs::u8path(test::besideTestExecutable(test::kProbe)), fs::u8path(client));
  const std::string out = dir.file("probe.txt");
  test::setProbeOutput(out);
  test::orThrow(startInstalledClient(install), "start the client");
  const std::string seen = waitForReport(out);
  test::setProbeOutput("");
  ASSERT_FALSE(seen.empty()) << "the client did not run";
  const clientReport lines = parse(seen);  // the working folder, then one argument a line
  EXPECT_EQ(fs::canonical(lines.workingDir), fs::canonical(fs::u8path(install)));
  EXPECT_EQ(lines.entryToken, client + "\n");
}

TEST_F(InstallFolder, AStartThatCannotHappenIsAnError) {
  EXPECT_FALSE(platform::startProcessIn(path::join(install, "missing.exe"), install));
  EXPECT_FALSE(platform::startProcessIn(path::join(install, kClientExe), dir.file("no-such-folder")));
  // Files that are there but cannot run: not a program at all, and (natively)
  // one the system may not execute.
  const std::string notAProgram = path::join(install, "notaprogram.exe");
  writeFile(notAProgram, "this is not a program\n");
  fs::permissions(fs::u8path(notAProgram), fs::perms::owner_all, fs::perm_options::add);
  EXPECT_FALSE(platform::startProcessIn(notAProgram, install));
#ifndef _WIN32
  const std::string notExecutable = path::join(install, "notexecutable.exe");
  fs::copy_file(fs::u8path(path::join(install, kClientExe)), fs::u8path(notExecutable));
  fs::permissions(fs::u8path(notExecutable), fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                  fs::perm_options::remove);
  EXPECT_FALSE(platform::startProcessIn(notExecutable, install));
#endif
  // A good start afterwards, reporting elsewhere, is the marker: once it has
  // reported, nothing from the two starts before it has.
  const std::string marker = dir.file("marker.txt");
  setReportPath(marker);
  ASSERT_TRUE(platform::startProcessIn(path::join(install, kClientExe), install));
  const clientReport seen = parse(waitForReport(marker));
  ASSERT_FALSE(seen.workingDir.empty()) << "the client did not run";
  EXPECT_EQ(fs::canonical(seen.workingDir), fs::canonical(fs::u8path(install)));
  EXPECT_FALSE(platform::fileStatus(report));
}

}  // namespace
}  // namespace qvn
