// Signature files and public keys from any bytes: the strict DER reader
// accepts only the one shortest form, so whatever it reads writes back to
// exactly its input.
#include <cstdlib>
#include <string_view>

#include "sign/der.h"
#include "sign/publickey.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (auto sig = qvn::sign::readDerSignature(input)) {
    if (qvn::sign::writeDerSignature(*sig) != input) abort();
  }
  if (auto key = qvn::sign::readPublicKeyPem(input)) {
    if ((*key)[0] != 0x04) abort();
  }
  return 0;
}
