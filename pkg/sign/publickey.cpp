#include "sign/publickey.h"

#include <algorithm>
#include <string>

#include "sign/pem.h"

namespace qvn::sign {

Result<platform::ecPublicKey> readPublicKeyPem(std::string_view pem) {
  auto der = readPem(pem, "PUBLIC KEY");
  if (!der) return fail(wrap("public key", std::move(der.error())));
  const auto& prefix = platform::kP256PublicKeyPrefix;
  const auto* bytes = reinterpret_cast<const uint8_t*>(der->data());
  if (der->size() != sizeof prefix + 65 || !std::equal(std::begin(prefix), std::end(prefix), bytes))
    return fail("public key: not an EC P-256 public key");
  platform::ecPublicKey key{};
  std::copy(der->begin() + sizeof prefix, der->end(), key.begin());
  if (key[0] != 0x04) return fail("public key: not an uncompressed P-256 point");
  return key;
}

}  // namespace qvn::sign
