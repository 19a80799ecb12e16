/*
 * Pins down the checksum and the XOR cipher of the wire format with fixed values and with
 * properties such as oddness, symmetry and an untouched top bit. Both peers must produce the same
 * bytes, so a changed result here means a changed protocol.
 */
#include <gtest/gtest.h>

#include <numeric>

#include "qvn_settings.h"
#include "qvnwire/crypto.h"
#include "wiretest.h"

namespace qvn::wire {
namespace {

using test::ascii;

TEST(Checksum, KnownValues) {
  EXPECT_EQ(Checksum(ascii("abc")), 827u);
  EXPECT_EQ(Checksum({}), 1u);
}

TEST(Checksum, IsOddForEveryInput) {
  std::vector<uint8_t> bytes;
  // The input grows by one byte a round, covering lengths 1 to 300.
  for (int n = 0; n < 300; n++) {
    bytes.push_back(static_cast<uint8_t>(n * 37 + 11));
    EXPECT_EQ(Checksum(bytes) % 2, 1u) << n;
  }
}

TEST(Cipher, KeystreamReadsKeyBytesUnsigned) {
  // Computed by hand from the key schedule; the key's é (C3 A9) must count as
  // 195 and 169, not as negative values.
  std::vector<uint8_t> zeros(12, 0);
  // XOR with zeros leaves the bare keystream in the buffer.
  Encrypt(zeros, "Key\u00e9");
  EXPECT_EQ(zeros, test::hex("0C 11 56 77 5E 24 08 1B 63 1C 6A 6A"));
}

TEST(Cipher, EmptyKeyMeansTheBuiltInKey) {
  std::vector<uint8_t> a(64, 0x55);
  std::vector<uint8_t> b = a;
  Encrypt(a, "");
  Encrypt(b, settings::kWireKey);
  EXPECT_EQ(a, b);
  // Guards against both calls doing nothing, which would also make a and b equal.
  EXPECT_NE(a, std::vector<uint8_t>(64, 0x55));
}

TEST(Cipher, RoundTripKeepsBitSeven) {
  std::vector<uint8_t> plain(512);
  std::iota(plain.begin(), plain.end(), uint8_t{0});
  std::vector<uint8_t> ciphered = plain;
  Encrypt(ciphered, "some key");
  EXPECT_NE(ciphered, plain);
  for (size_t k = 0; k < plain.size(); k++) {
    ASSERT_EQ(ciphered[k] & 0x80, plain[k] & 0x80) << k;
  }
  // The same call deciphers, since XOR with the same keystream undoes itself.
  Encrypt(ciphered, "some key");
  EXPECT_EQ(ciphered, plain);
}

TEST(Cipher, KeystreamContinuesAcrossCalls) {
  std::vector<uint8_t> whole(40, 0xA5);
  Encrypt(whole, "k");

  std::vector<uint8_t> pieces(40, 0xA5);
  Cipher c = NewCipher("k");
  // One Cipher object keeps its place: the second call must go on at keystream byte 15, not start
  // over.
  c.XORKeyStream(std::span(pieces).first(15));
  c.XORKeyStream(std::span(pieces).subspan(15));
  EXPECT_EQ(pieces, whole);
}

}  // namespace
}  // namespace qvn::wire
