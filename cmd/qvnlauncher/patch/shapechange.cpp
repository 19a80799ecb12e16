#include "patch/shapechange.h"

#include <algorithm>
#include <optional>
#include <unordered_set>
#include <vector>

#include "patch/manifest.h"
#include "patch/manifestpath.h"
#include "platform/files.h"

namespace qvn {

namespace {

// What stands in a download's way: a manifest path and whether it is a folder.
struct obstacle {
  std::string path;
  bool folder;
  const manifestEntry* blocks;
};

std::vector<obstacle> findObstacles(const installFolder& install, std::span<const manifestEntry> downloads) {
  std::vector<obstacle> found;
  std::unordered_set<std::string> foldersSeen;
  for (const manifestEntry& e : downloads) {
    // Its folders, outermost first: each must be a folder or not be there.
    for (size_t sep = e.path.find('/'); sep != std::string::npos; sep = e.path.find('/', sep + 1)) {
      const std::string folder = e.path.substr(0, sep);
      if (!foldersSeen.insert(folder).second) continue;
      const auto status = platform::fileStatus(install.fileOf(folder));
      if (!status) break;  // missing (the rest is too) or unreadable (the download says so)
      if (!status->isDirectory) {
        found.push_back({folder, false, &e});
        break;
      }
    }
    const auto status = platform::fileStatus(install.fileOf(e.path));
    if (status && status->isDirectory) found.push_back({e.path, true, &e});
  }
  return found;
}

// The manifest paths of every file under folder (a manifest path), or none
// when it cannot be listed whole.
bool listFiles(const installFolder& install, const std::string& folder, std::vector<std::string>& files,
               std::vector<std::string>& folders) {
  auto names = platform::listDirectory(install.fileOf(folder));
  if (!names) return false;
  folders.push_back(folder);
  for (const std::string& name : *names) {
    const std::string child = folder + "/" + name;
    const auto status = platform::fileStatus(install.fileOf(child));
    if (!status) return false;
    if (status->isDirectory) {
      if (!listFiles(install, child, files, folders)) return false;
    } else {
      files.push_back(child);
    }
  }
  return true;
}

}  // namespace

Status clearShapeChanges(const installFolder& install, std::span<const manifestEntry> downloads) {
  const std::vector<obstacle> obstacles = findObstacles(install, downloads);
  if (obstacles.empty()) return {};  // the usual run: nothing changed shape

  std::unordered_set<std::string> listed;
  for (const manifestEntry& e : loadCachedManifest(install)) listed.insert(fileIdentity(e.path));
  const auto isGameFile = [&](const std::string& path) { return listed.contains(fileIdentity(path)); };

  for (const obstacle& o : obstacles) {
    const auto blocked = [&] { return fail(o.blocks->path); };
    if (!o.folder) {
      if (!isGameFile(o.path) || !platform::removeFile(install.fileOf(o.path))) return blocked();
      continue;
    }
    std::vector<std::string> files, folders;
    if (!listFiles(install, o.path, files, folders) || !std::all_of(files.begin(), files.end(), isGameFile))
      return blocked();
    for (const std::string& f : files) {
      if (!platform::removeFile(install.fileOf(f))) return blocked();
    }
    // Deepest first: a folder's folders were listed after it.
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
      if (!platform::removeEmptyDirectory(install.fileOf(*it))) return blocked();
    }
  }
  return {};
}

}  // namespace qvn
