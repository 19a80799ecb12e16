/*
 * Makes a fresh P-256 key and a certificate signed with that same key, naming the IP address as
 * common name and alternative name; the signature comes last because it covers the fields set
 * before it.
 */
#include "selfsigned.h"

#include <openssl/x509v3.h>

namespace qvn::devupdate {

namespace {

bool addIpName(X509* cert, const std::string& ip) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  const std::string value = "IP:" + ip;
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, value.c_str());
  if (ext == nullptr) return false;
  const bool ok = X509_add_ext(cert, ext, -1) == 1;
  // X509_add_ext stored a copy, so this one is still ours to free.
  X509_EXTENSION_free(ext);
  return ok;
}

}  // namespace

Result<certificate> selfSignedCertificate(const std::string& ip) {
  certificate c;
  c.key.reset(EVP_EC_gen("P-256"));
  c.cert.reset(X509_new());
  if (!c.key || !c.cert) return fail("tls: cannot make a key");
  X509* x = c.cert.get();
  // Versions count from zero: 2 means X.509 v3, which extensions need.
  X509_set_version(x, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
  // Starts an hour back, so a client clock slightly behind still accepts it.
  X509_gmtime_adj(X509_getm_notBefore(x), -3600);
  X509_gmtime_adj(X509_getm_notAfter(x), 24 * 3600);
  X509_set_pubkey(x, c.key.get());
  X509_NAME* name = X509_get_subject_name(x);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(ip.c_str()), -1, -1, 0);
  X509_set_issuer_name(x, name);
  if (!addIpName(x, ip) || X509_sign(x, c.key.get(), EVP_sha256()) == 0) return fail("tls: cannot sign the certificate");
  return c;
}

}  // namespace qvn::devupdate
