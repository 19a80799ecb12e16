// Update servers that answer more than they announced: oversized bodies,
// endless manifests, bodies that are no manifest.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "patch/limits.h"
#include "patchsetup.h"

namespace qvn {
namespace {

using test::fileURL;
using test::kManifestURL;
using test::patchSetup;

// The highest percentage the download texts showed.
int highestPercent(const patchSetup& s) {
  int highest = -1;
  for (const patcherProgress& p : s.seen()) {
    constexpr std::string_view prefix = "Downloading game files... ";
    if (p.status.starts_with(prefix)) highest = std::max(highest, std::stoi(p.status.substr(prefix.size())));
  }
  return highest;
}

TEST(HostileServer, ABodyLongerThanAnnouncedEndsTheDownloadBeforeItIsWritten) {
  patchSetup s;
  const std::string endless(4 << 20, 'x');  // stands in for a body that never ends
  s.list("data/small.cfg", "tiny", 5000);
  s.serveFile("data/small.cfg", endless);
  s.writeLocal("data/small.cfg", "old");
  s.serveManifest();
  s.run();

  EXPECT_EQ(s.state->failMessage(), downloadFailedMessage("small.cfg"));
  // 4,096 of 5,000 bytes were written; the next piece would have passed the size.
  EXPECT_EQ(highestPercent(s), 81);
  EXPECT_EQ(s.readLocal("data/small.cfg"), "old");
  EXPECT_TRUE(s.leftoverTemps().empty());
}

TEST(HostileServer, ALauncherLongerThanAnnouncedIsNotKept) {
  patchSetup s;
  // The content would match its hash: only the size stops it.
  s.list("launcher.exe", "new launcher", 5);
  s.serveFile("launcher.exe", "new launcher");
  s.serveManifest();
  s.run();

  EXPECT_EQ(s.state->failMessage(), kPatchLauncherDownloadMessage);
  EXPECT_FALSE(s.localExists("launcher.exe.update"));
  EXPECT_TRUE(s.leftoverTemps().empty());
}

TEST(HostileServer, ABodyOfExactlyTheAnnouncedSizeIsKept) {
  patchSetup s;
  const std::string pack(3 * 4096, 'p');  // ends on a piece boundary
  s.list("data/a.pak", pack);
  s.serveFile("data/a.pak", pack);
  s.serveManifest();
  s.run();

  EXPECT_EQ(s.state->getState().status, "Game Ready") << s.state->failMessage();
  EXPECT_EQ(s.readLocal("data/a.pak"), pack);
}

// The fake server answers every request with the whole file (200), as a
// server that ignores range requests does.
TEST(HostileServer, AServerThatIgnoresRangesHasTheFileStartAgainOnce) {
  patchSetup s;
  std::string pack(20000, '\0');
  for (size_t i = 0; i < pack.size(); ++i) pack[i] = static_cast<char>(i * 31 % 253);
  s.list("data/a.pak", pack);
  s.serveFile("data/a.pak", pack);
  s.writeLocal("data/a.pak.tmp", "the start of another download");
  s.serveManifest();
  s.run();

  EXPECT_EQ(s.state->getState().status, "Game Ready") << s.state->failMessage();
  EXPECT_EQ(s.readLocal("data/a.pak"), pack);
  EXPECT_EQ(s.http.requests(fileURL("data/a.pak")), 1);
  EXPECT_EQ(highestPercent(s), 100);
}

// A copy a later start falls back on, from an earlier run.
void keepCopy(patchSetup& s) { s.writeLocal("data/manifest.txt", test::xxh64Hex("client") + "\tclient.exe\t6\n"); }

TEST(HostileServer, AManifestBeyondTheEntryCapIsRefusedAndKeepsTheCopy) {
  patchSetup s;
  keepCopy(s);
  s.writeLocal("client.exe", "client");
  std::string endless;
  for (size_t i = 0; i <= kMaxManifestEntries; ++i) endless += "h\tf\t1\n";
  s.http.serve(kManifestURL, test::fakeRoute{.body = std::move(endless)});
  s.run();

  EXPECT_EQ(s.state->getState().status, "Game Ready") << s.state->failMessage();
  EXPECT_EQ(s.seen().at(1).status, "Using cached manifest (offline)");
  EXPECT_EQ(s.readLocal("data/manifest.txt"), test::xxh64Hex("client") + "\tclient.exe\t6\n");
}

TEST(HostileServer, OnlyAWholeManifestReplacesTheCopy) {
  struct bodyCase {
    const char* name;
    std::string body;
  };
  const bodyCase cases[] = {
      {"no valid line", "<html><body>Sign in to the network</body></html>\n"},
      {"cut at an over-long line", test::xxh64Hex("client") + "\tclient.exe\t6\n" + std::string(70000, 'x') + "\n"},
  };
  for (const bodyCase& c : cases) {
    patchSetup s;
    const std::string copy = test::xxh64Hex("client") + "\tclient.exe\t6\n" + test::xxh64Hex("map") + "\tmap.dat\t3\n";
    s.writeLocal("data/manifest.txt", copy);
    s.writeLocal("client.exe", "client");
    s.http.serve(kManifestURL, test::fakeRoute{.body = c.body});
    s.run();

    EXPECT_EQ(s.readLocal("data/manifest.txt"), copy) << c.name;
  }
}

}  // namespace
}  // namespace qvn
