// A growable byte buffer for request bodies of the login service.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace qvn::wire {

class Writer {
 public:
  void WriteUint8(uint8_t v);
  // Little-endian.
  void WriteUint16(uint16_t v);
  void WriteBytes(std::span<const uint8_t> b);
  // The text's bytes as they are, then one 0 byte; a 0 byte inside the text
  // is written too.
  void WriteCString(std::string_view text);
  void WriteZeros(size_t n);

  const std::vector<uint8_t>& Bytes() const { return buf_; }
  std::vector<uint8_t> Copy() const { return buf_; }

 private:
  friend Writer NewWriter();
  Writer() = default;

  std::vector<uint8_t> buf_;
};

// An empty writer with room for a typical request.
Writer NewWriter();

}  // namespace qvn::wire
