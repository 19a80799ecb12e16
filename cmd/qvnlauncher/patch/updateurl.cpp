/*
 * Copies the chosen URL, then pops slashes off its end; one of slashes alone becomes empty.
 */
#include "patch/updateurl.h"

#include "qvn_settings.h"

namespace qvn {

std::string effectiveUpdateURL(std::string_view configured) {
  std::string url(configured.empty() ? std::string_view(settings::kDefaultUpdateURL) : configured);
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

}  // namespace qvn
