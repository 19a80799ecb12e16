// The polynomial behind the weak block checksum (docs/blockindex.md):
//   h = b[0] x F^(n-1) + b[1] x F^(n-2) + ... + b[n-1]   (mod 2^64)
// The plain form is one multiply-add per byte, each waiting for the one
// before; the publisher sums every byte of a release, so this form splits the
// bytes into independent parts and joins them with the matching powers of F.
// Arithmetic mod 2^64 is exact, so the value is the plain form's to the bit.
#pragma once

#include <cstdint>
#include <string_view>

namespace qvn {

inline constexpr uint64_t kWeakFactor = 0x100000001b3ULL;  // F: odd, so no byte is lost

// h of bytes.
[[nodiscard]] uint64_t weakSum(std::string_view bytes);

}  // namespace qvn
