/*
 * Follows a block index through its life: choosing a block size, summing blocks, encoding, and
 * reading the result back against the manifest entry that announces it. Bytes from fixed seeds go
 * through indexBytes and encodeBlockIndex, and entryFor then hashes both the file and the encoded
 * index, so it must be called after the last change to the index. The fast and rolling weak sums
 * are compared with a plain byte-by-byte reference, and the reader is tried with indexes damaged
 * one field at a time.
 */
#include <gtest/gtest.h>

#include <xxhash.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "patch/blockindex.h"
#include "patch/filehash.h"
#include "patch/limits.h"
#include "patch/weaksum.h"
#include "testsupport.h"

namespace qvn {
namespace {

// The generator's sequence is fixed by the standard, so a seed gives the same bytes on every run
// and platform.
std::string randomBytes(uint32_t seed, size_t n) {
  std::mt19937 gen(seed);
  std::string out(n, '\0');
  for (char& c : out) c = static_cast<char>(gen() & 0xFF);
  return out;
}

// The entry a manifest would hold for bytes and their encoded index.
manifestEntry entryFor(std::string_view bytes, std::string_view index) {
  // The first hash is of the file, the last of the encoded index. Both are XXH64 with seed 0, and
  // the reader compares both.
  return {hex16(XXH64(bytes.data(), bytes.size(), 0)), "data/big.pak", static_cast<int64_t>(bytes.size()),
          hex16(XXH64(index.data(), index.size(), 0))};
}

// Overwrites in place, lowest byte first: 4097 in four bytes becomes 01 10 00 00. The string must
// already reach to at + bytes, as nothing is appended.
void putLE(std::string& s, size_t at, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) s[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

TEST(BlockIndex, BlockSizeGrowsWithTheSquareRootOfTheFile) {
  // The sizes fit the smallest power of two, from 4096 up, whose square is at least half the file
  // size. For 1 GiB half is 2^29: 16384^2 = 2^28 is too small, so 32768 is expected.
  const struct {
    int64_t fileSize;
    uint32_t want;
  } cases[] = {
      {0, 4096},
      {1, 4096},
      {int64_t{1} << 20, 4096},
      {int64_t{32} << 20, 4096},            // 2^25 / 2 = 2^24 = 4096^2
      {(int64_t{32} << 20) + 2, 8192},      // just past it
      {int64_t{1} << 30, 32768},
      {int64_t{4} << 30, 65536},
      {kMaxFileSize, uint32_t{1} << 21},
  };
  for (const auto& c : cases) EXPECT_EQ(blockSizeFor(c.fileSize), c.want) << c.fileSize;
}

TEST(BlockIndex, IndexStaysUnderHalfAPercentOfItsFile) {
  // Every size from the smallest indexed file up, a few per doubling.
  for (int64_t size = kBlockIndexMinFileSize; size <= kMaxFileSize; size += size / 3 + 1) {
    const uint64_t bytes = blockIndexBytes(size, blockSizeFor(size));
    EXPECT_LT(static_cast<double>(bytes), 0.005 * static_cast<double>(size)) << size;
    // Smaller blocks than the publisher's are refused, so an index with the publisher's block size
    // is the longest that a file can have.
    EXPECT_EQ(maxBlockIndexBytes(size), bytes);
  }
}

TEST(BlockIndex, IndexNames) {
  EXPECT_EQ(blockIndexName("data/big.pak"), "data/big.pak.qvnblocks");
  EXPECT_TRUE(isBlockIndexName("data/big.pak.qvnblocks"));
  // Only the ending counts: the bare suffix is an index name too, while the suffix in the middle
  // of a name is not.
  EXPECT_TRUE(isBlockIndexName(".qvnblocks"));
  EXPECT_FALSE(isBlockIndexName("data/big.qvnblocks.pak"));
  EXPECT_FALSE(isBlockIndexName("data/big.pak"));
}

TEST(BlockIndex, RollingChecksumEqualsTheChecksumOfEachWindow) {
  // The 100 zero bytes hold whole windows of up to 64 bytes, whose sum is 0, so rolling must
  // arrive at zero and leave it again.
  const std::string bytes = randomBytes(7, 300) + std::string(100, '\0') + randomBytes(8, 100);
  for (size_t window : {1, 2, 16, 64, 255}) {
    rollingChecksum sum(window);
    sum.reset(std::string_view(bytes).substr(0, window));
    for (size_t at = 0;; ++at) {
      ASSERT_EQ(sum.value(), weakChecksum(std::string_view(bytes).substr(at, window))) << window << " at " << at;
      // The last window is compared before the loop ends. Of the 500 bytes, a window of 64 stops
      // at 436; one more roll would need byte 500, which is past the end.
      if (at + window == bytes.size()) break;
      // The leaving byte comes first, then the entering one. Without the casts a byte such as 0xff
      // could count as -1 where char is signed.
      sum.roll(static_cast<unsigned char>(bytes[at]), static_cast<unsigned char>(bytes[at + window]));
    }
  }
}

// The weak checksum's polynomial as docs/blockindex.md defines it, one byte
// after the other.
uint64_t plainWeakSum(std::string_view bytes) {
  // Each step multiplies what came before, so the first byte gets the highest power of the factor.
  // Overflow is part of the definition: the unsigned sum wraps modulo 2^64.
  uint64_t h = 0;
  for (const char c : bytes) h = h * rollingChecksum::kFactor + static_cast<unsigned char>(c);
  return h;
}

TEST(BlockIndex, WeakSumIsThePlainPolynomialToTheBit) {
  // Each form this processor runs (the vector ones on x86-64; this machine's
  // fastest is also the one weakSum picks).
  ASSERT_EQ(weakSumForms().front(), weakSumForm::plain);
  // Every length around the fast form's chunks, and bytes at both ends of
  // their range (the largest products), a block as the publisher sums it.
  const std::string random = randomBytes(10, 1000);
  const std::string ones(1000, '\xff');
  std::string alternating(1000, '\0');
  for (size_t i = 0; i < alternating.size(); i += 2) alternating[i] = '\xff';
  // The cases hold views, not copies, so the strings they point into must outlive the loop and
  // stay unchanged.
  std::vector<std::pair<std::string, std::string_view>> cases;
  for (size_t n = 0; n <= 600; ++n) {
    cases.emplace_back("random " + std::to_string(n), std::string_view(random).substr(0, n));
    cases.emplace_back("0xff " + std::to_string(n), std::string_view(ones).substr(0, n));
  }
  cases.emplace_back("unaligned", std::string_view(random).substr(3, 997));
  cases.emplace_back("alternating", alternating);
  const std::string block = randomBytes(11, (1 << 20) + 77);
  cases.emplace_back("a large block", block);
  for (const auto& [name, bytes] : cases) {
    const uint64_t want = plainWeakSum(bytes);
    for (const weakSumForm form : weakSumForms())
      ASSERT_EQ(weakSum(bytes, form), want) << name << " in form " << static_cast<int>(form);
    ASSERT_EQ(weakSum(bytes), want) << name;
    // The weak checksum is the upper half of the 64-bit sum, so a fault in the lower half could
    // stay hidden without the full comparison above.
    ASSERT_EQ(weakChecksum(bytes), static_cast<uint32_t>(want >> 32)) << name;
  }
  // A window of publisher's size rolls as it is summed afresh.
  const std::string_view window(block.data(), 4096 + 5);
  rollingChecksum sum(window.size());
  sum.reset(window);
  EXPECT_EQ(sum.value(), static_cast<uint32_t>(plainWeakSum(window) >> 32));
  // Drops byte 0 and takes in byte 4101, the first one behind the window, so the sum now belongs
  // to the window starting at 1.
  sum.roll(static_cast<unsigned char>(block[0]), static_cast<unsigned char>(block[window.size()]));
  EXPECT_EQ(sum.value(), static_cast<uint32_t>(plainWeakSum(std::string_view(block).substr(1, window.size())) >> 32));
}

TEST(BlockIndex, BlocksHoldTheChecksumsOfTheirBytes) {
  // 12388 bytes make three full blocks and a last one of 100 bytes, which is summed at its real
  // length without padding.
  const std::string bytes = randomBytes(1, 3 * 4096 + 100);
  const blockIndex index = indexBytes(bytes);
  EXPECT_EQ(index.fileSize, static_cast<int64_t>(bytes.size()));
  EXPECT_EQ(index.fileHash, XXH64(bytes.data(), bytes.size(), 0));
  EXPECT_EQ(index.blockSize, 4096u);
  ASSERT_EQ(index.blocks.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    const std::string_view block = std::string_view(bytes).substr(i * 4096, 4096);  // the last one is short
    EXPECT_EQ(index.blocks[i].weak, weakChecksum(block)) << i;
    EXPECT_EQ(index.blocks[i].strong, XXH3_64bits(block.data(), block.size())) << i;
  }
  EXPECT_EQ(index.blockLength(3), 100);
  EXPECT_TRUE(indexBytes("").blocks.empty());
}

TEST(BlockIndex, IndexerTakesPiecesOfAnySize) {
  const std::string bytes = randomBytes(2, 10 * 64 + 7);
  const blockIndex whole = indexBytes(bytes, 64);
  // With blocks of 64, pieces of 63 and 65 bytes move the seam by one each time, and 200 spans
  // several blocks. The 647 bytes end in a block of 7.
  for (size_t step : {1, 63, 64, 65, 200}) {
    blockIndexer indexer(static_cast<int64_t>(bytes.size()), 64);
    for (size_t at = 0; at < bytes.size(); at += step) indexer.update(std::string_view(bytes).substr(at, step));
    EXPECT_EQ(test::orThrow(indexer.finish(), "index"), whole) << step;
  }
  // One byte more is announced than arrives, so finish must report an error instead of a shorter
  // index.
  blockIndexer shortOfIt(static_cast<int64_t>(bytes.size()) + 1, 64);
  shortOfIt.update(bytes);
  EXPECT_FALSE(shortOfIt.finish()) << "a file that changed while it was read";
}

TEST(BlockIndex, IndexOfAFileIsTheIndexOfItsBytes) {
  test::TempDir dir;
  const std::string bytes = randomBytes(3, (3 << 20) + 12345);  // past one read of the file
  test::writeFile(dir.file("big.pak"), bytes);
  EXPECT_EQ(test::orThrow(indexFile(dir.file("big.pak")), "index"), indexBytes(bytes));
  EXPECT_FALSE(indexFile(dir.file("missing.pak")));
}

TEST(BlockIndex, EncodedIndexReadsBackForItsEntry) {
  // The header takes 40 bytes and each block 12, so an empty file encodes to 40 bytes, one byte to
  // 52, and 3 * 4096 + 5 bytes, being four blocks, to 88.
  for (size_t size : {size_t{0}, size_t{1}, size_t{4096}, size_t{3 * 4096 + 5}, size_t{1 << 20}}) {
    const std::string bytes = randomBytes(4, size);
    const blockIndex index = indexBytes(bytes);
    const std::string encoded = encodeBlockIndex(index);
    EXPECT_EQ(encoded.size(), blockIndexBytes(index.fileSize, index.blockSize));
    EXPECT_EQ(test::orThrow(parseBlockIndex(encoded, entryFor(bytes, encoded)), "parse"), index) << size;
    EXPECT_EQ(test::orThrow(decodeBlockIndex(encoded), "decode"), index) << size;
  }
}

TEST(BlockIndex, LargerBlocksThanThePublishersAreAccepted) {
  const std::string bytes = randomBytes(5, 100000);
  // The publisher would use blocks of 4096 for this size; with 32768 the file has four blocks.
  const std::string encoded = encodeBlockIndex(indexBytes(bytes, 32768));
  EXPECT_TRUE(parseBlockIndex(encoded, entryFor(bytes, encoded)));
}

TEST(BlockIndex, ReaderRefusesAnIndexThatDoesNotFitItsEntry) {
  const std::string bytes = randomBytes(6, 5 * 4096 + 10);
  // 20490 bytes are six blocks, so the index is 40 + 6 * 12 = 112 bytes long. Counts of 7 and 5 in
  // the cases below miss by one on either side.
  const std::string good = encodeBlockIndex(indexBytes(bytes));
  const manifestEntry goodEntry = entryFor(bytes, good);
  ASSERT_TRUE(parseBlockIndex(good, goodEntry));
  // Each case changes the index, and the entry then announces the changed
  // bytes (unless the case is about the announcement), so that the check of
  // the field itself is what refuses it.
  using change = std::function<void(std::string&)>;
  const auto field = [](size_t at, uint64_t value, int bytes) -> change {
    return [=](std::string& s) { putLE(s, at, value, bytes); };
  };
  // Offsets in the header: version at 8, block size at 12, file size at 16, file hash at 24, block
  // count at 32. An added byte makes 113, above the longest index of 112, so it gets another error
  // than a missing one.
  const struct {
    const char* name;
    change edit;
    const char* wantError;
  } cases[] = {
      {"shorter than its header", [](std::string& s) { s.resize(39); }, "shorter than its header"},
      {"empty", [](std::string& s) { s.clear(); }, "shorter than its header"},
      {"wrong magic", [](std::string& s) { s[0] = 'X'; }, "not a block index"},
      {"unknown version", field(8, 2, 4), "version 2 unknown"},
      {"block size not a power of two", field(12, 4097, 4), "block size 4097 not allowed"},
      {"block size below the publisher's", field(12, 2048, 4), "block size 2048 not allowed"},
      {"block size zero", field(12, 0, 4), "block size 0 not allowed"},
      {"block size beyond the largest", field(12, uint64_t{1} << 25, 4), "not allowed"},
      {"file size not the entry's", field(16, 5 * 4096 + 9, 8), "file size is not the manifest's"},
      {"file size beyond any file", field(16, ~uint64_t{0}, 8), "file size beyond any file"},
      {"file hash not the entry's", [](std::string& s) { s[24] ^= 1; }, "file hash is not the manifest's"},
      {"block count above the file's blocks", field(32, 7, 8), "block count does not fit"},
      {"block count below the file's blocks", field(32, 5, 8), "block count does not fit"},
      // Before anything is allocated: a count that fits no memory.
      {"block count beyond any memory", field(32, uint64_t{1} << 60, 8), "block count does not fit"},
      {"a block short", [](std::string& s) { s.resize(s.size() - 12); }, "length does not fit"},
      {"a byte too many", [](std::string& s) { s.push_back('\0'); }, "longer than any index"},
      {"a byte too few", [](std::string& s) { s.pop_back(); }, "length does not fit"},
  };
  for (const auto& c : cases) {
    std::string changed = good;
    c.edit(changed);
    const auto parsed = parseBlockIndex(changed, entryFor(bytes, changed));
    ASSERT_FALSE(parsed) << c.name;
    EXPECT_NE(parsed.error().text().find(c.wantError), std::string::npos) << c.name << ": " << parsed.error().text();
  }
  std::string changed = good;
  // Byte 50 lies in the first block's entry, behind the header, so the header fields still fit.
  // goodEntry keeps the hash of the unchanged index, and that mismatch is what refuses it.
  changed[50] ^= 1;
  EXPECT_FALSE(parseBlockIndex(changed, goodEntry)) << "not the index announced";
  manifestEntry unannounced = goodEntry;
  // Without a hash for the index in the entry there is nothing to check it against, so even a good
  // one is refused.
  unannounced.blocks.clear();
  EXPECT_FALSE(parseBlockIndex(good, unannounced)) << "no index announced";
}

TEST(BlockIndex, ReaderRefusesAnIndexLongerThanAnyIndexOfTheEntryUnhashed) {
  const std::string bytes = randomBytes(9, 5000);
  const std::string index = encodeBlockIndex(indexBytes(bytes));
  manifestEntry entry = entryFor(bytes, index);
  // The entry's hash is that of the short index, so it would not match either. The expected
  // message shows that the length is judged first, before a megabyte is hashed in vain.
  const auto parsed = parseBlockIndex(index + std::string(1 << 20, '\0'), entry);
  ASSERT_FALSE(parsed);
  EXPECT_EQ(parsed.error().text(), "block index: longer than any index of the file");
}

}  // namespace
}  // namespace qvn
