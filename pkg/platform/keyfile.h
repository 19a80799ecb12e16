// The publisher's private key file: made, locked with a passphrase and
// unlocked, on OpenSSL natively and on CNG (bcrypt.dll) on Windows, in the
// same file formats (platform/keyder.h).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace qvn::platform {

// A new P-256 key pair in PEM: the private key as PKCS #8 (encrypted with
// AES-256-CBC under a PBKDF2 key from passphrase when one is given) and its
// public key as `openssl ec -pubout` writes it.
struct keyPairPem {
  std::string privateKey;
  std::string publicKey;
};
[[nodiscard]] Result<keyPairPem> generateP256KeyPem(std::optional<std::string_view> passphrase);

// The plain PKCS #8 PEM of an encrypted private key ("ENCRYPTED PRIVATE KEY"
// or, natively only, a legacy "Proc-Type: 4,ENCRYPTED" block). A wrong
// passphrase is an error for which isWrongPassphrase holds.
[[nodiscard]] Result<std::string> decryptPrivateKeyPem(std::string_view pem, std::string_view passphrase);

inline constexpr std::string_view kWrongPassphrase = "the passphrase is wrong (or the key file is damaged)";
inline bool isWrongPassphrase(const Error& e) {
  const Error* root = &e;
  while (root->cause()) root = root->cause();
  return root->text() == kWrongPassphrase;
}

// A passphrase typed on the controlling terminal (the console on Windows),
// not echoed; prompt is written there first. Fails when the process has none.
[[nodiscard]] Result<std::string> askPassphrase(std::string_view prompt);

}  // namespace qvn::platform
