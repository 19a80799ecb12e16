#include "patch/blockwalk.h"

#include <xxhash.h>
#if !defined(XXH_INLINE_ALL) && defined(__x86_64__)
// libxxhash's XXH3 on the widest vector unit the processor has.
#include <xxh_x86dispatch.h>
#endif

#include <algorithm>
#include <bit>
#include <string_view>
#include <tuple>

namespace qvn {

namespace {

// Strong sums computed for weak hits that were not blocks: normal data makes
// a few; data built to collide (a hostile index over long runs of one byte)
// could make one per byte, so they are capped at a few times the bytes walked
// plus this, after which the walk only takes what it has found. The count
// starts afresh with each walk, so a plan that stays under the cap (any
// real file) does not depend on how the old file was cut into stretches.
constexpr uint64_t kMissSlack = uint64_t{64} << 20;

size_t shortTail(const blockIndex& index) {
  if (index.blocks.empty()) return 0;
  const auto last = static_cast<size_t>(index.blockLength(index.blocks.size() - 1));
  return last == index.blockSize ? 0 : last;
}

std::string_view view(const unsigned char* p, size_t n) { return {reinterpret_cast<const char*>(p), n}; }

// Rolls the window at p (w its bytes) on until the filter lets its weak
// checksum through or it reaches `end`; returns where it stopped. Two bytes a
// step, the second sum taken from the first one's predecessor, so that the
// multiplications of the two do not wait for each other.
int64_t rollOn(rollingChecksum& full, const unsigned char* w, int64_t p, int64_t end, blockTable::filter filter) {
  const size_t bs = full.window();
  const uint64_t f = rollingChecksum::kFactor;
  const uint64_t ff = f * f;
  const uint64_t out = full.outFactor();
  uint64_t sum = full.sum();
  while (p + 2 <= end) {
    const uint64_t first = w[bs] - out * w[0];
    const uint64_t one = sum * f + first;
    const uint64_t two = sum * ff + first * f + (w[bs + 1] - out * w[1]);
    if (filter.mayHold(static_cast<uint32_t>(one >> 32))) {
      full.setSum(one);
      return p + 1;
    }
    sum = two;
    p += 2;
    w += 2;
    if (filter.mayHold(static_cast<uint32_t>(two >> 32))) {
      full.setSum(two);
      return p;
    }
  }
  full.setSum(sum);
  if (p < end) {
    full.roll(w[0], w[bs]);
    ++p;
  }
  return p;
}

}  // namespace

blockWalker::blockWalker(const blockIndex& index, bool inPlaceFirst)
    : index_(index),
      table_(index, index.blocks.size() - (shortTail(index) == 0 ? 0 : 1)),
      blockSize_(index.blockSize),
      fullBlocks_(index.blocks.size() - (shortTail(index) == 0 ? 0 : 1)),
      tailLength_(shortTail(index)),
      tail_(tailLength_ == 0 ? blockSums{} : index.blocks.back()),
      inPlaceFirst_(inPlaceFirst) {}

int64_t blockWalker::walk(const oldBytes& old, int64_t from, int64_t to, bool wantTail, walkTrail& trail) const {
  const size_t bs = blockSize_;
  const size_t tl = tailLength_;
  const auto sbs = static_cast<int64_t>(bs);
  rollingChecksum full(bs);
  rollingChecksum part(tl);
  bool fullValid = false;
  bool partValid = false;
  uint64_t missed = 0;
  const blockTable::filter filter = table_.weakFilter();
  const uint32_t tailWeak = tail_.weak;
  // Positions before this one can roll on to the next.
  const int64_t rollEnd = std::min(to, old.end - sbs);
  for (int64_t p = from;;) {
    if (p >= to) return p;
    const bool tailOpen = tl != 0 && wantTail && trail.tailAt < 0;
    const bool fullFits = fullBlocks_ != 0 && p + sbs <= old.end;
    const bool partFits = tailOpen && p + static_cast<int64_t>(tl) <= old.end;
    if (!fullFits && !partFits) return kEnded;
    const bool checking = missed <= 4 * static_cast<uint64_t>(p - from) + kMissSlack;
    const unsigned char* w = old.bytes + (p - old.base);
    const blockTable::group* hit = nullptr;
    if (fullFits && checking) {
      const auto own = static_cast<uint64_t>(p) / bs;
      if (!fullValid && inPlaceFirst_ && p % sbs == 0 && own < fullBlocks_ &&
          XXH3_64bits(w, bs) == index_.blocks[own].strong) {
        hit = &table_.groupAt(table_.groupOfBlock(own));
      } else {
        if (!fullValid) full.reset(view(w, bs));
        fullValid = true;
        const uint32_t weak = full.value();
        if (filter.mayHold(weak) && table_.hasWeak(weak)) {
          hit = table_.find(weak, XXH3_64bits(w, bs));
          if (hit == nullptr) missed += bs;
        }
      }
    }
    if (partFits && checking) {
      if (!partValid) part.reset(view(w, tl));
      partValid = true;
      if (part.value() == tail_.weak) {
        if (XXH3_64bits(w, tl) == tail_.strong)
          trail.tailAt = p;
        else
          missed += tl;
      }
    }
    if (hit != nullptr) {
      trail.hits.push_back({p, table_.groupIndex(*hit)});
      p += sbs;
      fullValid = partValid = false;
      continue;
    }
    const bool stillOpen = tailOpen && trail.tailAt < 0;
    if (fullValid && checking && p < rollEnd && (!stillOpen || partValid)) {
      // Bytes that hold no block: roll on while neither the filter nor the
      // short last block's weak checksum calls for a closer look.
      if (!stillOpen) partValid = false;
      if (stillOpen) {
        do {
          full.roll(w[0], w[bs]);
          part.roll(w[0], w[tl]);
          ++p;
          ++w;
        } while (p < rollEnd && !filter.mayHold(full.value()) && part.value() != tailWeak);
      } else {
        p = rollOn(full, w, p, rollEnd, filter);
      }
      continue;
    }
    if (fullValid) {
      if (p + sbs < old.end)
        full.roll(w[0], w[bs]);
      else
        fullValid = false;
    }
    if (partValid) {
      if (p + static_cast<int64_t>(tl) < old.end)
        part.roll(w[0], w[tl]);
      else
        partValid = false;
    }
    ++p;
  }
}

blockTable::blockTable(const blockIndex& index, size_t fullBlocks) {
  size_t slots = 16;
  while (slots < 2 * fullBlocks) slots *= 2;
  mask_ = slots - 1;
  members_.resize(fullBlocks);
  for (size_t i = 0; i < fullBlocks; ++i) members_[i] = static_cast<uint32_t>(i);
  const auto key = [&](uint32_t b) {
    const blockSums& s = index.blocks[b];
    return std::tuple(slotOf(s.weak), s.weak, s.strong, b);
  };
  std::sort(members_.begin(), members_.end(), [&](uint32_t a, uint32_t b) { return key(a) < key(b); });
  start_.assign(slots + 1, 0);
  groupOf_.resize(fullBlocks);
  for (size_t m = 0; m < members_.size(); ++m) {
    const blockSums& s = index.blocks[members_[m]];
    if (groups_.empty() || groups_.back().weak != s.weak || groups_.back().strong != s.strong) {
      groups_.push_back({s.weak, s.strong, static_cast<uint32_t>(m), 0});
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
  filterShift_ = 32 - std::countr_zero(words);
  filter_.assign(words, 0);
  for (const group& g : groups_) filter_[weakFilter().word(g.weak)] |= filterBits(g.weak);
}

std::span<const blockTable::group> blockTable::sameWeak(uint32_t weak) const {
  const size_t s = slotOf(weak);
  const std::span<const group> slot(groups_.data() + start_[s], groups_.data() + start_[s + 1]);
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
