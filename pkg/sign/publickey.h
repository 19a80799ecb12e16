// The publisher's public key as `openssl ec -pubout` writes it: a PEM
// "PUBLIC KEY" holding a P-256 point.
#pragma once

#include <string_view>

#include "base/error.h"
#include "platform/ecdsa.h"

namespace qvn::sign {

// The point of a PEM public key of P-256 (uncompressed, as OpenSSL writes
// it). Any other key, curve or text is an error.
[[nodiscard]] Result<platform::ecPublicKey> readPublicKeyPem(std::string_view pem);

}  // namespace qvn::sign
