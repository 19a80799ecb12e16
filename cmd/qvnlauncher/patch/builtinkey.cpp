// The publisher's key built into the program. A source of its own, so that a
// program can be linked with another key (qvn_launcher_with_key): an
// archive's member is only taken in for a symbol still undefined, and this
// one defines nothing else.
#include <stdexcept>

#include "patch/updateurl.h"
#include "sign/publickey.h"

#ifdef QVN_KEY_HEADER
#include QVN_KEY_HEADER
#else
#include "qvn_settings.h"
#endif

namespace qvn {

std::optional<platform::ecPublicKey> builtInPublicKey() {
  if (settings::kUpdatePublicKey[0] == '\0') return std::nullopt;
  // The build checked the key; a key that still does not read would leave
  // the channel unsigned, so it stops the program instead.
  auto key = sign::readPublicKeyPem(settings::kUpdatePublicKey);
  if (!key) throw std::logic_error("built-in update key: " + key.error().text());
  return *key;
}

}  // namespace qvn
