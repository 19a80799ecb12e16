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

publisherKeys builtInPublicKeys() {
  if (settings::kUpdatePublicKey[0] == '\0') return {};
  // The build checked the keys; a key that still does not read would leave
  // the channel unsigned, so it stops the program instead.
  auto keys = sign::readPublicKeysPem(settings::kUpdatePublicKey);
  if (!keys) throw std::logic_error("built-in update key: " + keys.error().text());
  if (keys->size() > kMaxPublisherKeys) throw std::logic_error("built-in update key: more than two keys");
  return std::move(*keys);
}

}  // namespace qvn
