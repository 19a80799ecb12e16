#include "sign/publickey.h"

#include <algorithm>
#include <string>

#include "platform/pem.h"

namespace qvn::sign {

Result<platform::ecPublicKey> readPublicKeyPem(std::string_view pem) {
  auto der = platform::readPem(pem, "PUBLIC KEY");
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

Result<std::vector<platform::ecPublicKey>> readPublicKeysPem(std::string_view text) {
  constexpr std::string_view end = "-----END PUBLIC KEY-----";
  std::vector<platform::ecPublicKey> keys;
  for (size_t at = text.find("-----BEGIN PUBLIC KEY-----"); at != std::string_view::npos;
       at = text.find("-----BEGIN PUBLIC KEY-----", at)) {
    const size_t endAt = text.find(end, at);
    const size_t blockEnd = endAt == std::string_view::npos ? text.size() : endAt + end.size();
    auto key = readPublicKeyPem(text.substr(at, blockEnd - at));
    if (!key) return fail(annotate(std::move(key.error()), "key " + std::to_string(keys.size() + 1)));
    keys.push_back(*key);
    at = blockEnd;
  }
  if (keys.empty()) return fail("public key: no \"-----BEGIN PUBLIC KEY-----\" line");
  return keys;
}

}  // namespace qvn::sign
