// The install folder as the patch run sees it: the one place that knows
// where each of the launcher's own files lives in it, so that the code that
// writes a file and the code that reads it back cannot disagree on its path.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace qvn {

class installFolder {
 public:
  // Not explicit: the launcher and the tools name an install folder by its
  // path, and a path is all a folder is until one of its files is asked for.
  installFolder(std::string root) : root_(std::move(root)) {}

  [[nodiscard]] const std::string& root() const { return root_; }
  // data/, beside the game's data files.
  [[nodiscard]] std::string dataFolder() const;
  // data/manifest.txt: the copy of the last manifest a run acted on.
  [[nodiscard]] std::string manifestCopy() const;
  // data/launcher_cache.json: the file cache.
  [[nodiscard]] std::string cacheFile() const;
  // data/update_release.txt: the release state of a signed channel.
  [[nodiscard]] std::string releaseStateFile() const;
  // launcher.exe.update: the newer launcher the next start swaps in, and the
  // temporary name it is fetched to before its hash matched.
  [[nodiscard]] std::string launcherUpdate() const;
  [[nodiscard]] std::string launcherUpdateTemp() const;
  // The local file a manifest path names (a download's temporary name too).
  [[nodiscard]] std::string fileOf(std::string_view manifestPath) const;

 private:
  std::string root_;
};

// The local file a manifest path names under root: root joined with the
// path, each "/" turned into the platform's separator. root need not be an
// install folder (a publisher's game folder, a served tree).
std::string localPath(const std::string& root, std::string_view manifestPath);

}  // namespace qvn
