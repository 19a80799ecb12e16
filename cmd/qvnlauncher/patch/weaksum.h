// The polynomial behind the weak block checksum (docs/blockindex.md):
//   h = b[0] x F^(n-1) + b[1] x F^(n-2) + ... + b[n-1]   (mod 2^64)
// The plain form is one multiply-add per byte, each waiting for the one
// before; the publisher sums every byte of a release, so this form splits the
// bytes into independent parts and joins them with the matching powers of F.
// Arithmetic mod 2^64 is exact, so the value is the plain form's to the bit.
#pragma once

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

}  // namespace qvn
