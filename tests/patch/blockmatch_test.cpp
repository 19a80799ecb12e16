#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "patch/blockindex.h"
#include "patch/blockmatch.h"
#include "platform/files.h"
#include "testsupport.h"

namespace qvn {

void PrintTo(const byteRange& r, std::ostream* os) { *os << "[" << r.first << ", " << r.last << "]"; }
void PrintTo(const planPiece& p, std::ostream* os) {
  *os << "{new " << p.newOffset << ", " << p.length << " bytes, old " << p.oldOffset << "}";
}

namespace {

using Ranges = std::vector<byteRange>;

// Small blocks keep the cases readable: a file is a few blocks of 16 bytes.
constexpr uint32_t kBlock = 16;

std::string randomBytes(uint32_t seed, size_t n) {
  std::mt19937 gen(seed);
  std::string out(n, '\0');
  for (char& c : out) c = static_cast<char>(gen() & 0xFF);
  return out;
}

// Blocks of their own content, by letter.
std::string blocks(std::string_view letters) {
  std::string out;
  for (const char c : letters) out += randomBytes(static_cast<uint32_t>(c), kBlock);
  return out;
}

const std::string kOld = randomBytes(1, 80);  // five blocks

std::string everyBlockChanged(std::string bytes) {
  for (size_t at = 7; at < bytes.size(); at += kBlock) bytes[at] = static_cast<char>(bytes[at] ^ 0x5A);
  return bytes;
}

std::string cut(const std::string& s, size_t from, size_t to) { return s.substr(from, to - from); }

// Hands out the bytes at most step at a time, so that the scan's buffer is
// refilled in the middle of windows.
byteSource trickle(const std::string& bytes, size_t step) {
  auto pos = std::make_shared<size_t>(0);
  return [=](char* buf, size_t size) -> Result<size_t> {
    const size_t n = std::min({step, size, bytes.size() - *pos});
    bytes.copy(buf, n, *pos);
    *pos += n;
    return n;
  };
}

// The new file rebuilt from the plan: local pieces from the old file, the
// fetched ranges from the new file's own bytes (what the server would send).
std::string reassemble(const deltaPlan& plan, const std::string& oldPath, const std::string& newBytes) {
  auto oldFile = test::orThrow(platform::openFile(oldPath, platform::OpenMode::read), "open old");
  std::string out;
  const auto fetch = [&](const byteRange& r, const byteSink& sink) -> Status {
    // In two pieces: the sink takes a range in any number of them.
    const std::string bytes = newBytes.substr(static_cast<size_t>(r.first), static_cast<size_t>(r.length()));
    if (auto a = sink(std::string_view(bytes).substr(0, bytes.size() / 2)); !a) return a;
    return sink(std::string_view(bytes).substr(bytes.size() / 2));
  };
  test::orThrow(assembleDelta(plan, oldFile, fetch, [&](std::string_view b) -> Status {
                  out.append(b);
                  return {};
                }),
                "assemble");
  return out;
}

struct MatchCase {
  const char* name;
  std::string oldBytes;
  std::string newBytes;
  Ranges wantFetch;
};

const MatchCase kMatchCases[] = {
    {"identical old file", kOld, kOld, {}},
    {"insertion at the start", kOld, "12345" + kOld,
     // The first block holds the insertion; every later block, shifted by 5,
     // is found at its old offset, the last short block too.
     {{0, 15}}},
    {"insertion in the middle", kOld, cut(kOld, 0, 24) + "xyz" + cut(kOld, 24, 80), {{16, 31}}},
    {"insertion of whole blocks", blocks("ABCD"), blocks("ABXYCD"), {{32, 63}}},
    {"deletion", kOld, cut(kOld, 0, 20) + cut(kOld, 30, 80), {{16, 31}}},
    {"deletion of whole blocks", blocks("ABCDE"), blocks("ADE"), {}},
    {"a changed block", kOld, cut(kOld, 0, 20) + "#" + cut(kOld, 21, 80), {{16, 31}}},
    {"a changed byte at the very end", kOld, cut(kOld, 0, 79) + "#", {{64, 79}}},
    {"a repeated block", blocks("AB"), blocks("AABAB"), {}},
    {"blocks moved", blocks("ABCDE"), blocks("DBEAC"), {}},
    {"a file shorter than one block, found inside the old one", kOld, cut(kOld, 37, 47), {}},
    {"a file shorter than one block, not in the old one", kOld, "0123456789", {{0, 9}}},
    {"a last partial block found", kOld + "tail!", kOld + "tail!", {}},
    {"a last partial block found elsewhere", "tail!" + blocks("AB"), blocks("BA") + "tail!", {}},
    {"a last partial block changed", kOld + "tail!", kOld + "tail?", {{80, 84}}},
    {"everything changed", kOld, randomBytes(2, 80), {{0, 79}}},
    {"an empty old file", "", kOld + "tail", {{0, 83}}},
    {"an old file shorter than one block", "abc", kOld, {{0, 79}}},
    {"an empty new file", kOld, "", {}},
    {"neighbouring missing blocks are one range", blocks("ABCDEF"), blocks("AXYCZE"), {{16, 47}, {64, 79}}},
    {"blocks of one byte repeated", std::string(200, '\0'), std::string(64, '\0') + "x" + std::string(40, '\0'),
     {{64, 79}}},
    // The scan jumps over the second block's first copy, inside the first
    // block, and takes the copy further on.
    {"a block inside a found block and again behind it", kOld.substr(0, 40) + cut(kOld, 15, 31) + "12345678",
     cut(kOld, 0, 16) + cut(kOld, 15, 31), {}},
    {"a short last block inside a found block and again behind it", kOld.substr(0, 40) + cut(kOld, 15, 24) + "123",
     cut(kOld, 0, 16) + cut(kOld, 15, 24), {}},
    {"a change in every block", kOld, everyBlockChanged(kOld), {{0, 79}}},
    {"the first half unchanged and the second half new", blocks("ABCDEF"), blocks("ABC") + randomBytes(5, 48),
     {{48, 95}}},
    {"every block one position before its own offset, the first at the end",
     cut(blocks("ABCDE"), 1, 80) + cut(blocks("ABCDE"), 0, 16), blocks("ABCDE"), {}},
    {"blocks in place behind blocks one position early", blocks("ABCDEF"),
     // The third block holds the seam: the old file's byte 32 is gone and "#"
     // keeps the rest at its own offsets.
     cut(blocks("ABCDEF"), 1, 48) + "#" + cut(blocks("ABCDEF"), 48, 96), {{32, 47}}},
};

class BlockMatch : public ::testing::Test {
 protected:
  test::TempDir dir_;
};

// The ways of scanning that must all give one plan: the rolling scan alone
// from front to back, the blocks in place first, and stretches scanned side by
// side, cut small so that their seams fall inside blocks.
struct ScanWay {
  bool inPlaceFirst;
  unsigned threads;
  size_t stretch;
};
const ScanWay kScanWays[] = {
    {true, 1, size_t{1} << 20}, {true, 2, size_t{1} << 20}, {true, 1, 5},  {true, 2, 1},   {true, 2, 5},
    {true, 2, 7},               {true, 2, 16},              {true, 2, 23}, {false, 2, 7}, {false, 1, 1},
    {true, 3, 11},
};

TEST_F(BlockMatch, PlanRebuildsTheNewFileAndFetchesOnlyWhatTheOldLacks) {
  for (const MatchCase& c : kMatchCases) {
    SCOPED_TRACE(c.name);
    const std::string oldPath = dir_.file("old");
    test::writeFile(oldPath, c.oldBytes);
    const blockIndex index = indexBytes(c.newBytes, kBlock);
    planOptions rolling;
    rolling.inPlaceFirst = false;
    const deltaPlan want = test::orThrow(planDelta(index, trickle(c.oldBytes, size_t{1} << 20), rolling), "plan");
    EXPECT_EQ(want.fetch, c.wantFetch);
    int64_t fetched = 0;
    for (const byteRange& r : want.fetch) fetched += r.length();
    EXPECT_EQ(want.fetchedBytes, fetched);
    EXPECT_EQ(want.localBytes + want.fetchedBytes, static_cast<int64_t>(c.newBytes.size()));
    EXPECT_EQ(reassemble(want, oldPath, c.newBytes), c.newBytes);
    for (const ScanWay& way : kScanWays) {
      SCOPED_TRACE(::testing::Message() << "in place first " << way.inPlaceFirst << ", " << way.threads
                                        << " threads, stretches of " << way.stretch);
      planOptions options;
      options.inPlaceFirst = way.inPlaceFirst;
      options.threads = way.threads;
      options.readBytes = way.stretch;
      // A few bytes per read, so that stretches are filled by several reads.
      const deltaPlan plan = test::orThrow(planDelta(index, trickle(c.oldBytes, 3), options), "plan");
      EXPECT_EQ(plan.pieces, want.pieces);
      EXPECT_EQ(plan.fetch, want.fetch);
      EXPECT_EQ(plan.localBytes, want.localBytes);
      // From the file, each thread reads its own stretches.
      EXPECT_EQ(test::orThrow(planDeltaFromFile(index, oldPath, options), "plan").pieces, want.pieces);
    }
  }
}

TEST_F(BlockMatch, PiecesCoverTheFileWithRunsJoined) {
  // Old A B C D, new C D A B: two local runs of two blocks each.
  const std::string oldBytes = blocks("ABCD");
  const deltaPlan plan = test::orThrow(planDelta(indexBytes(blocks("CDAB"), kBlock), trickle(oldBytes, 1000)), "plan");
  const std::vector<planPiece> want{{0, 32, 32}, {32, 32, 0}};
  EXPECT_EQ(plan.pieces, want);
}

// Old files of repeated blocks, runs of one byte and noise, new files cut
// from them with noise between: the ways of scanning give one plan, whatever
// the seams cut.
TEST_F(BlockMatch, WaysOfScanningAgreeOnMixedFiles) {
  for (uint32_t seed = 1; seed <= 25; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 gen(seed);
    const auto upTo = [&](size_t n) { return static_cast<size_t>(gen() % (n + 1)); };
    std::string oldBytes;
    while (oldBytes.size() < 200) {
      switch (gen() % 3) {
        case 0: oldBytes += blocks(std::string(1, static_cast<char>('A' + gen() % 4))); break;
        case 1: oldBytes += std::string(upTo(40), '\0'); break;
        default: oldBytes += randomBytes(gen(), 1 + upTo(20)); break;
      }
    }
    std::string newBytes;
    while (newBytes.size() < 150) {
      const size_t from = upTo(oldBytes.size() - 1);
      newBytes += oldBytes.substr(from, 1 + upTo(60));
      if (gen() % 2 == 0) newBytes += randomBytes(gen(), 1 + upTo(8));
    }
    const blockIndex index = indexBytes(newBytes, kBlock);
    planOptions rolling;
    rolling.inPlaceFirst = false;
    const deltaPlan want = test::orThrow(planDelta(index, trickle(oldBytes, 1 << 20), rolling), "plan");
    for (const ScanWay& way : kScanWays) {
      planOptions options;
      options.inPlaceFirst = way.inPlaceFirst;
      options.threads = way.threads;
      options.readBytes = way.stretch;
      EXPECT_EQ(test::orThrow(planDelta(index, trickle(oldBytes, 5), options), "plan").pieces, want.pieces)
          << way.threads << " threads, stretches of " << way.stretch << ", in place first " << way.inPlaceFirst;
    }
  }
}

TEST_F(BlockMatch, BlockInsideAFoundBlockIsTakenWhereTheScanArrives) {
  const std::string oldBytes = kOld.substr(0, 40) + cut(kOld, 15, 31) + "12345678";
  const blockIndex index = indexBytes(cut(kOld, 0, 16) + cut(kOld, 15, 31), kBlock);
  const deltaPlan plan = test::orThrow(planDelta(index, trickle(oldBytes, 1000)), "plan");
  EXPECT_EQ(plan.pieces, (std::vector<planPiece>{{0, 16, 0}, {16, 16, 40}}));
  const blockIndex withTail = indexBytes(cut(kOld, 0, 16) + cut(kOld, 15, 24), kBlock);
  const deltaPlan tailPlan =
      test::orThrow(planDelta(withTail, trickle(kOld.substr(0, 40) + cut(kOld, 15, 24) + "123", 1000)), "plan");
  EXPECT_EQ(tailPlan.pieces, (std::vector<planPiece>{{0, 16, 0}, {16, 9, 40}}));
}

TEST_F(BlockMatch, BlockWithTheRightWeakButWrongStrongChecksumIsFetched) {
  const std::string bytes = blocks("ABC");
  blockIndex lying = indexBytes(bytes, kBlock);
  lying.blocks[1].strong ^= 1;
  const deltaPlan plan = test::orThrow(planDelta(lying, trickle(bytes, 1000)), "plan");
  EXPECT_EQ(plan.fetch, (Ranges{{16, 31}}));
}

TEST_F(BlockMatch, LocalPiecesGoToTheirOffsets) {
  const std::string oldBytes = blocks("ABCD");
  const std::string newBytes = blocks("DXAB") + "tail";
  test::writeFile(dir_.file("old"), oldBytes);
  const deltaPlan plan = test::orThrow(planDeltaFromFile(indexBytes(newBytes, kBlock), dir_.file("old")), "plan");
  auto oldFile = test::orThrow(platform::openFile(dir_.file("old"), platform::OpenMode::read), "open");
  std::string out(newBytes.size(), '?');
  test::orThrow(writeLocalPieces(plan, oldFile, [&](int64_t at, std::string_view b) -> Status {
                  out.replace(static_cast<size_t>(at), b.size(), b);
                  return {};
                }),
                "write");
  for (const byteRange& r : plan.fetch)
    out.replace(static_cast<size_t>(r.first), static_cast<size_t>(r.length()), newBytes, static_cast<size_t>(r.first),
                static_cast<size_t>(r.length()));
  EXPECT_EQ(plan.fetch, (Ranges{{16, 31}, {64, 67}}));
  EXPECT_EQ(out, newBytes);
}

TEST_F(BlockMatch, RangeThatDeliversTheWrongLengthFailsTheAssembly) {
  const std::string newBytes = blocks("AXB");
  test::writeFile(dir_.file("old"), blocks("AB"));
  const deltaPlan plan = test::orThrow(planDeltaFromFile(indexBytes(newBytes, kBlock), dir_.file("old")), "plan");
  auto oldFile = test::orThrow(platform::openFile(dir_.file("old"), platform::OpenMode::read), "open");
  const byteSink discard = [](std::string_view) -> Status { return {}; };
  for (const size_t deliver : {15, 17}) {
    const auto fetch = [&](const byteRange&, const byteSink& sink) { return sink(std::string(deliver, 'x')); };
    EXPECT_FALSE(assembleDelta(plan, oldFile, fetch, discard)) << deliver << " bytes for 16";
  }
}

TEST_F(BlockMatch, OldFileThatShrankAfterTheScanFailsTheAssembly) {
  const std::string newBytes = blocks("ABC");
  test::writeFile(dir_.file("old"), newBytes);
  const deltaPlan plan = test::orThrow(planDeltaFromFile(indexBytes(newBytes, kBlock), dir_.file("old")), "plan");
  test::writeFile(dir_.file("old"), blocks("AB"));
  auto oldFile = test::orThrow(platform::openFile(dir_.file("old"), platform::OpenMode::read), "open");
  const auto noFetch = [](const byteRange&, const byteSink&) -> Status { return fail("no fetch expected"); };
  EXPECT_FALSE(assembleDelta(plan, oldFile, noFetch, [](std::string_view) -> Status { return {}; }));
}

TEST_F(BlockMatch, ReadErrorOrCancelFailsThePlan) {
  const blockIndex index = indexBytes(kOld, kBlock);
  size_t calls = 0;
  const byteSource failing = [&](char* buf, size_t) -> Result<size_t> {
    if (calls++ > 0) return fail("disk error");
    buf[0] = 'x';
    return size_t{1};
  };
  EXPECT_FALSE(planDelta(index, failing));
  planOptions cancel;
  cancel.progress = [](int64_t) { return false; };
  const auto cancelled = planDelta(index, trickle(kOld, 1000), cancel);
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().text(), "cancelled");
  EXPECT_FALSE(planDeltaFromFile(index, dir_.file("missing")));
}

TEST_F(BlockMatch, WholeFilePlanFetchesEverything) {
  EXPECT_EQ(wholeFilePlan(100).fetch, (Ranges{{0, 99}}));
  EXPECT_EQ(wholeFilePlan(100).fetchedBytes, 100);
  EXPECT_TRUE(wholeFilePlan(0).pieces.empty());
  EXPECT_EQ(rangeHeaderValue({0, 99}), "bytes=0-99");
}

TEST_F(BlockMatch, PublishersBlockSizeFindsAShiftedFile) {
  // Blocks of 4 KiB, one insertion near the front of a file of a few MiB.
  const std::string oldBytes = randomBytes(3, (3 << 20) + 777);
  const std::string newBytes = cut(oldBytes, 0, 1000) + "inserted" + oldBytes.substr(1000);
  const blockIndex index = indexBytes(newBytes);
  ASSERT_EQ(index.blockSize, 4096u);
  const deltaPlan plan = test::orThrow(planDelta(index, trickle(oldBytes, 1 << 16)), "plan");
  EXPECT_EQ(plan.fetch, (Ranges{{0, 4095}}));
}

TEST_F(BlockMatch, WaysOfScanningAgreeOnAFileOfThePublishersBlockSize) {
  // A few MiB in blocks of 4 KiB: a stretch in place, an insertion, a stretch
  // shifted by it, a changed region, a deletion that brings the rest back to
  // its own offsets; stretches of an odd length so that seams cut blocks.
  const std::string oldBytes = randomBytes(4, 3 << 20);
  const std::string newBytes = cut(oldBytes, 0, 500'000) + "inserted" + cut(oldBytes, 500'000, 1'500'000) +
                               randomBytes(6, 70'000) + cut(oldBytes, 1'570'008, 3 << 20);
  ASSERT_EQ(newBytes.size(), oldBytes.size());
  const blockIndex index = indexBytes(newBytes);
  planOptions rolling;
  rolling.inPlaceFirst = false;
  const deltaPlan want = test::orThrow(planDelta(index, trickle(oldBytes, 1 << 20), rolling), "plan");
  EXPECT_EQ(want.fetch, (Ranges{{499'712, 503'807}, {1'499'136, 1'572'863}}));
  for (const unsigned threads : {1u, 2u}) {
    planOptions options;
    options.threads = threads;
    options.readBytes = 100'003;
    EXPECT_EQ(test::orThrow(planDelta(index, trickle(oldBytes, 1 << 16), options), "plan").pieces, want.pieces)
        << threads << " threads";
  }
}

}  // namespace
}  // namespace qvn
