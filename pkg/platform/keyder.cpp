#include "platform/keyder.h"

#include <optional>

namespace qvn::platform {

std::optional<derElement> nextDerElement(std::string_view& in) {
  if (in.size() < 2) return std::nullopt;
  derElement e{static_cast<uint8_t>(in[0]), {}};
  size_t len = static_cast<uint8_t>(in[1]);
  size_t header = 2;
  if (len & 0x80) {
    const size_t bytes = len & 0x7f;
    if (bytes == 0 || bytes > 2 || in.size() < 2 + bytes) return std::nullopt;
    len = 0;
    for (size_t i = 0; i < bytes; ++i) len = (len << 8) | static_cast<uint8_t>(in[2 + i]);
    header += bytes;
  }
  if (in.size() - header < len) return std::nullopt;
  e.body = in.substr(header, len);
  in.remove_prefix(header + len);
  return e;
}

namespace {

constexpr uint8_t kInteger = 0x02, kBitString = 0x03, kOctetString = 0x04, kNull = 0x05, kOid = 0x06,
                  kSequence = 0x30;

constexpr std::string_view kPbes2Oid = "\x2a\x86\x48\x86\xf7\x0d\x01\x05\x0d";
constexpr std::string_view kPbkdf2Oid = "\x2a\x86\x48\x86\xf7\x0d\x01\x05\x0c";
constexpr std::string_view kHmacSha1Oid = "\x2a\x86\x48\x86\xf7\x0d\x02\x07";
constexpr std::string_view kHmacSha256Oid = "\x2a\x86\x48\x86\xf7\x0d\x02\x09";
// aes128-cbc, aes192-cbc and aes256-cbc differ in their last byte only.
constexpr std::string_view kAesCbcOidStem = "\x60\x86\x48\x01\x65\x03\x04\x01";

std::string tlv(uint8_t tag, std::string_view body) {
  std::string out(1, static_cast<char>(tag));
  const size_t n = body.size();
  if (n < 0x80) {
    out.push_back(static_cast<char>(n));
  } else if (n < 0x100) {
    out += "\x81";
    out.push_back(static_cast<char>(n));
  } else {
    out += "\x82";
    out.push_back(static_cast<char>(n >> 8));
    out.push_back(static_cast<char>(n & 0xff));
  }
  return out.append(body);
}

std::string positiveInteger(uint32_t v) {
  std::string bytes;
  do {
    bytes.insert(bytes.begin(), static_cast<char>(v & 0xff));
    v >>= 8;
  } while (v != 0);
  if (static_cast<uint8_t>(bytes[0]) & 0x80) bytes.insert(bytes.begin(), '\0');
  return tlv(kInteger, bytes);
}

std::string p256Algorithm() { return tlv(kSequence, tlv(kOid, kEcPublicKeyOid) + tlv(kOid, kPrime256v1Oid)); }

std::string_view bytesOf(const auto& array) {
  return {reinterpret_cast<const char*>(array.data()), array.size()};
}

std::optional<std::string_view> expect(std::string_view& in, uint8_t tag) {
  auto e = nextDerElement(in);
  if (!e || e->tag != tag) return std::nullopt;
  return e->body;
}

std::optional<uint32_t> smallInteger(std::string_view body) {
  if (body.empty() || body.size() > 5 || (static_cast<uint8_t>(body[0]) & 0x80)) return std::nullopt;
  if (body.size() == 5 && body[0] != 0) return std::nullopt;
  uint64_t v = 0;
  for (char c : body) v = (v << 8) | static_cast<uint8_t>(c);
  return static_cast<uint32_t>(v);
}

Error unsupported() {
  return Error(
      "encrypted private key: not a scheme this qvnctl unlocks (PBES2 with PBKDF2 over HMAC-SHA1 or HMAC-SHA256 and "
      "AES-CBC, as `openssl pkcs8 -topk8 -v2 aes-256-cbc` writes)");
}

// PBKDF2-params { salt OCTET STRING, iterationCount, keyLength OPTIONAL,
//   prf AlgorithmIdentifier DEFAULT hmacWithSHA1 }
bool readPbkdf2(std::string_view params, pbes2Envelope& out) {
  auto salt = expect(params, kOctetString);
  auto count = expect(params, kInteger);
  if (!salt || salt->empty() || !count) return false;
  auto iterations = smallInteger(*count);
  if (!iterations || *iterations == 0) return false;
  out.salt = std::string(*salt);
  out.iterations = *iterations;
  out.hash = pbkdf2Hash::sha1;
  std::optional<uint32_t> keyLength;
  if (!params.empty() && static_cast<uint8_t>(params[0]) == kInteger) {
    auto length = expect(params, kInteger);
    if (!length || !(keyLength = smallInteger(*length))) return false;
  }
  if (!params.empty()) {
    auto prf = expect(params, kSequence);
    if (!prf || !params.empty()) return false;
    auto oid = expect(*prf, kOid);
    if (!oid) return false;
    if (!prf->empty() && (!expect(*prf, kNull) || !prf->empty())) return false;
    if (*oid == kHmacSha256Oid)
      out.hash = pbkdf2Hash::sha256;
    else if (*oid != kHmacSha1Oid)
      return false;
  }
  out.keyBytes = keyLength.value_or(0);
  return true;
}

}  // namespace

std::string p256PrivateKeyInfo(const ecPrivateKey& key) {
  const std::string point = tlv(kBitString, std::string(1, '\0') + std::string(bytesOf(key.point)));
  const std::string ecPrivate =
      tlv(kSequence, positiveInteger(1) + tlv(kOctetString, bytesOf(key.d)) + tlv(0xa1, point));
  return tlv(kSequence, positiveInteger(0) + p256Algorithm() + tlv(kOctetString, ecPrivate));
}

std::string p256PublicKeyInfo(const ecPublicKey& point) {
  return tlv(kSequence, p256Algorithm() + tlv(kBitString, std::string(1, '\0') + std::string(bytesOf(point))));
}

bool looksLikePrivateKeyInfo(std::string_view der) {
  auto seq = expect(der, kSequence);
  if (!seq || !der.empty()) return false;
  auto version = expect(*seq, kInteger);
  return version && *version == std::string_view("\0", 1);
}

std::string writeEncryptedPrivateKeyInfo(const pbes2Envelope& e) {
  // HMAC-SHA1 is the default, which DER leaves out.
  const std::string prf =
      e.hash == pbkdf2Hash::sha256 ? tlv(kSequence, tlv(kOid, kHmacSha256Oid) + tlv(kNull, "")) : std::string();
  const std::string kdf =
      tlv(kSequence, tlv(kOid, kPbkdf2Oid) +
                         tlv(kSequence, tlv(kOctetString, e.salt) + positiveInteger(e.iterations) + prf));
  const char aesLast = e.keyBytes == 16 ? '\x02' : e.keyBytes == 24 ? '\x16' : '\x2a';
  const std::string cipher =
      tlv(kSequence, tlv(kOid, std::string(kAesCbcOidStem) + aesLast) + tlv(kOctetString, e.iv));
  const std::string algorithm = tlv(kSequence, tlv(kOid, kPbes2Oid) + tlv(kSequence, kdf + cipher));
  return tlv(kSequence, algorithm + tlv(kOctetString, e.ciphertext));
}

Result<pbes2Envelope> readEncryptedPrivateKeyInfo(std::string_view der) {
  auto whole = expect(der, kSequence);
  if (!whole || !der.empty()) return fail("encrypted private key: not a PKCS #8 EncryptedPrivateKeyInfo");
  std::string_view in = *whole;
  auto algorithm = expect(in, kSequence);
  auto ciphertext = expect(in, kOctetString);
  if (!algorithm || !ciphertext || !in.empty())
    return fail("encrypted private key: not a PKCS #8 EncryptedPrivateKeyInfo");
  auto scheme = expect(*algorithm, kOid);
  auto params = expect(*algorithm, kSequence);
  if (!scheme || *scheme != kPbes2Oid || !params || !algorithm->empty()) return fail(unsupported());
  auto kdf = expect(*params, kSequence);
  auto cipher = expect(*params, kSequence);
  if (!kdf || !cipher || !params->empty()) return fail(unsupported());
  pbes2Envelope out;
  auto kdfOid = expect(*kdf, kOid);
  auto kdfParams = expect(*kdf, kSequence);
  if (!kdfOid || *kdfOid != kPbkdf2Oid || !kdfParams || !kdf->empty() || !readPbkdf2(*kdfParams, out))
    return fail(unsupported());
  auto cipherOid = expect(*cipher, kOid);
  auto iv = expect(*cipher, kOctetString);
  if (!cipherOid || cipherOid->size() != kAesCbcOidStem.size() + 1 || !cipherOid->starts_with(kAesCbcOidStem) ||
      !iv || iv->size() != 16 || !cipher->empty())
    return fail(unsupported());
  const char aesLast = cipherOid->back();
  const size_t keyBytes = aesLast == '\x02' ? 16 : aesLast == '\x16' ? 24 : aesLast == '\x2a' ? 32 : 0;
  // A keyLength that contradicts the cipher is a damaged file, not a variant.
  if (keyBytes == 0 || (out.keyBytes != 0 && out.keyBytes != keyBytes)) return fail(unsupported());
  out.keyBytes = keyBytes;
  if (out.iterations > kMaxPbkdf2Iterations)
    return fail("encrypted private key: asks for " + std::to_string(out.iterations) +
                " PBKDF2 rounds, more than the " + std::to_string(kMaxPbkdf2Iterations) + " this qvnctl runs");
  if (ciphertext->empty() || ciphertext->size() % 16 != 0)
    return fail("encrypted private key: the encrypted data is not whole AES blocks");
  out.iv = std::string(*iv);
  out.ciphertext = std::string(*ciphertext);
  return out;
}

}  // namespace qvn::platform
