#include "patch/blockmatch.h"

#include <algorithm>
#include <functional>

#include "patch/blockwalk.h"
#include "patch/sidewalkers.h"

namespace qvn {

namespace {

constexpr size_t kCopyChunkBytes = size_t{1} << 20;
constexpr int64_t kNotFound = -1;

// The old bytes in stretches of equal length, front to back: each stretch's
// buffer holds its own bytes and a block's length of those after it (the
// windows that start near its end), or up to the old file's end.
class stretchReader {
 public:
  stretchReader(const byteSource& read, size_t length, size_t lookahead)
      : read_(read), length_(length), lookahead_(lookahead) {}

  // The next stretch in buf, or no bytes (end == base) after the last one.
  [[nodiscard]] Result<oldBytes> next(std::vector<unsigned char>& buf) {
    buf.resize(length_ + lookahead_);
    std::copy(carry_.begin(), carry_.end(), buf.begin());
    size_t have = carry_.size();
    while (have < buf.size() && !ended_) {
      auto got = read_(reinterpret_cast<char*>(buf.data()) + have, buf.size() - have);
      if (!got) return fail(std::move(got.error()));
      if (*got == 0) ended_ = true;
      have += *got;
    }
    const oldBytes stretch{buf.data(), start_, start_ + static_cast<int64_t>(have)};
    carry_.assign(buf.begin() + static_cast<std::ptrdiff_t>(std::min(have, length_)),
                  buf.begin() + static_cast<std::ptrdiff_t>(have));
    start_ += static_cast<int64_t>(std::min(have, length_));
    return stretch;
  }

 private:
  const byteSource& read_;
  size_t length_;
  size_t lookahead_;
  std::vector<unsigned char> carry_;  // the bytes from start_ on, read with the stretch before
  int64_t start_ = 0;
  bool ended_ = false;
};

// The old bytes a stretch at a time: its own bytes and a block's length of
// those after it, or up to the old file's end (no bytes past the end). From a
// file, stretches are read at their offsets, by the thread that walks them;
// from a stream, front to back, before the threads start.
struct stretchSource {
  bool positional = false;
  std::function<Result<oldBytes>(int64_t start, std::vector<unsigned char>& buf)> read;
};

stretchSource streamStretches(stretchReader& reader) {
  return {false, [&reader](int64_t, std::vector<unsigned char>& buf) { return reader.next(buf); }};
}

stretchSource fileStretches(platform::File& file, size_t length, size_t lookahead) {
  return {true, [&file, length, lookahead](int64_t start, std::vector<unsigned char>& buf) -> Result<oldBytes> {
            buf.resize(length + lookahead);
            size_t have = 0;
            while (have < buf.size()) {
              auto got = file.readAt(static_cast<uint64_t>(start) + have, reinterpret_cast<char*>(buf.data()) + have,
                                     buf.size() - have);
              if (!got) return fail(std::move(got.error()));
              if (*got == 0) break;
              have += *got;
            }
            return oldBytes{buf.data(), start, start + static_cast<int64_t>(have)};
          }};
}

// The hits and the short last block of the walk from `entry`, where the scan
// really arrives in a stretch, given the walk from the stretch's start
// (walked alongside, before `entry` was known). The two visit the same
// positions from the first one they share: until then the scan is walked
// again, then the early walk is taken as it is.
int64_t joinAt(const blockWalker& walker, const oldBytes& old, int64_t stretchEnd, int64_t entry, bool wantTail,
               walkTrail&& early, int64_t earlyExit, walkTrail& out) {
  if (entry == old.base) {
    out = std::move(early);
    return earlyExit;
  }
  const auto bs = static_cast<int64_t>(walker.blockSize());
  size_t h = 0;
  int64_t p = entry;
  while (p < stretchEnd) {
    while (h < early.hits.size() && early.hits[h].at + bs <= p) ++h;
    if (h < early.hits.size() && early.hits[h].at < p) {
      // Inside a block the early walk found, which it jumped over.
      p = walker.walk(old, p, std::min(early.hits[h].at + bs, stretchEnd), wantTail, out);
      continue;
    }
    const bool tailBehind = early.tailAt >= 0 && early.tailAt < p;
    if (wantTail && out.tailAt < 0 && tailBehind) {
      // The short last block the early walk found lies before the joint, off
      // the scan's path: the next one on it is wanted.
      return walker.walk(old, p, stretchEnd, wantTail, out);
    }
    out.hits.insert(out.hits.end(), early.hits.begin() + static_cast<std::ptrdiff_t>(h), early.hits.end());
    if (out.tailAt < 0 && !tailBehind) out.tailAt = early.tailAt;
    return earlyExit;
  }
  return p;
}

struct foundBlocks {
  std::vector<int64_t> at;  // by block of the new file, kNotFound until found
  std::vector<bool> groupFound;
  bool tailFound = false;

  // The first hit of each group counts: where the scan found it first.
  void take(const blockWalker& walker, const walkTrail& trail) {
    for (const blockHit& hit : trail.hits) {
      if (groupFound[hit.group]) continue;
      groupFound[hit.group] = true;
      for (const uint32_t b : walker.table().blocksOf(walker.table().groupAt(hit.group))) at[b] = hit.at;
    }
    if (!tailFound && trail.tailAt >= 0) {
      at.back() = trail.tailAt;
      tailFound = true;
    }
  }
};

// Where in the old bytes each block of the new file was found. The stretches
// of one round are walked side by side, one per thread: the first from where
// the scan arrives in it, the others from their own starts, each joined to the
// one before once all are done.
Result<std::vector<int64_t>> findBlocks(const blockIndex& index, const stretchSource& source,
                                        const planOptions& options) {
  const size_t blocks = index.blocks.size();
  if (blocks == 0) return std::vector<int64_t>{};
  const blockWalker walker(index, options.inPlaceFirst);
  foundBlocks found{std::vector<int64_t>(blocks, kNotFound), std::vector<bool>(blocks, false)};
  const size_t threads = std::max<unsigned>(options.threads, 1);
  const auto length = static_cast<int64_t>(std::max<size_t>(options.readBytes, 1));
  std::vector<std::vector<unsigned char>> buffers(threads);
  std::vector<Result<oldBytes>> stretches(threads, oldBytes{});
  std::vector<walkTrail> early(threads);
  std::vector<int64_t> earlyExit(threads);
  sideWalkers walkers(threads - 1);
  int64_t next = 0;  // where the scan arrives next
  int64_t start = 0;  // of the round's first stretch
  int64_t scanned = 0;
  for (bool more = true; more; start += static_cast<int64_t>(threads) * length) {
    if (options.progress && !options.progress(start)) return fail("cancelled");
    const auto base = [&](size_t i) { return start + static_cast<int64_t>(i) * length; };
    if (!source.positional) {
      for (size_t i = 0; i < threads; ++i) stretches[i] = source.read(base(i), buffers[i]);
    }
    // The first stretch from where the scan arrives, the others from their
    // own starts.
    walkers.run(threads, [&](size_t i) {
      if (source.positional) stretches[i] = source.read(base(i), buffers[i]);
      early[i] = {};
      if (stretches[i])
        earlyExit[i] = walker.walk(*stretches[i], i == 0 ? next : base(i), base(i) + length,
                                   i == 0 ? !found.tailFound : true, early[i]);
    });
    for (size_t i = 0; i < threads; ++i) {
      if (!stretches[i]) return fail(std::move(stretches[i].error()));
    }
    for (size_t i = 0; i < threads && more; ++i) {
      walkTrail joined;
      next = i == 0 ? earlyExit[0]
                    : joinAt(walker, *stretches[i], base(i) + length, next, !found.tailFound, std::move(early[i]),
                             earlyExit[i], joined);
      found.take(walker, i == 0 ? early[0] : joined);
      scanned = stretches[i]->end;
      // Bytes after this stretch's own: the old file goes on.
      more = stretches[i]->end > base(i) + length;
    }
  }
  if (options.progress && !options.progress(scanned)) return fail("cancelled");
  return std::move(found.at);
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
  stretchReader reader(read, std::max<size_t>(options.readBytes, 1), index.blockSize);
  auto found = findBlocks(index, streamStretches(reader), options);
  if (!found) return fail(std::move(found.error()));
  return planOf(index, *found);
}

Result<deltaPlan> planDeltaFromFile(const blockIndex& index, const std::string& oldPath, const planOptions& options) {
  auto file = platform::openFile(oldPath, platform::OpenMode::read);
  if (!file) return fail(wrap(oldPath, std::move(file.error())));
  auto found =
      findBlocks(index, fileStretches(*file, std::max<size_t>(options.readBytes, 1), index.blockSize), options);
  if (!found) return fail(wrap(oldPath, std::move(found.error())));
  return planOf(index, *found);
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
