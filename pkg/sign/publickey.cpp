#include "sign/publickey.h"

#include <algorithm>
#include <string>

#include "sign/pem.h"

namespace qvn::sign {

namespace {

// SubjectPublicKeyInfo { { ecPublicKey, prime256v1 }, BIT STRING 0 unused
// bits }: every P-256 key begins with these bytes, and its point follows.
constexpr uint8_t kSpkiPrefix[] = {0x30, 0x59, 0x30, 0x13, 0x06, 0x07, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x02, 0x01,
                                   0x06, 0x08, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x01, 0x07, 0x03, 0x42, 0x00};

}  // namespace

Result<platform::ecPublicKey> readPublicKeyPem(std::string_view pem) {
  auto der = readPem(pem, "PUBLIC KEY");
  if (!der) return fail(wrap("public key", std::move(der.error())));
  const auto* bytes = reinterpret_cast<const uint8_t*>(der->data());
  if (der->size() != sizeof kSpkiPrefix + 65 || !std::equal(std::begin(kSpkiPrefix), std::end(kSpkiPrefix), bytes))
    return fail("public key: not an EC P-256 public key");
  platform::ecPublicKey key{};
  std::copy(der->begin() + sizeof kSpkiPrefix, der->end(), key.begin());
  if (key[0] != 0x04) return fail("public key: not an uncompressed P-256 point");
  return key;
}

}  // namespace qvn::sign
