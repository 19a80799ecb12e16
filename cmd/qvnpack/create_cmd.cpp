// qvnpack create: a pack of the files under a folder.
#include <algorithm>
#include <filesystem>
#include <system_error>
#include <unordered_map>

#include "platform/filetree.h"
#include "assets/pack/reader.h"
#include "assets/pack/zip.h"
#include "base/text.h"
#include "base/path.h"
#include "commands.h"
#include "base/cmdline.h"
#include "packwriter.h"
#include "platform/files.h"
#include "platform/replacefile.h"
#include "platform/wholefile.h"
#include "printable.h"
#include "qvn_settings.h"

namespace qvn::packtool {

namespace {

namespace fs = std::filesystem;

constexpr char kUsage[] =
    "usage: qvnpack create DIR -o PACK [-key]\n"
    "\n"
    "Writes PACK, a plain pack of every regular file under DIR (links are not\n"
    "followed), named by its path under DIR with / between folders, in byte order,\n"
    "deflated where that makes it smaller. With -key the pack is scrambled with the\n"
    "built-in key. PACK is written whole or not at all. Two names that differ only\n"
    "in case are refused, as the launcher would find one of them only.\n";

// Builds one entry from disk. The entry keeps name as collected, with "/", while a copy with the
// platform's separator opens the file. Errors carry name, so the user sees which file stopped the
// pack.
Result<packInput> readInput(const std::string& dir, const std::string& name) {
  std::string local = name;
  for (char& c : local) {
    if (c == '/') c = path::kSeparator;
  }
  const std::string file = path::join(dir, local);
  packInput in;
  in.name = name;
  auto status = platform::fileStatus(file);
  if (!status) return fail(wrap(name, std::move(status.error())));
  // The size is checked before any byte is read, so an oversized file costs no memory. The same
  // limit goes to readWholeFile, as the file may grow between the two calls.
  if (status->size > pack::kMaxEntryBytes) {
    return fail(name + ": larger than the " + std::to_string(pack::kMaxEntryBytes >> 20) +
                " MiB the launcher reads from a pack");
  }
  auto content = platform::readWholeFile(file, pack::kMaxEntryBytes);
  if (!content) return fail(wrap(name, std::move(content.error())));
  in.content = std::move(*content);
  const Instant modified = status->modified;
  // MS-DOS stamps hold local time. The offset is the one in force when the file was modified, not
  // now, so summer time falls right. Modified at 1,000 s with an offset of 60 minutes gives 1,000
  // + 3,600 = 4,600. The product is 64-bit.
  dosDateTime(modified.seconds + int64_t{platform::localUtcOffsetMinutes(modified)} * 60, in.dosDate, in.dosTime);
  return in;
}

// The launcher finds an entry by the lower case of its name with "\" as
// "/", and of two entries with one such key serves only the later: a pack
// that holds both would hide one file for good.
Status refuseNamesTheLauncherConfuses(const std::vector<std::string>& names) {
  // The values point into names, which must not change while the map lives. They let the message
  // quote both spellings: "UI/Logo.png" and "ui/logo.png" share the key "ui/logo.png", so the
  // second emplace is not fresh.
  std::unordered_map<std::string, const std::string*> seen;
  seen.reserve(names.size());
  for (const std::string& name : names) {
    const auto [it, fresh] = seen.emplace(text::toLower(pack::normalizePath(name)), &name);
    if (!fresh) {
      return fail("'" + *it->second + "' and '" + name +
                  "': the launcher finds both under one name, as it ignores case and takes \\ for /; rename one");
    }
  }
  return {};
}

// Long spellings map to the short ones, so the code below asks for "-key" and "-o" alone.
constexpr option kOptions[] = {{"-key"}, {"--key", false, "-key"}, {"-o", true}, {"--output", true, "-o"}};

}  // namespace

// Collects, sorts, checks, reads and builds, and touches PACK last. A failure in an earlier step
// returns before replaceFile, so a pack already there stays as it was.
int createCommand(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  const auto cl = parseCommandLine(args, kOptions);
  if (cl && cl->help) {
    out << kUsage;
    return 0;
  }
  if (!cl || cl->operands.size() != 1 || cl->operands[0].empty() || cl->value("-o") == nullptr ||
      cl->value("-o")->empty()) {
    err << "qvnpack create: "
        << (!cl ? cl.error().text() : cl->operands.size() != 1 ? "one DIR expected" : "-o PACK expected") << "\n"
        << kUsage;
    return 2;
  }
  const std::string& dir = cl->operands[0];
  const std::string& packPath = *cl->value("-o");

  std::vector<std::string> names;
  // Going through u8string makes the path take the bytes as UTF-8, not as the system's narrow
  // encoding.
  if (auto collected = platform::collectFiles(fs::path(std::u8string(dir.begin(), dir.end())), "", names); !collected) {
    err << "qvnpack create: " << tool::printable(collected.error().text()) << '\n';
    return 1;
  }
  // The sort makes the entry order independent of how the folder was enumerated. It compares
  // bytes, so "B" comes before "a".
  std::sort(names.begin(), names.end());
  if (auto distinct = refuseNamesTheLauncherConfuses(names); !distinct) {
    err << "qvnpack create: " << tool::printable(distinct.error().text()) << '\n';
    return 1;
  }
  std::vector<packInput> inputs;
  inputs.reserve(names.size());
  for (const std::string& name : names) {
    auto in = readInput(dir, name);
    if (!in) {
      err << "qvnpack create: " << tool::printable(in.error().text()) << '\n';
      return 1;
    }
    inputs.push_back(std::move(*in));
  }
  // An empty key means a plain pack to buildPack.
  auto built = buildPack(inputs, cl->has("-key") ? std::string_view(settings::kPackKey) : std::string_view());
  if (!built) {
    err << "qvnpack create: " << tool::printable(built.error().text()) << '\n';
    return 1;
  }
  if (auto written = platform::replaceFile(packPath, built->pack); !written) {
    err << "qvnpack create: " << tool::printable(packPath) << ": " << tool::printable(written.error().text()) << '\n';
    return 1;
  }
  return 0;
}

}  // namespace qvn::packtool
