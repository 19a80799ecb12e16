#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/core_names.h>
#include <openssl/param_build.h>
#include <openssl/x509.h>

#include <memory>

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
struct BnFree {
  void operator()(BIGNUM* p) const { BN_clear_free(p); }
};
struct BldFree {
  void operator()(OSSL_PARAM_BLD* p) const { OSSL_PARAM_BLD_free(p); }
};
struct ParamFree {
  void operator()(OSSL_PARAM* p) const { OSSL_PARAM_free(p); }
};

std::unique_ptr<EVP_PKEY, PkeyFree> privateKey(const ecPrivateKey& key) {
  std::unique_ptr<BIGNUM, BnFree> d(BN_bin2bn(key.d.data(), key.d.size(), nullptr));
  std::unique_ptr<OSSL_PARAM_BLD, BldFree> bld(OSSL_PARAM_BLD_new());
  if (!d || !bld || !OSSL_PARAM_BLD_push_utf8_string(bld.get(), OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0) ||
      !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_PRIV_KEY, d.get()) ||
      !OSSL_PARAM_BLD_push_octet_string(bld.get(), OSSL_PKEY_PARAM_PUB_KEY, key.point.data(), key.point.size()))
    return nullptr;
  std::unique_ptr<OSSL_PARAM, ParamFree> params(OSSL_PARAM_BLD_to_param(bld.get()));
  std::unique_ptr<EVP_PKEY_CTX, CtxFree> ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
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
  const unsigned char* in = out;
  std::unique_ptr<ECDSA_SIG, SigFree> sig(d2i_ECDSA_SIG(nullptr, &in, static_cast<long>(derLen)));
  if (!sig) return fail("ecdsa: cannot read the signature");
  ecSignature raw{};
  if (BN_bn2binpad(ECDSA_SIG_get0_r(sig.get()), raw.data(), 32) != 32 ||
      BN_bn2binpad(ECDSA_SIG_get0_s(sig.get()), raw.data() + 32, 32) != 32)
    return fail("ecdsa: signature out of range");
  return raw;
}

Status verifyP256Sha256(const ecPublicKey& key, std::string_view message, const ecSignature& signature) {
  uint8_t spki[sizeof kP256PublicKeyPrefix + 65];
  std::copy(std::begin(kP256PublicKeyPrefix), std::end(kP256PublicKeyPrefix), spki);
  std::copy(key.begin(), key.end(), spki + sizeof kP256PublicKeyPrefix);
  const unsigned char* in = spki;
  // d2i_PUBKEY checks that the point lies on the curve.
  std::unique_ptr<EVP_PKEY, PkeyFree> pkey(d2i_PUBKEY(nullptr, &in, sizeof spki));
  if (!pkey) return fail("public key is not a point of P-256");

  // OpenSSL takes the signature as DER: build it from r and s.
  std::unique_ptr<ECDSA_SIG, SigFree> sig(ECDSA_SIG_new());
  BIGNUM* r = BN_bin2bn(signature.data(), 32, nullptr);
  BIGNUM* s = BN_bin2bn(signature.data() + 32, 32, nullptr);
  if (!sig || !r || !s || ECDSA_SIG_set0(sig.get(), r, s) != 1) {
    BN_free(r);
    BN_free(s);
    return fail("ecdsa: out of memory");
  }
  unsigned char* der = nullptr;
  const int derLen = i2d_ECDSA_SIG(sig.get(), &der);
  if (derLen <= 0) return fail("ecdsa: cannot encode the signature");
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  int verified = -1;
  if (ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, pkey.get()) == 1) {
    verified = EVP_DigestVerify(ctx.get(), der, static_cast<size_t>(derLen),
                                reinterpret_cast<const unsigned char*>(message.data()), message.size());
  }
  OPENSSL_free(der);
  // 0 is a signature that does not verify; below 0 includes r or s out of
  // range, which no valid signature has either.
  if (verified != 1) return fail(std::string(kBadSignature));
  return {};
}

}  // namespace qvn::platform
