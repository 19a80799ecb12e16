// qvnctl patch, the launcher's patch run on the real HTTP client, against the
// dev update server on loopback.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <sstream>

#include "commands.h"
#include "devupdate/devupdate.h"
#include "platform/replacefile.h"
#include "testsupport.h"

namespace qvn {
namespace {

namespace fs = std::filesystem;

// Gives each test two temporary folders: published, which the dev server offers, and install,
// which qvnctl patches. SetUp fills the first and makes its manifest, serve() starts a server on
// it, and patch() runs the command against that server's port. Tests then compare the files of
// both folders, the printed text and the server's request counts.
class PatchAgainstDevServer : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(published.path() / "data" / "maps");
    // No two pieces alike, so that bytes from the wrong place show.
    std::string map(200000, '\0');
    // The multiplier alone would repeat the pattern every 256 bytes. The i / 251 term shifts it:
    // byte 0 is 0, but byte 256 is 1.
    for (size_t i = 0; i < map.size(); ++i) map[i] = static_cast<char>((i * 7919 + i / 251) % 256);
    test::writeFile(published.file("data/maps/north.map"), map);
    test::writeFile(published.file("read me.txt"), "Welcome to Quorvane\n");
    test::writeFile(published.file("client.exe"), "game client bytes");
    // Comes last, because the manifest is made from the files already in the folder.
    ASSERT_TRUE(devupdate::makeManifest(published.str()));
  }

  // The faults belong to the server started here. A test that needs a healthy server after a
  // faulty one starts another, and the caller owns it.
  std::unique_ptr<devupdate::server> serve(devupdate::faultSet faults = {}) {
    auto started = devupdate::server::start({.root = published.str(), .faults = std::move(faults)});
    EXPECT_TRUE(started) << started.error().text();
    return std::move(*started);
  }

  // Returns the command's exit code. Both texts are replaced, not added to, so after a second run
  // they hold that run's output only.
  int patch(const devupdate::server& server, std::string& out, std::string& err,
            std::initializer_list<std::string> options = {}) {
    std::ostringstream o, e;
    std::vector<std::string> args{install.str(), "--url", "http://127.0.0.1:" + std::to_string(server.port())};
    args.insert(args.end(), options);
    const int code = ctl::patchCommand(args, o, e);
    out = o.str(), err = e.str();
    return code;
  }

  bool leftTemporaryFiles() const {
    for (const auto& entry : fs::recursive_directory_iterator(install.path())) {
      // A download's (NAME.tmp) or a replaced file's (NAME.tmp-...).
      if (entry.path().extension() == ".tmp") return true;
      // The marker is searched for anywhere in the name, because in NAME.tmp-... more text follows
      // it and the extension is no longer exactly .tmp.
      if (entry.path().filename().string().find(platform::kTemporaryMarker) != std::string::npos) return true;
    }
    return false;
  }

  test::TempDir published, install;
};

TEST_F(PatchAgainstDevServer, FetchesWhatDiffersThenOnlyTheManifest) {
  auto server = serve();
  std::string out, err;
  ASSERT_EQ(patch(*server, out, err), 0) << err;
  EXPECT_EQ(out, "Game Ready\n");
  for (const char* file : {"data/maps/north.map", "read me.txt", "client.exe"}) {
    EXPECT_EQ(test::readFile(install.file(file)), test::readFile(published.file(file))) << file;
  }
  // Not on a terminal: each new status on its own line.
  EXPECT_TRUE(err.starts_with("Checking for updates...\n")) << err;
  EXPECT_NE(err.find("Verifying game files...\nGame Ready\n"), std::string::npos) << err;

  // An unchanged install asks for the manifest and nothing else.
  ASSERT_EQ(patch(*server, out, err), 0) << err;
  // The counts run on over both patches: two manifest requests are one for each run, while the
  // map's single request dates from the first.
  EXPECT_EQ(server->requestCount("manifest.txt"), 2);
  EXPECT_EQ(server->requestCount("data/maps/north.map"), 1);
  EXPECT_EQ(server->requestCount("read me.txt"), 1);

  // A changed file is fetched again, alone.
  test::writeFile(install.file("client.exe"), "damaged");
  // The damaged file has 7 bytes instead of 17, so its size alone gives it away. No --verify is
  // needed here.
  ASSERT_EQ(patch(*server, out, err), 0) << err;
  EXPECT_EQ(server->requestCount("client.exe"), 2);
  EXPECT_EQ(server->requestCount("read me.txt"), 1);
  EXPECT_FALSE(leftTemporaryFiles());
}

TEST_F(PatchAgainstDevServer, FailedDownloadsLeaveTheOldFilesAndNoTemporaryFile) {
  struct Case {
    const char* name;
    devupdate::faultSet faults;
  } cases[] = {
      {"not found", {.status = {{"data/maps/north.map", 404}}}},
      {"wrong bytes", {.wrongBytes = {"data/maps/north.map"}}},
  };
  fs::create_directories(install.path() / "data" / "maps");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::writeFile(install.file("data/maps/north.map"), "old map");
    auto server = serve(c.faults);
    std::string out, err;
    EXPECT_EQ(patch(*server, out, err), 1);
    // Standard output carries the final "Game Ready" only on success. The status and the error go
    // to the error stream.
    EXPECT_EQ(out, "");
    // The message names the file without its folders.
    EXPECT_NE(err.find("Failed to download north.map.\n\nPlease check your connection and try again. [E:9]\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(test::readFile(install.file("data/maps/north.map")), "old map");
    EXPECT_FALSE(leftTemporaryFiles());
  }
}

// The highest download percentage a run printed.
int highestPercent(const std::string& err) {
  // Remains -1 if the run printed no percentage, which keeps that case apart from a real 0%.
  int highest = -1;
  constexpr std::string_view prefix = "Downloading game files... ";
  for (size_t at = err.find(prefix); at != std::string::npos; at = err.find(prefix, at + 1)) {
    // std::stoi stops at the first character that is not a digit, so "50% (0 / 1 MB)" gives 50.
    highest = std::max(highest, std::stoi(err.substr(at + prefix.size())));
  }
  return highest;
}

TEST_F(PatchAgainstDevServer, ADownloadTheNetworkCutOffIsFinishedFromWhereItStopped) {
  std::string out, err;
  {
    auto server = serve();
    ASSERT_EQ(patch(*server, out, err), 0) << err;
  }
  test::writeFile(install.file("data/maps/north.map"), "old map");
  {
    auto server = serve({.reset = {"data/maps/north.map"}});
    ASSERT_EQ(patch(*server, out, err), 1);
  }
  // The installed file is not touched until a download is complete. What did arrive waits beside
  // it as north.map.tmp: 100000 of the 200000 bytes. This differs from the failures above, which
  // leave no temporary file.
  EXPECT_EQ(test::readFile(install.file("data/maps/north.map")), "old map");
  EXPECT_EQ(fs::file_size(install.path() / "data" / "maps" / "north.map.tmp"), 100000u);

  auto server = serve();
  ASSERT_EQ(patch(*server, out, err), 0) << err;
  EXPECT_EQ(test::readFile(install.file("data/maps/north.map")), test::readFile(published.file("data/maps/north.map")));
  // Only the second half came this time.
  EXPECT_EQ(highestPercent(err), 50) << err;
  EXPECT_FALSE(leftTemporaryFiles());
}

TEST_F(PatchAgainstDevServer, AKeptStartThatIsNotTheFilesCostsOneWholeDownload) {
  std::string out, err;
  auto server = serve();
  ASSERT_EQ(patch(*server, out, err), 0) << err;
  test::writeFile(install.file("data/maps/north.map"), "old map");
  // As long as a real half download but with the wrong bytes, so its size gives no hint that it is
  // useless.
  test::writeFile(install.file("data/maps/north.map.tmp"), std::string(100000, 'x'));

  ASSERT_EQ(patch(*server, out, err), 0) << err;
  EXPECT_EQ(test::readFile(install.file("data/maps/north.map")), test::readFile(published.file("data/maps/north.map")));
  // The first 1 is the install at the start of this test.
  EXPECT_EQ(server->requestCount("data/maps/north.map"), 1 + 2);  // the rest, then the whole file
  EXPECT_FALSE(leftTemporaryFiles());
}

// A file damaged with its size and time kept is what the cache file trusts:
// only --verify, which hashes every file, finds and repairs it.
TEST_F(PatchAgainstDevServer, VerifyRepairsAFileTheCacheWouldTrust) {
  std::string out, err;
  auto server = serve();
  ASSERT_EQ(patch(*server, out, err), 0) << err;
  const fs::path map = install.path() / "data" / "maps" / "north.map";
  const std::string good = test::readFile(map.string());
  // Noted before the damage, because writing the file changes its time. It is put back after the
  // write; the other order would undo it.
  const auto modified = fs::last_write_time(map);
  std::string damaged = good;
  // XOR with a value other than zero is sure to change the byte, and the size stays the same.
  damaged[damaged.size() / 2] ^= 0x5A;
  test::writeFile(map.string(), damaged);
  fs::last_write_time(map, modified);

  // The plain run has to leave the damage alone. Otherwise the --verify run below would have
  // nothing to repair and would prove nothing.
  ASSERT_EQ(patch(*server, out, err), 0) << err;
  EXPECT_TRUE(test::readFile(map.string()) == damaged) << "a plain run hashed the file the cache vouched for";
  EXPECT_EQ(server->requestCount("data/maps/north.map"), 1);

  ASSERT_EQ(patch(*server, out, err, {"--verify"}), 0) << err;
  EXPECT_EQ(out, "Game Ready\n");
  EXPECT_TRUE(test::readFile(map.string()) == good) << "--verify did not repair the damaged map";
  EXPECT_EQ(server->requestCount("data/maps/north.map"), 2);
  // Only the damaged file came again.
  EXPECT_EQ(server->requestCount("read me.txt"), 1);
  EXPECT_EQ(server->requestCount("client.exe"), 1);
}

// Under --limit-rate the 200 KB map cannot come in under two seconds: the
// status gains the pace once a second has been measured, and reads as
// before until then.
TEST_F(PatchAgainstDevServer, TheLimitedDownloadTellsItsPace) {
  auto server = serve();
  std::string out, err;
  ASSERT_EQ(patch(*server, out, err, {"--limit-rate", "100K"}), 0) << err;
  EXPECT_EQ(out, "Game Ready\n");
  // The leading line end ties the match to the start of a status line.
  const size_t first = err.find("\nDownloading game files... ");
  ASSERT_NE(first, std::string::npos) << err;
  // Takes the line without its line ends: with first at 10 and the next line end at 40, that is 29
  // characters from 11.
  const std::string firstLine = err.substr(first + 1, err.find('\n', first + 1) - first - 1);
  // The whole line has to match, so a pace after the sizes would fail here. The map is smaller
  // than 1 MB, hence 0 / 1.
  EXPECT_TRUE(std::regex_match(firstLine, std::regex(R"(Downloading game files\.\.\. \d+% \(0 / 1 MB\))"))) << firstLine;
  const std::regex paced(R"(\nDownloading game files\.\.\. \d+% \(0 / 1 MB\) - \d+ KB/s, about \d+ s left\n)");
  EXPECT_TRUE(std::regex_search(err, paced)) << err;
  EXPECT_EQ(test::readFile(install.file("data/maps/north.map")), test::readFile(published.file("data/maps/north.map")));
}

// Exit code 2 marks a wrong command line, apart from 1 for a patch that failed. The cases are no
// folder, an option without its value, an unknown option and a rate that is not a number. No
// server is started for them.
TEST_F(PatchAgainstDevServer, BadUsage) {
  std::ostringstream o, e;
  EXPECT_EQ(ctl::patchCommand(std::vector<std::string>{}, o, e), 2);
  EXPECT_EQ(ctl::patchCommand(std::vector<std::string>{"dir", "--url"}, o, e), 2);
  EXPECT_EQ(ctl::patchCommand(std::vector<std::string>{"dir", "--frob", "x"}, o, e), 2);
  EXPECT_EQ(ctl::patchCommand(std::vector<std::string>{"dir", "--limit-rate", "fast"}, o, e), 2);
}

}  // namespace
}  // namespace qvn
