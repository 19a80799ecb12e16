// The game server address reply on any data: host, port, extra byte and token
// all from within the bytes, or one of the two failures.
#include <cstdlib>
#include <string>

#include "login/lobbyreplies.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto addr = qvn::parseGameserverAddr({data, size});
  if (!addr) {
    const auto& text = addr.error().text();
    if (text != "parse host: invalid string" && text != "response too short") abort();
    return 0;
  }
  const size_t used = addr->Host.size() + 1 + 3 + (addr->Token.empty() ? 0 : addr->Token.size() + 1);
  if (used > size) abort();
  const size_t port = addr->Host.size() + 1;
  if (addr->Port != (data[port] | data[port + 1] << 8) || addr->Extra != data[port + 2]) abort();
  return 0;
}
