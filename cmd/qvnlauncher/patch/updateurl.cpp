#include "patch/updateurl.h"

#include <stdexcept>

#include "qvn_settings.h"
#include "sign/publickey.h"

namespace qvn {

std::string effectiveUpdateURL(std::string_view configured) {
  std::string url(configured.empty() ? std::string_view(settings::kDefaultUpdateURL) : configured);
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

std::optional<platform::ecPublicKey> builtInPublicKey() {
  if (settings::kUpdatePublicKey[0] == '\0') return std::nullopt;
  // The build checked the key; a key that still does not read would leave
  // the channel unsigned, so it stops the program instead.
  auto key = sign::readPublicKeyPem(settings::kUpdatePublicKey);
  if (!key) throw std::logic_error("built-in update key: " + key.error().text());
  return *key;
}

}  // namespace qvn
