#include "platform/keyfile.h"

namespace qvn::platform {

namespace {

Error nativeOnly() {
  return Error("made and unlocked by the native (Linux) qvnctl only; on Windows sign with a plain key");
}

}  // namespace

Result<keyPairPem> generateP256KeyPem(std::optional<std::string_view>) {
  return fail(wrap("private keys", nativeOnly()));
}

Result<std::string> decryptPrivateKeyPem(std::string_view, std::string_view) {
  return fail(wrap("encrypted private keys", nativeOnly()));
}

Result<std::string> askPassphrase(std::string_view) {
  return fail(wrap("passphrases", nativeOnly()));
}

}  // namespace qvn::platform
