/*
 * Signs and verifies P-256 signatures over SHA-256 with OpenSSL. Callers hold a signature as 64
 * raw bytes, r and then s, while OpenSSL works on DER, so signing converts from DER and
 * p256Check::make converts to it. make does the work that needs only the key and the signature,
 * and verify then needs just the message. unique_ptr with small deleters owns the OpenSSL objects,
 * which lets a failing step return at once.
 */
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/core_names.h>
#include <openssl/param_build.h>
#include <openssl/x509.h>

#include <memory>
#include <string>

#include "platform/ecdsa.h"

namespace qvn::platform {

namespace {

struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
};
struct SigFree {
  void operator()(ECDSA_SIG* p) const { ECDSA_SIG_free(p); }
};

struct CtxFree {
  void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
};
// BN_clear_free wipes the number before releasing it, since it holds the private scalar.
struct BnFree {
  void operator()(BIGNUM* p) const { BN_clear_free(p); }
};
struct BldFree {
  void operator()(OSSL_PARAM_BLD* p) const { OSSL_PARAM_BLD_free(p); }
};
struct ParamFree {
  void operator()(OSSL_PARAM* p) const { OSSL_PARAM_free(p); }
};

// Builds an OpenSSL key pair from the raw scalar and point; null when any step fails. That the two
// belong together is not checked here but by signP256Sha256.
std::unique_ptr<EVP_PKEY, PkeyFree> privateKey(const ecPrivateKey& key) {
  std::unique_ptr<BIGNUM, BnFree> d(BN_bin2bn(key.d.data(), key.d.size(), nullptr));
  std::unique_ptr<OSSL_PARAM_BLD, BldFree> bld(OSSL_PARAM_BLD_new());
  // The builder keeps references to the number and the point bytes until OSSL_PARAM_BLD_to_param
  // copies them, so d and key must live until then. A length of 0 lets OpenSSL measure the group
  // name itself.
  if (!d || !bld || !OSSL_PARAM_BLD_push_utf8_string(bld.get(), OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0) ||
      !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_PRIV_KEY, d.get()) ||
      !OSSL_PARAM_BLD_push_octet_string(bld.get(), OSSL_PKEY_PARAM_PUB_KEY, key.point.data(), key.point.size()))
    return nullptr;
  std::unique_ptr<OSSL_PARAM, ParamFree> params(OSSL_PARAM_BLD_to_param(bld.get()));
  std::unique_ptr<EVP_PKEY_CTX, CtxFree> ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
  // Stays null unless the import succeeds, and only then passes to the unique_ptr.
  EVP_PKEY* pkey = nullptr;
  if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
      EVP_PKEY_fromdata(ctx.get(), &pkey, EVP_PKEY_KEYPAIR, params.get()) != 1)
    return nullptr;
  return std::unique_ptr<EVP_PKEY, PkeyFree>(pkey);
}

}  // namespace

Result<ecSignature> signP256Sha256(const ecPrivateKey& key, std::string_view message) {
  auto pkey = privateKey(key);
  if (!pkey) return fail("private key is not a P-256 key pair");
  // A secret that does not belong to the point would sign what no one can
  // check: the pair is checked before it signs.
  std::unique_ptr<EVP_PKEY_CTX, CtxFree> check(EVP_PKEY_CTX_new_from_pkey(nullptr, pkey.get(), nullptr));
  if (!check || EVP_PKEY_pairwise_check(check.get()) != 1) return fail("private key does not match its public key");
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  // The first EVP_DigestSign has no output buffer and only reports the largest size the signature
  // can take; the second one signs.
  size_t derLen = 0;
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, pkey.get()) != 1 ||
      EVP_DigestSign(ctx.get(), nullptr, &derLen, reinterpret_cast<const unsigned char*>(message.data()),
                     message.size()) != 1)
    return fail("ecdsa: cannot sign");
  std::string der(derLen, '\0');
  auto* out = reinterpret_cast<unsigned char*>(der.data());
  if (EVP_DigestSign(ctx.get(), out, &derLen, reinterpret_cast<const unsigned char*>(message.data()),
                     message.size()) != 1)
    return fail("ecdsa: cannot sign");
  // d2i_ECDSA_SIG moves the pointer it is given, hence a separate one. derLen now holds the true
  // length, which can be below der.size(): DER drops leading zero bytes of r and s and adds one
  // where the top bit is set.
  const unsigned char* in = out;
  std::unique_ptr<ECDSA_SIG, SigFree> sig(d2i_ECDSA_SIG(nullptr, &in, static_cast<long>(derLen)));
  if (!sig) return fail("ecdsa: cannot read the signature");
  ecSignature raw{};
  // Pads on the left with zeros, so that s starts at byte 32 even when r is short: an r of 31
  // significant bytes gets one zero byte in front. A number that does not fit in 32 bytes gives
  // -1.
  if (BN_bn2binpad(ECDSA_SIG_get0_r(sig.get()), raw.data(), 32) != 32 ||
      BN_bn2binpad(ECDSA_SIG_get0_s(sig.get()), raw.data() + 32, 32) != 32)
    return fail("ecdsa: signature out of range");
  return raw;
}

// What one check keeps between make and verify: the imported key, the signature in DER and a
// digest context.
struct p256Check::state {
  std::unique_ptr<EVP_PKEY, PkeyFree> key;
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx;
  std::string der;  // OpenSSL takes the signature as DER
  // True while ctx is started and no message has gone through it yet.
  bool ready = false;

  // Can be called again on the same context, which starts it afresh with the same key.
  bool begin() {
    ready = EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) == 1;
    return ready;
  }
};

// The special members are defined here because unique_ptr can destroy a state only where the type
// is complete. A moved-from check has no state left, so it may be assigned to or destroyed but not
// asked to verify.
p256Check::p256Check(std::unique_ptr<state> s) : s_(std::move(s)) {}
p256Check::p256Check(p256Check&&) noexcept = default;
p256Check& p256Check::operator=(p256Check&&) noexcept = default;
p256Check::~p256Check() = default;

Result<p256Check> p256Check::make(const ecPublicKey& key, const ecSignature& signature) {
  auto s = std::make_unique<state>();
  // The point is imported as it is and then checked to lie on the curve:
  // on a first use, about two thirds of what decoding it from DER costs.
  ecPublicKey point = key;
  // The parameters only point at the bytes, and OpenSSL wants them non-const; the local copy
  // serves both needs and must outlive the import below.
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, const_cast<char*>(SN_X9_62_prime256v1), 0),
      OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size()),
      OSSL_PARAM_construct_end()};
  std::unique_ptr<EVP_PKEY_CTX, CtxFree> import(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
  EVP_PKEY* pkey = nullptr;
  if (!import || EVP_PKEY_fromdata_init(import.get()) != 1 ||
      EVP_PKEY_fromdata(import.get(), &pkey, EVP_PKEY_PUBLIC_KEY, params) != 1)
    return fail("public key is not a point of P-256");
  // Owned from here on, so the failures below release the key along with s.
  s->key.reset(pkey);
  std::unique_ptr<EVP_PKEY_CTX, CtxFree> check(EVP_PKEY_CTX_new_from_pkey(nullptr, s->key.get(), nullptr));
  if (!check || EVP_PKEY_public_check(check.get()) != 1) return fail("public key is not a point of P-256");

  std::unique_ptr<ECDSA_SIG, SigFree> sig(ECDSA_SIG_new());
  BIGNUM* r = BN_bin2bn(signature.data(), 32, nullptr);
  BIGNUM* sv = BN_bin2bn(signature.data() + 32, 32, nullptr);
  // On success ECDSA_SIG_set0 takes over r and sv, and sig frees them later. On failure they are
  // still ours; BN_free accepts null, so it does not matter which of the steps failed.
  if (!sig || !r || !sv || ECDSA_SIG_set0(sig.get(), r, sv) != 1) {
    BN_free(r);
    BN_free(sv);
    return fail("ecdsa: out of memory");
  }
  // With a null pointer to start from, i2d_ECDSA_SIG allocates the buffer itself; it is copied
  // into s->der and released with OPENSSL_free.
  unsigned char* der = nullptr;
  const int derLen = i2d_ECDSA_SIG(sig.get(), &der);
  if (derLen <= 0) return fail("ecdsa: cannot encode the signature");
  s->der.assign(reinterpret_cast<const char*>(der), static_cast<size_t>(derLen));
  OPENSSL_free(der);
  s->ctx.reset(EVP_MD_CTX_new());
  // Starting the context here leaves the first verify only the hashing and the check itself.
  if (!s->ctx || !s->begin()) return fail("ecdsa: cannot start the check");
  return p256Check(std::move(s));
}

Status p256Check::verify(std::string_view message) {
  // A context serves one check: a second one starts it again.
  if (!s_->ready && !s_->begin()) return fail("ecdsa: cannot start the check");
  // Cleared before the call, so that whatever its outcome the next verify begins with a fresh
  // context.
  s_->ready = false;
  const int verified =
      EVP_DigestVerify(s_->ctx.get(), reinterpret_cast<const unsigned char*>(s_->der.data()), s_->der.size(),
                       reinterpret_cast<const unsigned char*>(message.data()), message.size());
  // 0 is a signature that does not verify; below 0 includes r or s out of
  // range, which no valid signature has either.
  if (verified != 1) return fail(std::string(kBadSignature));
  return {};
}

}  // namespace qvn::platform
