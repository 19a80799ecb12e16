// The matcher's lookup of the new file's full-size blocks by checksum
// (patch/blockmatch.h). The rolling scan asks it at every byte of the old file
// that does not lie in a found block, so the common answer, "no block has this
// weak checksum", must cost one load from a filter that stays in the cache.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "patch/blockindex.h"

namespace qvn {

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

}  // namespace qvn
