/*
 * Reads little-endian integers and null-terminated strings in sequence from bytes that must
 * outlive the reader. A failed integer read or Skip leaves the position where it was.
 */
#include "qvnwire/reader.h"

#include <algorithm>

namespace qvn::wire {

const Error ErrBufferTooShort("buffer too short");
const Error ErrInvalidString("invalid string");

Reader NewReader(std::span<const uint8_t> bytes) { return Reader(bytes); }

Result<uint8_t> Reader::ReadUint8() {
  if (Remaining() < 1) return fail(ErrBufferTooShort);
  return data_[pos_++];
}

Result<uint16_t> Reader::ReadUint16() {
  if (Remaining() < 2) return fail(ErrBufferTooShort);
  const uint16_t v = static_cast<uint16_t>(data_[pos_] | data_[pos_ + 1] << 8);
  pos_ += 2;
  return v;
}

Result<std::string> Reader::ReadCString() {
  const auto rest = data_.subspan(pos_);
  const auto zero = std::ranges::find(rest, uint8_t{0});
  if (zero == rest.end()) {
    // An unterminated string uses up the rest, so later integer reads fail too.
    pos_ = data_.size();
    return fail(ErrInvalidString);
  }
  std::string text(rest.begin(), zero);
  // Steps over the terminator as well: "ab" advances by 3, an empty string by 1.
  pos_ += text.size() + 1;
  return text;
}

bool Reader::Skip(size_t n) {
  if (Remaining() < n) return false;
  pos_ += n;
  return true;
}

}  // namespace qvn::wire
