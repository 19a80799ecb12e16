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
#include <vector>

#include "patch/blockindex.h"
#include "patch/blocktable.h"

namespace qvn {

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
