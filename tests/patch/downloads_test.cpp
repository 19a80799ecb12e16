#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#else
#include <windows.h>
#endif

#include "patch/download.h"
#include "patch/downloads.h"
#include "patchsetup.h"

namespace qvn {
namespace {

using test::fakeRoute;
using test::fileURL;
using test::patchSetup;

std::string numbered(int i) { return (i < 10 ? "f0" : "f") + std::to_string(i); }

#ifdef _WIN32
// The Unix path of a Windows one; empty outside Wine, which alone has the call.
std::string wineUnixPath(const std::filesystem::path& path) {
  using toUnix = char*(CDECL*)(LPCWSTR);
  const auto call = reinterpret_cast<toUnix>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (call == nullptr) return "";
  char* unixPath = call(path.wstring().c_str());
  if (unixPath == nullptr) return "";
  std::string out(unixPath);
  HeapFree(GetProcessHeap(), 0, unixPath);
  return out;
}

// Starts a Unix program under Wine and waits until done() holds, up to a limit
// a passing run never nears: Wine starts a Unix program detached, and waiting
// on its process does not wait for its end.
bool runUnixProgram(const std::string& program, const std::vector<std::string>& args,
                    const std::function<bool()>& done) {
  if (test::runProgram(program, args) != 0) return false;
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > giveUp) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}
#endif

// The download texts the record showed, in order.
std::vector<patcherProgress> downloadSteps(const patchSetup& s) {
  std::vector<patcherProgress> out;
  for (const patcherProgress& p : s.seen()) {
    if (p.status.starts_with("Downloading game files... ")) out.push_back(p);
  }
  return out;
}

TEST(ParallelDownloads, TenFilesKeepEightWorkersBusyFromOneQueue) {
  patchSetup s;
  for (int i = 1; i <= 10; ++i) {
    s.list(numbered(i), "content " + numbered(i));
    s.serveFile(numbered(i), "content " + numbered(i), fakeRoute{.hold = true});
  }
  s.serveManifest();
  std::thread run([&] { s.run(); });

  ASSERT_TRUE(s.http.waitUntil([](size_t, size_t inFlight) { return inFlight == 8; }));
  const std::vector<std::string> firstEight = s.http.requestOrder();
  EXPECT_EQ(std::set<std::string>(firstEight.begin() + 1, firstEight.end()),
            (std::set<std::string>{fileURL("f01"), fileURL("f02"), fileURL("f03"), fileURL("f04"), fileURL("f05"),
                                   fileURL("f06"), fileURL("f07"), fileURL("f08")}));
  // The ninth and tenth files go to whichever workers finish first.
  s.http.release(fileURL("f03"));
  ASSERT_TRUE(s.http.waitUntil([](size_t started, size_t) { return started == 1 + 9; }));
  EXPECT_EQ(s.http.requestOrder().back(), fileURL("f09"));
  EXPECT_EQ(s.http.threadOf(fileURL("f09")), s.http.threadOf(fileURL("f03")));
  s.http.release(fileURL("f06"));
  ASSERT_TRUE(s.http.waitUntil([](size_t started, size_t) { return started == 1 + 10; }));
  EXPECT_EQ(s.http.threadOf(fileURL("f10")), s.http.threadOf(fileURL("f06")));
  for (int i = 1; i <= 10; ++i) s.http.release(fileURL(numbered(i)));
  run.join();

  EXPECT_EQ(s.state->getState().status, "Game Ready");
  EXPECT_EQ(s.http.maxInFlight(), 8u);
  const std::string cache = test::readFile(s.install.file("data/launcher_cache.json"));
  for (int i = 1; i <= 10; ++i) {
    EXPECT_EQ(s.readLocal(numbered(i)), "content " + numbered(i));
    EXPECT_NE(cache.find(test::xxh64Hex("content " + numbered(i))), std::string::npos) << numbered(i);
  }
}

TEST(ParallelDownloads, A404AbortsTheDownloadsInFlightAndStartsNoOtherFile) {
  patchSetup s;
  // Seven downloads stall half way until they are cancelled; the eighth waits
  // until they are all in flight and then answers 404.
  for (int i = 1; i <= 7; ++i) {
    s.list(numbered(i), std::string(20000, static_cast<char>('a' + i)));
    s.serveFile(numbered(i), std::string(20000, static_cast<char>('a' + i)), fakeRoute{.stallUntilCancelled = true});
  }
  s.writeLocal("f01", "the old f01");
  s.list("maps/deep/level 8.map", "level 8");
  s.serveFile("maps/deep/level%208.map", "<html>not found</html>", fakeRoute{.status = 404, .hold = true});
  for (int i = 9; i <= 10; ++i) {
    s.list(numbered(i), numbered(i));
    s.serveFile(numbered(i), numbered(i));
  }
  s.serveManifest();
  std::thread run([&] { s.run(); });
  ASSERT_TRUE(s.http.waitUntil([](size_t, size_t inFlight) { return inFlight == 8; }));
  s.http.release(fileURL("maps/deep/level%208.map"));
  run.join();

  EXPECT_EQ(s.state->failMessage(), downloadFailedMessage("level 8.map"));
  EXPECT_EQ(s.http.unendedWaits(), 0) << "a stalled download was not aborted";
  EXPECT_EQ(s.http.requests(fileURL("f09")), 0);
  EXPECT_EQ(s.http.requests(fileURL("f10")), 0);
  EXPECT_EQ(s.readLocal("f01"), "the old f01");
  for (int i = 2; i <= 7; ++i) EXPECT_FALSE(s.localExists(numbered(i))) << numbered(i);
  EXPECT_TRUE(s.leftoverTemps().empty());
  EXPECT_FALSE(s.localExists("data/launcher_cache.json"));
}

// A worker whose own download ends well after another file failed comes back
// to the queue: it must take nothing more from it.
TEST(ParallelDownloads, AWorkerFinishingAfterAFailureStartsNoQueuedFile) {
  patchSetup s;
  s.list("f01", "f01 content");
  s.serveFile("f01", "f01 content", fakeRoute{.finishAfterCancel = true});
  for (int i = 2; i <= 7; ++i) {
    s.list(numbered(i), numbered(i));
    s.serveFile(numbered(i), numbered(i), fakeRoute{.stallUntilCancelled = true});
  }
  s.list("f08", "f08 content");
  s.serveFile("f08", "not found", fakeRoute{.status = 404, .hold = true});
  s.list("f09", "f09 content");
  s.serveFile("f09", "f09 content");
  s.serveManifest();
  std::thread run([&] { s.run(); });
  ASSERT_TRUE(s.http.waitUntil([](size_t, size_t inFlight) { return inFlight == 8; }));
  s.http.release(fileURL("f08"));
  run.join();

  // The run has ended and every worker with it: f09 was never asked for.
  EXPECT_EQ(s.http.requests(fileURL("f09")), 0);
  EXPECT_EQ(s.http.requests(fileURL("f01")), 1);
  EXPECT_EQ(s.state->failMessage(), downloadFailedMessage("f08"));
  EXPECT_EQ(s.http.unendedWaits(), 0);
  EXPECT_FALSE(s.localExists("f09"));
  EXPECT_TRUE(s.leftoverTemps().empty());
}

TEST(ParallelDownloads, AFailedDownloadLeavesTheLocalFileAndNoTemporaryFile) {
  struct Case {
    const char* name;
    fakeRoute route;
  };
  const std::vector<Case> cases = {
      {"404", fakeRoute{.status = 404, .body = "not here"}},
      {"206 is no success either", fakeRoute{.status = 206, .body = "new content"}},
      {"wrong content", fakeRoute{.body = "tampered content"}},
      {"connection lost", fakeRoute{.transportError = true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    patchSetup s;
    s.list("data/sub/a.dat", "new content");
    s.writeLocal("data/sub/a.dat", "old content");
    s.http.serve(fileURL("data/sub/a.dat"), c.route);
    s.serveManifest();
    s.run();

    EXPECT_EQ(s.state->failMessage(), downloadFailedMessage("a.dat"));
    EXPECT_EQ(s.state->getState().status, "Error");
    EXPECT_EQ(s.readLocal("data/sub/a.dat"), "old content");
    EXPECT_TRUE(s.leftoverTemps().empty());
    EXPECT_FALSE(s.localExists("data/launcher_cache.json"));
  }
}

// What goes wrong in the install folder itself, not on the server: each is a
// file that arrived but could not be kept, the old state of the folder is
// kept, no temporary file is left and no cache is saved.
TEST(ParallelDownloads, LocalFailuresFailTheRunAndKeepTheOldFiles) {
#ifdef _WIN32
  HANDLE held = INVALID_HANDLE_VALUE;
#endif
  struct Case {
    const char* name;
    std::function<void(patchSetup&)> prepare;
    std::function<void(patchSetup&)> expectKept;
  };
  std::vector<Case> cases = {
      {"a file where a folder must be created",
       [](patchSetup& s) { s.writeLocal("data/sub", "a file named like the folder"); },
       [](patchSetup& s) { EXPECT_EQ(s.readLocal("data/sub"), "a file named like the folder"); }},
      {"a folder at the file's path",
       [](patchSetup& s) { s.writeLocal("data/sub/a.dat/inside.txt", "kept"); },
       [](patchSetup& s) { EXPECT_EQ(s.readLocal("data/sub/a.dat/inside.txt"), "kept"); }},
#ifndef _WIN32
      {"a temporary file that cannot be written (disk full)",
       [](patchSetup& s) {
         s.writeLocal("data/sub/a.dat", "old content");
         ASSERT_EQ(symlink("/dev/full", s.install.file("data/sub/a.dat.tmp").c_str()), 0);
       },
       [](patchSetup& s) { EXPECT_EQ(s.readLocal("data/sub/a.dat"), "old content"); }},
#else
      // As a running game holds its files: readable, but neither replaced nor deleted.
      {"a rename over a file held open",
       [&held](patchSetup& s) {
         s.writeLocal("data/sub/a.dat", "old content");
         held = CreateFileW((s.install.path() / "data/sub/a.dat").wstring().c_str(), GENERIC_READ, FILE_SHARE_READ,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
         ASSERT_NE(held, INVALID_HANDLE_VALUE);
       },
       [&held](patchSetup& s) {
         CloseHandle(held);
         EXPECT_EQ(s.readLocal("data/sub/a.dat"), "old content");
       }},
#endif
  };
#ifdef _WIN32
  // Under Wine, as natively: a Windows program may start a Unix one, and a
  // Unix link is followed like any file, so the temporary file is made a link
  // to /dev/full, whose writes fail with ERROR_DISK_FULL. Windows itself has
  // no such file.
  if (!wineUnixPath(".").empty()) {
    const auto tempLink = [](patchSetup& s) { return wineUnixPath(s.install.path() / "data/sub/a.dat.tmp"); };
    cases.push_back({"a temporary file that cannot be written (disk full)",
                     [tempLink](patchSetup& s) {
                       s.writeLocal("data/sub/a.dat", "old content");
                       ASSERT_TRUE(runUnixProgram("Z:\\bin\\ln", {"-s", "/dev/full", tempLink(s)},
                                                  [&] { return !s.leftoverTemps().empty(); }));
                     },
                     [tempLink](patchSetup& s) {
                       EXPECT_EQ(s.readLocal("data/sub/a.dat"), "old content");
                       // Wine deletes no device file (DeleteFileW fails with
                       // ERROR_INVALID_PARAMETER), so the run cannot remove
                       // this link and the test does; the other cases show the
                       // temporary file removed.
                       ASSERT_TRUE(runUnixProgram("Z:\\bin\\rm", {tempLink(s)},
                                                  [&] { return s.leftoverTemps().empty(); }));
                     }});
  }
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    patchSetup s;
    s.list("data/sub/a.dat", "new content");
    s.serveFile("data/sub/a.dat", "new content");
    s.serveManifest();
    c.prepare(s);
    s.run();

    EXPECT_EQ(s.state->failMessage(), saveFailedMessage("a.dat"));
    EXPECT_EQ(s.state->getState().status, "Error");
    c.expectKept(s);
    EXPECT_TRUE(s.leftoverTemps().empty());
    EXPECT_FALSE(s.localExists("data/launcher_cache.json"));
  }
}

TEST(ParallelDownloads, SizesAllZeroPutTheWholeDownloadAtOneHalf) {
  patchSetup s;
  s.list("a.dat", "", 0);
  s.writeLocal("a.dat", "stale");
  s.serveFile("a.dat", "");
  s.list("b.dat", "current", 0);
  s.writeLocal("b.dat", "current");
  s.serveManifest();
  s.run();

  EXPECT_EQ(s.state->getState().status, "Game Ready");
  EXPECT_EQ(s.readLocal("a.dat"), "");
  for (const patcherProgress& p : s.seen()) {
    if (p.status == "Checking for updates..." && p.progress > 0.1) {
      EXPECT_DOUBLE_EQ(p.progress, 0.5);
    }
  }
}

// A download never passes the size the manifest announced (see
// hostile_server_test), so the percentage ends at 100.
TEST(ParallelDownloads, TheDownloadTextCountsMegabytesAgainstTheBatchTotal) {
  patchSetup s;
  const std::string big(2621440, 'x');  // 2.5 MB
  s.list("big.pack", big);
  s.serveFile("big.pack", big);
  const std::string other(big.size(), 'o');
  s.list("other.pack", other);
  s.writeLocal("other.pack", other);
  s.serveManifest();
  s.run();

  EXPECT_EQ(s.state->getState().status, "Game Ready");
  const double c = 0.5;
  const double d = 0.1 + 0.4 * (1 - c);
  const double e = d + 0.85 * c;
  const auto downloads = downloadSteps(s);
  ASSERT_FALSE(downloads.empty());
  EXPECT_EQ(downloads.front().status, "Downloading game files... 0% (0 / 2 MB)");
  EXPECT_DOUBLE_EQ(downloads.front().progress, d + (e - d) * (4096.0 / 2621440.0));
  EXPECT_EQ(downloads.back().status, "Downloading game files... 100% (2 / 2 MB)");
  EXPECT_DOUBLE_EQ(downloads.back().progress, e);
}

TEST(DownloadURL, ManifestPathsAreEscapedWhereAURLNeedsIt) {
  struct Case {
    const char* path;
    const char* url;
  };
  const std::vector<Case> cases = {
      {"data/client.pack", "/downloads/client/data/client.pack"},
      {"maps/level 1.map", "/downloads/client/maps/level%201.map"},
      {"a#b?c%d", "/downloads/client/a%23b%3Fc%25d"},
      {"unreserved-._~/sub-delims!$&'()*+,;=", "/downloads/client/unreserved-._~/sub-delims!$&'()*+,;="},
      {"gen:delims@[x]", "/downloads/client/gen%3Adelims%40%5Bx%5D"},
      {"back\\slash\"quote<>{}|^`", "/downloads/client/back%5Cslash%22quote%3C%3E%7B%7D%7C%5E%60"},
      {"\xC3\xBC" "ber.dat", "/downloads/client/%C3%BCber.dat"},
      {"ctl\x01\x7F", "/downloads/client/ctl%01%7F"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(downloadURL("https://update.example", c.path), std::string("https://update.example") + c.url) << c.path;
  }
}

TEST(ProgressWriter, CountsWhatWasWrittenAndPassesErrorsOn) {
  test::TempDir dir;
  auto file = platform::openFile(dir.file("out"), platform::OpenMode::createTruncate);
  ASSERT_TRUE(file);
  std::vector<int64_t> counts;
  progressWriter writer{*file, [&](int64_t n) { counts.push_back(n); }};
  EXPECT_TRUE(writer.Write("abc"));
  EXPECT_TRUE(writer.Write(""));
  EXPECT_TRUE(writer.Write("de"));
  EXPECT_EQ(counts, (std::vector<int64_t>{3, 2}));

  auto readOnly = platform::openFile(dir.file("out"), platform::OpenMode::read);
  ASSERT_TRUE(readOnly);
  progressWriter failing{*readOnly, [&](int64_t n) { counts.push_back(n); }};
  EXPECT_FALSE(failing.Write("xyz"));
  EXPECT_EQ(counts.size(), 2u);
  progressWriter silent{*file, {}};
  EXPECT_TRUE(silent.Write("f"));
  file->close();
  EXPECT_EQ(test::readFile(dir.file("out")), "abcdef");
}

}  // namespace
}  // namespace qvn
