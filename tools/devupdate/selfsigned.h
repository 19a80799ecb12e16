// A throw-away self-signed certificate for the server's HTTPS mode.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string>

#include "base/error.h"

namespace qvn::devupdate {

struct certificate {
  std::unique_ptr<X509, decltype(&X509_free)> cert{nullptr, X509_free};
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key{nullptr, EVP_PKEY_free};
};

// An EC P-256 key and a certificate for the given IP address, valid for a day.
Result<certificate> selfSignedCertificate(const std::string& ip);

}  // namespace qvn::devupdate
