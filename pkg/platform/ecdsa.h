// ECDSA over P-256 with SHA-256: the check of a publisher's signature, on the
// platform's own cryptography (OpenSSL's libcrypto natively, CNG on Windows).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>

#include "base/error.h"

namespace qvn::platform {

// The DER prefix of every P-256 public key (SubjectPublicKeyInfo with the
// ecPublicKey and prime256v1 identifiers, a bit string of 66 bytes); the
// point follows.
inline constexpr uint8_t kP256PublicKeyPrefix[] = {0x30, 0x59, 0x30, 0x13, 0x06, 0x07, 0x2a, 0x86, 0x48,
                                                   0xce, 0x3d, 0x02, 0x01, 0x06, 0x08, 0x2a, 0x86, 0x48,
                                                   0xce, 0x3d, 0x03, 0x01, 0x07, 0x03, 0x42, 0x00};

// An uncompressed P-256 point: 0x04, then X and Y, 32 big-endian bytes each.
using ecPublicKey = std::array<uint8_t, 65>;
// A signature as the two numbers r and s, 32 big-endian bytes each.
using ecSignature = std::array<uint8_t, 64>;

// A P-256 private key: the secret d (32 big-endian bytes) and its point.
struct ecPrivateKey {
  std::array<uint8_t, 32> d;
  ecPublicKey point;
};

// The signature by key of SHA-256(message).
[[nodiscard]] Result<ecSignature> signP256Sha256(const ecPrivateKey& key, std::string_view message);

// The check of a signature of SHA-256(message), in two steps so that the
// first can be taken while the message is still on its way: make imports the
// key and looks up the platform's algorithms (on a first use of the
// cryptography in a process that costs more than the check of a large
// message); verify then hashes the message and checks the signature. make
// fails on a key that is not a point of the curve, where the platform says so
// when the key is imported. Not for use by two threads at once.
class p256Check {
 public:
  [[nodiscard]] static Result<p256Check> make(const ecPublicKey& key, const ecSignature& signature);
  p256Check(p256Check&&) noexcept;
  p256Check& operator=(p256Check&&) noexcept;
  ~p256Check();

  [[nodiscard]] Status verify(std::string_view message);

 private:
  struct state;
  explicit p256Check(std::unique_ptr<state> s);
  std::unique_ptr<state> s_;
};

// Succeeds only when signature is a valid signature of SHA-256(message) under
// key. A signature that does not verify is an error for which
// isBadSignature holds; a key that is not a point of the curve, or a failure
// of the platform's cryptography, is another error.
[[nodiscard]] inline Status verifyP256Sha256(const ecPublicKey& key, std::string_view message,
                                             const ecSignature& signature) {
  auto check = p256Check::make(key, signature);
  if (!check) return fail(std::move(check.error()));
  return check->verify(message);
}

// The text of that error.
inline constexpr std::string_view kBadSignature = "signature does not verify";

inline bool isBadSignature(const Error& e) {
  const Error* root = &e;
  while (root->cause()) root = root->cause();
  return root->text() == kBadSignature;
}

}  // namespace qvn::platform
