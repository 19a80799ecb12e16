#include "signingkey.h"

#include "platform/keyfile.h"
#include "platform/wholefile.h"
#include "sign/privatekey.h"
#include "sign/publickey.h"

namespace qvn::ctl {

namespace {

bool isEncrypted(std::string_view pem) {
  return pem.find("-----BEGIN ENCRYPTED PRIVATE KEY-----") != std::string_view::npos ||
         pem.find("Proc-Type: 4,ENCRYPTED") != std::string_view::npos;
}

}  // namespace

Result<std::string> readPassphraseFile(const std::string& file) {
  auto text = platform::readWholeFile(file, 64 << 10);
  if (!text) return fail(wrap(file, std::move(text.error())));
  std::string line = text->substr(0, text->find('\n'));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.empty()) return fail(file + ": the first line holds no passphrase");
  return line;
}

Result<platform::ecPublicKey> readPublicKeyFile(const std::string& file) {
  auto pem = platform::readWholeFile(file, 64 << 10);
  if (!pem) return fail(wrap(file, std::move(pem.error())));
  auto key = sign::readPublicKeyPem(*pem);
  if (!key) return fail(wrap(file, std::move(key.error())));
  return key;
}

Result<platform::ecPrivateKey> loadSigningKey(const std::string& keyFile, const std::string* passphraseFile) {
  auto pem = platform::readWholeFile(keyFile, 64 << 10);
  if (!pem) return fail(wrap(keyFile, std::move(pem.error())));
  if (!isEncrypted(*pem)) {
    auto key = sign::readPrivateKeyPem(*pem);
    if (!key) return fail(wrap(keyFile, std::move(key.error())));
    return key;
  }
  auto passphrase = passphraseFile != nullptr ? readPassphraseFile(*passphraseFile)
                                              : platform::askPassphrase("Passphrase of " + keyFile + ": ");
  if (!passphrase) return fail(wrap(keyFile, std::move(passphrase.error())));
  auto plain = platform::decryptPrivateKeyPem(*pem, *passphrase);
  if (!plain) return fail(wrap(keyFile, std::move(plain.error())));
  auto key = sign::readPrivateKeyPem(*plain);
  if (!key) return fail(wrap(keyFile, std::move(key.error())));
  return key;
}

}  // namespace qvn::ctl
