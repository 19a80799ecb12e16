// The dev update server's own behaviour: the manifest it makes, its paths,
// its options and the faults the client tests do not observe directly.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "base/path.h"
#include "patch/filehash.h"
#include "devupdate.h"
#include "platform/files.h"
#include "platform/http.h"
#include "testsupport.h"

namespace qvn::test {

namespace {

TEST(DevUpdate, MakesTheManifestOfEveryFileButItself) {
  TempDir root;
  ASSERT_TRUE(platform::makeDirectories(root.file("data/sub")));
  writeFile(root.file("launcher.exe"), "MZ");
  writeFile(root.file("data/sub/b c.pak"), "");
  writeFile(root.file("manifest.txt"), "old");
  ASSERT_TRUE(devupdate::makeManifest(root.str()));
  EXPECT_EQ(readFile(root.file("manifest.txt")),
            hashFile(root.file("data/sub/b c.pak")) + "\tdata/sub/b c.pak\t0\n" + hashFile(root.file("launcher.exe")) +
                "\tlauncher.exe\t2\n");
}

struct served {
  int status = 0;
  std::string body;
};

// Throws only when the exchange itself fails. An HTTP error status is returned like any other, so
// tests can check it.
served get(const std::string& url) {
  served s;
  auto got = platform::newHttpClient()->get(url, [&](std::string_view chunk) -> Status {
    s.body.append(chunk);
    return {};
  });
  if (!got) throw std::runtime_error(got.error().text());
  s.status = got->status;
  return s;
}

class DevUpdateServer : public ::testing::Test {
 protected:
  // Port 0 picks a free port, which url() reads back from the running server; url() can therefore
  // be used only after start().
  void start(devupdate::faultSet faults = {}) {
    auto s = devupdate::server::start({root.str(), 0, false, std::move(faults)});
    ASSERT_TRUE(s) << s.error().text();
    server = std::move(*s);
  }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(server->port()) + path;
  }

  TempDir root;
  // Declared after root so that it is destroyed first, while the folder it serves still exists.
  std::unique_ptr<devupdate::server> server;
};

// Counts are kept under the decoded path below /downloads/client/, so %20 and %25 become a space
// and a percent sign. The two fetches give 2. Asking for the count of data/other.txt adds no entry
// to the statistics, and neither does the /_stats request.
TEST_F(DevUpdateServer, DecodesPathsAndCountsRequests) {
  ASSERT_TRUE(platform::makeDirectories(root.file("data")));
  writeFile(root.file("data/a b%.txt"), "spaced");
  start();
  EXPECT_EQ(get(url("/downloads/client/data/a%20b%25.txt")).body, "spaced");
  EXPECT_EQ(get(url("/downloads/client/data/a%20b%25.txt")).status, 200);
  EXPECT_EQ(server->requestCount("data/a b%.txt"), 2);
  EXPECT_EQ(server->requestCount("data/other.txt"), 0);
  EXPECT_EQ(get(url("/_stats")).body, R"({"requests":{"data/a b%.txt":2}})");
}

// The paths try a plain parent step, the same step percent-encoded, and an empty segment. Any
// status but 200 passes; the test does not fix which one is sent.
TEST_F(DevUpdateServer, NeverServesOutsideItsFolder) {
  writeFile(root.file("inside.txt"), "in");
  start();
  for (const char* path : {"/downloads/client/../inside.txt", "/downloads/client/a/%2E%2E/inside.txt",
                           "/downloads/client//inside.txt"}) {
    SCOPED_TRACE(path);
    EXPECT_NE(get(url(path)).status, 200);
  }
}

TEST_F(DevUpdateServer, AHeldBodyArrivesOnlyAfterTheRelease) {
  writeFile(root.file("h.bin"), "held");
  start({.hold = {"h.bin"}});
  // Atomic because this thread reads it while the fetch may still be running. The body itself is a
  // plain string, read here only after the join.
  std::atomic<bool> bodyCame = false;
  std::string body;
  // The held fetch blocks until the release, so it needs a thread of its own.
  std::thread fetch([&] {
    auto got = platform::newHttpClient()->get(url("/downloads/client/h.bin"), [&](std::string_view chunk) -> Status {
      body.append(chunk);
      bodyCame = true;
      return {};
    });
    EXPECT_TRUE(got);
  });
  while (server->requestCount("h.bin") == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // A whole exchange with the server after the held request began, as the
  // later marker: a body that is not held would have come by then.
  EXPECT_EQ(get(url("/_stats")).status, 200);
  // Not a fatal check: returning before the join would destroy a running thread object and end the
  // whole program.
  EXPECT_FALSE(bodyCame);
  EXPECT_EQ(get(url("/_release")).status, 200);
  fetch.join();
  EXPECT_EQ(body, "held");
  EXPECT_EQ(get(url("/downloads/client/h.bin")).body, "held");  // once released, for good
}

TEST_F(DevUpdateServer, WrongBytesKeepTheLengthAndChangeEveryByte) {
  // The explicit length is needed because the text starts with a zero byte and would otherwise be
  // empty. Every bit is flipped: 00 becomes ff, 01 becomes fe, and fe becomes 01.
  writeFile(root.file("w.bin"), std::string("\x00\x01\xfe", 3));
  start({.wrongBytes = {"w.bin"}});
  EXPECT_EQ(get(url("/downloads/client/w.bin")).body, std::string("\xff\xfe\x01", 3));
}

// Faults with a setting are written path=value and land in maps, while those without one land in
// sets. --make-manifest and --tls take no value.
TEST(DevUpdateOptions, ReadsEveryFault) {
  auto o = devupdate::parseOptions({"--root", "r", "--port", "8080", "--make-manifest", "--status", "a=404",
                                    "--redirect", "b=/downloads/client/c", "--reset", "d", "--stall", "e", "--hold", "h",
                                    "--wrong-bytes", "f", "--slow", "g=500", "--tls"});
  ASSERT_TRUE(o) << o.error().text();
  EXPECT_EQ(o->cfg.root, "r");
  EXPECT_EQ(o->cfg.port, 8080);
  EXPECT_TRUE(o->makeManifest);
  EXPECT_TRUE(o->cfg.tls);
  const auto& f = o->cfg.faults;
  EXPECT_EQ(f.status.at("a"), 404);
  EXPECT_EQ(f.redirect.at("b"), "/downloads/client/c");
  EXPECT_TRUE(f.reset.contains("d"));
  EXPECT_TRUE(f.stall.contains("e"));
  EXPECT_TRUE(f.hold.contains("h"));
  EXPECT_TRUE(f.wrongBytes.contains("f"));
  EXPECT_EQ(f.bytesPerSecond.at("g"), 500);
}

// Where the fault lies in another option, --root r is given, so a missing root cannot be what
// causes the refusal. Only the refusal is checked, not its wording.
TEST(DevUpdateOptions, RefusesBadCommandLines) {
  const std::vector<std::vector<std::string>> cases = {
      {},                                   // no root
      {"--root", "r", "--port", "70000"},   // port out of range
      {"--root", "r", "--status", "a"},     // no code
      {"--root", "r", "--status", "a=x"},   // code not a number
      {"--root", "r", "--bogus", "x"},      // unknown option
      {"--root"},                           // value missing
  };
  for (const auto& args : cases) {
    EXPECT_FALSE(devupdate::parseOptions(args)) << ::testing::PrintToString(args);
  }
}

}  // namespace

}  // namespace qvn::test
