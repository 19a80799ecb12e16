// The zip archive reader under the pack reader: central directory, local
// headers, stored and deflate entries and their CRC-32, over zlib's inflate
// and crc32. One reader for both targets, reading a file on disk or bytes in
// memory, and never past either: every offset and size it takes from the
// archive is checked first.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace qvn::pack {

// The largest entry the reader hands out, uncompressed. A decompressed entry
// is held whole in memory (`ReadFile`), and no data file of the game comes
// near this size; an entry that claims more, or inflates to more than it
// claims, is a zip bomb or a damaged archive and fails with a clear error
// instead of exhausting memory.
inline constexpr uint64_t kMaxEntryBytes = uint64_t{256} << 20;  // 256 MiB

// One entry of the central directory.
struct zipEntry {
  std::string name;  // as stored, undecoded bytes
  uint16_t flags = 0;
  uint16_t method = 0;  // 0 stored, 8 deflate
  uint32_t crc32 = 0;
  uint64_t compressedSize = 0;
  uint64_t uncompressedSize = 0;
  uint64_t localHeaderOffset = 0;

  bool isDirectory() const { return !name.empty() && (name.back() == '/' || name.back() == '\\'); }
};

class zipSource;

// An entry's uncompressed content, read in pieces. The CRC-32 and the size
// are checked when the end is reached: the read that would return 0 fails
// instead when either is wrong.
class entryStream {
 public:
  entryStream(entryStream&&) noexcept;
  entryStream& operator=(entryStream&&) noexcept;
  ~entryStream();

  // Bytes read into buf (at most size); 0 once the whole entry was read and checked.
  [[nodiscard]] Result<size_t> read(char* buf, size_t size);
  // Ends the stream; later reads fail. Never fails itself.
  [[nodiscard]] Status Close();

 private:
  friend class zipArchive;
  struct state;
  explicit entryStream(std::unique_ptr<state> s);
  std::unique_ptr<state> s_;
};

// A zip archive whose central directory was read, and whose entries were
// found to share no bytes with each other or with the central directory.
class zipArchive {
 public:
  // The archive in memory; bytes must outlive the archive and its streams.
  [[nodiscard]] static Result<zipArchive> openMemory(std::string_view bytes);
  // The archive in a file, kept open (shared with its streams) until the
  // archive and every stream are gone.
  [[nodiscard]] static Result<zipArchive> openPath(const std::string& path);

  // Every entry, in central-directory order.
  const std::vector<zipEntry>& entries() const { return entries_; }
  // A stream of the entry's uncompressed content.
  [[nodiscard]] Result<entryStream> open(const zipEntry& entry) const;
  // The entry's whole uncompressed content.
  [[nodiscard]] Result<std::string> read(const zipEntry& entry) const;

  // The offset of an entry's data: its local header's offset plus the local
  // header's length (30 bytes, the name and the extra field as the local
  // header gives them), checked to lie inside the archive with its
  // compressed size.
  [[nodiscard]] Result<uint64_t> dataOffset(const zipEntry& entry) const;

 private:
  explicit zipArchive(std::shared_ptr<zipSource> source) : source_(std::move(source)) {}
  [[nodiscard]] Status readDirectory();
  [[nodiscard]] Status refuseOverlaps(uint64_t directoryOffset, uint64_t directorySize) const;
  // Where the local header at that offset ends: 30 bytes, its name and its extra field.
  [[nodiscard]] Result<uint64_t> localHeaderEnd(uint64_t localHeaderOffset) const;
  std::shared_ptr<zipSource> source_;
  std::vector<zipEntry> entries_;
};

// The signatures of the three records a pack changes, in the byte
// order they appear in the file.
inline constexpr char kLocalHeaderSignature[4] = {0x50, 0x4B, 0x03, 0x04};
inline constexpr char kCentralHeaderSignature[4] = {0x50, 0x4B, 0x01, 0x02};
inline constexpr char kEndOfDirectorySignature[4] = {0x50, 0x4B, 0x05, 0x06};

}  // namespace qvn::pack
