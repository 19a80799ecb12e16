// Downloads that arrive but cannot be kept on this computer, and what a
// failed batch leaves behind.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "patch/manifest.h"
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


// A file that becomes a folder between releases, or the reverse: what the
// last release left in the way goes when it is the game's, and stays (the
// run failing as a file that could not be saved) when it is the player's.
TEST(ShapeChanges, WhatTheLastReleaseLeftInTheWayIsCleared) {
  struct Case {
    const char* name;
    std::vector<std::string> lastRelease;  // listed by the saved copy, and on disk
    std::vector<std::string> players;      // on disk, listed by nothing
    std::string now;                       // the one entry of the new manifest
    bool installs;
  } cases[] = {
      {"a file becomes a folder", {"data/config"}, {}, "data/config/main.cfg", true},
      {"a folder becomes a file", {"data/config/main.cfg", "data/config/sub/x.cfg"}, {}, "data/config", true},
      {"the player's file where a folder goes", {}, {"data/config"}, "data/config/main.cfg", false},
      {"a folder that holds a file of the player's", {"data/config/main.cfg"}, {"data/config/mine.txt"},
       "data/config", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    patchSetup s;
    std::vector<manifestEntry> copy;
    for (const std::string& f : c.lastRelease) {
      s.writeLocal(f, "old " + f);
      copy.push_back({test::xxh64Hex("old " + f), f, static_cast<int64_t>(f.size() + 4), ""});
    }
    saveManifest(s.install.str(), copy);
    for (const std::string& f : c.players) s.writeLocal(f, "the player's");
    s.list(c.now, "new");
    s.serveFile(c.now, "new");
    s.serveManifest();
    s.run();

    if (c.installs) {
      ASSERT_TRUE(s.state->isDone()) << s.state->failMessage();
      EXPECT_EQ(s.readLocal(c.now), "new");
    } else {
      ASSERT_TRUE(s.state->hasFailed());
      EXPECT_EQ(s.state->failMessage(), saveFailedMessage(c.now.substr(c.now.rfind('/') + 1)));
      for (const std::string& f : c.players) EXPECT_EQ(s.readLocal(f), "the player's");
      // The copy still names the last release: a later run may still clear it.
      EXPECT_EQ(loadCachedManifest(s.install.str()), copy);
    }
  }
}

}  // namespace
}  // namespace qvn
