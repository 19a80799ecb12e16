// The Reader driven by the input itself: byte 0 tells how many of the
// following bytes are operations, the rest is what they read. Never a read
// outside that rest, and failures keep the position as promised.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "qvnwire/reader.h"

using namespace qvn::wire;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t opCount = std::min<size_t>(data[0] % 32, size - 1);
  const uint8_t* ops = data + 1;
  // Its own allocation of exactly its size, so that an overrun is caught.
  const std::vector<uint8_t> body(data + 1 + opCount, data + size);

  Reader r = NewReader(body);
  for (size_t k = 0; k < opCount; k++) {
    const size_t before = r.Remaining();
    switch (ops[k] % 4) {
      case 0:
        if (r.ReadUint8() ? r.Remaining() != before - 1 : r.Remaining() != before) abort();
        break;
      case 1:
        if (r.ReadUint16() ? r.Remaining() != before - 2 : r.Remaining() != before) abort();
        break;
      case 2:
        if (const auto text = r.ReadCString()) {
          if (r.Remaining() != before - text->size() - 1) abort();
        } else if (r.Remaining() != 0) {
          abort();
        }
        break;
      case 3:
        if (r.Skip(ops[k] / 4) ? r.Remaining() != before - ops[k] / 4 : r.Remaining() != before) abort();
        break;
    }
  }
  return 0;
}
