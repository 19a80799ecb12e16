#include "platform/replacefile.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>

#include "base/path.h"
#include "platform/files.h"
#include "platform/process.h"

namespace qvn::platform {

namespace {

constexpr int kNameAttempts = 16;
// A writer holds its temporary file for the time one small write takes; one
// this old was left by a process that ended between creating and renaming it.
constexpr int64_t kStraySeconds = 60 * 60;

std::string temporaryPrefix(std::string_view path) { return std::string(path) + kTemporaryMarker; }

// path.tmp-PID-N-RANDOM: the process id and a counter keep the writers of one
// machine apart, the random part those of a shared folder and a reused id.
std::string temporaryName(std::string_view path) {
  static std::atomic<uint64_t> counter{0};
  thread_local std::mt19937_64 random{std::random_device{}()};
  char unique[64];
  std::snprintf(unique, sizeof unique, "%u-%llu-%08llx", static_cast<unsigned>(currentProcessId()),
                static_cast<unsigned long long>(counter.fetch_add(1) + 1),
                static_cast<unsigned long long>(random() & 0xffffffffu));
  return temporaryPrefix(path) + unique;
}

struct temporaryFile {
  std::string path;
  File file;
};

// A new file under a fresh temporary name. Created exclusively: a name that
// is taken, by another writer or by any other file, is never written over.
Result<temporaryFile> createTemporary(const std::string& path, unsigned permissions) {
  Error last("no temporary name");
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string name = temporaryName(path);
    auto file = openFile(name, OpenMode::createNew, permissions);
    if (file) return temporaryFile{std::move(name), std::move(*file)};
    last = std::move(file.error());
    if (fileStatus(name).has_value()) continue;  // taken: try another name
    break;
  }
  return fail(wrap("create temporary file for " + path, std::move(last)));
}

Status writeWhole(temporaryFile& temp, std::string_view content) {
  if (auto written = temp.file.write(content); !written) return fail(wrap("write " + temp.path, std::move(written.error())));
  if (auto flushed = temp.file.flush(); !flushed) return fail(wrap("flush " + temp.path, std::move(flushed.error())));
  // Closed before the rename: Windows renames no open file.
  temp.file.close();
  return {};
}

// Whether name is one of temporaryName's for the file named base: base.tmp-,
// digits, "-", digits, "-", eight hexadecimal digits.
bool isTemporaryNameOf(std::string_view name, std::string_view base) {
  const std::string prefix = temporaryPrefix(base);
  if (!name.starts_with(prefix)) return false;
  name.remove_prefix(prefix.size());
  const auto takeRun = [&](auto isPart, size_t minimum, size_t maximum) {
    size_t n = 0;
    while (n < name.size() && n < maximum && isPart(name[n])) ++n;
    name.remove_prefix(n);
    return n >= minimum;
  };
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  const auto hex = [&](char c) { return digit(c) || (c >= 'a' && c <= 'f'); };
  const auto dash = [](char c) { return c == '-'; };
  return takeRun(digit, 1, 10) && takeRun(dash, 1, 1) && takeRun(digit, 1, 20) && takeRun(dash, 1, 1) &&
         takeRun(hex, 8, 8) && name.empty();
}

int64_t secondsNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Temporary files of path that writers which ended early left behind; those
// of writers that may still be at work are left alone.
void removeStrayTemporaries(const std::string& path) {
  const std::string dir = path::directoryOf(path);
  const std::string_view base = path::baseName(path);
  auto names = listDirectory(dir);
  if (!names) return;
  const int64_t now = secondsNow();
  for (const std::string& name : *names) {
    if (!isTemporaryNameOf(name, base)) continue;
    const std::string stray = path::join(dir, name);
    const auto status = fileStatus(stray);
    if (status && !status->isDirectory && now - status->modified.seconds > kStraySeconds) (void)removeFile(stray);
  }
}

}  // namespace

Status replaceFile(const std::string& path, std::string_view content, unsigned permissions) {
  auto temp = createTemporary(path, permissions);
  if (!temp) return fail(std::move(temp.error()));
  if (auto written = writeWhole(*temp, content); !written) {
    temp->file.close();
    (void)removeFile(temp->path);
    return written;
  }
  if (auto renamed = renameFile(temp->path, path); !renamed) {
    (void)removeFile(temp->path);
    return fail(wrap("rename " + temp->path, std::move(renamed.error())));
  }
  removeStrayTemporaries(path);
  return {};
}

}  // namespace qvn::platform
