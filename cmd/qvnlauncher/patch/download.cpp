#include "patch/download.h"

#include <algorithm>
#include <unordered_set>

#include "base/path.h"
#include "patch/cache.h"
#include "patch/manifestpath.h"

namespace qvn {

namespace {

bool keptInURLPath(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("-._~!$&'()*+,;=/").find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

std::string escapeURLPath(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(path.size());
  for (const char ch : path) {
    const auto c = static_cast<unsigned char>(ch);
    if (keptInURLPath(c)) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  return out;
}

std::string downloadURL(std::string_view updateURL, std::string_view manifestPath) {
  return std::string(updateURL) + "/downloads/client/" + escapeURLPath(manifestPath);
}

Status progressWriter::Write(std::string_view bytes) {
  auto written = w.write(bytes);
  if (written && !bytes.empty() && onBytes) onBytes(static_cast<int64_t>(bytes.size()));
  return written;
}

tempNames::tempNames(std::span<const manifestEntry> listed, std::span<const manifestEntry> downloads) {
  std::unordered_set<std::string> taken;
  for (const manifestEntry& e : listed) taken.insert(fileIdentity(e.path));
  for (const manifestEntry& e : downloads) {
    std::string temp = e.path + ".tmp";
    while (!taken.insert(fileIdentity(temp)).second) temp += ".tmp";
    names_.emplace(e.path, std::move(temp));
  }
}

Status createdFolders::make(const std::string& dir) {
  std::vector<std::string> missing;
  for (std::string d = dir; !platform::fileStatus(d); d = path::directoryOf(d)) {
    missing.push_back(d);
    if (path::directoryOf(d) == d) break;
  }
  {
    std::lock_guard lock(mu_);
    made_.insert(made_.end(), missing.begin(), missing.end());
  }
  return platform::makeDirectories(dir);
}

void createdFolders::removeEmpty() {
  // Longer paths first: a folder's children go before it.
  std::sort(made_.begin(), made_.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  for (const std::string& dir : made_) (void)platform::removeEmptyDirectory(dir);
  made_.clear();
}

fetchedBody fetchToFile(platform::httpClient& client, const std::string& url, progressWriter writer,
                        int64_t maxBytes, const platform::httpCancel* cancel) {
  std::optional<Error> writeError;
  int64_t room = maxBytes;
  auto response = client.get(
      url,
      [&](std::string_view chunk) -> Status {
        // An endless or oversized body must not fill the disk.
        if (static_cast<uint64_t>(chunk.size()) > static_cast<uint64_t>(room)) {
          return fail("body longer than the " + std::to_string(maxBytes) + " bytes announced");
        }
        room -= static_cast<int64_t>(chunk.size());
        auto written = writer.Write(chunk);
        if (!written) writeError = written.error();
        return written;
      },
      cancel);
  return {std::move(response), std::move(writeError)};
}

tempDownload::~tempDownload() {
  file_.close();
  if (created_ && !placed_) (void)platform::removeFile(path_);
}

Status tempDownload::create() {
  auto file = platform::openFile(path_, platform::OpenMode::createTruncate, 0644);
  if (!file) return fail(std::move(file.error()));
  file_ = std::move(*file);
  created_ = true;
  return {};
}

Status tempDownload::verify(std::string_view expectedHash) {
  file_.close();  // Windows renames no open file
  const std::string got = hashFile(path_);
  if (!hashMatches(got, expectedHash)) {
    return fail("content hashes to \"" + got + "\", the manifest says \"" + std::string(expectedHash) + "\"");
  }
  return {};
}

Status tempDownload::putInPlace(const std::string& dest) {
  // The rename replaces the old file in one step: when it fails, the old file
  // is still there.
  if (auto renamed = platform::renameFile(path_, dest); !renamed) return fail(wrap("rename", renamed.error()));
  placed_ = true;
  return {};
}

}  // namespace qvn
