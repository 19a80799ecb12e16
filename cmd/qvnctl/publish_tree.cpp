#include "publish_tree.h"

#include <algorithm>
#include <filesystem>

#include "platform/filetree.h"

namespace qvn::ctl {

namespace {

namespace fs = std::filesystem;

struct walker {
  bool followLinks;
  gameFiles found;
  std::vector<fs::path> open;  // the real paths of the folders being walked, for loops

  Status walk(const fs::path& dir, const std::string& prefix) {
    std::error_code ec;
    open.push_back(fs::canonical(dir, ec));
    if (ec) return fail(platform::genericUtf8(dir) + ": " + ec.message());
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = prefix + platform::genericUtf8(it->path().filename());
      fs::file_type type = it->symlink_status(ec).type();
      if (ec) break;
      if (type == fs::file_type::symlink) {
        if (!followLinks) {
          found.problems.push_back(name + ": a symbolic link (publish copies what links point to only with --follow-links)");
          continue;
        }
        type = it->status(ec).type();
        if (ec || type == fs::file_type::not_found) {
          found.problems.push_back(name + ": a symbolic link to nothing");
          ec.clear();
          continue;
        }
        if (type == fs::file_type::directory && std::ranges::find(open, fs::canonical(it->path(), ec)) != open.end()) {
          found.problems.push_back(name + ": a symbolic link to a folder it lies in (a loop)");
          continue;
        }
        if (ec) break;
      }
      if (type == fs::file_type::directory) {
        if (auto walked = walk(it->path(), name + "/"); !walked) return walked;
      } else if (type == fs::file_type::regular) {
        found.paths.push_back(name);
      }
    }
    open.pop_back();
    if (ec) return fail(platform::genericUtf8(dir) + ": " + ec.message());
    return {};
  }
};

}  // namespace

Result<gameFiles> collectGameFiles(const std::string& gameDir, bool followLinks) {
  walker w{followLinks, {}, {}};
  if (auto walked = w.walk(fs::path(std::u8string(gameDir.begin(), gameDir.end())), ""); !walked)
    return fail(std::move(walked.error()));
  std::sort(w.found.paths.begin(), w.found.paths.end());
  std::sort(w.found.problems.begin(), w.found.problems.end());
  return std::move(w.found);
}

}  // namespace qvn::ctl
