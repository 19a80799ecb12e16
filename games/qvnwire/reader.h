// Reads reply bodies of the login service. Every read checks what remains:
// running out is an error, never a read past the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "base/error.h"

namespace qvn::wire {

extern const Error ErrBufferTooShort;  // "buffer too short"
extern const Error ErrInvalidString;   // "invalid string"

// Reads from bytes it does not own: they must outlive the reader.
class Reader {
 public:
  // A failed read keeps the position.
  Result<uint8_t> ReadUint8();
  // Little-endian.
  Result<uint16_t> ReadUint16();
  // The raw bytes up to the next 0 byte, which is consumed. Without one the
  // read fails and the position moves to the end.
  Result<std::string> ReadCString();
  // Advances by n when n bytes remain; otherwise keeps the position and
  // answers false.
  bool Skip(size_t n);
  size_t Remaining() const { return data_.size() - pos_; }

 private:
  friend Reader NewReader(std::span<const uint8_t> bytes);
  explicit Reader(std::span<const uint8_t> bytes) : data_(bytes) {}

  std::span<const uint8_t> data_;
  size_t pos_ = 0;
};

Reader NewReader(std::span<const uint8_t> bytes);

}  // namespace qvn::wire
