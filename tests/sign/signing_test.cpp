// Signing with the publisher's private key, as qvnctl publish does: the key
// files openssl writes, and signatures that the launcher and openssl accept.
#include <gtest/gtest.h>

#include <string>

#include "platform/ecdsa.h"
#include "sign/der.h"
#include "sign/privatekey.h"
#include "sign/publickey.h"

namespace qvn::sign {
namespace {

// fixtures/: openssl ecparam -genkey (SEC1), openssl pkcs8 -topk8 -nocrypt
// (PKCS #8), openssl ec -no_public, openssl ec -aes128, a P-384 key.
constexpr std::string_view kSec1 = R"(-----BEGIN EC PRIVATE KEY-----
MHcCAQEEIP649KzkS8x4SAFPkBEg0UCkoJa1haezpYy6cjRHymeXoAoGCCqGSM49
AwEHoUQDQgAE5y5orZJM0hOe7y7ZxRdAb/PRyLM6Lg0zToF6sol1cqZfBdKtamdN
aaQCZLk2KDJRFGf6ZsqmE5ew1UOsBOZuLg==
-----END EC PRIVATE KEY-----
)";
constexpr std::string_view kPkcs8 = R"(-----BEGIN PRIVATE KEY-----
MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQg/rj0rORLzHhIAU+Q
ESDRQKSglrWFp7OljLpyNEfKZ5ehRANCAATnLmitkkzSE57vLtnFF0Bv89HIszou
DTNOgXqyiXVypl8F0q1qZ01ppAJkuTYoMlEUZ/pmyqYTl7DVQ6wE5m4u
-----END PRIVATE KEY-----
)";
constexpr std::string_view kNoPublic = R"(-----BEGIN EC PRIVATE KEY-----
MDECAQEEIP649KzkS8x4SAFPkBEg0UCkoJa1haezpYy6cjRHymeXoAoGCCqGSM49
AwEH
-----END EC PRIVATE KEY-----
)";
constexpr std::string_view kEncrypted = R"(-----BEGIN EC PRIVATE KEY-----
Proc-Type: 4,ENCRYPTED
DEK-Info: AES-128-CBC,74CCD13E9F3D60701686F667C785EAE4

Ng67DLUf/8ofzw+1/yIzjDWST+ALIx2XpaJ/zblhg4T66KoZpZQHIl5r6L7rMBKX
7/zqkBHi4YDotbDBg0VCvA0y38cbTzO2z/zarkjMniFJy5q3DNumla1Q9MhPl+iI
hHNv7ljVFUJGR3ZgunGmbvbpCnEpI12OREkdhFtL4ko=
-----END EC PRIVATE KEY-----
)";
constexpr std::string_view kP384 = R"(-----BEGIN EC PRIVATE KEY-----
MIGkAgEBBDACQlT+KiqGAHVObfhqKJzGC5m3zyGnbDTaRSw45v+6a4QdvdONk5vD
hNcY7iF0sACgBwYFK4EEACKhZANiAARY0FXdYQ9aunDV7PYif24GG/T5OASoAtlK
xJXEdErUyguLK/ie61fjZ5T+hqMq0/yRORPdclJglEFpoTZHWX0X5FJCnBNvPi5X
fy7EY/s9DYVHVxpC3aV3Ae/qUppxDfs=
-----END EC PRIVATE KEY-----
)";
constexpr std::string_view kPublisherPub = R"(-----BEGIN PUBLIC KEY-----
MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAE5y5orZJM0hOe7y7ZxRdAb/PRyLM6
Lg0zToF6sol1cqZfBdKtamdNaaQCZLk2KDJRFGf6ZsqmE5ew1UOsBOZuLg==
-----END PUBLIC KEY-----
)";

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
