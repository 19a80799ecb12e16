// Downloads that arrive but cannot be kept on this computer, and what a
// failed batch leaves behind.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "patchsetup.h"

namespace qvn {
namespace {

using test::patchSetup;

TEST(SaveFailures, AFileThatCannotBeKeptHereSaysSoWithE9) {
  struct saveCase {
    const char* name;
    void (*prepare)(patchSetup&);
  };
  const saveCase cases[] = {
      // A file stands where the folder must be created.
      {"folder cannot be created", [](patchSetup& s) { s.writeLocal("data", "a file, not a folder"); }},
      // A folder holding a file stands where the file must be renamed to.
      {"file cannot take its name", [](patchSetup& s) { s.writeLocal("data/maps/a.map/inside", "x"); }},
  };
  for (const saveCase& c : cases) {
    patchSetup s;
    c.prepare(s);
    s.list("data/maps/a.map", "map a");
    s.serveFile("data/maps/a.map", "map a");
    s.serveManifest();
    s.run();

    EXPECT_EQ(s.state->failMessage(),
              "Failed to save a.map.\n\nPlease check free disk space and folder permissions. [E:9]")
        << c.name;
  }
}

TEST(SaveFailures, AFailedTransferStillSaysDownload) {
  patchSetup s;
  s.list("data/maps/a.map", "map a");
  s.serveFile("data/maps/a.map", "other content");
  s.serveManifest();
  s.run();

  EXPECT_EQ(s.state->failMessage(), downloadFailedMessage("a.map"));
}

TEST(SaveFailures, AFailedBatchRemovesTheFoldersItCreatedAndLeftEmpty) {
  patchSetup s;
  s.writeLocal("data/kept.txt", "the player's");
  s.list("data/deep/er/and/deeper/a.map", "map a");  // not served: 404
  s.serveManifest();
  s.run();

  EXPECT_EQ(s.state->failMessage(), downloadFailedMessage("a.map"));
  EXPECT_FALSE(s.localExists("data/deep"));
  EXPECT_EQ(s.readLocal("data/kept.txt"), "the player's");
}

TEST(SaveFailures, FoldersThatHoldAFileAreKept) {
  patchSetup s;
  s.list("data/new/sub/a.map", "map a");
  s.serveFile("data/new/sub/a.map", "", test::fakeRoute{.status = 404, .hold = true});
  s.list("data/new/b.map", "map b");
  s.serveFile("data/new/b.map", "map b");
  s.serveManifest();
  std::thread run([&] { s.run(); });
  // b.map is in place (both requests started, one still held) before a.map fails.
  ASSERT_TRUE(s.http.waitUntil([](size_t started, size_t inFlight) { return started == 3 && inFlight == 1; }));
  s.http.release(test::fileURL("data/new/sub/a.map"));
  run.join();

  EXPECT_EQ(s.state->failMessage(), downloadFailedMessage("a.map"));
  EXPECT_FALSE(s.localExists("data/new/sub"));
  EXPECT_EQ(s.readLocal("data/new/b.map"), "map b");
}

}  // namespace
}  // namespace qvn
