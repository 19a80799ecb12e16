// The login service's payload cipher and checksum.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace qvn::wire {

// A 7-bit stream cipher: every keystream byte is below 128, so bit 7 of each
// byte passes unchanged. Deciphering is the same operation with the same key.
class Cipher {
 public:
  // Ciphers the bytes in place and advances the keystream.
  void XORKeyStream(std::span<uint8_t> bytes);

 private:
  friend Cipher NewCipher(std::string_view key);
  Cipher() = default;

  std::array<uint8_t, 128> sbox_{};
  uint8_t i_ = 0;
  uint8_t j_ = 0;
};

// A cipher after the key schedule; an empty key stands for the built-in key.
Cipher NewCipher(std::string_view key);

// Ciphers the bytes in place with a fresh cipher, as every packet is.
void Encrypt(std::span<uint8_t> bytes, std::string_view key);

// The sum of the Type 1 font (eexec) encryption of the bytes, folded so that
// the result is always odd and therefore never 0.
uint32_t Checksum(std::span<const uint8_t> bytes);

}  // namespace qvn::wire
