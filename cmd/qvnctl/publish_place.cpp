#include "publish_place.h"

#include <filesystem>

#include "base/path.h"
#include "patch/manifest.h"
#include "platform/files.h"
#include "platform/filetree.h"

namespace qvn::ctl {

namespace {

namespace fs = std::filesystem;

fs::path fsPath(const std::string& p) { return fs::path(std::u8string(p.begin(), p.end())); }

}  // namespace

Status placeFile(const std::string& root, const std::string& manifestPath, const std::string& staged) {
  for (size_t slash = manifestPath.find('/'); slash != std::string::npos; slash = manifestPath.find('/', slash + 1)) {
    const std::string folder = localPath(root, manifestPath.substr(0, slash));
    if (auto there = platform::fileStatus(folder); there && !there->isDirectory) {
      if (auto removed = platform::removeFile(folder); !removed) return fail(wrap(folder, std::move(removed.error())));
    }
  }
  const std::string target = localPath(root, manifestPath);
  if (auto made = platform::makeDirectories(path::directoryOf(target)); !made)
    return fail(wrap(path::directoryOf(target), std::move(made.error())));
  if (auto there = platform::fileStatus(target); there && there->isDirectory) {
    std::error_code ec;
    fs::remove_all(fsPath(target), ec);
    if (ec) return fail(target + ": " + ec.message());
  }
  if (auto renamed = platform::renameFile(staged, target); !renamed) return fail(wrap(target, std::move(renamed.error())));
  return {};
}

std::vector<std::string> staleFiles(const std::string& root, const std::set<std::string>& keep) {
  std::vector<std::string> present, stale;
  if (!platform::collectFiles(fsPath(root), "", present)) return stale;
  for (std::string& p : present) {
    if (!keep.contains(p)) stale.push_back(std::move(p));
  }
  return stale;
}

void removeStale(const std::string& root, const std::vector<std::string>& stale) {
  std::set<std::string> folders;
  for (const std::string& p : stale) {
    (void)platform::removeFile(localPath(root, p));
    for (size_t slash = p.rfind('/'); slash != std::string::npos && slash > 0; slash = p.rfind('/', slash - 1))
      folders.insert(p.substr(0, slash));
  }
  // Deepest first; a folder that still holds a file of the release stays.
  for (auto it = folders.rbegin(); it != folders.rend(); ++it) (void)platform::removeEmptyDirectory(localPath(root, *it));
}

}  // namespace qvn::ctl
