#include "sign/privatekey.h"

#include <algorithm>
#include <optional>
#include <string>

#include "platform/keyder.h"
#include "platform/pem.h"

namespace qvn::sign {

namespace {

using platform::kEcPublicKeyOid;
using platform::kPrime256v1Oid;

Error notP256() { return Error("private key: not an EC P-256 private key"); }

// ECPrivateKey ::= SEQUENCE { version 1, privateKey OCTET STRING,
//   [0] parameters OPTIONAL, [1] publicKey BIT STRING OPTIONAL }
// curveKnown: the PKCS #8 wrapper has already named the curve.
Result<platform::ecPrivateKey> readEcPrivateKey(std::string_view der, bool curveKnown) {
  auto seq = platform::nextDerElement(der);
  if (!seq || seq->tag != 0x30 || !der.empty()) return fail(notP256());
  std::string_view in = seq->body;
  auto version = platform::nextDerElement(in);
  auto secret = platform::nextDerElement(in);
  if (!version || version->tag != 0x02 || version->body != "\x01" || !secret || secret->tag != 0x04 ||
      secret->body.size() != 32)
    return fail(notP256());
  platform::ecPrivateKey key{};
  std::copy(secret->body.begin(), secret->body.end(), key.d.begin());
  bool havePoint = false;
  while (!in.empty()) {
    auto field = platform::nextDerElement(in);
    if (!field) return fail(notP256());
    std::string_view inner = field->body;
    auto value = platform::nextDerElement(inner);
    if (!value || !inner.empty()) return fail(notP256());
    if (field->tag == 0xa0) {
      if (value->tag != 0x06 || value->body != kPrime256v1Oid) return fail(notP256());
      curveKnown = true;
    } else if (field->tag == 0xa1) {
      // BIT STRING: no unused bits, then the uncompressed point.
      if (value->tag != 0x03 || value->body.size() != 66 || value->body[0] != 0 || value->body[1] != 0x04)
        return fail(notP256());
      std::copy(value->body.begin() + 1, value->body.end(), key.point.begin());
      havePoint = true;
    }
  }
  if (!curveKnown) return fail(notP256());
  if (!havePoint) return fail("private key: the key file holds no public key (write it with openssl ec)");
  return key;
}

// PrivateKeyInfo ::= SEQUENCE { version 0, AlgorithmIdentifier { ecPublicKey,
//   prime256v1 }, privateKey OCTET STRING { ECPrivateKey }, ... }
Result<platform::ecPrivateKey> readPkcs8(std::string_view der) {
  auto seq = platform::nextDerElement(der);
  if (!seq || seq->tag != 0x30 || !der.empty()) return fail(notP256());
  std::string_view in = seq->body;
  auto version = platform::nextDerElement(in);
  auto algorithm = platform::nextDerElement(in);
  auto wrapped = platform::nextDerElement(in);
  if (!version || version->tag != 0x02 || version->body != std::string_view("\x00", 1) || !algorithm ||
      algorithm->tag != 0x30 || !wrapped || wrapped->tag != 0x04)
    return fail(notP256());
  std::string_view alg = algorithm->body;
  auto type = platform::nextDerElement(alg);
  auto curve = platform::nextDerElement(alg);
  if (!type || type->tag != 0x06 || type->body != kEcPublicKeyOid || !curve || curve->tag != 0x06 ||
      curve->body != kPrime256v1Oid || !alg.empty())
    return fail(notP256());
  return readEcPrivateKey(wrapped->body, true);
}

}  // namespace

Result<platform::ecPrivateKey> readPrivateKeyPem(std::string_view pem) {
  if (pem.find("-----BEGIN ENCRYPTED PRIVATE KEY-----") != std::string_view::npos ||
      pem.find("Proc-Type: 4,ENCRYPTED") != std::string_view::npos)
    return fail("private key: the key is encrypted (write a plain copy with openssl ec for signing)");
  if (auto sec1 = platform::readPem(pem, "EC PRIVATE KEY")) return readEcPrivateKey(*sec1, false);
  if (auto pkcs8 = platform::readPem(pem, "PRIVATE KEY")) return readPkcs8(*pkcs8);
  return fail("private key: no \"EC PRIVATE KEY\" or \"PRIVATE KEY\" block");
}

}  // namespace qvn::sign
