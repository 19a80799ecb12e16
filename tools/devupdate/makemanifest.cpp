/*
 * Walks the folder tree, hashes the regular files into a list in memory, and only after a complete
 * walk sorts it and replaces root/manifest.txt, so a listing error leaves the old manifest alone.
 */
#include <algorithm>
#include <filesystem>

#include "patch/filehash.h"
#include "devupdate.h"
#include "patch/manifest.h"
#include "platform/replacefile.h"

namespace qvn::devupdate {

namespace fs = std::filesystem;

Status makeManifest(const std::string& root) {
  std::vector<manifestEntry> entries;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    const auto rel = it->path().lexically_relative(root).generic_u8string();
    std::string path(rel.begin(), rel.end());
    // Only the one at the top is left out; data/manifest.txt is listed like other files.
    if (path == "manifest.txt") continue;
    const std::string full = it->path().string();
    entries.push_back({hashFile(full), std::move(path), static_cast<int64_t>(it->file_size())});
  }
  // A failed step also ends the loop, so the error is told apart here.
  if (ec) return fail(Error("list " + root + ": " + ec.message()));
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
  if (auto s = platform::replaceFile((fs::path(root) / "manifest.txt").string(), manifestText(entries)); !s) {
    return fail(wrap("write manifest", s.error()));
  }
  return {};
}

}  // namespace qvn::devupdate
