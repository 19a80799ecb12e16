/*
 * Remembers file hashes between runs in one text record per game folder, so that a file whose
 * identity has not changed need not be read again to learn its hash. The constructor loads the
 * record into a map, hashOf answers from that map, and save writes a new record from the list it
 * is given, not from the map. Trouble finding or reading the record leaves the memory empty
 * instead of raising an error, while a failed write is returned to the caller.
 */
#include "publish_memory.h"

#include <xxhash.h>

#include <charconv>
#include <filesystem>

#include "base/path.h"
#include "patch/filehash.h"
#include "platform/replacefile.h"
#include "platform/wholefile.h"

namespace qvn::ctl {

namespace {

// A record that starts otherwise is ignored whole, so a change to the line format needs a new text
// here.
constexpr std::string_view kFirstLine = "qvnctl publish memory 1\n";
// A record of a million files is about 100 MB; anything larger is not ours.
constexpr uint64_t kMaxRecordBytes = uint64_t{256} << 20;

struct testSettings {
  std::string folder;
  std::chrono::seconds settle{2};
};
testSettings& settings() {
  static testSettings s;
  return s;
}

// One record file a game folder, named by the hash of its absolute path.
std::string recordFile(const std::string& gameDir) {
  std::string folder = settings().folder;
  if (folder.empty()) {
    auto cache = platform::userCacheDirectory();
    if (!cache) return {};
    folder = path::join(path::join(*cache, "qvnctl"), "publish");
  }
  // Resolving links and dots first lets different spellings of one existing folder share a record.
  // An empty result turns the memory off: nothing is loaded and save does nothing.
  std::error_code ec;
  const auto absolute = std::filesystem::weakly_canonical(
      std::filesystem::path(std::u8string(gameDir.begin(), gameDir.end())), ec);
  if (ec) return {};
  const std::u8string name = absolute.generic_u8string();
  return path::join(folder, hex16(XXH64(name.data(), name.size(), 0)) + ".txt");
}

// Takes one number and the space after it off the front of text: "42 7 " gives 42 and leaves "7 ".
// A number too large for value's type fails.
bool number(std::string_view& text, auto& value) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end == text.data() + text.size() || *end != ' ') return false;
  text.remove_prefix(static_cast<size_t>(end - text.data()) + 1);
  return true;
}

// "VOLUME FILE SIZE MSEC MNSEC CSEC CNSEC HASH\tPATH"
std::optional<rememberedFile> parseLine(std::string_view line) {
  rememberedFile f;
  platform::FileIdentity& id = f.identity;
  if (!number(line, id.volume) || !number(line, id.file) || !number(line, id.size) ||
      !number(line, id.modified.seconds) || !number(line, id.modified.nanos) || !number(line, id.changed.seconds) ||
      !number(line, id.changed.nanos))
    return std::nullopt;
  const size_t tab = line.find('\t');
  // The hash must be 16 characters; the path is all that follows the first tab, so it may hold
  // spaces and tabs itself.
  if (tab != 16 || tab + 1 == line.size()) return std::nullopt;
  f.hash.assign(line.substr(0, tab));
  f.path.assign(line.substr(tab + 1));
  return f;
}

// The order of the fields must stay that of parseLine.
std::string lineOf(const rememberedFile& f) {
  const platform::FileIdentity& id = f.identity;
  return std::to_string(id.volume) + ' ' + std::to_string(id.file) + ' ' + std::to_string(id.size) + ' ' +
         std::to_string(id.modified.seconds) + ' ' + std::to_string(id.modified.nanos) + ' ' +
         std::to_string(id.changed.seconds) + ' ' + std::to_string(id.changed.nanos) + ' ' + f.hash + '\t' +
         f.path + '\n';
}

}  // namespace

// Without recall the map starts empty, yet save still replaces the record.
publishMemory::publishMemory(const std::string& gameDir, bool recall) : file_(recordFile(gameDir)) {
  if (file_.empty() || !recall) return;
  auto text = platform::readWholeFile(file_, kMaxRecordBytes);
  if (!text || !std::string_view(*text).starts_with(kFirstLine)) return;
  std::string_view rest = std::string_view(*text).substr(kFirstLine.size());
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    if (end == std::string_view::npos) break;  // a record cut short ends there
    // A malformed line is skipped alone; of two lines for one path the later wins.
    if (auto f = parseLine(rest.substr(0, end))) files_.insert_or_assign(f->path, std::move(*f));
    rest.remove_prefix(end + 1);
  }
}

std::optional<std::string> publishMemory::hashOf(std::string_view path,
                                                 const platform::FileIdentity& identity) const {
  const auto it = files_.find(std::string(path));
  if (it == files_.end() || it->second.identity != identity) return std::nullopt;
  return it->second.hash;
}

Status publishMemory::save(const std::vector<rememberedFile>& files, Instant now) const {
  if (file_.empty()) return {};
  // A file written again just after it was hashed could keep the same time stamp, so recent
  // changes are not recorded. With now at 100 and a settle of 2, a change at 97 is kept and one at
  // 98 is left out; a settle of zero keeps all.
  const int64_t settledBefore = now.seconds - settings().settle.count();
  std::string text(kFirstLine);
  size_t kept = 0;
  for (const rememberedFile& f : files) {
    const Instant& changed = f.identity.changed;
    if (settings().settle.count() > 0 && changed.seconds >= settledBefore) continue;
    text += lineOf(f);
    ++kept;
  }
  if (kept == 0) {
    // Nothing worth keeping: no file at all, rather than one per folder ever published.
    if (auto removed = platform::removeFile(file_); !removed && !platform::isNotFound(removed.error()))
      return removed;
    return {};
  }
  if (auto made = platform::makeDirectories(path::directoryOf(file_), 0700); !made) return made;
  return platform::replaceFile(file_, text, 0600);
}

// The folder is read when a publishMemory is constructed, so set it before then; settle is read at
// each save.
void setPublishMemoryForTests(std::string folder, std::chrono::seconds settle) {
  settings() = {std::move(folder), settle};
}

}  // namespace qvn::ctl
