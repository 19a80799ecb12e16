// The weak block checksum (docs/blockindex.md) and the polynomial behind it:
//   h = b[0] x F^(n-1) + b[1] x F^(n-2) + ... + b[n-1]   (mod 2^64)
// The plain form is one multiply-add per byte, each waiting for the one
// before; the publisher sums every byte of a release, so this form splits the
// bytes into independent parts and joins them with the matching powers of F.
// Arithmetic mod 2^64 is exact, so the value is the plain form's to the bit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace qvn {

inline constexpr uint64_t kWeakFactor = 0x100000001b3ULL;  // F: odd, so no byte is lost

// h of bytes, in the fastest form this processor runs.
[[nodiscard]] uint64_t weakSum(std::string_view bytes);

// The forms of the sum: plain, one byte after the other, and in chunks on
// 128-bit and on 256-bit vectors (x86-64's SSE2 and AVX2).
enum class weakSumForm { plain, vector128, vector256 };
// The forms this processor runs, the fastest last.
[[nodiscard]] std::vector<weakSumForm> weakSumForms();
// h of bytes in one of weakSumForms(); each gives the same value.
[[nodiscard]] uint64_t weakSum(std::string_view bytes, weakSumForm form);

// The weak checksum of a window of bytes: a polynomial hash over 64 bits whose
// top 32 bits are kept; rollingChecksum moves it along a file by one byte in
// O(1).
[[nodiscard]] uint32_t weakChecksum(std::string_view bytes);

// weakChecksum of a window of fixed length sliding along bytes.
class rollingChecksum {
 public:
  explicit rollingChecksum(size_t window);
  // Starts over on a window of exactly the window's length.
  void reset(std::string_view window);
  // Slides by one byte: out leaves at the front, in enters at the back.
  void roll(unsigned char out, unsigned char in) { sum_ = sum_ * kFactor - factorPow_ * out + in; }
  [[nodiscard]] uint32_t value() const { return static_cast<uint32_t>(sum_ >> 32); }

  // The parts of the sum, for a scan that rolls several bytes a step.
  [[nodiscard]] size_t window() const { return window_; }
  [[nodiscard]] uint64_t outFactor() const { return factorPow_; }
  [[nodiscard]] uint64_t sum() const { return sum_; }
  void setSum(uint64_t sum) { sum_ = sum; }

  static constexpr uint64_t kFactor = kWeakFactor;

 private:
  size_t window_;
  uint64_t factorPow_ = 1;  // kFactor to the window's length
  uint64_t sum_ = 0;
};

}  // namespace qvn
