// qvnpack extract: entries of a pack written under a folder. An entry whose
// name would land outside the folder (absolute, "..", a drive or a device
// name, a link already in the folder on its way) is refused and never written.
#include <filesystem>
#include <system_error>

#include "assets/pack/reader.h"
#include "base/path.h"
#include "base/text.h"
#include "commands.h"
#include "base/cmdline.h"
#include "patch/manifestpath.h"
#include "platform/files.h"
#include "printable.h"
#include "qvn_settings.h"

namespace qvn::packtool {

namespace {

namespace fs = std::filesystem;

constexpr char kUsage[] =
    "usage: qvnpack extract PACK [NAME...] -o DIR [-key]\n"
    "\n"
    "Writes every entry of PACK, or the entries NAME... (found regardless of case,\n"
    "of / or \\ and of one leading /), under DIR, creating folders as needed and\n"
    "replacing files of the same name. An entry whose name would land outside DIR\n"
    "is refused and not written; the other entries are still written, and the\n"
    "command fails at the end. -key reads a pack scrambled with the built-in key.\n";

fs::path fsPath(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

// Whether a link sits at dir or below it on the way to normal (a "/"-separated
// path under dir): writing through it could land anywhere.
bool linkOnTheWay(const std::string& dir, const std::string& normal) {
  std::string at = dir;
  size_t from = 0;
  for (;;) {
    const size_t slash = normal.find('/', from);
    at = path::join(at, normal.substr(from, slash == std::string::npos ? std::string::npos : slash - from));
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(fsPath(at), ec))) return true;
    if (slash == std::string::npos) return false;
    from = slash + 1;
  }
}

std::string nativePath(const std::string& dir, const std::string& normal) {
  std::string p = normal;
  for (char& c : p) {
    if (c == '/') c = path::kSeparator;
  }
  return path::join(dir, p);
}

Status writeEntry(const pack::Reader& reader, const pack::zipEntry& entry, const std::string& target) {
  auto stream = reader.OpenEntry(entry);
  if (!stream) return fail(std::move(stream.error()));
  auto file = platform::openFile(target, platform::OpenMode::createTruncate, 0644);
  if (!file) return fail(std::move(file.error()));
  std::string buf(256 * 1024, '\0');
  Status status;
  for (;;) {
    auto n = stream->read(buf.data(), buf.size());
    if (!n) {
      status = fail(std::move(n.error()));
      break;
    }
    if (*n == 0) break;
    if (auto w = file->write(std::string_view(buf.data(), *n)); !w) {
      status = fail(std::move(w.error()));
      break;
    }
  }
  file->close();
  if (!status) (void)platform::removeFile(target);  // never a cut or unchecked file
  return status;
}

// The entry at dir + normal, with the folders on its way.
Status writeUnder(const pack::Reader& reader, const pack::zipEntry& entry, const std::string& dir,
                  const std::string& normal) {
  if (const size_t slash = normal.rfind('/'); slash != std::string::npos) {
    if (auto made = platform::makeDirectories(nativePath(dir, normal.substr(0, slash))); !made) return made;
  }
  return writeEntry(reader, entry, nativePath(dir, normal));
}

constexpr option kOptions[] = {{"-key"}, {"--key", false, "-key"}, {"-o", true}, {"--output", true, "-o"}};

}  // namespace

int extractCommand(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  const auto cl = parseCommandLine(args, kOptions);
  if (cl && cl->help) {
    out << kUsage;
    return 0;
  }
  if (!cl || cl->operands.empty() || cl->operands[0].empty() || cl->value("-o") == nullptr ||
      cl->value("-o")->empty()) {
    err << "qvnpack extract: "
        << (!cl ? cl.error().text() : cl->operands.empty() ? "PACK expected" : "-o DIR expected") << "\n"
        << kUsage;
    return 2;
  }
  const std::string& packPath = cl->operands[0];
  const std::string& dir = *cl->value("-o");
  auto reader = cl->has("-key") ? pack::OpenWithKey(packPath, settings::kPackKey) : pack::Open(packPath);
  if (!reader) {
    err << "qvnpack extract: " << tool::printable(packPath) << ": " << tool::printable(reader.error().text()) << '\n';
    return 1;
  }

  // The entries to write: all, or the one each NAME finds (the later of two
  // entries with one key, as the reader finds it).
  std::vector<const pack::zipEntry*> chosen;
  int status = 0;
  const auto& files = reader->Files();
  if (cl->operands.size() == 1) {
    for (const auto& e : files) chosen.push_back(&e);
  }
  for (size_t i = 1; i < cl->operands.size(); ++i) {
    const std::string key = text::toLower(pack::normalizePath(cl->operands[i]));
    const pack::zipEntry* found = nullptr;
    for (const auto& e : files) {
      if (text::toLower(pack::normalizePath(e.name)) == key) found = &e;
    }
    if (found == nullptr) {
      err << "qvnpack extract: " << tool::printable(cl->operands[i]) << ": no such entry\n";
      status = 1;
    } else {
      chosen.push_back(found);
    }
  }

  if (auto made = platform::makeDirectories(dir); !made) {
    err << "qvnpack extract: " << tool::printable(dir) << ": " << tool::printable(made.error().text()) << '\n';
    return 1;
  }
  for (const pack::zipEntry* e : chosen) {
    const auto normal = normalManifestPath(e->name);
    const std::string shown = tool::printable(e->name);
    if (!normal || normal->empty() || linkOnTheWay(dir, *normal)) {
      err << "qvnpack extract: " << shown << ": refused, its name would land outside " << tool::printable(dir) << '\n';
      status = 1;
      continue;
    }
    const Status done = e->isDirectory() ? platform::makeDirectories(nativePath(dir, *normal))
                                         : writeUnder(*reader, *e, dir, *normal);
    if (!done) {
      err << "qvnpack extract: " << shown << ": " << tool::printable(done.error().text()) << '\n';
      status = 1;
    }
  }
  (void)reader->Close();  // it only read: nothing to lose
  return status;
}

}  // namespace qvn::packtool
