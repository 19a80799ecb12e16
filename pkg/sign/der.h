// The DER form of an ECDSA signature, as `openssl dgst -sign` writes it:
// SEQUENCE { INTEGER r, INTEGER s }.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/ecdsa.h"

namespace qvn::sign {

// The largest DER signature of P-256: two 33-byte integers with their
// headers, in a sequence.
inline constexpr size_t kMaxDerSignatureBytes = 72;

// r and s from a DER signature of P-256. Strict: exactly one sequence and
// nothing after it, lengths in their shortest form, each integer positive,
// non-zero, in its shortest form and at most 32 bytes of magnitude. Any other
// input, of any length, is an error; nothing past its bounds is read.
[[nodiscard]] Result<platform::ecSignature> readDerSignature(std::string_view der);

// The DER form of r and s (the shortest, as readDerSignature accepts it).
std::string writeDerSignature(const platform::ecSignature& signature);

}  // namespace qvn::sign
