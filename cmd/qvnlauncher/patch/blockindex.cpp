/*
 * Cuts a file's bytes into blocks of one size, the last possibly shorter, and records two
 * checksums for each beside a hash of the whole. Bytes in memory and files on disk pass through
 * the same indexer, so the pieces they arrive in do not alter the result. The encoded form has a
 * fixed header and fixed-size entries: its length follows from file size and block size, and both
 * decoders check that before they allocate the block list.
 */
#include "patch/blockindex.h"

#define XXH_STATIC_LINKING_ONLY  // the hash state inside the indexer
#include <xxhash.h>
#if !defined(XXH_INLINE_ALL) && defined(__x86_64__)
// libxxhash's XXH3 on the widest vector unit the processor has.
#include <xxh_x86dispatch.h>
#endif

#include <algorithm>
#include <bit>

#include "patch/filehash.h"
#include "patch/limits.h"
#include "patch/weaksum.h"
#include "platform/files.h"

namespace qvn {

namespace {

// docs/blockindex.md: the header, then 12 bytes per block, little-endian.
constexpr std::string_view kMagic = "QVNBLOCK";
constexpr uint32_t kVersion = 1;
// Magic 8, version 4, block size 4, then file size, file hash and block count at 8 each: 40. A
// block entry is 4 bytes of weak sum and 8 of strong.
constexpr size_t kHeaderBytes = 40;
constexpr size_t kBlockEntryBytes = 12;
constexpr size_t kReadChunkBytes = size_t{1} << 20;

// Rounds up, so a short last block counts: 10,000 bytes in blocks of 4096 give 14,095 / 4096 = 3,
// and an empty file gives 0. blockSize must not be 0, and a negative size would turn into a huge
// count.
uint64_t blockCountFor(int64_t fileSize, uint32_t blockSize) {
  return (static_cast<uint64_t>(fileSize) + blockSize - 1) / blockSize;
}

void putLE(std::string& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Reads without a bounds check: callers make sure first that at + bytes lies within the input.
uint64_t getLE(std::string_view in, size_t at, int bytes) {
  uint64_t value = 0;
  for (int i = bytes; i-- > 0;) value = (value << 8) | static_cast<unsigned char>(in[at + i]);
  return value;
}

blockSums sumsOf(std::string_view block) { return {weakChecksum(block), XXH3_64bits(block.data(), block.size())}; }

// What the header promises, checked before the block list is read.
struct indexHeader {
  uint32_t blockSize = 0;
  int64_t fileSize = 0;
  uint64_t fileHash = 0;
  uint64_t blockCount = 0;
};

Result<indexHeader> readHeader(std::string_view bytes) {
  if (bytes.size() < kHeaderBytes) return fail("block index: shorter than its header");
  if (bytes.substr(0, kMagic.size()) != kMagic) return fail("block index: not a block index");
  if (getLE(bytes, 8, 4) != kVersion) return fail("block index: version " + std::to_string(getLE(bytes, 8, 4)) + " unknown");
  indexHeader h;
  h.blockSize = static_cast<uint32_t>(getLE(bytes, 12, 4));
  // Stays unsigned until it is compared with the limit, so a huge value cannot turn negative in
  // the cast and slip under it.
  const uint64_t size = getLE(bytes, 16, 8);
  h.fileHash = getLE(bytes, 24, 8);
  h.blockCount = getLE(bytes, 32, 8);
  if (size > static_cast<uint64_t>(kMaxFileSize)) return fail("block index: file size beyond any file");
  h.fileSize = static_cast<int64_t>(size);
  // Has to come before the block count is worked out: 0 is no power of two, so this also keeps a
  // zero divisor from blockCountFor.
  if (!std::has_single_bit(h.blockSize) || h.blockSize < blockSizeFor(h.fileSize) || h.blockSize > kMaxBlockSize)
    return fail("block index: block size " + std::to_string(h.blockSize) + " not allowed for the file's size");
  if (h.blockCount != blockCountFor(h.fileSize, h.blockSize)) return fail("block index: block count does not fit the file's size");
  // An exact match refuses trailing bytes as well, and it bounds the resize in readBlocks by the
  // bytes really at hand.
  if (bytes.size() != blockIndexBytes(h.fileSize, h.blockSize)) return fail("block index: length does not fit its block count");
  return h;
}

// Only for bytes that readHeader has accepted with this same header; nothing is checked again
// here.
blockIndex readBlocks(std::string_view bytes, const indexHeader& h) {
  blockIndex index{h.fileSize, h.fileHash, h.blockSize, {}};
  index.blocks.resize(h.blockCount);
  size_t at = kHeaderBytes;
  for (blockSums& b : index.blocks) {
    b.weak = static_cast<uint32_t>(getLE(bytes, at, 4));
    b.strong = getLE(bytes, at + 4, 8);
    at += kBlockEntryBytes;
  }
  return index;
}

}  // namespace

// For 1 GiB half is 2^29: 16,384 squared is 2^28, still below, so the size doubles to 32,768,
// whose square 2^30 ends the loop. A negative size counts as 0 and gives kMinBlockSize.
uint32_t blockSizeFor(int64_t fileSize) {
  const uint64_t half = static_cast<uint64_t>(std::max<int64_t>(fileSize, 0)) / 2;
  uint64_t size = kMinBlockSize;
  while (size < kMaxBlockSize && size * size < half) size *= 2;
  return static_cast<uint32_t>(size);
}

uint64_t blockIndexBytes(int64_t fileSize, uint32_t blockSize) {
  return kHeaderBytes + blockCountFor(fileSize, blockSize) * kBlockEntryBytes;
}

uint64_t maxBlockIndexBytes(int64_t fileSize) { return blockIndexBytes(fileSize, blockSizeFor(fileSize)); }

std::string blockIndexName(std::string_view path) { return std::string(path) + std::string(kBlockIndexSuffix); }

bool isBlockIndexName(std::string_view path) { return path.ends_with(kBlockIndexSuffix); }

struct blockIndexer::fileHashState {
  XXH64_state_t state;
};

// Defaulted here and not in the header, because the unique_ptr needs the complete fileHashState to
// destroy it.
blockIndexer::blockIndexer(blockIndexer&&) noexcept = default;
blockIndexer& blockIndexer::operator=(blockIndexer&&) noexcept = default;
blockIndexer::~blockIndexer() = default;

blockIndexer::blockIndexer(int64_t fileSize, uint32_t blockSize) : fileHash_(std::make_unique<fileHashState>()) {
  index_.fileSize = fileSize;
  index_.blockSize = blockSize != 0 ? blockSize : blockSizeFor(fileSize);
  index_.blocks.reserve(blockCountFor(std::max<int64_t>(fileSize, 0), index_.blockSize));
  block_.reserve(index_.blockSize);
  (void)XXH64_reset(&fileHash_->state, 0);
}

// With blocks of 4096, a piece of 6000 gives one block straight from the input and leaves 1904 in
// block_; a next piece of 3000 fills that block with 2192 and leaves 808 for finish().
void blockIndexer::update(std::string_view bytes) {
  (void)XXH64_update(&fileHash_->state, bytes.data(), bytes.size());
  seen_ += static_cast<int64_t>(bytes.size());
  while (!bytes.empty()) {
    // Whole blocks straight from the input; the rest gathered first.
    if (block_.empty() && bytes.size() >= index_.blockSize) {
      index_.blocks.push_back(sumsOf(bytes.substr(0, index_.blockSize)));
      bytes.remove_prefix(index_.blockSize);
      continue;
    }
    // block_ is shorter than a block whenever this is reached, so at least one byte is taken and
    // the loop moves on.
    const size_t take = std::min(bytes.size(), index_.blockSize - block_.size());
    block_.append(bytes.substr(0, take));
    bytes.remove_prefix(take);
    if (block_.size() == index_.blockSize) {
      index_.blocks.push_back(sumsOf(block_));
      block_.clear();
    }
  }
}

// Call it once, after the last update(): what is left in block_ becomes the short last block, and
// the index is moved out.
Result<blockIndex> blockIndexer::finish() {
  if (!block_.empty()) {
    index_.blocks.push_back(sumsOf(block_));
    block_.clear();
  }
  if (seen_ != index_.fileSize)
    return fail("the file changed while it was indexed (" + std::to_string(seen_) + " bytes, not " +
                std::to_string(index_.fileSize) + ")");
  index_.fileHash = XXH64_digest(&fileHash_->state);
  return std::move(index_);
}

blockIndex indexBytes(std::string_view bytes, uint32_t blockSize) {
  blockIndexer indexer(static_cast<int64_t>(bytes.size()), blockSize);
  indexer.update(bytes);
  // The announced size is that of the bytes just fed in, so finish() cannot fail here.
  return *indexer.finish();
}

Result<blockIndex> indexFile(const std::string& path, uint32_t blockSize) {
  // The size is taken before the reading starts; a file that grows or shrinks meanwhile is caught
  // by the count in finish().
  auto status = platform::fileStatus(path);
  if (!status) return fail(wrap(path, std::move(status.error())));
  auto file = platform::openFile(path, platform::OpenMode::read);
  if (!file) return fail(wrap(path, std::move(file.error())));
  blockIndexer indexer(static_cast<int64_t>(status->size), blockSize);
  std::string buf(kReadChunkBytes, '\0');
  for (;;) {
    auto got = file->read(buf.data(), buf.size());
    if (!got) return fail(wrap(path, std::move(got.error())));
    if (*got == 0) break;
    indexer.update(std::string_view(buf.data(), *got));
  }
  auto index = indexer.finish();
  if (!index) return fail(wrap(path, std::move(index.error())));
  return index;
}

// The order and widths of these fields must match the offsets in readHeader: version at 8, block
// size at 12, file size at 16, file hash at 24, block count at 32.
std::string encodeBlockIndex(const blockIndex& index) {
  std::string out;
  out.reserve(kHeaderBytes + index.blocks.size() * kBlockEntryBytes);
  out.append(kMagic);
  putLE(out, kVersion, 4);
  putLE(out, index.blockSize, 4);
  putLE(out, static_cast<uint64_t>(index.fileSize), 8);
  putLE(out, index.fileHash, 8);
  putLE(out, index.blocks.size(), 8);
  for (const blockSums& b : index.blocks) {
    putLE(out, b.weak, 4);
    putLE(out, b.strong, 8);
  }
  return out;
}

Result<blockIndex> parseBlockIndex(std::string_view bytes, const manifestEntry& entry) {
  // The announced hash first: a stale copy of an earlier release's index (a
  // CDN that has not caught up) is refused before any field is trusted.
  if (entry.blocks.empty()) return fail("block index: the manifest announces none");
  // Comes before the hash, so that overlong input is refused without being hashed.
  if (bytes.size() > maxBlockIndexBytes(entry.size)) return fail("block index: longer than any index of the file");
  if (hex16(XXH64(bytes.data(), bytes.size(), 0)) != entry.blocks)
    return fail("block index: not the index the manifest announces");
  auto header = readHeader(bytes);
  if (!header) return fail(std::move(header.error()));
  // readHeader only checks the fields against one another; these two comparisons tie them to the
  // manifest's file.
  if (header->fileSize != entry.size) return fail("block index: file size is not the manifest's");
  if (hex16(header->fileHash) != entry.hash) return fail("block index: file hash is not the manifest's");
  return readBlocks(bytes, *header);
}

Result<blockIndex> decodeBlockIndex(std::string_view bytes) {
  auto header = readHeader(bytes);
  if (!header) return fail(std::move(header.error()));
  return readBlocks(bytes, *header);
}

}  // namespace qvn
