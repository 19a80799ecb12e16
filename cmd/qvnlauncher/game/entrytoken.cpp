#include "game/entrytoken.h"

#include "base/path.h"
#include "platform/files.h"

namespace qvn {

Status writeEntryToken(const std::string& dataDir, const entryToken& token) {
  const std::string path = path::join(dataDir, "entry_token.dat");
  const std::string bytes = token.Account + "\n" + std::to_string(token.Slot) + "\n" + token.Host + "\n" +
                            std::to_string(token.Port) + "\n" + token.Token + "\n";
  auto file = platform::openFile(path, platform::OpenMode::createTruncate, 0644);
  if (!file) return fail(wrap("create " + path, std::move(file.error())));
  if (auto written = file->write(bytes); !written) return fail(wrap("write " + path, std::move(written.error())));
  return {};
}

}  // namespace qvn
