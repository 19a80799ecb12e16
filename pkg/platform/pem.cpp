/*
 * Turns bytes into a PEM block and back. Reading finds the label's BEGIN and END markers and hands
 * what lies between them to a strict base64 decoder; writing encodes three bytes at a time and
 * wraps the text at 64 symbols. Nothing is kept between calls.
 */
#include "platform/pem.h"

#include <algorithm>
#include <cstdint>

namespace qvn::platform {

namespace {

int base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Standard base64 with padding; line breaks and blanks between groups are
// passed over.
Result<std::string> decodeBase64(std::string_view text) {
  std::string out;
  // acc is not cleared between symbols: old bits shift out at the top, and only its low `bits`
  // bits are still to be written.
  uint32_t acc = 0;
  int bits = 0;
  size_t padding = 0;
  size_t symbols = 0;
  for (char c : text) {
    if (c == '\n' || c == '\r' || c == ' ' || c == '\t') continue;
    ++symbols;
    if (c == '=') {
      ++padding;
      continue;
    }
    const int v = base64Value(c);
    if (v < 0 || padding > 0) return fail("not base64");
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xff));
    }
  }
  // Padding counts as symbols, so the total must be a multiple of four. "QQ==" carries 12 bits: 8
  // become the byte 'A' and the 4 left over must be zero, so that no second spelling of the same
  // bytes is accepted.
  if (symbols % 4 != 0 || padding > 2 || bits >= 6 || (acc & ((1u << bits) - 1)) != 0) return fail("not base64");
  return out;
}

}  // namespace

std::string writePem(std::string_view label, std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string body;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    const size_t n = std::min<size_t>(3, bytes.size() - i);
    uint32_t group = 0;
    // A short last group is filled up with zero bits; its n bytes then give n + 1 symbols and '='
    // for the rest, so the single byte 'A' (0x41) becomes "QQ==".
    for (size_t k = 0; k < 3; ++k) group = (group << 8) | (k < n ? static_cast<uint8_t>(bytes[i + k]) : 0u);
    for (size_t k = 0; k < 4; ++k) body.push_back(k <= n ? kAlphabet[(group >> (18 - 6 * k)) & 0x3f] : '=');
  }
  std::string out = "-----BEGIN " + std::string(label) + "-----\n";
  for (size_t i = 0; i < body.size(); i += 64) out += body.substr(i, 64) + "\n";
  return out + "-----END " + std::string(label) + "-----\n";
}

Result<std::string> readPem(std::string_view text, std::string_view label) {
  const std::string begin = "-----BEGIN " + std::string(label) + "-----";
  const std::string end = "-----END " + std::string(label) + "-----";
  const size_t at = text.find(begin);
  if (at == std::string_view::npos) return fail("no \"" + begin + "\" line");
  const size_t bodyStart = at + begin.size();
  // Searching from behind the BEGIN marker passes over an END marker that stands earlier in the
  // text.
  const size_t endAt = text.find(end, bodyStart);
  if (endAt == std::string_view::npos) return fail("no \"" + end + "\" line");
  return decodeBase64(text.substr(bodyStart, endAt - bodyStart));
}

}  // namespace qvn::platform
