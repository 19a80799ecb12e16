#include "patch/replacefile.h"

#include "platform/files.h"

namespace qvn {

Status replaceFile(const std::string& path, std::string_view content) {
  const std::string temp = path + ".tmp";
  {
    auto file = platform::openFile(temp, platform::OpenMode::createTruncate, 0644);
    if (!file) return fail(wrap("create " + temp, std::move(file.error())));
    if (auto written = file->write(content); !written) return fail(wrap("write " + temp, std::move(written.error())));
  }  // closed here: Windows renames no open file
  // A missing old file is no error, and any other failure to delete shows up
  // in the rename, which replaces the old file anyway.
  (void)platform::removeFile(path);
  if (auto renamed = platform::renameFile(temp, path); !renamed) {
    return fail(wrap("rename " + temp, std::move(renamed.error())));
  }
  return {};
}

}  // namespace qvn
