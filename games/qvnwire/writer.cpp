/*
 * Builds a request body by appending to one growing buffer, so the order of the calls is the order
 * of the bytes: WriteUint16(0x1234) adds 34, then 12.
 */
#include "qvnwire/writer.h"

namespace qvn::wire {

Writer NewWriter() {
  Writer w;
  w.buf_.reserve(256);
  return w;
}

void Writer::WriteUint8(uint8_t v) { buf_.push_back(v); }

void Writer::WriteUint16(uint16_t v) {
  buf_.push_back(static_cast<uint8_t>(v));
  buf_.push_back(static_cast<uint8_t>(v >> 8));
}

void Writer::WriteBytes(std::span<const uint8_t> b) { buf_.insert(buf_.end(), b.begin(), b.end()); }

void Writer::WriteCString(std::string_view text) {
  buf_.insert(buf_.end(), text.begin(), text.end());
  buf_.push_back(0);
}

void Writer::WriteZeros(size_t n) { buf_.insert(buf_.end(), n, 0); }

}  // namespace qvn::wire
