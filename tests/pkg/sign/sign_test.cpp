// The publisher's signature of a manifest: the DER reader, the public key
// reader and the platform's check, against keys and signatures made by the
// openssl command line (fixtures/; the private key is a test key only).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ecdsa.h"
#include "sign/der.h"
#include "sign/publickey.h"
#include "keys/testkeys.h"

namespace qvn::sign {
namespace {

using test::kOtherPub;
using test::kP384Pub;
using test::kPublisherPub;
using test::kRsaPub;

// fixtures/manifest.txt and openssl dgst -sha256 -sign publisher.pem -out manifest.txt.sig manifest.txt
constexpr std::string_view kManifest = "#release\t7\n0123456789abcdef\tclient.exe\t42\n";
constexpr std::string_view kSignatureHex = "3045022100a7f5fffe416c4af3d1f57f1c8e83ee78ecd3b962fde21f9f29a21f12647d88d5022021b636490432a4e7f30a9f0811ca8ce9e1c85902bfb21ba43abebe9c78ff7fa2";
// The order of P-256's base point.
constexpr std::string_view kOrderHex = "ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551";

std::string fromHex(std::string_view hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return out;
}

platform::ecPublicKey publisherKey() {
  auto key = readPublicKeyPem(kPublisherPub);
  EXPECT_TRUE(key) << key.error().text();
  return key.value_or(platform::ecPublicKey{});
}

platform::ecSignature opensslSignature() {
  auto sig = readDerSignature(fromHex(kSignatureHex));
  EXPECT_TRUE(sig) << sig.error().text();
  return sig.value_or(platform::ecSignature{});
}

TEST(ManifestSignature, AnOpensslSignatureVerifies) {
  auto verified = platform::verifyP256Sha256(publisherKey(), kManifest, opensslSignature());
  EXPECT_TRUE(verified) << verified.error().text();
}

TEST(ManifestSignature, NothingElseVerifies) {
  const platform::ecSignature good = opensslSignature();
  platform::ecSignature rPlusOne = good;
  ++rPlusOne[31];
  platform::ecSignature sFlipped = good;
  sFlipped[40] ^= 0x01;
  platform::ecSignature rIsOrder = good;
  const std::string order = fromHex(kOrderHex);
  std::copy(order.begin(), order.end(), rIsOrder.begin());
  platform::ecSignature zero{};
  std::string otherRelease(kManifest);
  otherRelease[9] = '6';
  auto other = readPublicKeyPem(kOtherPub);
  ASSERT_TRUE(other) << other.error().text();

  struct Case {
    const char* name;
    platform::ecPublicKey key;
    std::string message;
    platform::ecSignature signature;
  } cases[] = {
      {"another release number", publisherKey(), otherRelease, good},
      {"a line end removed", publisherKey(), std::string(kManifest.substr(0, kManifest.size() - 1)), good},
      {"an empty manifest", publisherKey(), "", good},
      {"r changed", publisherKey(), std::string(kManifest), rPlusOne},
      {"s changed", publisherKey(), std::string(kManifest), sFlipped},
      {"r out of range", publisherKey(), std::string(kManifest), rIsOrder},
      {"r and s zero", publisherKey(), std::string(kManifest), zero},
      {"another key", *other, std::string(kManifest), good},
  };
  for (const Case& c : cases) {
    auto verified = platform::verifyP256Sha256(c.key, c.message, c.signature);
    ASSERT_FALSE(verified) << c.name;
    EXPECT_TRUE(platform::isBadSignature(verified.error())) << c.name << ": " << verified.error().text();
  }
}

TEST(ManifestSignature, APreparedCheckChecksEachMessageItIsGiven) {
  auto check = platform::p256Check::make(publisherKey(), opensslSignature());
  ASSERT_TRUE(check) << check.error().text();
  EXPECT_FALSE(check->verify(std::string(kManifest) + "\n"));
  auto verified = check->verify(kManifest);
  EXPECT_TRUE(verified) << verified.error().text();
  EXPECT_FALSE(check->verify(""));
}

TEST(ManifestSignature, AKeyOffTheCurveVerifiesNothing) {
  platform::ecPublicKey key = publisherKey();
  key[64] ^= 0x01;  // Y no longer fits X
  // OpenSSL refuses the key itself; Wine's CNG takes it and the check fails.
  EXPECT_FALSE(platform::verifyP256Sha256(key, kManifest, opensslSignature()));
}

TEST(DerSignature, ReadsWhatOpensslWritesAndWritesItBack) {
  const std::string der = fromHex(kSignatureHex);
  auto sig = readDerSignature(der);
  ASSERT_TRUE(sig) << sig.error().text();
  EXPECT_EQ(writeDerSignature(*sig), der);
  // r's high bit is set: its DER integer carries a leading zero, the slot does not.
  EXPECT_EQ(static_cast<uint8_t>((*sig)[0]), 0xa7);
}

TEST(DerSignature, ShortNumbersAreLeftPadded) {
  platform::ecSignature sig{};
  sig[31] = 0x05;        // r = 5
  sig[32 + 31] = 0x80;   // s = 128: needs a leading zero
  const std::string der = writeDerSignature(sig);
  EXPECT_EQ(der, fromHex("3007020105020200" "80"));
  auto back = readDerSignature(der);
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(*back, sig);
}

TEST(DerSignature, RefusesEverythingButTheShortestForm) {
  const std::string r32 = "0220" + std::string(64, '1');
  const std::string s32 = "0220" + std::string(64, '2');
  struct Case {
    const char* name;
    std::string hex;
  } cases[] = {
      {"empty", ""},
      {"one byte", "30"},
      {"not a sequence", "3144" + r32 + s32},
      {"sequence longer than the input", "3045" + r32 + s32},
      {"bytes after the sequence", "3044" + r32 + s32 + "00"},
      {"long-form length", "308144" + r32 + s32},
      {"one integer", "3022" + r32},
      {"three integers", "3047" + r32 + s32 + "020101"},
      {"bytes after s", "3046" + r32 + s32 + "0500"},
      {"r not an integer", "3044" + ("0320" + std::string(64, '1')) + s32},
      {"r negative", "3044" + ("0220" + std::string("8") + std::string(63, '1')) + s32},
      {"r zero", "3025020100" + s32},
      {"r empty", "30240200" + s32},
      {"r with a needless leading zero", "302602020001" + s32},
      {"r of 33 bytes", "3045022101" + std::string(64, '1') + s32},
      {"s cut short", "3043" + r32 + "0220" + std::string(62, '2')},
      {"longer than any signature", "3049" + r32 + s32 + std::string(10, '0')},
  };
  for (const Case& c : cases) {
    auto sig = readDerSignature(fromHex(c.hex));
    EXPECT_FALSE(sig) << c.name;
  }
}

TEST(PublicKeyPem, ReadsAnOpensslP256KeyAndNothingElse) {
  auto key = readPublicKeyPem(kPublisherPub);
  ASSERT_TRUE(key) << key.error().text();
  EXPECT_EQ((*key)[0], 0x04);

  std::string crlf;
  for (char c : kPublisherPub) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  auto fromCrlf = readPublicKeyPem(crlf);
  ASSERT_TRUE(fromCrlf) << fromCrlf.error().text();
  EXPECT_EQ(*fromCrlf, *key);

  std::string badChar(kPublisherPub);
  badChar[30] = '*';
  std::string cut(kPublisherPub);
  cut.erase(40, 4);
  std::string noEnd(kPublisherPub.substr(0, kPublisherPub.find("-----END")));
  struct Case {
    const char* name;
    std::string pem;
  } cases[] = {
      {"empty", ""},
      {"P-384", std::string(kP384Pub)},
      {"RSA", std::string(kRsaPub)},
      {"a character outside base64", badChar},
      {"four characters cut out", cut},
      {"no end line", noEnd},
      {"a private key", "-----BEGIN EC PRIVATE KEY-----\nMHcCAQEE\n-----END EC PRIVATE KEY-----\n"},
  };
  for (const Case& c : cases) EXPECT_FALSE(readPublicKeyPem(c.pem)) << c.name;
}

// The build's setting: a primary key and a backup, one block after the other.
TEST(PublicKeyPem, ReadsEveryKeyOfAPrimaryAndABackup) {
  const auto publisher = readPublicKeyPem(kPublisherPub).value();
  const auto other = readPublicKeyPem(kOtherPub).value();
  const std::string both = std::string(kPublisherPub) + std::string(kOtherPub);
  const struct {
    const char* name;
    std::string text;
    std::vector<platform::ecPublicKey> keys;  // empty: refused
  } cases[] = {
      {"one key", std::string(kPublisherPub), {publisher}},
      {"a primary and a backup", both, {publisher, other}},
      {"a backup that is not P-256", std::string(kPublisherPub) + std::string(kP384Pub), {}},
      {"no key", "", {}},
  };
  for (const auto& c : cases) {
    const auto keys = readPublicKeysPem(c.text);
    EXPECT_EQ(keys.value_or(std::vector<platform::ecPublicKey>{}), c.keys) << c.name;
  }
}

}  // namespace
}  // namespace qvn::sign
