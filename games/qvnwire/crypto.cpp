/*
 * Ciphers payloads with an RC4-style keystream over 128 entries and computes their checksum.
 * NewCipher shuffles the table by the key and XORKeyStream goes on shuffling it, so both ends must
 * start afresh and process the bytes in the same order.
 */
#include "qvnwire/crypto.h"

#include <utility>

#include "qvn_settings.h"

namespace qvn::wire {

Cipher NewCipher(std::string_view key) {
  // Replaced before the schedule, which divides by the key's length.
  if (key.empty()) key = settings::kWireKey;
  Cipher c;
  for (unsigned k = 0; k < c.sbox_.size(); k++) c.sbox_[k] = static_cast<uint8_t>(k);
  unsigned j = 0;
  for (unsigned k = 0; k < c.sbox_.size(); k++) {
    j = (j + c.sbox_[k] + static_cast<uint8_t>(key[k % key.size()])) % 128;
    std::swap(c.sbox_[k], c.sbox_[j]);
  }
  return c;
}

void Cipher::XORKeyStream(std::span<uint8_t> bytes) {
  for (uint8_t& b : bytes) {
    i_ = (i_ + 1) % 128;
    j_ = (j_ + sbox_[i_]) % 128;
    std::swap(sbox_[i_], sbox_[j_]);
    b ^= sbox_[(sbox_[i_] + sbox_[j_]) % 128];
  }
}

void Encrypt(std::span<uint8_t> bytes, std::string_view key) { NewCipher(key).XORKeyStream(bytes); }

uint32_t Checksum(std::span<const uint8_t> bytes) {
  constexpr uint32_t c1 = 52845;
  constexpr uint32_t c2 = 22719;
  uint32_t r = 55665;
  uint32_t sum = 0;
  for (const uint8_t p : bytes) {
    const uint32_t c = p ^ (r >> 8);
    r = ((c + r) * c1 + c2) % 65536;
    sum += c;
  }
  // Drops the sum's top bit, then doubles and adds one: 5 gives 11, and empty input gives 1.
  return (sum % 0x80000000u) * 2 + 1;
}

}  // namespace qvn::wire
