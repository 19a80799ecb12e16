#include "sign/der.h"

#include <algorithm>

namespace qvn::sign {

namespace {

constexpr uint8_t kSequence = 0x30;
constexpr uint8_t kInteger = 0x02;

// Reads one element of the expected tag with a short-form length (every
// element of a P-256 signature is shorter than 128 bytes). pos moves past it.
Result<std::string_view> readElement(std::string_view der, size_t& pos, uint8_t tag, const char* what) {
  if (der.size() - pos < 2) return fail(std::string("signature: ") + what + " cut short");
  if (static_cast<uint8_t>(der[pos]) != tag) return fail(std::string("signature: ") + what + " expected");
  const auto len = static_cast<uint8_t>(der[pos + 1]);
  if (len & 0x80) return fail(std::string("signature: ") + what + " length not in its short form");
  pos += 2;
  if (der.size() - pos < len) return fail(std::string("signature: ") + what + " cut short");
  std::string_view body = der.substr(pos, len);
  pos += len;
  return body;
}

// One integer into its 32-byte slot.
Status readInteger(std::string_view der, size_t& pos, uint8_t* out, const char* what) {
  auto body = readElement(der, pos, kInteger, what);
  if (!body) return fail(std::move(body.error()));
  std::string_view v = *body;
  if (v.empty()) return fail(std::string("signature: ") + what + " is empty");
  if (static_cast<uint8_t>(v[0]) & 0x80) return fail(std::string("signature: ") + what + " is negative");
  if (v[0] == 0) {
    // A leading zero is only there to keep the next byte's high bit from
    // reading as a sign.
    if (v.size() == 1) return fail(std::string("signature: ") + what + " is zero");
    if (!(static_cast<uint8_t>(v[1]) & 0x80)) return fail(std::string("signature: ") + what + " not in its shortest form");
    v.remove_prefix(1);
  }
  if (v.size() > 32) return fail(std::string("signature: ") + what + " longer than 32 bytes");
  std::fill(out, out + 32, uint8_t{0});
  std::copy(v.begin(), v.end(), out + (32 - v.size()));
  return {};
}

void appendInteger(std::string& out, const uint8_t* value) {
  size_t skip = 0;
  while (skip < 31 && value[skip] == 0) ++skip;
  const bool pad = value[skip] & 0x80;
  out.push_back(static_cast<char>(kInteger));
  out.push_back(static_cast<char>(32 - skip + (pad ? 1 : 0)));
  if (pad) out.push_back('\0');
  out.append(reinterpret_cast<const char*>(value + skip), 32 - skip);
}

}  // namespace

Result<platform::ecSignature> readDerSignature(std::string_view der) {
  if (der.size() > kMaxDerSignatureBytes) return fail("signature: longer than a P-256 signature can be");
  size_t pos = 0;
  auto seq = readElement(der, pos, kSequence, "sequence");
  if (!seq) return fail(std::move(seq.error()));
  if (pos != der.size()) return fail("signature: bytes after the sequence");
  platform::ecSignature sig{};
  size_t inner = 0;
  if (auto r = readInteger(*seq, inner, sig.data(), "r"); !r) return fail(std::move(r.error()));
  if (auto s = readInteger(*seq, inner, sig.data() + 32, "s"); !s) return fail(std::move(s.error()));
  if (inner != seq->size()) return fail("signature: bytes after s");
  return sig;
}

std::string writeDerSignature(const platform::ecSignature& signature) {
  std::string body;
  appendInteger(body, signature.data());
  appendInteger(body, signature.data() + 32);
  std::string out;
  out.push_back(static_cast<char>(kSequence));
  out.push_back(static_cast<char>(body.size()));
  return out + body;
}

}  // namespace qvn::sign
