#include "platform/replacefile.h"

#include "platform/files.h"

namespace qvn::platform {

namespace {

Status writeNewFile(const std::string& path, std::string_view content, unsigned permissions) {
  // A temporary file left by a crash keeps its old mode when reopened: start
  // afresh so that the new file gets the mode asked for.
  (void)removeFile(path);
  auto file = openFile(path, OpenMode::createTruncate, permissions);
  if (!file) return fail(wrap("create " + path, std::move(file.error())));
  if (auto written = file->write(content); !written) return fail(wrap("write " + path, std::move(written.error())));
  return {};
}

}  // namespace

Status replaceFile(const std::string& path, std::string_view content, unsigned permissions) {
  const std::string temp = path + ".tmp";
  if (auto written = writeNewFile(temp, content, permissions); !written) {
    (void)removeFile(temp);
    return written;
  }
  // The file is closed by now: Windows renames no open file.
  if (auto renamed = renameFile(temp, path); !renamed) {
    (void)removeFile(temp);
    return fail(wrap("rename " + temp, std::move(renamed.error())));
  }
  return {};
}

}  // namespace qvn::platform
