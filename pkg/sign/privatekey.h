// The publisher's private key as openssl writes it: "EC PRIVATE KEY" (SEC1,
// `openssl ecparam -genkey`) or an unencrypted "PRIVATE KEY" (PKCS #8,
// `openssl genpkey`), of P-256, with its public point.
#pragma once

#include <string_view>

#include "base/error.h"
#include "platform/ecdsa.h"

namespace qvn::sign {

[[nodiscard]] Result<platform::ecPrivateKey> readPrivateKeyPem(std::string_view pem);

}  // namespace qvn::sign
