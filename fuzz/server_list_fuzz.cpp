// The server list reply on any data: never more servers than announced, and
// each one's fields as the list defines them.
#include <cstdlib>
#include <string>

#include "login/lobbyreplies.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto servers = qvn::parseServerList({data, size});
  if (!servers) {
    if (size != 0) abort();
    return 0;
  }
  size_t used = 1;
  for (const auto& s : *servers) {
    used += 2 + s.Name.size() + 1 + 3;
    if (s.Name.find('\0') != std::string::npos || !s.Host.empty() || s.Port != 0) abort();
    if (s.Status != "online" && s.Status != "offline") abort();
  }
  if (servers->size() > data[0] || used > size) abort();
  return 0;
}
