// One character reply on any data: a character only from a reply long enough
// and not announcing an empty account, with a name taken from its bytes.
#include <cstdlib>
#include <string>

#include "login/lobbyreplies.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto character = qvn::parseGameDataChar({data, size});
  if (!character) return 0;
  if (size < 5 || data[0] == 0) abort();
  if (character->Slot != data[1] || character->Class != data[2]) abort();
  if (character->Name.size() >= size || character->Name.find('\0') != std::string::npos) abort();
  if (character->Level > 255 || character->MapID != 0 || !character->CreatedAt.empty()) abort();
  return 0;
}
