// Finding the blocks of a new file in an old one: the old file is scanned once
// with the rolling checksum of the new file's block index (patch/blockindex.h),
// each hit confirmed with the strong checksum, so that a block is found at any
// offset (an insertion near the front shifts everything behind it). Where the
// old file still holds a block at its own offset, the strong checksum alone
// finds it, and the rolling checksum runs only across the stretches where
// blocks do not match in place (patch/blockwalk.h). The result is a plan:
// which pieces of the new file are copied from the old file and which byte
// ranges are fetched.
//
// Memory stays bounded whatever the file sizes: the index's block list, a
// lookup table of one slot per block and one buffer of a stretch plus a block
// per thread; the old file is read from front to back only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "patch/blockindex.h"
#include "patch/manifest.h"
#include "platform/files.h"

namespace qvn {

// A byte range of the new file, both ends inclusive, as an HTTP Range header
// names it: "Range: bytes=first-last".
struct byteRange {
  int64_t first = 0;
  int64_t last = 0;

  [[nodiscard]] int64_t length() const { return last - first + 1; }
  bool operator==(const byteRange&) const = default;
};

// "bytes=first-last", the value of a Range header.
[[nodiscard]] std::string rangeHeaderValue(const byteRange& range);

// A run of the new file's bytes taken from one place: from the old file at
// oldOffset, or fetched (oldOffset kFetch).
struct planPiece {
  static constexpr int64_t kFetch = -1;

  int64_t newOffset = 0;
  int64_t length = 0;
  int64_t oldOffset = kFetch;

  [[nodiscard]] bool fetched() const { return oldOffset == kFetch; }
  bool operator==(const planPiece&) const = default;
};

struct deltaPlan {
  // Cover the new file from 0 to its size in order, without gaps. Neighbouring
  // blocks found at neighbouring offsets of the old file are one piece;
  // neighbouring missing blocks are one fetched piece.
  std::vector<planPiece> pieces;
  // The fetched pieces as ranges, in file order: one request each.
  std::vector<byteRange> fetch;
  int64_t localBytes = 0;    // bytes of the new file copied from the old one
  int64_t fetchedBytes = 0;  // bytes of the new file to fetch (the sum of fetch)
};

struct planOptions {
  // Bytes of the old file read and scanned as one stretch (at least a block
  // is best; any length gives the same plan).
  size_t readBytes = size_t{4} << 20;
  // Threads that scan stretches side by side (the caller passes its idle
  // workers): the same plan as one thread.
  unsigned threads = 1;
  // Blocks tried at their own offsets before the rolling checksum; false
  // scans with the rolling checksum alone, which gives the same plan.
  bool inPlaceFirst = true;
  // Called now and then with the bytes of the old file scanned so far; false
  // stops the scan, and planDelta fails with "cancelled".
  std::function<bool(int64_t scanned)> progress;
};

// The plan for building the file the index describes from the old bytes that
// read delivers, front to back. Every block of the new file that the old bytes
// hold at any offset (confirmed by both checksums) is taken from them; a block
// the new file holds several times is taken wherever one copy is found. A read
// error fails the plan; an empty old file plans to fetch everything.
[[nodiscard]] Result<deltaPlan> planDelta(const blockIndex& index, const byteSource& read, const planOptions& options = {});
// The same over a local file, opened to read.
[[nodiscard]] Result<deltaPlan> planDeltaFromFile(const blockIndex& index, const std::string& oldPath,
                                    const planOptions& options = {});

// The plan of fetching the whole file: one piece, one range (none for an
// empty file).
[[nodiscard]] deltaPlan wholeFilePlan(int64_t fileSize);

// Writing the new file. Two ways, so that the caller picks how the fetched
// ranges arrive; neither hashes nor renames anything: the caller verifies the
// whole file's XXH64 against the manifest after writing, as for any download,
// and an index that lied (a block confirmed by checksums that are wrong) shows
// there.
//
// Sequentially, front to back into one sink (an open temporary file written
// from its start, a hasher): local pieces are copied from oldFile (read at
// their offsets, in pieces of at most a MiB), and for each fetched piece
// fetchRange is called with its range and must deliver exactly its bytes, in
// order, to the sink it is given. The sink's bytes add up to the new file.
using byteSink = std::function<Status(std::string_view bytes)>;
using rangeFetcher = std::function<Status(const byteRange& range, const byteSink& sink)>;
[[nodiscard]] Status assembleDelta(const deltaPlan& plan, platform::File& oldFile, const rangeFetcher& fetchRange,
                     const byteSink& out);

// Or at positions: every local piece is copied from oldFile to
// write(newOffset, bytes), in file order and pieces of at most a MiB, and the
// caller writes the fetched ranges at their own offsets, in any order and from
// any number of workers (a file opened for positional writes, pre-sized to the
// new file's size).
using positionalSink = std::function<Status(int64_t newOffset, std::string_view bytes)>;
[[nodiscard]] Status writeLocalPieces(const deltaPlan& plan, platform::File& oldFile, const positionalSink& write);

}  // namespace qvn
