// The publisher's keys as qvnctl reads them: the private key for signing, a
// plain key or an encrypted one unlocked with its passphrase, and the public
// keys that check signatures.
#pragma once

#include <string>

#include "base/error.h"
#include "platform/ecdsa.h"

namespace qvn::ctl {

// The key of keyFile. An encrypted key is unlocked with the first line of
// passphraseFile when one is given, else with a passphrase asked on the
// terminal.
[[nodiscard]] Result<platform::ecPrivateKey> loadSigningKey(const std::string& keyFile,
                                                            const std::string* passphraseFile);

// The public key of a PEM file (a "PUBLIC KEY" of P-256), for checking
// signatures.
[[nodiscard]] Result<platform::ecPublicKey> readPublicKeyFile(const std::string& file);

// The passphrase held by the first line of file (without its line end).
[[nodiscard]] Result<std::string> readPassphraseFile(const std::string& file);

}  // namespace qvn::ctl
