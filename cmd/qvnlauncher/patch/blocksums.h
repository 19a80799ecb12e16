// What a block index says of a file: its size and hash, and the checksums of
// each block (patch/blockindex.h reads and writes it). Its own header, with
// nothing below it, so that the matcher's scan and its table use the record
// without the reader, the writer and the manifest behind them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qvn {

// The checksums of one block. A last block shorter than the block size has
// checksums over its own bytes only (no padding).
struct blockSums {
  uint32_t weak = 0;    // rollingChecksum of the block
  uint64_t strong = 0;  // XXH3 64-bit (seed 0) of the block

  bool operator==(const blockSums&) const = default;
};

struct blockIndex {
  int64_t fileSize = 0;
  uint64_t fileHash = 0;   // XXH64 (seed 0) of the whole file, as hashFile gives it in hex
  uint32_t blockSize = 0;  // a power of two
  std::vector<blockSums> blocks;  // ceil(fileSize / blockSize) of them, in file order

  // Where block i starts in the file and how many bytes it holds (only the
  // last block may be shorter than blockSize).
  [[nodiscard]] int64_t blockOffset(size_t i) const { return static_cast<int64_t>(i) * blockSize; }
  [[nodiscard]] int64_t blockLength(size_t i) const {
    return std::min<int64_t>(blockSize, fileSize - blockOffset(i));
  }

  bool operator==(const blockIndex&) const = default;
};

}  // namespace qvn
