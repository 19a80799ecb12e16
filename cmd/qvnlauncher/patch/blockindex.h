// The block index of a published file (PATH.qvnblocks beside it): the file's
// size and XXH64, its block size, and for each block a weak rolling checksum
// and a strong checksum, so that a player holding an older version of the file
// can find which blocks they already have at any offset and fetch only the
// rest (patch/blockmatch.h). The byte format is in docs/blockindex.md.
//
// An index comes from the update server and is checked like any outside
// input, even on a signed channel: its length, block count and fields are
// checked against the manifest entry before anything is allocated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "patch/blocksums.h"
#include "patch/manifestentry.h"
#include "patch/weaksum.h"

namespace qvn {

// The index of a manifest path is published under the path with this ending.
inline constexpr std::string_view kBlockIndexSuffix = ".qvnblocks";
// The publisher writes an index beside every file at least this large;
// smaller files are fetched whole.
inline constexpr int64_t kBlockIndexMinFileSize = int64_t{1} << 20;  // 1 MiB
// The block sizes an index may use: powers of two in this range.
inline constexpr uint32_t kMinBlockSize = 4096;
inline constexpr uint32_t kMaxBlockSize = uint32_t{1} << 24;  // 16 MiB

// The block size the publisher uses for a file of this size: the smallest
// power of two from kMinBlockSize up whose square is at least half the size
// (more blocks would make the index larger than the bytes saved by finer
// matching, and fewer would fetch more around each change). With 12 bytes per
// block the index stays under 0.3 % of any file of at least
// kBlockIndexMinFileSize, and a file of 4 GiB has 65,536 blocks.
[[nodiscard]] uint32_t blockSizeFor(int64_t fileSize);

// The exact length of the encoded index of a file of fileSize bytes with
// blocks of blockSize bytes.
[[nodiscard]] uint64_t blockIndexBytes(int64_t fileSize, uint32_t blockSize);
// The longest index a reader accepts for a manifest entry of fileSize bytes:
// the one with blockSizeFor(fileSize) (larger blocks are accepted, smaller ones
// are not). A download of an index stops beyond this many bytes.
[[nodiscard]] uint64_t maxBlockIndexBytes(int64_t fileSize);

// "PATH.qvnblocks" for a manifest path (or a local file path).
[[nodiscard]] std::string blockIndexName(std::string_view path);
// Whether a manifest path names an index (ends in kBlockIndexSuffix): such a
// name is never a game file of a published release.
[[nodiscard]] bool isBlockIndexName(std::string_view path);

// The index of bytes held in memory (tests, fuzzing, small files), with
// blocks of blockSize bytes (0: blockSizeFor(bytes.size())). Tests pass block
// sizes below kMinBlockSize to keep their files small; such an index works
// for matching but is refused by parseBlockIndex.
[[nodiscard]] blockIndex indexBytes(std::string_view bytes, uint32_t blockSize = 0);

// Builds an index from the file's bytes as they pass by (the publisher
// indexes a file while it copies it): update() with consecutive pieces of any
// size, then finish().
class blockIndexer {
 public:
  // fileSize: the size the bytes will add up to; blockSize 0 means
  // blockSizeFor(fileSize).
  explicit blockIndexer(int64_t fileSize, uint32_t blockSize = 0);
  blockIndexer(blockIndexer&&) noexcept;
  blockIndexer& operator=(blockIndexer&&) noexcept;
  ~blockIndexer();
  void update(std::string_view bytes);
  // Fails when the bytes did not add up to the announced size (a file that
  // changed while it was read).
  [[nodiscard]] Result<blockIndex> finish();

 private:
  struct fileHashState;  // the whole file's XXH64 under way

  blockIndex index_;
  std::unique_ptr<fileHashState> fileHash_;
  int64_t seen_ = 0;
  std::string block_;  // the bytes of the block under way
};

// The index of a file, read once from front to back in bounded memory;
// blockSize 0 means blockSizeFor(the file's size).
[[nodiscard]] Result<blockIndex> indexFile(const std::string& path, uint32_t blockSize = 0);

// The encoded index (docs/blockindex.md); its XXH64 in hex is what the
// manifest line's fourth field announces.
[[nodiscard]] std::string encodeBlockIndex(const blockIndex& index);

// Decodes an index fetched for entry and checks that it is the index of the
// file the entry names: the bytes' XXH64 is entry.blocks, the magic and
// version are known, the file size and XXH64 are the entry's, the block size
// is a power of two between blockSizeFor(entry.size) and kMaxBlockSize, and
// the length is exactly blockIndexBytes for them; all checked before the
// block list is allocated. The error names the first check that failed.
[[nodiscard]] Result<blockIndex> parseBlockIndex(std::string_view bytes, const manifestEntry& entry);

// The same checks without a manifest entry (the file size, hash and block
// size taken from the header itself): for the fuzz target and for tools that
// inspect an index.
[[nodiscard]] Result<blockIndex> decodeBlockIndex(std::string_view bytes);

}  // namespace qvn
