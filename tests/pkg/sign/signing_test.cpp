// Signing with the publisher's private key, as qvnctl publish does: the key
// files openssl writes, and signatures that the launcher and openssl accept.
#include <gtest/gtest.h>

#include <string>

#include "platform/ecdsa.h"
#include "sign/der.h"
#include "sign/privatekey.h"
#include "sign/publickey.h"
#include "keys/testkeys.h"

namespace qvn::sign {
namespace {

constexpr std::string_view kSec1 = test::kPublisherKey;
constexpr std::string_view kPkcs8 = test::kPublisherPkcs8;
constexpr std::string_view kNoPublic = test::kPublisherNoPublic;
constexpr std::string_view kEncrypted = test::kPublisherEncrypted;
constexpr std::string_view kP384 = test::kP384Key;
using test::kPublisherPub;


TEST(PrivateKeyPem, ReadsBothFormsOfOneKey) {
  auto sec1 = readPrivateKeyPem(kSec1);
  ASSERT_TRUE(sec1) << sec1.error().text();
  auto pkcs8 = readPrivateKeyPem(kPkcs8);
  ASSERT_TRUE(pkcs8) << pkcs8.error().text();
  EXPECT_EQ(sec1->d, pkcs8->d);
  EXPECT_EQ(sec1->point, pkcs8->point);
  EXPECT_EQ(sec1->point, readPublicKeyPem(kPublisherPub).value());
}

TEST(PrivateKeyPem, RefusesWhatItCannotSignWith) {
  std::string cut(kSec1);
  cut.erase(cut.find("AwEH"), 8);
  struct Case {
    const char* name;
    std::string pem;
    const char* says;
  } cases[] = {
      {"no public key", std::string(kNoPublic), "holds no public key"},
      {"encrypted", std::string(kEncrypted), "encrypted"},
      {"P-384", std::string(kP384), "not an EC P-256 private key"},
      {"a public key", std::string(kPublisherPub), "no \"EC PRIVATE KEY\" or \"PRIVATE KEY\" block"},
      {"cut short", cut, "not an EC P-256 private key"},
      {"empty", "", "block"},
  };
  for (const Case& c : cases) {
    auto key = readPrivateKeyPem(c.pem);
    ASSERT_FALSE(key) << c.name;
    EXPECT_NE(key.error().text().find(c.says), std::string::npos) << c.name << ": " << key.error().text();
  }
}

TEST(Signing, WhatItSignsVerifiesAndNothingElse) {
  const platform::ecPrivateKey key = readPrivateKeyPem(kSec1).value();
  const std::string manifest = "#release\t9\n0123456789abcdef\tclient.exe\t3\n";
  auto sig = platform::signP256Sha256(key, manifest);
  ASSERT_TRUE(sig) << sig.error().text();
  EXPECT_TRUE(platform::verifyP256Sha256(key.point, manifest, *sig));
  EXPECT_FALSE(platform::verifyP256Sha256(key.point, manifest + "\n", *sig));
  // Its DER form is the shortest, as the reader insists.
  EXPECT_EQ(readDerSignature(writeDerSignature(*sig)).value(), *sig);
}

TEST(Signing, ASecretThatDoesNotBelongToItsPointIsRefused) {
  platform::ecPrivateKey key = readPrivateKeyPem(kSec1).value();
  key.d[31] ^= 0x01;
  EXPECT_FALSE(platform::signP256Sha256(key, "manifest"));
}

}  // namespace
}  // namespace qvn::sign
