// The data pack reader: plain and scrambled packs and standard zip
// archives, entries found by name regardless of case and separators, and the
// launcher's lookup of a data file on disk or inside a pack.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "assets/pack/zip.h"
#include "base/error.h"

namespace qvn::pack {

// The largest pack read into memory: the most a zip archive without Zip64
// can address. A pack is held twice over while it is converted.
inline constexpr uint64_t kMaxPackBytes = uint64_t{0xFFFFFFFF};

// "encrypted QVN pack file: use OpenWithKey or qvnpack -key to read"
inline constexpr char kEncryptedPackText[] = "encrypted QVN pack file: use OpenWithKey or qvnpack -key to read";

// An opened pack, from Open or OpenWithKey to Close.
class Reader {
 public:
  // Closes the file of a file-backed reader; a memory-backed reader has
  // nothing to close. Entries cannot be opened afterwards.
  [[nodiscard]] Status Close();

  // A stream of the entry's uncompressed content; the platform's "file does
  // not exist" error when no entry has that name.
  [[nodiscard]] Result<entryStream> OpenFile(std::string_view name) const;
  // The entry's whole uncompressed content (at most kMaxEntryBytes).
  [[nodiscard]] Result<std::string> ReadFile(std::string_view name) const;
  // Whether OpenFile would find an entry of that name.
  bool Exists(std::string_view name) const;
  // The path the reader was opened from.
  const std::string& Path() const { return path; }

  // All archive entries, in central-directory order (for the tools, which
  // also read entries that another entry's name hides).
  const std::vector<zipEntry>& Files() const { return files; }
  [[nodiscard]] Result<entryStream> OpenEntry(const zipEntry& entry) const;

 private:
  friend Result<Reader> openPack(const std::string&, std::optional<std::string_view>);
  Reader() = default;
  const zipArchive* archive() const;
  const zipEntry* find(std::string_view name) const;

  std::optional<zipArchive> zipReader;  // a standard zip archive, read from its file
  std::optional<zipArchive> memReader;  // a converted pack, read from image
  std::shared_ptr<const std::string> image;  // what memReader reads; kept where it is when the Reader moves
  std::string path;
  std::unordered_map<std::string, size_t> entries;  // lower case of normalizePath(name) -> index in files
  std::vector<zipEntry> files;
};

// Opens a standard zip archive or a plain pack; a scrambled pack fails with
// kEncryptedPackText.
[[nodiscard]] Result<Reader> Open(const std::string& path);
// Opens a standard zip archive, a plain pack or a scrambled pack, unscrambled
// with key (an empty key leaves scrambled data as it is).
[[nodiscard]] Result<Reader> OpenWithKey(const std::string& path, std::string_view key);

// Every "\" becomes "/", then one leading "/", if present, is removed.
[[nodiscard]] std::string normalizePath(std::string_view name);

// The content of the data file relPath ("/"-separated) under dataDir: the file
// on disk, else the entry after the first segment inside the pack that the
// first segment names (a/b/c: the file a/b/c, else entry b/c of a.pack),
// opened with the built-in pack key. Empty when it cannot be found or read.
[[nodiscard]] std::string resolveDataFile(const std::string& dataDir, std::string_view relPath);

}  // namespace qvn::pack
