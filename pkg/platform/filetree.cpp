/*
 * Walks a folder tree depth first, handing the path so far down as a prefix; names come in the
 * directory iterator's order, unsorted.
 */
#include "platform/filetree.h"

namespace qvn::platform {

namespace fs = std::filesystem;

std::string genericUtf8(const fs::path& p) {
  const std::u8string s = p.generic_u8string();
  return {s.begin(), s.end()};
}

Status collectFiles(const fs::path& dir, const std::string& prefix, std::vector<std::string>& out) {
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = prefix + genericUtf8(it->path().filename());
    // The status of the link itself, not its target, so a link matches neither branch below.
    const fs::file_type type = it->symlink_status(ec).type();
    if (type == fs::file_type::directory) {
      if (auto collected = collectFiles(it->path(), name + "/", out); !collected) return collected;
    } else if (type == fs::file_type::regular) {
      out.push_back(name);
    }
  }
  // Names appended before the failure stay in out.
  if (ec) return fail(genericUtf8(dir) + ": " + ec.message());
  return {};
}

}  // namespace qvn::platform
