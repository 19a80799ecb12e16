/*
 * Runs the whole patcher against a fake server and a temporary install folder. A test lists files,
 * writes local ones and serves others, then starts the run and looks at the progress shown, the
 * requests made and the files left behind. The expected progress is rebuilt with the two append
 * helpers, in the order of a run: checking, downloading, verifying, end. Some tests start a second
 * run over the same folder to see what the cache and the saved manifest carry over. The failure
 * tests also check that earlier copies and updates survive.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "patchsetup.h"

namespace qvn {
namespace {

using test::fileURL;
using test::kManifestURL;
using test::patchSetup;

// The two parts of a progress report that the tests compare, with equality and printing of its own
// for gtest.
struct step {
  std::string status;
  double progress;
};

// The expected values are computed here in an order that may round differently from the run's own
// sums, so progress is compared with a tiny tolerance and the text exactly.
bool operator==(const step& a, const step& b) {
  return a.status == b.status && std::abs(a.progress - b.progress) < 1e-12;
}
std::ostream& operator<<(std::ostream& os, const step& s) { return os << "{\"" << s.status << "\", " << s.progress << "}"; }

std::vector<step> steps(const std::vector<patcherProgress>& seen) {
  std::vector<step> out;
  for (const patcherProgress& p : seen) out.push_back({p.status, p.progress});
  return out;
}

// The first pass over n entries: (i / n) * 0.1 for each.
void appendChecking(std::vector<step>& want, size_t n) {
  // For two entries this gives 0.05 and 0.1; the division comes first so that the last step is
  // exactly the pass's share.
  for (size_t i = 1; i <= n; ++i) want.push_back({"Checking for updates...", (double(i) / double(n)) * 0.1});
}

// The verification pass over n entries from e: ((1 - e) * k) / n + e.
void appendVerifying(std::vector<step>& want, size_t n, double e) {
  // The pass reports its starting point before the first file, so n entries give n + 1 steps: from
  // 0.5 with three entries they are 0.5, 0.667, 0.833 and 1.
  want.push_back({"Verifying game files...", e});
  for (size_t k = 1; k <= n; ++k) want.push_back({"Verifying game files...", ((1 - e) * double(k)) / double(n) + e});
}

// Another run over the same install and server, as at the next start.
std::shared_ptr<patcherState> runAgain(patchSetup& s) {
  // A fresh state, as a new start has, while the folder and the server stay. Request counts
  // therefore add up over both runs.
  auto again = std::make_shared<patcherState>();
  patchRun(test::kUpdateURL).run(*again, s.install.str(), s.http);
  return again;
}

TEST(PatchRun, NothingOutOfDateChecksVerifiesAndEndsGameReady) {
  patchSetup s;
  const std::vector<std::pair<std::string, std::string>> files = {
      {"client.exe", "client"}, {"data/maps/a.map", "map a"}, {"data/b.pack", "pack b"}};
  for (const auto& [path, content] : files) {
    s.list(path, content);
    s.writeLocal(path, content);
  }
  s.serveManifest();
  s.run();

  std::vector<step> want = {{"Checking for updates...", 0}};
  appendChecking(want, 3);
  // With nothing to fetch, checking jumps from 0.1 to 0.5 and verification covers the other half.
  want.push_back({"Checking for updates...", 0.5});
  appendVerifying(want, 3, 0.5);
  want.push_back({"Game Ready", 1});
  EXPECT_EQ(steps(s.seen()), want);
  EXPECT_TRUE(s.state->isDone());
  EXPECT_FALSE(s.state->hasFailed());
  EXPECT_FALSE(s.state->needsRestart());
  // The manifest is the only thing requested, since all files are current.
  EXPECT_EQ(s.http.requestOrder(), std::vector<std::string>{kManifestURL});
  EXPECT_EQ(test::readFile(s.install.file("data/manifest.txt")), s.manifest);
  const std::string cache = test::readFile(s.install.file("data/launcher_cache.json"));
  for (const auto& [path, content] : files) {
    // The cache is searched as text for each path with its size and for the content's hash, so the
    // test does not depend on the order of the entries.
    EXPECT_NE(cache.find("\"" + path + "\":{\"size\":" + std::to_string(content.size())), std::string::npos) << cache;
    EXPECT_NE(cache.find(test::xxh64Hex(content)), std::string::npos) << cache;
  }
}

TEST(PatchRun, TheCacheSparesUnchangedFilesFromBeingRead) {
  using namespace std::chrono;
  // One fixed time in whole seconds, set after both writes, makes the two versions equal to the
  // cache in size and time.
  const auto modified = file_clock::from_sys(sys_seconds{sys_days{March / 10 / 2024} + 12h});
  patchSetup s;
  s.list("a.dat", "content a");
  s.writeLocal("a.dat", "content a");
  std::filesystem::last_write_time(s.install.path() / "a.dat", modified);
  s.serveManifest();
  s.run();
  ASSERT_TRUE(s.state->isDone());

  // Same size and modification time, other bytes: only a hash would notice,
  // and the cache vouches for the file without one.
  s.writeLocal("a.dat", "content b");
  std::filesystem::last_write_time(s.install.path() / "a.dat", modified);
  EXPECT_EQ(runAgain(s)->getState().status, "Game Ready");
  // Had the file been hashed again, "content b" would not match the list and a request would
  // follow.
  EXPECT_EQ(s.http.requests(fileURL("a.dat")), 0);
}

TEST(PatchRun, OnlyTheLauncherOutOfDateFetchesItBesideTheRunningOne) {
  patchSetup s;
  const std::string client(300, 'c');
  s.list("client.exe", client);
  s.writeLocal("client.exe", client);
  s.list("launcher.exe", "new launcher");
  s.writeLocal("launcher.exe", "old launcher");
  s.serveFile("launcher.exe", "new launcher");
  s.serveManifest();
  s.run();

  // The launcher's 12 bytes are the stale share of 312 in all, c = 0.0385. Checking then ends at d
  // = 0.4846, since the 0.4 above the first pass shrinks by that share, and the download adds 0.85
  // * c, which puts e at 0.5173.
  const double c = 12.0 / 312.0;
  const double d = 0.1 + 0.4 * (1 - c);
  const double e = d + 0.85 * c;
  std::vector<step> want = {{"Checking for updates...", 0}};
  appendChecking(want, 2);
  want.push_back({"Checking for updates...", d});
  // The download's text shows 0.01 less than the point where verification begins.
  want.push_back({"Downloading game files...", e - 0.01});
  appendVerifying(want, 2, e);
  want.push_back({"Launcher updated - restart required", 1});
  EXPECT_EQ(steps(s.seen()), want);
  EXPECT_TRUE(s.state->isDone());
  EXPECT_TRUE(s.state->needsRestart());
  // The running launcher is left as it was; the new one waits beside it under another name until
  // the restart.
  EXPECT_EQ(s.readLocal("launcher.exe"), "old launcher");
  EXPECT_EQ(s.readLocal("launcher.exe.update"), "new launcher");
  EXPECT_TRUE(s.leftoverTemps().empty());
}

// The first pass checks files on several tasks; what it settles, and the
// order of its progress, must be those of one task going down the list.
TEST(PatchRun, AFirstPassOverManyFilesSettlesEachInManifestOrder) {
  patchSetup s;
  std::vector<std::string> stale;
  for (int i = 0; i < 400; ++i) {
    const std::string path = "data/f" + std::to_string(i) + ".dat";
    const std::string content = "content " + std::to_string(i);
    s.list(path, content);
    // The launcher sits in the middle of the list, so it is settled among ordinary files and not
    // at an end.
    if (i == 200) {
      s.list("launcher.exe", "new launcher");
      s.writeLocal("launcher.exe", "old launcher");
      s.serveFile("launcher.exe", "new launcher");
    }
    // Multiples of 7 are present with old content, other multiples of 11 are missing, and the rest
    // are current and skip the serving below. Of 400 files that makes 58 old and 31 missing, 89 to
    // fetch.
    if (i % 7 == 0) {
      s.writeLocal(path, "old " + content);
    } else if (i % 11 != 0) {
      s.writeLocal(path, content);
      continue;
    }
    s.serveFile(path, content);
    stale.push_back(path);
  }
  s.serveManifest();
  s.run();

  ASSERT_EQ(s.state->getState().status, "Launcher updated - restart required") << s.state->failMessage();
  std::vector<step> want = {{"Checking for updates...", 0}};
  // 400 files and the launcher make 401 entries.
  appendChecking(want, 401);
  const std::vector<step> seen = steps(s.seen());
  ASSERT_GT(seen.size(), want.size());
  // Only the first pass is compared step by step; the number and values of the download steps
  // after it are left open.
  EXPECT_EQ(std::vector<step>(seen.begin(), seen.begin() + static_cast<std::ptrdiff_t>(want.size())), want);
  EXPECT_EQ(s.http.requestOrder().size(), stale.size() + 2);  // and the manifest and the launcher
  for (const std::string& path : stale) {
    EXPECT_EQ(s.http.requests(fileURL(path)), 1) << path;
    // The number is cut out between "data/f" and ".dat", 10 characters together: "data/f77.dat"
    // gives "content 77".
    EXPECT_EQ(s.readLocal(path), "content " + path.substr(6, path.size() - 10)) << path;
  }
  EXPECT_EQ(s.readLocal("launcher.exe.update"), "new launcher");
}

TEST(PatchRun, TheCacheFileIsWrittenOnlyWhenARecordChanged) {
  patchSetup s;
  s.list("a.dat", "content a");
  s.writeLocal("a.dat", "content a");
  s.list("b.dat", "content b");
  s.writeLocal("b.dat", "content b");
  s.serveManifest();
  s.run();
  ASSERT_TRUE(s.state->isDone());

  // Another spelling of the same records: a run that changes none of them
  // leaves the file as it is.
  const std::string written = test::readFile(s.install.file("data/launcher_cache.json"));
  // A leading space leaves the JSON's meaning alone but changes its bytes, so any rewrite would
  // show by the space being gone.
  test::writeFile(s.install.file("data/launcher_cache.json"), " " + written);
  ASSERT_TRUE(runAgain(s)->isDone());
  EXPECT_EQ(test::readFile(s.install.file("data/launcher_cache.json")), " " + written);

  // A file hashed again is recorded again.
  s.writeLocal("b.dat", "content b");
  // The hour added makes the time differ from the record even if both writes fall within the same
  // clock tick. The content still matches the list, so the file is hashed but not fetched.
  std::filesystem::last_write_time(s.install.path() / "b.dat",
                                   std::filesystem::last_write_time(s.install.path() / "b.dat") + std::chrono::hours(1));
  ASSERT_TRUE(runAgain(s)->isDone());
  const std::string rewritten = test::readFile(s.install.file("data/launcher_cache.json"));
  // The space is gone, which proves the rewrite, and the record of the unchanged a.dat is still
  // there.
  EXPECT_TRUE(rewritten.starts_with("{\"entries\":{\"a.dat\":")) << rewritten;
  // The difference from the first text is the new time of b.dat.
  EXPECT_NE(rewritten, written);
}

TEST(PatchRun, TheLauncherEntryIsTheWholePathInAnyCase) {
  patchSetup s;
  s.list("LAUNCHER.Exe", "new launcher");
  s.serveFile("LAUNCHER.Exe", "new launcher");
  s.list("tools/launcher.exe", "a tool");
  s.serveFile("tools/launcher.exe", "a tool");
  s.serveManifest();
  s.run();

  EXPECT_EQ(s.state->getState().status, "Launcher updated - restart required");
  EXPECT_EQ(s.readLocal("launcher.exe.update"), "new launcher");
  // The update goes to the fixed name launcher.exe.update whatever case the list uses, and no file
  // appears under the listed spelling.
  EXPECT_FALSE(s.localExists("LAUNCHER.Exe"));
  EXPECT_EQ(s.readLocal("tools/launcher.exe"), "a tool");
}

TEST(PatchRun, ProtectedFilesAreNeverFetchedEvenWhenMissing) {
  patchSetup s;
  const std::vector<std::string> protectedFiles = {"data/optionconfig.cfg", "data/launcher_auth.json",
                                                   "data/remember_token.dat"};
  for (const std::string& path : protectedFiles) {
    s.list(path, "server copy");
    // The server could deliver these files, so a run that asked for them would leave them on disk
    // and fail the checks below.
    s.serveFile(path, "server copy");
  }
  s.list("client.exe", "client");
  s.writeLocal("client.exe", "client");
  s.serveManifest();
  s.run();

  EXPECT_EQ(s.state->getState().status, "Game Ready");
  for (const std::string& path : protectedFiles) {
    EXPECT_EQ(s.http.requests(fileURL(path)), 0) << path;
    EXPECT_FALSE(s.localExists(path)) << path;
  }
}

TEST(PatchRun, WithoutTheServerTheManifestCopyStandsIn) {
  enum class server { offline, notFound, cutMidBody };
  enum class copy { none, current, stale };
  struct Case {
    const char* name;
    server manifest;
    copy local;
    const char* message;  // empty: the run ends "Game Ready"
  };
  // These strings must live as long as the cases, which hold bare pointers into them.
  const std::string connect = kPatchConnectMessage;
  const std::string failedB = downloadFailedMessage("b.dat");
  const std::vector<Case> cases = {
      {"offline, no copy", server::offline, copy::none, connect.c_str()},
      {"404, no copy", server::notFound, copy::none, connect.c_str()},
      {"offline, current copy", server::offline, copy::current, ""},
      {"404, current copy", server::notFound, copy::current, ""},
      {"offline, copy names a stale file", server::offline, copy::stale, failedB.c_str()},
      {"answer cut off mid-body, no copy", server::cutMidBody, copy::none, connect.c_str()},
      {"answer cut off mid-body, current copy", server::cutMidBody, copy::current, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    patchSetup s;
    if (c.manifest == server::offline) s.http.goOffline();
    s.list("a.dat", "a");
    s.writeLocal("a.dat", "a");
    s.list("folder/b.dat", "b");
    s.writeLocal("folder/b.dat", c.local == copy::stale ? "old b" : "b");
    // The copy is written before c.dat joins the list, so c.dat tells the server's list from the
    // copy.
    if (c.local != copy::none) s.writeLocal("data/manifest.txt", s.manifest);
    // The server's list names one file more; its first half holds a.dat whole.
    const std::string copied = s.manifest;
    s.list("c.dat", "c");
    // A cut answer holds complete lines, yet it must count as no answer: used as it stands, it
    // would pass for a shorter list. The 404 cases simply leave the manifest unserved.
    if (c.manifest == server::cutMidBody) s.http.serve(kManifestURL, test::fakeRoute{.body = s.manifest, .cutMidBody = true});
    s.run();

    const patcherProgress end = s.state->getState();
    if (std::string(c.message).empty()) {
      EXPECT_EQ(end.status, "Game Ready");
    } else {
      EXPECT_TRUE(s.state->hasFailed());
      EXPECT_EQ(s.state->failMessage(), c.message);
      EXPECT_EQ(end.status, "Error");
      // A failed run is not a finished one: done stays false beside the "Error" status.
      EXPECT_FALSE(end.done);
    }
    const std::vector<step> seen = steps(s.seen());
    const bool usedCopy = std::find(seen.begin(), seen.end(), step{"Using cached manifest (offline)", 0.01}) != seen.end();
    // The text about the cached manifest must appear exactly when there was a copy, even in the
    // case that fails later on a stale file.
    EXPECT_EQ(usedCopy, c.local != copy::none);
    EXPECT_EQ(s.http.requests(fileURL("c.dat")), 0) << "an entry from the server's list";
    if (c.local != copy::none) EXPECT_EQ(test::readFile(s.install.file("data/manifest.txt")), copied);
    else EXPECT_FALSE(s.localExists("data/manifest.txt"));
    EXPECT_TRUE(s.leftoverTemps().empty());
  }
}

// A line longer than any real entry ends the list where it stands: what came
// before it is the run's whole list, nothing after it is fetched.
TEST(PatchRun, AnOverLongManifestLineEndsTheList) {
  patchSetup s;
  s.list("a.dat", "a");
  s.serveFile("a.dat", "a");
  // The path alone is 70,000 bytes, beyond the 65,535 a line may have. This is taken from the
  // manifest before b.dat is listed, so b.dat can be put after the long line.
  std::string served = s.manifest + test::xxh64Hex("x") + "\t" + std::string(70000, 'x') + "\t1\n";
  s.list("b.dat", "b");
  s.serveFile("b.dat", "b");
  // 17 steps back from the name is the start of its line: 16 hash digits and a tab.
  served += s.manifest.substr(s.manifest.find("b.dat") - 17);
  s.http.serve(kManifestURL, test::fakeRoute{.body = served});
  s.run();

  EXPECT_EQ(s.state->getState().status, "Game Ready");
  EXPECT_EQ(s.readLocal("a.dat"), "a");
  EXPECT_EQ(s.http.requests(fileURL("b.dat")), 0);
  EXPECT_FALSE(s.localExists("b.dat"));
}

TEST(PatchRun, AManifestWithNoEntryFailsWithoutFallingBackToTheCopy) {
  patchSetup s;
  s.list("a.dat", "a");
  s.writeLocal("a.dat", "a");
  s.writeLocal("data/manifest.txt", s.manifest);
  // The server did answer, so this is no offline case. The local copy is current and would end in
  // "Game Ready", which makes a wrong fallback visible.
  s.http.serve(kManifestURL, test::fakeRoute{.body = "no tabs on this line\n\n"});
  s.run();

  EXPECT_EQ(s.state->failMessage(), kPatchEmptyManifestMessage);
  EXPECT_EQ(s.state->getState().status, "Error");
  EXPECT_EQ(test::readFile(s.install.file("data/manifest.txt")), s.manifest);
}

TEST(PatchRun, AFailedLauncherDownloadEndsWithE10AndKeepsTheEarlierUpdate) {
  patchSetup s;
  s.list("launcher.exe", "new launcher");
  s.writeLocal("launcher.exe", "old launcher");
  s.writeLocal("launcher.exe.update", "an earlier update");
  // The body differs from the listed launcher in size and hash, so the download cannot be
  // accepted.
  s.serveFile("launcher.exe", "truncated");
  s.serveManifest();
  s.run();

  EXPECT_EQ(s.state->failMessage(), kPatchLauncherDownloadMessage);
  EXPECT_FALSE(s.state->needsRestart());
  // The earlier update is still whole, so the failed download never wrote over it.
  EXPECT_EQ(s.readLocal("launcher.exe.update"), "an earlier update");
  EXPECT_TRUE(s.leftoverTemps().empty());
  EXPECT_FALSE(s.localExists("data/launcher_cache.json"));
}

}  // namespace
}  // namespace qvn
