// The key files' DER structures against what the openssl command line
// writes for the same key.
#include <gtest/gtest.h>

#include "keys/lockedkeys.h"
#include "platform/keyder.h"
#include "platform/pem.h"
#include "sign/privatekey.h"
#include "keys/testkeys.h"

namespace qvn {
namespace {

using platform::pbkdf2Hash;

TEST(KeyDer, WritesTheKeyPairAsOpensslDoes) {
  auto key = sign::readPrivateKeyPem(test::kPublisherKey);
  ASSERT_TRUE(key) << key.error().text();
  EXPECT_EQ(platform::writePem("PRIVATE KEY", platform::p256PrivateKeyInfo(*key)), test::kPublisherPkcs8);
  EXPECT_EQ(platform::writePem("PUBLIC KEY", platform::p256PublicKeyInfo(key->point)), test::kPublisherPub);
}

TEST(KeyDer, ReadsTheSchemesOpensslLocksWithAndWritesThemBack) {
  const struct {
    std::string_view pem;
    pbkdf2Hash hash;
    uint32_t iterations;
    size_t keyBytes;
  } cases[] = {
      {test::kLockedAes256Sha256, pbkdf2Hash::sha256, 2048, 32},
      {test::kLockedAes128Sha1, pbkdf2Hash::sha1, 2048, 16},
      {test::kLockedAes192Iter100000, pbkdf2Hash::sha256, 100000, 24},
  };
  for (const auto& c : cases) {
    auto der = platform::readPem(c.pem, "ENCRYPTED PRIVATE KEY");
    ASSERT_TRUE(der);
    auto e = platform::readEncryptedPrivateKeyInfo(*der);
    ASSERT_TRUE(e) << e.error().text();
    EXPECT_EQ(e->hash, c.hash) << c.keyBytes;
    EXPECT_EQ(e->iterations, c.iterations) << c.keyBytes;
    EXPECT_EQ(e->keyBytes, c.keyBytes);
    EXPECT_EQ(e->salt.size(), 8u) << c.keyBytes;
    EXPECT_EQ(e->iv.size(), 16u) << c.keyBytes;
    EXPECT_EQ(e->ciphertext.size(), 144u) << c.keyBytes;
    EXPECT_EQ(platform::writeEncryptedPrivateKeyInfo(*e), *der) << c.keyBytes;
  }
}

TEST(KeyDer, RefusesOtherSchemesAndDamage) {
  auto pem = [](std::string_view p) { return *platform::readPem(p, "ENCRYPTED PRIVATE KEY"); };
  const std::string good = pem(test::kLockedAes256Sha256);
  auto altered = [&](auto change) {
    auto e = platform::readEncryptedPrivateKeyInfo(good);
    change(*e);
    return platform::writeEncryptedPrivateKeyInfo(*e);
  };
  const struct {
    const char* name;
    std::string der;
    const char* says;
  } cases[] = {
      {"PKCS #5 v1.5", pem(test::kLockedPbes1), "not a scheme"},
      {"scrypt", pem(test::kLockedScrypt), "not a scheme"},
      {"triple DES", pem(test::kLockedTripleDes), "not a scheme"},
      {"cut short", good.substr(0, good.size() - 1), "not a PKCS #8"},
      {"bytes after it", good + '\0', "not a PKCS #8"},
      {"a block cut short", altered([](auto& e) { e.ciphertext.pop_back(); }), "not whole AES blocks"},
      {"no blocks", altered([](auto& e) { e.ciphertext.clear(); }), "not whole AES blocks"},
      {"rounds past the limit", altered([](auto& e) { e.iterations = platform::kMaxPbkdf2Iterations + 1; }),
       "PBKDF2 rounds"},
  };
  for (const auto& c : cases) {
    auto e = platform::readEncryptedPrivateKeyInfo(c.der);
    ASSERT_FALSE(e) << c.name;
    EXPECT_NE(e.error().text().find(c.says), std::string::npos) << c.name << ": " << e.error().text();
  }
}

TEST(KeyDer, TellsAKeyFromNoise) {
  auto pkcs8 = platform::readPem(test::kPublisherPkcs8, "PRIVATE KEY");
  ASSERT_TRUE(pkcs8);
  EXPECT_TRUE(platform::looksLikePrivateKeyInfo(*pkcs8));
  for (const std::string& noise : {std::string(), std::string("\x30\x03\x02\x01\x01", 5), pkcs8->substr(1),
                                   *pkcs8 + std::string(1, '\0'), std::string(138, '\x5a')})
    EXPECT_FALSE(platform::looksLikePrivateKeyInfo(noise)) << noise.size();
}

}  // namespace
}  // namespace qvn
