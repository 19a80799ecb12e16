#include "game/entrytoken.h"

#include "base/path.h"
#include "platform/replacefile.h"

namespace qvn {

Status writeEntryToken(const std::string& dataDir, const entryToken& token) {
  const std::string path = path::join(dataDir, "entry_token.dat");
  const std::string bytes = token.Account + "\n" + std::to_string(token.Slot) + "\n" + token.Host + "\n" +
                            std::to_string(token.Port) + "\n" + token.Token + "\n";
  // Through a temporary file: a write that fails leaves the last token whole.
  if (auto written = platform::replaceFile(path, bytes, 0644); !written) {
    return fail(wrap("write " + path, std::move(written.error())));
  }
  return {};
}

}  // namespace qvn
