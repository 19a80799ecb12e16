#include "patch/blockmatch.h"

#include <xxhash.h>
#if !defined(XXH_INLINE_ALL) && defined(__x86_64__)
// libxxhash's XXH3 on the widest vector unit the processor has.
#include <xxh_x86dispatch.h>
#endif

#include <algorithm>
#include <bit>
#include <cstring>
#include <span>
#include <tuple>

namespace qvn {

namespace {

constexpr size_t kCopyChunkBytes = size_t{1} << 20;
constexpr int64_t kNotFound = -1;

// The full-size blocks of the new file by weak checksum: blocks with equal
// checksums (a file's runs of one byte, repeated records) are one group, found
// once for all; the groups of a slot (a power of two of them, at least twice
// the blocks) lie side by side in checksum order, so that the common case, no
// block at this offset, costs one load, and a slot crowded by an index built
// to collide is searched, not walked.
class blockTable {
 public:
  struct group {
    uint32_t weak;
    uint64_t strong;
    uint32_t first;  // its blocks: members_[first, first + count)
    uint32_t count;
    bool found;
  };

  blockTable(const blockIndex& index, size_t fullBlocks) {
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
    for (size_t m = 0; m < members_.size(); ++m) {
      const blockSums& s = index.blocks[members_[m]];
      if (groups_.empty() || groups_.back().weak != s.weak || groups_.back().strong != s.strong) {
        groups_.push_back({s.weak, s.strong, static_cast<uint32_t>(m), 0, false});
        ++start_[slotOf(s.weak) + 1];
      }
      ++groups_.back().count;
    }
    for (size_t s = 0; s < slots; ++s) start_[s + 1] += start_[s];
    // A bit per weak checksum's other bits, 16 bits per block: small enough to
    // stay in the cache while the scan asks at every byte, and it answers most
    // misses before the slots (far larger) are touched.
    size_t bits = size_t{1} << 16;
    while (bits < 16 * fullBlocks) bits *= 2;
    filterShift_ = 32 - std::countr_zero(bits);
    filter_.assign(bits / 64, 0);
    for (const group& g : groups_) filter_[filterBit(g.weak) / 64] |= uint64_t{1} << (filterBit(g.weak) % 64);
  }

  // The groups of the slot with this weak checksum, null when there is none.
  [[nodiscard]] std::span<group> withWeak(uint32_t weak) {
    const uint32_t bit = filterBit(weak);
    if ((filter_[bit / 64] >> (bit % 64) & 1) == 0) return {};
    const size_t s = slotOf(weak);
    std::span<group> slot(groups_.data() + start_[s], groups_.data() + start_[s + 1]);
    if (slot.empty()) return {};
    const auto from = std::lower_bound(slot.begin(), slot.end(), weak, [](const group& g, uint32_t w) { return g.weak < w; });
    const auto to = std::upper_bound(from, slot.end(), weak, [](uint32_t w, const group& g) { return w < g.weak; });
    return {from, to};
  }
  // The group with both checksums among those of withWeak, or null.
  [[nodiscard]] static group* withStrong(std::span<group> sameWeak, uint64_t strong) {
    const auto it = std::lower_bound(sameWeak.begin(), sameWeak.end(), strong,
                                     [](const group& g, uint64_t st) { return g.strong < st; });
    return it != sameWeak.end() && it->strong == strong ? &*it : nullptr;
  }
  [[nodiscard]] std::span<const uint32_t> blocksOf(const group& g) const { return {members_.data() + g.first, g.count}; }

 private:
  // The weak sum's low bits are its weakest: mixed before they pick a slot.
  [[nodiscard]] size_t slotOf(uint32_t weak) const { return ((weak * 0x9E3779B1u) >> 7) & mask_; }

  [[nodiscard]] uint32_t filterBit(uint32_t weak) const { return (weak * 0x85EBCA6Bu) >> filterShift_; }

  size_t mask_ = 0;
  int filterShift_ = 0;
  std::vector<uint64_t> filter_;
  std::vector<uint32_t> start_;    // slot s holds groups_[start_[s], start_[s + 1])
  std::vector<group> groups_;
  std::vector<uint32_t> members_;  // block numbers, group by group
};

// The old bytes, read front to back into one buffer that keeps the window
// being looked at and what follows it.
class windowReader {
 public:
  windowReader(const byteSource& read, size_t capacity) : read_(read), buf_(capacity) {}

  // Makes at least want bytes from the window's start available, unless the
  // old bytes end first.
  [[nodiscard]] Status fill(size_t want) {
    if (have_ - pos_ >= want || ended_) return {};
    std::memmove(buf_.data(), buf_.data() + pos_, have_ - pos_);
    base_ += static_cast<int64_t>(pos_);
    have_ -= pos_;
    pos_ = 0;
    while (have_ < buf_.size() && !ended_) {
      auto got = read_(buf_.data() + have_, buf_.size() - have_);
      if (!got) return fail(std::move(got.error()));
      if (*got == 0) ended_ = true;
      have_ += *got;
    }
    return {};
  }
  [[nodiscard]] size_t available() const { return have_ - pos_; }
  [[nodiscard]] const char* window() const { return buf_.data() + pos_; }
  [[nodiscard]] unsigned char at(size_t i) const { return static_cast<unsigned char>(buf_[pos_ + i]); }
  [[nodiscard]] int64_t offset() const { return base_ + static_cast<int64_t>(pos_); }
  void advance(size_t n) { pos_ += n; }

 private:
  const byteSource& read_;
  std::vector<char> buf_;
  size_t pos_ = 0;
  size_t have_ = 0;
  int64_t base_ = 0;
  bool ended_ = false;
};

// Where in the old bytes each block of the new file was found.
Result<std::vector<int64_t>> findBlocks(const blockIndex& index, const byteSource& read, const planOptions& options) {
  const size_t blocks = index.blocks.size();
  std::vector<int64_t> found(blocks, kNotFound);
  if (blocks == 0) return found;
  const size_t blockSize = index.blockSize;
  // A last block shorter than the others has its own window.
  const size_t tailLength = static_cast<size_t>(index.blockLength(blocks - 1)) == blockSize
                                ? 0
                                : static_cast<size_t>(index.blockLength(blocks - 1));
  const size_t fullBlocks = tailLength == 0 ? blocks : blocks - 1;
  blockTable table(index, fullBlocks);
  const blockSums tail = tailLength == 0 ? blockSums{} : index.blocks.back();

  windowReader old(read, std::max(options.readBytes, blockSize) + blockSize + 1);
  rollingChecksum full(blockSize);
  rollingChecksum part(tailLength);
  bool fullValid = false;
  bool partValid = false;
  // Strong sums computed for weak hits that were not blocks: normal data
  // makes a few; data built to collide (a hostile index over long runs of
  // one byte) could make one per byte, so they are capped at a few times
  // the old bytes, after which the scan only takes what it has found.
  uint64_t missedStrongBytes = 0;
  int64_t nextReport = 0;
  for (;;) {
    if (auto filled = old.fill(blockSize + 1); !filled) return fail(std::move(filled.error()));
    const size_t avail = old.available();
    const bool fullFits = fullBlocks > 0 && avail >= blockSize;
    const bool partFits = tailLength > 0 && avail >= tailLength;
    if (!fullFits && !partFits) break;
    if (options.progress && old.offset() >= nextReport) {
      if (!options.progress(old.offset())) return fail("cancelled");
      nextReport = old.offset() + static_cast<int64_t>(kCopyChunkBytes);
    }
    const bool checking = missedStrongBytes <= 4 * static_cast<uint64_t>(old.offset()) + (uint64_t{64} << 20);
    bool matched = false;
    if (fullFits) {
      if (!fullValid) full.reset({old.window(), blockSize});
      fullValid = true;
      const auto sameWeak = table.withWeak(full.value());
      if (!sameWeak.empty() && checking) {
        const uint64_t strong = XXH3_64bits(old.window(), blockSize);
        if (blockTable::group* g = blockTable::withStrong(sameWeak, strong)) {
          matched = true;
          if (!g->found) {
            for (const uint32_t b : table.blocksOf(*g)) found[b] = old.offset();
            g->found = true;
          }
        } else {
          missedStrongBytes += blockSize;
        }
      }
    }
    if (partFits && found[blocks - 1] == kNotFound && checking) {
      if (!partValid) part.reset({old.window(), tailLength});
      partValid = true;
      if (part.value() == tail.weak) {
        if (XXH3_64bits(old.window(), tailLength) == tail.strong)
          found[blocks - 1] = old.offset();
        else
          missedStrongBytes += tailLength;
      }
    }
    if (matched) {
      // The bytes of a found block are not looked at again: rsync's rule,
      // which keeps a run of matching blocks linear.
      old.advance(blockSize);
      fullValid = partValid = false;
      continue;
    }
    if (fullValid) {
      if (avail > blockSize)
        full.roll(old.at(0), old.at(blockSize));
      else
        fullValid = false;
    }
    if (partValid) {
      if (avail > tailLength)
        part.roll(old.at(0), old.at(tailLength));
      else
        partValid = false;
    }
    old.advance(1);
  }
  if (options.progress && !options.progress(old.offset() + static_cast<int64_t>(old.available())))
    return fail("cancelled");
  return found;
}

void addPiece(deltaPlan& plan, int64_t newOffset, int64_t length, int64_t oldOffset) {
  if (!plan.pieces.empty()) {
    planPiece& last = plan.pieces.back();
    const bool bothFetched = last.fetched() && oldOffset == planPiece::kFetch;
    const bool oldRunGoesOn = !last.fetched() && oldOffset != planPiece::kFetch && last.oldOffset + last.length == oldOffset;
    if (bothFetched || oldRunGoesOn) {
      last.length += length;
      return;
    }
  }
  plan.pieces.push_back({newOffset, length, oldOffset});
}

deltaPlan planOf(const blockIndex& index, const std::vector<int64_t>& found) {
  deltaPlan plan;
  for (size_t i = 0; i < found.size(); ++i) {
    const int64_t length = index.blockLength(i);
    addPiece(plan, index.blockOffset(i), length, found[i]);
    (found[i] == kNotFound ? plan.fetchedBytes : plan.localBytes) += length;
  }
  for (const planPiece& p : plan.pieces) {
    if (p.fetched()) plan.fetch.push_back({p.newOffset, p.newOffset + p.length - 1});
  }
  return plan;
}

// Copies length bytes of the old file from oldOffset to sink, a MiB at a time.
template <class Sink>
Status copyOld(platform::File& oldFile, int64_t oldOffset, int64_t length, std::string& buf, const Sink& sink) {
  for (int64_t done = 0; done < length;) {
    const size_t want = static_cast<size_t>(std::min<int64_t>(length - done, kCopyChunkBytes));
    auto got = oldFile.readAt(static_cast<uint64_t>(oldOffset + done), buf.data(), want);
    if (!got) return fail(wrap("read the old file", std::move(got.error())));
    if (*got == 0) return fail("the old file is shorter than when it was scanned");
    if (auto put = sink(done, std::string_view(buf.data(), *got)); !put) return put;
    done += static_cast<int64_t>(*got);
  }
  return {};
}

}  // namespace

std::string rangeHeaderValue(const byteRange& range) {
  return "bytes=" + std::to_string(range.first) + "-" + std::to_string(range.last);
}

Result<deltaPlan> planDelta(const blockIndex& index, const byteSource& read, const planOptions& options) {
  auto found = findBlocks(index, read, options);
  if (!found) return fail(std::move(found.error()));
  return planOf(index, *found);
}

Result<deltaPlan> planDeltaFromFile(const blockIndex& index, const std::string& oldPath, const planOptions& options) {
  auto file = platform::openFile(oldPath, platform::OpenMode::read);
  if (!file) return fail(wrap(oldPath, std::move(file.error())));
  auto plan = planDelta(index, [&](char* buf, size_t size) { return file->read(buf, size); }, options);
  if (!plan) return fail(wrap(oldPath, std::move(plan.error())));
  return plan;
}

deltaPlan wholeFilePlan(int64_t fileSize) {
  deltaPlan plan;
  if (fileSize > 0) {
    plan.pieces.push_back({0, fileSize, planPiece::kFetch});
    plan.fetch.push_back({0, fileSize - 1});
    plan.fetchedBytes = fileSize;
  }
  return plan;
}

Status assembleDelta(const deltaPlan& plan, platform::File& oldFile, const rangeFetcher& fetchRange,
                     const byteSink& out) {
  std::string buf(kCopyChunkBytes, '\0');
  for (const planPiece& p : plan.pieces) {
    if (!p.fetched()) {
      auto copied = copyOld(oldFile, p.oldOffset, p.length, buf,
                            [&](int64_t, std::string_view bytes) { return out(bytes); });
      if (!copied) return copied;
      continue;
    }
    // The fetcher's bytes are counted: a range answered with more or fewer
    // bytes than asked would shift everything behind it.
    int64_t delivered = 0;
    const byteSink counted = [&](std::string_view bytes) -> Status {
      if (static_cast<int64_t>(bytes.size()) > p.length - delivered)
        return fail("range " + rangeHeaderValue({p.newOffset, p.newOffset + p.length - 1}) + ": more bytes than asked");
      delivered += static_cast<int64_t>(bytes.size());
      return out(bytes);
    };
    if (auto fetched = fetchRange({p.newOffset, p.newOffset + p.length - 1}, counted); !fetched) return fetched;
    if (delivered != p.length)
      return fail("range " + rangeHeaderValue({p.newOffset, p.newOffset + p.length - 1}) + ": fewer bytes than asked");
  }
  return {};
}

Status writeLocalPieces(const deltaPlan& plan, platform::File& oldFile, const positionalSink& write) {
  std::string buf(kCopyChunkBytes, '\0');
  for (const planPiece& p : plan.pieces) {
    if (p.fetched()) continue;
    auto copied = copyOld(oldFile, p.oldOffset, p.length, buf,
                          [&](int64_t done, std::string_view bytes) { return write(p.newOffset + done, bytes); });
    if (!copied) return copied;
  }
  return {};
}

}  // namespace qvn
