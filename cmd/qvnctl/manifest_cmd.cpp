// qvnctl manifest: the manifest an update server publishes for a folder of
// game files.
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/filetree.h"
#include "patch/filehash.h"
#include "args.h"
#include "commands.h"
#include "patch/manifest.h"
#include "platform/files.h"

namespace qvn::ctl {

namespace {

namespace fs = std::filesystem;

Result<manifestEntry> entryFor(const std::string& dir, const std::string& manifestPath) {
  const std::string file = localPath(dir, manifestPath);
  const auto status = platform::fileStatus(file);
  if (!status) return fail(wrap(file, std::move(status.error())));
  manifestEntry entry{hashFile(file), manifestPath, static_cast<int64_t>(status->size)};
  if (entry.hash.empty()) return fail(file + ": cannot be read");
  // A tab or a line feed in a name, or a name the launcher would take for a
  // path outside its folder, cannot be written as a manifest line.
  if (parseManifest(manifestText({entry})) != std::vector{entry}) {
    return fail(manifestPath + ": a manifest cannot name this file");
  }
  return entry;
}

}  // namespace

int manifestCommand(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  static constexpr char kUsage[] = "usage: qvnctl manifest DIR\n";
  const auto cl = parseCommandLine(args, {});
  if (!cl) return usageError(err, "manifest", cl.error().text(), kUsage);
  if (cl->help) {
    out << kUsage
        << "\n"
           "Prints the manifest an update server publishes for the files under DIR: one\n"
           "hash<TAB>path<TAB>size line per regular file, paths relative to DIR with '/'\n"
           "between folders, in byte order. Links are not followed.\n";
    return 0;
  }
  if (cl->operands.size() != 1) return usageError(err, "manifest", "one folder wanted", kUsage);
  if (cl->operands[0].empty()) return usageError(err, "manifest", "empty folder name", kUsage);
  const std::string& dir = cl->operands[0];
  std::vector<std::string> paths;
  if (auto collected = platform::collectFiles(fs::path(std::u8string(dir.begin(), dir.end())), "", paths); !collected) {
    err << "qvnctl manifest: " << collected.error().text() << '\n';
    return 1;
  }
  std::sort(paths.begin(), paths.end());  // byte order: char_traits<char> compares as unsigned char

  std::vector<manifestEntry> entries;
  for (const std::string& p : paths) {
    auto entry = entryFor(dir, p);
    if (!entry) {
      err << "qvnctl manifest: " << entry.error().text() << '\n';
      return 1;
    }
    entries.push_back(std::move(*entry));
  }
  out << manifestText(entries);
  return 0;
}

}  // namespace qvn::ctl
