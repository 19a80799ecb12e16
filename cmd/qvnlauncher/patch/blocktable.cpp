/*
 * Sorts block numbers by checksum once, so that every later lookup is a binary search. The
 * constructor cuts the sorted run into groups, turns group counts into slot bounds and fills the
 * filter from the groups; a lookup goes from slot to weak checksum to strong.
 */
#include "patch/blocktable.h"

#include <algorithm>
#include <bit>
#include <tuple>

namespace qvn {

blockTable::blockTable(const blockIndex& index, size_t fullBlocks) {
  // 20 blocks give 64 slots and mask 63; with no blocks the 16 slots stay empty and lookups find
  // nothing.
  size_t slots = 16;
  while (slots < 2 * fullBlocks) slots *= 2;
  mask_ = slots - 1;
  members_.resize(fullBlocks);
  for (size_t i = 0; i < fullBlocks; ++i) members_[i] = static_cast<uint32_t>(i);
  const auto key = [&](uint32_t b) {
    const blockSums& s = index.blocks[b];
    return std::tuple(slotOf(s.weak), s.weak, s.strong, b);
  };
  // Slot comes first in the key so that each slot's groups are contiguous; the block number last
  // keeps a group's blocks ascending.
  std::sort(members_.begin(), members_.end(), [&](uint32_t a, uint32_t b) { return key(a) < key(b); });
  start_.assign(slots + 1, 0);
  groupOf_.resize(fullBlocks);
  for (size_t m = 0; m < members_.size(); ++m) {
    const blockSums& s = index.blocks[members_[m]];
    if (groups_.empty() || groups_.back().weak != s.weak || groups_.back().strong != s.strong) {
      groups_.push_back({s.weak, s.strong, static_cast<uint32_t>(m), 0});
      // Counted one slot ahead, so the running sum below leaves in start_[s] the number of groups
      // before slot s.
      ++start_[slotOf(s.weak) + 1];
    }
    ++groups_.back().count;
    groupOf_[members_[m]] = static_cast<uint32_t>(groups_.size() - 1);
  }
  for (size_t s = 0; s < slots; ++s) start_[s + 1] += start_[s];
  // 64 bits per block: other checksums pass about once in 500 bytes of old
  // data that holds no block, and the filter of a 4 GiB file's index (65,536
  // blocks) is 512 KiB, small enough to stay in the cache.
  size_t words = 1024;
  while (words < fullBlocks) words *= 2;
  // 1024 words give shift 22, keeping the top 10 bits as word number; weakFilter() below needs
  // shift and storage set.
  filterShift_ = 32 - std::countr_zero(words);
  filter_.assign(words, 0);
  for (const group& g : groups_) filter_[weakFilter().word(g.weak)] |= filterBits(g.weak);
}

std::span<const blockTable::group> blockTable::sameWeak(uint32_t weak) const {
  const size_t s = slotOf(weak);
  const std::span<const group> slot(groups_.data() + start_[s], groups_.data() + start_[s + 1]);
  // Different weak checksums can share a slot.
  const auto from = std::lower_bound(slot.begin(), slot.end(), weak, [](const group& g, uint32_t w) { return g.weak < w; });
  const auto to = std::upper_bound(from, slot.end(), weak, [](uint32_t w, const group& g) { return w < g.weak; });
  return {from, to};
}

bool blockTable::hasWeak(uint32_t weak) const { return !sameWeak(weak).empty(); }

const blockTable::group* blockTable::find(uint32_t weak, uint64_t strong) const {
  const auto same = sameWeak(weak);
  const auto it =
      std::lower_bound(same.begin(), same.end(), strong, [](const group& g, uint64_t st) { return g.strong < st; });
  return it != same.end() && it->strong == strong ? &*it : nullptr;
}

}  // namespace qvn
