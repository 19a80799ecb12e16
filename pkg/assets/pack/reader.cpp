/*
 * Opens a pack straight from its file when that is already a standard zip archive, else through a
 * converted copy held in memory, and indexes the entry names. Lookups and reads then work the same
 * way on either kind. On top of this, a data file is looked for on disk first, and a pack is
 * opened and closed again for each lookup that needs one.
 */
#include "assets/pack/reader.h"

#include "assets/pack/crypto.h"
#include "base/path.h"
#include "base/text.h"
#include "platform/files.h"
#include "platform/wholefile.h"
#include "qvn_settings.h"

namespace qvn::pack {

namespace {

// The index and the lookups must both build their keys here, or names stop matching: "\Data\A.txt"
// and "data/a.txt" both give "data/a.txt".
std::string entryKey(std::string_view name) { return text::toLower(normalizePath(name)); }

}  // namespace

// key: nullopt for Open, which refuses scrambled packs.
Result<Reader> openPack(const std::string& packPath, std::optional<std::string_view> key) {
  Reader r;
  r.path = packPath;
  // The error is kept: it is the one reported when the content turns out not to begin as a pack
  // either.
  auto direct = zipArchive::openPath(packPath);
  if (direct) {
    r.zipReader = std::move(*direct);
  } else {
    auto content = platform::readWholeFile(packPath, kMaxPackBytes);
    if (!content) return fail(std::move(content.error()));
    char mark = 0;
    if (beginsAsPack(*content, kScrambledMark)) {
      // An empty key is not nullopt: it passes here, and the entry data stays scrambled.
      if (!key) return fail(kEncryptedPackText);
      mark = kScrambledMark;
    } else if (beginsAsPack(*content, kPlainMark)) {
      mark = kPlainMark;
    } else {
      return fail(std::move(direct.error()));
    }
    // The archive only views these bytes, so they sit behind a shared pointer: handing it to
    // r.image, or moving the Reader, leaves them in place.
    auto converted = std::make_shared<const std::string>(convertToZip(*content, mark, key.value_or("")));
    content->clear();
    content->shrink_to_fit();  // the unconverted content is released before the reader exists
    auto archive = zipArchive::openMemory(*converted);
    if (!archive) return fail(std::move(archive.error()));
    r.memReader = std::move(*archive);
    r.image = std::move(converted);
  }
  r.files = r.archive()->entries();
  r.entries.reserve(r.files.size());
  // Of names with the same key the last wins: with "A.txt" at 0 and "a.txt" at 3, a lookup gives
  // 3.
  for (size_t i = 0; i < r.files.size(); ++i) r.entries.insert_or_assign(entryKey(r.files[i].name), i);
  return r;
}

Result<Reader> Open(const std::string& path) { return openPack(path, std::nullopt); }

Result<Reader> OpenWithKey(const std::string& path, std::string_view key) { return openPack(path, key); }

// openPack sets just one of the two; null means that a file-backed reader was closed.
const zipArchive* Reader::archive() const {
  if (zipReader) return &*zipReader;
  if (memReader) return &*memReader;
  return nullptr;
}

Status Reader::Close() {
  // The file closes once the archive and any stream still reading it are gone.
  zipReader.reset();
  return {};
}

const zipEntry* Reader::find(std::string_view name) const {
  const auto it = entries.find(entryKey(name));
  return it == entries.end() ? nullptr : &files[it->second];
}

Result<entryStream> Reader::OpenFile(std::string_view name) const {
  const zipEntry* entry = find(name);
  if (entry == nullptr) return fail(platform::notFoundError());
  return OpenEntry(*entry);
}

Result<entryStream> Reader::OpenEntry(const zipEntry& entry) const {
  const zipArchive* a = archive();
  if (a == nullptr) return fail("pack: read of a closed pack");
  return a->open(entry);
}

Result<std::string> Reader::ReadFile(std::string_view name) const {
  const zipEntry* entry = find(name);
  if (entry == nullptr) return fail(platform::notFoundError());
  const zipArchive* a = archive();
  if (a == nullptr) return fail("pack: read of a closed pack");
  return a->read(*entry);  // the stream is closed on every way out
}

bool Reader::Exists(std::string_view name) const { return find(name) != nullptr; }

std::string normalizePath(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  // Runs after the replacement, so a leading "\" goes too; "//a" keeps one slash and becomes "/a".
  if (!out.empty() && out.front() == '/') out.erase(0, 1);
  return out;
}

std::string resolveDataFile(const std::string& dataDir, std::string_view relPath) {
  std::string onDisk(relPath);
  for (char& c : onDisk) {
    if (c == '/') c = path::kSeparator;
  }
  // Any failed read falls through to the pack, while an empty file that reads well is the answer
  // and hides the pack's entry.
  if (auto content = platform::readWholeFile(path::join(dataDir, onDisk), kMaxEntryBytes)) return std::move(*content);

  const size_t slash = relPath.find('/');
  if (slash == std::string_view::npos) return {};
  const std::string packPath = path::join(dataDir, std::string(relPath.substr(0, slash)) + ".pack");
  const std::string_view entryName = relPath.substr(slash + 1);

  auto reader = OpenWithKey(packPath, settings::kPackKey);
  if (!reader) reader = Open(packPath);
  if (!reader) return {};
  auto content = reader->ReadFile(entryName);
  (void)reader->Close();  // it only read: nothing to lose
  return content ? std::move(*content) : std::string();
}

}  // namespace qvn::pack
