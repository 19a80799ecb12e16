// The rules of the matcher's scan (patch/blockmatch.h) over old bytes held in
// memory. The scan visits positions of the old file from its front: at each
// one it asks whether the window of a block's length there is a block of the
// new file (weak checksum, then strong); a found block's bytes are not looked
// at again (the scan jumps past them, rsync's rule, which keeps a run of
// matching blocks linear), otherwise the window rolls on by one byte.
//
// Which positions the scan visits depends only on the old bytes and the index,
// never on what was found before. So the old file can be walked in stretches,
// each from wherever the scan arrives in it, and two walks that visit one same
// position agree from there on: what joins stretches walked side by side.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "patch/blocksums.h"
#include "patch/weaksum.h"

namespace qvn {

// The scan's lookup of the new file's full-size blocks by checksum. The
// rolling scan asks it at every byte of the old file that does not lie in a
// found block, so the common answer, "no block has this weak checksum", must
// cost one load from a filter that stays in the cache.
// Blocks with equal checksums (a file's runs of one byte, repeated records)
// are one group, found once for all. The groups of a slot (a power of two of
// them, at least twice the blocks) lie side by side in checksum order, so
// that a slot crowded by an index built to collide is searched, not walked.
class blockTable {
 public:
  struct group {
    uint32_t weak;
    uint64_t strong;
    uint32_t first;  // its blocks: members_[first, first + count)
    uint32_t count;
  };

  // The first fullBlocks blocks of index (all of them but a short last one).
  blockTable(const blockIndex& index, size_t fullBlocks);

  // Two bits of one word per weak checksum: one load answers, and two bits
  // let through far fewer other checksums than one bit in the same space.
  [[nodiscard]] static uint64_t filterBits(uint32_t weak) {
    const uint32_t h = weak * 0xC2B2AE35u;
    return uint64_t{1} << (h >> 26) | uint64_t{1} << (h >> 20 & 63);
  }
  // The filter on its own, for the scan's innermost loop to hold in
  // registers: false when no block has this weak checksum; true for every
  // weak checksum of a block and for about one in 500 of the others.
  struct filter {
    const uint64_t* words;
    int shift;

    [[nodiscard]] size_t word(uint32_t weak) const { return (weak * 0x85EBCA6Bu) >> shift; }
    [[nodiscard]] bool mayHold(uint32_t weak) const {
      const uint64_t bits = filterBits(weak);
      return (words[word(weak)] & bits) == bits;
    }
  };
  [[nodiscard]] filter weakFilter() const { return {filter_.data(), filterShift_}; }
  // The group with both checksums, or null.
  [[nodiscard]] const group* find(uint32_t weak, uint64_t strong) const;
  // Whether some group has this weak checksum (the strong one then decides).
  [[nodiscard]] bool hasWeak(uint32_t weak) const;
  [[nodiscard]] const group& groupAt(uint32_t g) const { return groups_[g]; }
  [[nodiscard]] uint32_t groupIndex(const group& g) const { return static_cast<uint32_t>(&g - groups_.data()); }
  // The group block b belongs to.
  [[nodiscard]] uint32_t groupOfBlock(size_t b) const { return groupOf_[b]; }
  [[nodiscard]] std::span<const uint32_t> blocksOf(const group& g) const { return {members_.data() + g.first, g.count}; }

 private:
  [[nodiscard]] std::span<const group> sameWeak(uint32_t weak) const;
  // The weak sum's low bits are its weakest: mixed before they pick a slot.
  [[nodiscard]] size_t slotOf(uint32_t weak) const { return ((weak * 0x9E3779B1u) >> 7) & mask_; }

  size_t mask_ = 0;
  int filterShift_ = 0;
  std::vector<uint64_t> filter_;
  std::vector<uint32_t> start_;    // slot s holds groups_[start_[s], start_[s + 1])
  std::vector<group> groups_;
  std::vector<uint32_t> members_;  // block numbers, group by group
  std::vector<uint32_t> groupOf_;  // by block number
};

// Old bytes in memory: bytes[i] is the old file's byte at base + i, up to end.
struct oldBytes {
  const unsigned char* bytes = nullptr;
  int64_t base = 0;
  int64_t end = 0;
};

// A visited position whose window is one of the new file's full blocks.
struct blockHit {
  int64_t at = 0;
  uint32_t group = 0;  // blockTable's group
};

struct walkTrail {
  std::vector<blockHit> hits;  // in the order visited
  int64_t tailAt = -1;         // the first visited position holding the short last block
};

class blockWalker {
 public:
  // The position after the old file's last window: a walk that reaches the end
  // of the old bytes returns it.
  static constexpr int64_t kEnded = std::numeric_limits<int64_t>::max();

  // inPlaceFirst: where the scan arrives at a block's own offset without a
  // rolling checksum under way (at the start, after a found block), the block
  // of the new file at that offset is tried first by its strong checksum
  // alone, which costs one hash at memory speed and no rolling. A block whose
  // strong checksum matches is the one the weak checksum would have found: the
  // plan is the same as without, for an index that tells the truth.
  blockWalker(const blockIndex& index, bool inPlaceFirst);

  [[nodiscard]] const blockTable& table() const { return table_; }
  [[nodiscard]] size_t blockSize() const { return blockSize_; }

  // Visits the positions from `from` (one the scan visits) before `to` and
  // adds what they hold to trail; the short last block is looked for while
  // wantTail and trail holds none. Returns the first position at or after
  // `to` that the scan visits, or kEnded. old must hold the bytes from `from`
  // to `to` plus a block's length, or up to the old file's end.
  [[nodiscard]] int64_t walk(const oldBytes& old, int64_t from, int64_t to, bool wantTail, walkTrail& trail) const;

 private:
  const blockIndex& index_;
  blockTable table_;
  size_t blockSize_ = 0;
  size_t fullBlocks_ = 0;
  size_t tailLength_ = 0;  // of a last block shorter than the others, else 0
  blockSums tail_;
  bool inPlaceFirst_ = true;
};

}  // namespace qvn
