// Patching out-of-date files from their block indexes on the fake update
// server: what is fetched, and that every way it can go wrong ends in the
// right file all the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "patch/blockindex.h"
#include "patchsetup.h"

namespace qvn {
namespace {

using test::fakeRoute;
using test::fileURL;
using test::patchSetup;
using test::xxh64Hex;

constexpr uint32_t kBlock = 4096;

std::string oldPack() { return test::distinctBlocks(16, kBlock); }  // no two blocks alike

// The old pack with one block changed in the middle and a block's worth
// inserted near the front, and a few bytes added at the end.
std::string newPack() {
  std::string s = oldPack();
  for (size_t i = 9 * kBlock; i < 9 * kBlock + 100; ++i) s[i] = static_cast<char>(~s[i]);
  s.insert(kBlock + 10, std::string(kBlock, 'n'));
  return s + "tail of the new pack";
}

// Lists path with its index announced, served as the server would.
void listWithIndex(patchSetup& s, const std::string& path, const std::string& content, const std::string& index,
                   fakeRoute fileRoute = {.servesRanges = true}) {
  s.manifest += xxh64Hex(content) + "\t" + path + "\t" + std::to_string(content.size()) + "\t" + xxh64Hex(index) + "\n";
  s.serveFile(path, content, fileRoute);
  s.serveFile(path + ".qvnblocks", index);
}

// The highest percentage the download texts showed: the bar reaches the end
// and no further, whatever the bytes came from. (Workers may show their
// counts out of order, so the last text need not be the highest.)
int highestPercent(const patchSetup& s) {
  int highest = -1;
  for (const patcherProgress& p : s.seen()) {
    constexpr std::string_view kText = "Downloading game files... ";
    if (!p.status.starts_with(kText)) continue;
    highest = std::max(highest, std::stoi(p.status.substr(kText.size())));
  }
  return highest;
}

std::string indexOf(const std::string& content) { return encodeBlockIndex(indexBytes(content, kBlock)); }

TEST(DeltaDownload, OnlyTheChangedBlocksAreFetchedAsRanges) {
  patchSetup s;
  s.writeLocal("data/world.pack", oldPack());
  listWithIndex(s, "data/world.pack", newPack(), indexOf(newPack()));
  s.serveManifest();
  s.run();

  ASSERT_EQ(s.state->getState().status, "Game Ready");
  EXPECT_TRUE(s.readLocal("data/world.pack") == newPack());
  EXPECT_TRUE(s.leftoverTemps().empty());
  // The inserted block, the changed one and the new tail: three ranges, no
  // whole-file request.
  const auto ranges = s.http.rangesAsked(fileURL("data/world.pack"));
  EXPECT_EQ(ranges.size(), 3u);
  EXPECT_EQ(s.http.requests(fileURL("data/world.pack")), static_cast<int>(ranges.size()));
  for (const std::string& r : ranges) EXPECT_NE(r.back(), '-') << r;  // every range bounded
  const auto moved = s.state->transferred();
  EXPECT_EQ(moved.placed, static_cast<int64_t>(newPack().size()));
  EXPECT_EQ(moved.fetched + moved.local, moved.placed + static_cast<int64_t>(indexOf(newPack()).size()));
  EXPECT_LT(moved.fetched, moved.placed / 4);
  // The bar counts both kinds of bytes and ends where a whole download ends.
  EXPECT_EQ(highestPercent(s), 100);
}

// Every failure on the way costs one whole download of the file and never a
// bad file; the old file stays until the new one replaces it.
TEST(DeltaDownload, AnyFailureFetchesTheWholeFileInstead) {
  blockIndex lying = indexBytes(oldPack(), kBlock);  // the old blocks' sums under the new file's name
  lying.fileSize = static_cast<int64_t>(newPack().size());
  lying.fileHash = indexBytes(newPack(), kBlock).fileHash;
  lying.blocks.resize(indexBytes(newPack(), kBlock).blocks.size(), lying.blocks.front());
  struct Case {
    const char* name;
    std::string index;
    fakeRoute fileRoute;
    bool serveIndex = true;
  };
  const Case cases[] = {
      {"a server that ignores ranges", indexOf(newPack()), fakeRoute{}},
      {"a wrong Content-Range", indexOf(newPack()), fakeRoute{.servesRanges = true, .lyingContentRange = "bytes 0-9/99"}},
      {"an index whose checksums lie", encodeBlockIndex(lying), fakeRoute{.servesRanges = true}},
      {"an index of another file", indexOf(oldPack()), fakeRoute{.servesRanges = true}},
      {"no index on the server", indexOf(newPack()), fakeRoute{.servesRanges = true}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    patchSetup s;
    s.writeLocal("data/world.pack", oldPack());
    s.list("data/small.txt", "small");
    s.serveFile("data/small.txt", "small");
    listWithIndex(s, "data/world.pack", newPack(), c.index, c.fileRoute);
    if (!c.serveIndex) s.http.serve(fileURL("data/world.pack.qvnblocks"), fakeRoute{.status = 404});
    s.serveManifest();
    s.run();

    ASSERT_EQ(s.state->getState().status, "Game Ready");
    EXPECT_TRUE(s.readLocal("data/world.pack") == newPack());
    EXPECT_EQ(s.readLocal("data/small.txt"), "small");
    EXPECT_TRUE(s.leftoverTemps().empty());
    const auto asked = s.http.rangesAsked(fileURL("data/world.pack"));
    EXPECT_EQ(s.http.requests(fileURL("data/world.pack")), static_cast<int>(asked.size()) + 1);
    EXPECT_EQ(highestPercent(s), 100);
  }
}

// The ranges of one file are fetched side by side by the batch's workers:
// all four are in flight at once while the server holds them.
TEST(DeltaDownload, TheRangesOfOneFileAreSpreadOverTheWorkers) {
  std::string changed = oldPack();
  for (size_t block : {1, 5, 9, 13}) changed[block * kBlock + 7] ^= 0x55;
  patchSetup s;
  s.writeLocal("data/world.pack", oldPack());
  listWithIndex(s, "data/world.pack", changed, indexOf(changed), fakeRoute{.hold = true, .servesRanges = true});
  s.serveManifest();
  std::thread run([&] { s.run(); });
  const bool together = s.http.waitUntil([](size_t, size_t inFlight) { return inFlight >= 4; });
  s.http.release(fileURL("data/world.pack"));
  run.join();
  EXPECT_TRUE(together) << "the ranges were fetched one after another";
  ASSERT_EQ(s.state->getState().status, "Game Ready");
  EXPECT_TRUE(s.readLocal("data/world.pack") == changed);
  EXPECT_EQ(s.http.rangesAsked(fileURL("data/world.pack")).size(), 4u);
  EXPECT_EQ(s.http.unendedWaits(), 0);
}

// A file that is not here, or an entry without an index, is fetched whole
// as before; so is the launcher.
TEST(DeltaDownload, WithoutAnOldFileTheWholeFileComes) {
  patchSetup s;
  listWithIndex(s, "data/world.pack", newPack(), indexOf(newPack()));
  s.serveManifest();
  s.run();
  ASSERT_EQ(s.state->getState().status, "Game Ready");
  EXPECT_TRUE(s.readLocal("data/world.pack") == newPack());
  EXPECT_EQ(s.http.requests(fileURL("data/world.pack.qvnblocks")), 0);
  EXPECT_TRUE(s.http.rangesAsked(fileURL("data/world.pack")).empty());
}

}  // namespace
}  // namespace qvn
