// The DER structures of the publisher's key files, as openssl writes and
// reads them: the P-256 key pair (PKCS #8 and SubjectPublicKeyInfo) and the
// PBES2 envelope of an encrypted PKCS #8 key. Only the structures: the
// cryptography lives with each platform's engine.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/ecdsa.h"

namespace qvn::platform {

// What `openssl pkcs8 -topk8` and PEM_write_PKCS8PrivateKey use, so that a
// key locked here costs an attacker as much as one locked there.
inline constexpr uint32_t kPbkdf2Iterations = 2048;
inline constexpr size_t kPbkdf2SaltBytes = 16;
// A locked key asking for more rounds than this is refused rather than
// leaving publish busy for hours.
inline constexpr uint32_t kMaxPbkdf2Iterations = 10'000'000;

inline constexpr std::string_view kEcPublicKeyOid = "\x2a\x86\x48\xce\x3d\x02\x01";
inline constexpr std::string_view kPrime256v1Oid = "\x2a\x86\x48\xce\x3d\x03\x01\x07";

// One DER element: its tag and its content.
struct derElement {
  uint8_t tag = 0;
  std::string_view body;
};

// The element at the front of in, which moves past it. Lengths up to two
// bytes, as key files need; anything else is nullopt.
[[nodiscard]] std::optional<derElement> nextDerElement(std::string_view& in);

// PrivateKeyInfo { 0, { ecPublicKey, prime256v1 }, ECPrivateKey { 1, d,
// [1] point } }, byte for byte what openssl writes for the same key.
[[nodiscard]] std::string p256PrivateKeyInfo(const ecPrivateKey& key);
// SubjectPublicKeyInfo { { ecPublicKey, prime256v1 }, point }.
[[nodiscard]] std::string p256PublicKeyInfo(const ecPublicKey& point);

// Whether bytes have the shape of a PrivateKeyInfo: one sequence filling
// them, starting with version 0. A wrong passphrase that happens to leave
// valid padding decrypts to noise that fails this.
[[nodiscard]] bool looksLikePrivateKeyInfo(std::string_view der);

// EncryptedPrivateKeyInfo with PBES2: PBKDF2 over HMAC-SHA1 or HMAC-SHA256,
// then AES-CBC with a key of 16, 24 or 32 bytes.
enum class pbkdf2Hash { sha1, sha256 };
struct pbes2Envelope {
  pbkdf2Hash hash = pbkdf2Hash::sha256;
  std::string salt;
  uint32_t iterations = kPbkdf2Iterations;
  size_t keyBytes = 32;
  std::string iv;
  std::string ciphertext;
};
[[nodiscard]] std::string writeEncryptedPrivateKeyInfo(const pbes2Envelope& envelope);
// Any other scheme (the PKCS #5 v1.5 and PKCS #12 ones, scrypt, other
// ciphers) is an error naming what is supported.
[[nodiscard]] Result<pbes2Envelope> readEncryptedPrivateKeyInfo(std::string_view der);

}  // namespace qvn::platform
