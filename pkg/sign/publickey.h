// The publisher's public key as `openssl ec -pubout` writes it: a PEM
// "PUBLIC KEY" holding a P-256 point.
#pragma once

#include <string_view>
#include <vector>

#include "base/error.h"
#include "platform/ecdsa.h"

namespace qvn::sign {

// The point of a PEM public key of P-256 (uncompressed, as OpenSSL writes
// it). Any other key, curve or text is an error.
[[nodiscard]] Result<platform::ecPublicKey> readPublicKeyPem(std::string_view pem);

// The points of every "PUBLIC KEY" block of text, in order; each read as
// readPublicKeyPem reads it. Text with no block is an error.
[[nodiscard]] Result<std::vector<platform::ecPublicKey>> readPublicKeysPem(std::string_view text);

}  // namespace qvn::sign
