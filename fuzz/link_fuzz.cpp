// qvn:// links from any text: no link, or an entry token whose every line is
// one line and whose numbers are in range.
#include <cstdlib>
#include <string_view>

#include "game/urimode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto token = qvn::parseLink({reinterpret_cast<const char*>(data), size});
  if (!token) return 0;
  constexpr std::string_view kBreaks("\n\r\0", 3);
  for (const std::string* text : {&token->Account, &token->Host, &token->Token}) {
    if (text->find_first_of(kBreaks) != std::string::npos) abort();
  }
  if (token->Account.empty() || token->Host.empty()) abort();
  if (token->Port < 1 || token->Port > 65535 || token->Slot < 0 || token->Slot > 5) abort();
  return 0;
}
