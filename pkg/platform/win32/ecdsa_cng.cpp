/*
 * Signs and checks ECDSA P-256 signatures over SHA-256 with CNG. Both directions hash the message
 * first and hand CNG only the 32-byte digest. Raw key bytes are laid out behind a
 * BCRYPT_ECCKEY_BLOB header and imported, the form CNG takes them in. Signing opens its providers
 * on each call and checks its own result before returning it. Checking is split in two: make opens
 * the providers and imports the key once, and verify then reuses them for each message.
 */
#include <windows.h>
#include <bcrypt.h>

#include <cstring>
#include <vector>

#include "platform/ecdsa.h"
#include "platform/win32/cng.h"

namespace qvn::platform {

namespace {

using cng::Algorithm;
using cng::cngError;
using cng::Hash;
using cng::Key;
using cng::kStatusSuccess;

constexpr NTSTATUS kStatusInvalidSignature = static_cast<NTSTATUS>(0xC000A000);

// Hashes with a provider the caller has already opened, so p256Check can reuse one across
// messages; the hash object itself is new on each call. An empty message skips the loop and yields
// the digest of no bytes.
Result<std::array<uint8_t, 32>> sha256(const Algorithm& alg, std::string_view message) {
  Hash hash;
  // Windows 7 wants the hash object's memory from the caller.
  DWORD objectSize = 0, got = 0;
  if (NTSTATUS st = BCryptGetProperty(alg.get(), BCRYPT_OBJECT_LENGTH, reinterpret_cast<PUCHAR>(&objectSize),
                                      sizeof objectSize, &got, 0);
      st != kStatusSuccess)
    return fail(cngError("sha256", st));
  std::vector<UCHAR> object(objectSize);
  if (NTSTATUS st = BCryptCreateHash(alg.get(), hash.out(), object.data(), objectSize, nullptr, 0, 0);
      st != kStatusSuccess)
    return fail(cngError("sha256", st));
  // BCryptHashData takes a ULONG: feed large messages in pieces.
  const auto* p = reinterpret_cast<const UCHAR*>(message.data());
  size_t left = message.size();
  while (left > 0) {
    // Pieces of at most 1 GiB: a message of 2.5 GiB goes in as 1, 1 and 0.5 GiB. Casting the full
    // length to ULONG would drop its high bits from 4 GiB on.
    const ULONG n = left > 0x40000000 ? 0x40000000 : static_cast<ULONG>(left);
    if (NTSTATUS st = BCryptHashData(hash.get(), const_cast<PUCHAR>(p), n, 0); st != kStatusSuccess)
      return fail(cngError("sha256", st));
    p += n;
    left -= n;
  }
  std::array<uint8_t, 32> digest{};
  if (NTSTATUS st = BCryptFinishHash(hash.get(), digest.data(), digest.size(), 0); st != kStatusSuccess)
    return fail(cngError("sha256", st));
  return digest;
}

Result<std::array<uint8_t, 32>> sha256(std::string_view message) {
  Algorithm alg;
  if (NTSTATUS st = alg.open(BCRYPT_SHA256_ALGORITHM); st != kStatusSuccess) return fail(cngError("sha256", st));
  return sha256(alg, message);
}

}  // namespace

Result<ecSignature> signP256Sha256(const ecPrivateKey& key, std::string_view message) {
  // 0x04 marks an uncompressed point, the only form accepted: X and Y follow in full, 32 bytes
  // each, and can be copied as they are.
  if (key.point[0] != 0x04) return fail("private key is not a P-256 key pair");
  auto digest = sha256(message);
  if (!digest) return fail(std::move(digest.error()));
  Algorithm alg;
  if (NTSTATUS st = alg.open(BCRYPT_ECDSA_P256_ALGORITHM); st != kStatusSuccess) return fail(cngError("ecdsa", st));
  // BCRYPT_ECCPRIVATE_BLOB: the header, then X, Y and d.
  std::array<UCHAR, sizeof(BCRYPT_ECCKEY_BLOB) + 96> blob{};
  BCRYPT_ECCKEY_BLOB header{BCRYPT_ECDSA_PRIVATE_P256_MAGIC, 32};
  std::memcpy(blob.data(), &header, sizeof header);
  // Skips the 0x04 mark, which the blob does not carry. After the 8-byte header X starts at byte
  // 8, Y at 40 and d at 72, for 104 bytes in all.
  std::memcpy(blob.data() + sizeof header, key.point.data() + 1, 64);
  std::memcpy(blob.data() + sizeof header + 64, key.d.data(), 32);
  Key imported;
  const NTSTATUS st = BCryptImportKeyPair(alg.get(), nullptr, BCRYPT_ECCPRIVATE_BLOB, imported.out(), blob.data(),
                                          blob.size(), 0);
  // Wipes the copy of the private key before the import's status is looked at, so the failure path
  // leaves none in this buffer either. SecureZeroMemory is not optimized away as a plain memset
  // could be.
  SecureZeroMemory(blob.data(), blob.size());
  if (st != kStatusSuccess) return fail("private key is not a P-256 key pair");
  ecSignature sig{};
  ULONG written = 0;
  if (NTSTATUS signedSt = BCryptSignHash(imported.get(), nullptr, digest->data(), digest->size(), sig.data(),
                                         sig.size(), &written, 0);
      signedSt != kStatusSuccess || written != sig.size())
    return fail(cngError("sign", signedSt));
  // CNG does not check that d belongs to the point: a signature that its
  // own public key cannot verify is refused here.
  if (auto verified = verifyP256Sha256(key.point, message, sig); !verified)
    return fail("private key does not match its public key");
  return sig;
}

// Held behind a pointer because its handle owners cannot be copied or moved. Members are destroyed
// in reverse order, so the key goes before the provider it was imported with; keep key below
// ecdsa.
struct p256Check::state {
  Algorithm sha;
  Algorithm ecdsa;
  Key key;
  ecSignature signature{};
};

p256Check::p256Check(std::unique_ptr<state> s) : s_(std::move(s)) {}
p256Check::p256Check(p256Check&&) noexcept = default;
p256Check& p256Check::operator=(p256Check&&) noexcept = default;
p256Check::~p256Check() = default;

// Only the key is judged here. The signature is stored unexamined, so a malformed one shows up as
// a failure of verify.
Result<p256Check> p256Check::make(const ecPublicKey& key, const ecSignature& signature) {
  if (key[0] != 0x04) return fail("public key is not a point of P-256");
  auto s = std::make_unique<state>();
  s->signature = signature;
  if (NTSTATUS st = s->sha.open(BCRYPT_SHA256_ALGORITHM); st != kStatusSuccess) return fail(cngError("sha256", st));
  if (NTSTATUS st = s->ecdsa.open(BCRYPT_ECDSA_P256_ALGORITHM); st != kStatusSuccess)
    return fail(cngError("ecdsa", st));
  // BCRYPT_ECCPUBLIC_BLOB: the header, then X and Y.
  std::array<UCHAR, sizeof(BCRYPT_ECCKEY_BLOB) + 64> blob{};
  BCRYPT_ECCKEY_BLOB header{BCRYPT_ECDSA_PUBLIC_P256_MAGIC, 32};
  std::memcpy(blob.data(), &header, sizeof header);
  std::memcpy(blob.data() + sizeof header, key.data() + 1, 64);
  if (NTSTATUS st = BCryptImportKeyPair(s->ecdsa.get(), nullptr, BCRYPT_ECCPUBLIC_BLOB, s->key.out(), blob.data(),
                                        blob.size(), 0);
      st != kStatusSuccess)
    return fail("public key is not a point of P-256");
  return p256Check(std::move(s));
}

// May be called repeatedly, as it changes nothing in the state. A moved-from p256Check has no
// state and must not be used.
Status p256Check::verify(std::string_view message) {
  auto digest = sha256(s_->sha, message);
  // A hashing failure keeps its own error and is not reported as a bad signature, since the
  // signature was never looked at.
  if (!digest) return fail(std::move(digest.error()));
  const NTSTATUS st = BCryptVerifySignature(s_->key.get(), nullptr, digest->data(), digest->size(),
                                            s_->signature.data(), s_->signature.size(), 0);
  if (st == kStatusSuccess) return {};
  if (st == kStatusInvalidSignature) return fail(std::string(kBadSignature));
  // Anything else (r or s out of range among them) is no valid signature either.
  return fail(annotate(Error(std::string(kBadSignature)), cngError("verify", st).text()));
}

}  // namespace qvn::platform
