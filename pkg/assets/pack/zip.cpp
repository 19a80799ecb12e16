#include "assets/pack/zip.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>

#include "platform/files.h"

namespace qvn::pack {

namespace {

constexpr size_t kEndRecordSize = 22;
constexpr size_t kCentralHeaderSize = 46;
constexpr size_t kLocalHeaderSize = 30;
constexpr size_t kMaxCommentSize = 0xFFFF;
constexpr uint16_t kFlagEncrypted = 0x0001;
constexpr uint16_t kMethodStored = 0;
constexpr uint16_t kMethodDeflate = 8;
// Pieces a file-backed entry is read in.
constexpr size_t kFileChunk = 256 * 1024;
// What a file-backed archive reads at once while it checks the local headers:
// many small entries' headers in one read, and little waste when entries are large.
constexpr uint64_t kHeaderWindow = 16 * 1024;

Error formatError() { return Error("zip: not a valid zip file"); }
Error zip64Error() { return Error("zip: Zip64 archives are not supported"); }
// other: null for the central directory.
Error overlapError(const zipEntry& entry, const zipEntry* other) {
  return Error("zip: entry " + entry.name + " overlaps " + (other ? "entry " + other->name : "the central directory") +
               ": entries that share data are refused");
}

uint16_t u16(std::string_view b, size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}
uint32_t u32(std::string_view b, size_t at) {
  return static_cast<uint32_t>(u16(b, at)) | static_cast<uint32_t>(u16(b, at + 2)) << 16;
}
bool hasSignature(std::string_view b, size_t at, const char (&signature)[4]) {
  return b.size() >= 4 && at <= b.size() - 4 && std::memcmp(b.data() + at, signature, 4) == 0;
}

// Where the local header in `header` (its first 30 bytes, at offset `at`)
// ends: after its name and its extra field.
Result<uint64_t> headerEnd(std::string_view header, uint64_t at) {
  if (header.size() < kLocalHeaderSize || !hasSignature(header, 0, kLocalHeaderSignature)) return fail(formatError());
  return at + kLocalHeaderSize + u16(header, 26) + u16(header, 28);
}

}  // namespace

// Where the archive's bytes are: in memory, or in an open file read at offsets.
class zipSource {
 public:
  explicit zipSource(std::string_view bytes) : memory_(bytes), size_(bytes.size()) {}
  zipSource(platform::File file, uint64_t size) : file_(std::move(file)), size_(size) {}

  uint64_t size() const { return size_; }
  bool inMemory() const { return !file_.isOpen(); }

  // n bytes at offset: a view of the memory, or of scratch filled from the
  // file. Fails when they are not all inside the archive.
  Result<std::string_view> read(uint64_t offset, size_t n, std::string& scratch) {
    if (offset > size_ || n > size_ - offset) return fail(formatError());
    if (inMemory()) return memory_.substr(static_cast<size_t>(offset), n);
    scratch.resize(n);
    size_t got = 0;
    while (got < n) {
      auto r = file_.readAt(offset + got, scratch.data() + got, n - got);
      if (!r) return fail(wrap("zip: read", std::move(r.error())));
      if (*r == 0) return fail(formatError());  // the file shrank under us
      got += *r;
    }
    return std::string_view(scratch);
  }

 private:
  std::string_view memory_;
  platform::File file_;
  uint64_t size_ = 0;
};

// ---- the central directory ----

Result<zipArchive> zipArchive::openMemory(std::string_view bytes) {
  zipArchive archive(std::make_shared<zipSource>(bytes));
  if (auto read = archive.readDirectory(); !read) return fail(std::move(read.error()));
  return archive;
}

Result<zipArchive> zipArchive::openPath(const std::string& path) {
  auto file = platform::openFile(path, platform::OpenMode::read);
  if (!file) return fail(std::move(file.error()));
  auto status = platform::fileStatus(path);
  if (!status) return fail(std::move(status.error()));
  if (status->isDirectory) return fail(formatError());
  zipArchive archive(std::make_shared<zipSource>(std::move(*file), status->size));
  if (auto read = archive.readDirectory(); !read) return fail(std::move(read.error()));
  return archive;
}

Status zipArchive::readDirectory() {
  const uint64_t size = source_->size();
  if (size < kEndRecordSize) return fail(formatError());

  // The end record sits in the last 22 bytes plus a comment of up to 64 KiB;
  // the last signature whose record and comment fit the file is taken.
  std::string tailScratch;
  const size_t tailSize = static_cast<size_t>(std::min<uint64_t>(size, kEndRecordSize + kMaxCommentSize));
  auto tail = source_->read(size - tailSize, tailSize, tailScratch);
  if (!tail) return fail(std::move(tail.error()));
  std::optional<size_t> found;
  for (size_t at = tailSize - kEndRecordSize + 1; at-- > 0;) {
    if (hasSignature(*tail, at, kEndOfDirectorySignature) && at + kEndRecordSize + u16(*tail, at + 20) <= tailSize) {
      found = at;
      break;
    }
  }
  if (!found) return fail(formatError());
  const std::string_view end = tail->substr(*found, kEndRecordSize);
  const uint64_t endOffset = size - tailSize + *found;

  const uint16_t entryCount = u16(end, 10);
  const uint32_t directorySize = u32(end, 12);
  const uint32_t directoryOffset = u32(end, 16);
  // A Zip64 end record (zip writes one when it streams) is passed over when
  // the standard record holds the real values; a field that says "in the
  // Zip64 record" is refused.
  if (entryCount == 0xFFFF || u16(end, 8) == 0xFFFF || directorySize == 0xFFFFFFFF ||
      directoryOffset == 0xFFFFFFFF) {
    return fail(zip64Error());
  }
  if (uint64_t{directoryOffset} + directorySize > endOffset) return fail(formatError());

  std::string directoryScratch;
  auto directory = source_->read(directoryOffset, directorySize, directoryScratch);
  if (!directory) return fail(std::move(directory.error()));
  entries_.reserve(std::min<size_t>(entryCount, directorySize / kCentralHeaderSize));
  size_t at = 0;
  for (uint32_t i = 0; i < entryCount; ++i) {
    if (directory->size() - at < kCentralHeaderSize || !hasSignature(*directory, at, kCentralHeaderSignature)) {
      return fail(formatError());
    }
    const std::string_view h = directory->substr(at);
    const size_t nameLength = u16(h, 28);
    const size_t variableLength = nameLength + u16(h, 30) + u16(h, 32);
    if (h.size() - kCentralHeaderSize < variableLength) return fail(formatError());
    zipEntry e;
    e.flags = u16(h, 8);
    e.method = u16(h, 10);
    e.crc32 = u32(h, 16);
    e.compressedSize = u32(h, 20);
    e.uncompressedSize = u32(h, 24);
    e.localHeaderOffset = u32(h, 42);
    // 0xFFFFFFFF says "in the Zip64 extra field"; smaller values stand as
    // they are even when a Zip64 extra field is present.
    if (e.compressedSize == 0xFFFFFFFF || e.uncompressedSize == 0xFFFFFFFF || e.localHeaderOffset == 0xFFFFFFFF ||
        u16(h, 34) == 0xFFFF) {
      return fail(zip64Error());
    }
    e.name.assign(h.substr(kCentralHeaderSize, nameLength));
    entries_.push_back(std::move(e));
    at += kCentralHeaderSize + variableLength;
  }
  return refuseOverlaps(directoryOffset, directorySize);
}

// Records that name the same bytes would make every reader of the archive
// (the pack conversion, a listing, an extraction) repeat its work once per
// record: a small archive could claim any number of copies of one large
// entry. So, as Info-ZIP's unzip does, no two entries may share a byte, from
// their local header to the end of their data, nor any entry a byte of the
// central directory. Sorting by offset keeps the check itself cheap, and
// entries at one offset are refused as soon as their one header is read. An entry whose
// header or data cannot be read is left out: nothing ever reads it, and
// reading it fails on its own.
Status zipArchive::refuseOverlaps(uint64_t directoryOffset, uint64_t directorySize) const {
  struct span {
    uint64_t begin = 0;
    uint64_t end = 0;
    const zipEntry* entry = nullptr;  // null: the central directory
  };
  std::vector<const zipEntry*> byOffset;
  byOffset.reserve(entries_.size());
  for (const zipEntry& e : entries_) byOffset.push_back(&e);
  std::stable_sort(byOffset.begin(), byOffset.end(), [](const zipEntry* a, const zipEntry* b) {
    return a->localHeaderOffset < b->localHeaderOffset;
  });

  std::vector<span> spans;
  spans.reserve(byOffset.size() + 1);
  if (directorySize > 0) spans.push_back({directoryOffset, directoryOffset + directorySize, nullptr});
  // The headers come in offset order: from a file they are read a window at
  // a time, not one read each.
  std::string window;
  uint64_t windowAt = 0;
  auto localEnd = [&](uint64_t at) -> Result<uint64_t> {
    if (source_->inMemory()) return localHeaderEnd(at);
    if (at < windowAt || at - windowAt + kLocalHeaderSize > window.size()) {
      const uint64_t n = at < source_->size() ? std::min<uint64_t>(kHeaderWindow, source_->size() - at) : 0;
      window.clear();
      windowAt = at;
      if (n < kLocalHeaderSize) return fail(formatError());
      auto read = source_->read(at, static_cast<size_t>(n), window);
      if (!read) return fail(std::move(read.error()));
    }
    return headerEnd(std::string_view(window).substr(static_cast<size_t>(at - windowAt)), at);
  };

  const zipEntry* previous = nullptr;
  Result<uint64_t> end = fail(formatError());
  for (const zipEntry* e : byOffset) {
    if (previous == nullptr || e->localHeaderOffset != previous->localHeaderOffset) {
      end = localEnd(e->localHeaderOffset);
    } else if (end) {
      return fail(overlapError(*previous, e));
    }
    previous = e;
    if (!end || *end > source_->size() || e->compressedSize > source_->size() - *end) continue;
    spans.push_back({e->localHeaderOffset, *end + e->compressedSize, e});
  }
  std::stable_sort(spans.begin(), spans.end(), [](const span& a, const span& b) { return a.begin < b.begin; });
  for (size_t i = 1; i < spans.size(); ++i) {
    // Sorted by their beginning, spans are disjoint when each begins after the one before ends.
    if (spans[i].begin < spans[i - 1].end) {
      const span& a = spans[i - 1].entry ? spans[i - 1] : spans[i];
      const span& b = spans[i - 1].entry ? spans[i] : spans[i - 1];
      return fail(overlapError(*a.entry, b.entry));
    }
  }
  return {};
}

Result<uint64_t> zipArchive::localHeaderEnd(uint64_t localHeaderOffset) const {
  std::string scratch;
  auto header = source_->read(localHeaderOffset, kLocalHeaderSize, scratch);
  if (!header) return fail(std::move(header.error()));
  return headerEnd(*header, localHeaderOffset);
}

Result<uint64_t> zipArchive::dataOffset(const zipEntry& entry) const {
  auto offset = localHeaderEnd(entry.localHeaderOffset);
  if (!offset) return offset;
  if (*offset > source_->size() || entry.compressedSize > source_->size() - *offset) return fail(formatError());
  return offset;
}

// ---- entry streams ----

struct entryStream::state {
  std::shared_ptr<zipSource> source;
  zipEntry entry;
  uint64_t inputOffset = 0;  // next compressed byte to hand to inflate
  uint64_t inputLeft = 0;    // compressed bytes not yet handed to inflate
  uint64_t produced = 0;     // uncompressed bytes handed out
  uLong crc = crc32(0, nullptr, 0);
  bool deflate = false;
  bool inflating = false;  // z is initialised
  bool streamEnded = false;
  bool closed = false;
  std::string input;  // a file's piece in flight
  z_stream z{};

  ~state() {
    if (inflating) inflateEnd(&z);
  }

  Result<size_t> read(char* buf, size_t size);
  Result<size_t> readStored(char* buf, size_t size);
  Result<size_t> readDeflate(char* buf, size_t size);
  // Hands inflate the next compressed bytes once it has used up the last.
  Status refill();
  Result<size_t> finish();
};

entryStream::entryStream(std::unique_ptr<state> s) : s_(std::move(s)) {}
entryStream::entryStream(entryStream&&) noexcept = default;
entryStream& entryStream::operator=(entryStream&&) noexcept = default;
entryStream::~entryStream() = default;

Result<size_t> entryStream::read(char* buf, size_t size) {
  if (!s_ || s_->closed) return fail("zip: read of a closed entry");
  return s_->read(buf, size);
}

Status entryStream::Close() {
  if (s_) s_->closed = true;
  return {};
}

Result<size_t> entryStream::state::read(char* buf, size_t size) {
  // Never more than the entry declared: what inflates past it is refused
  // without being held.
  const uint64_t left = entry.uncompressedSize - produced;
  if (left == 0) return finish();
  size = static_cast<size_t>(std::min<uint64_t>({size, left, std::numeric_limits<uInt>::max()}));
  if (size == 0) return size_t{0};
  auto n = deflate ? readDeflate(buf, size) : readStored(buf, size);
  if (!n) return n;
  crc = crc32(crc, reinterpret_cast<const Bytef*>(buf), static_cast<uInt>(*n));
  produced += *n;
  return n;
}

Result<size_t> entryStream::state::readStored(char* buf, size_t size) {
  auto piece = source->read(inputOffset, size, input);
  if (!piece) return fail(std::move(piece.error()));
  std::memcpy(buf, piece->data(), size);
  inputOffset += size;
  inputLeft -= size;
  return size;
}

Result<size_t> entryStream::state::readDeflate(char* buf, size_t size) {
  z.next_out = reinterpret_cast<Bytef*>(buf);
  z.avail_out = static_cast<uInt>(size);
  while (z.avail_out > 0) {
    if (streamEnded) return fail("zip: entry " + entry.name + " is shorter than its declared size");
    if (auto refilled = refill(); !refilled) return fail(std::move(refilled.error()));
    const uInt before = z.avail_out;
    const int rc = inflate(&z, Z_NO_FLUSH);
    if (rc == Z_STREAM_END) {
      streamEnded = true;
    } else if (rc == Z_BUF_ERROR && z.avail_out == before) {
      // No progress possible: the compressed data ended before the stream.
      return fail("zip: entry " + entry.name + ": unexpected end of compressed data");
    } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
      return fail("zip: entry " + entry.name + ": " + (z.msg ? z.msg : "inflate failed"));
    }
  }
  return size;
}

Status entryStream::state::refill() {
  if (z.avail_in > 0 || inputLeft == 0) return {};
  // Memory: the whole rest at once, a view that copies nothing; a file: a
  // piece at a time, so that the scratch stays small whatever the entry's size.
  const size_t n = static_cast<size_t>(
      std::min<uint64_t>(inputLeft, source->inMemory() ? std::numeric_limits<uInt>::max() : kFileChunk));
  auto piece = source->read(inputOffset, n, input);
  if (!piece) return fail(std::move(piece.error()));
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece->data()));
  z.avail_in = static_cast<uInt>(n);
  inputOffset += n;
  inputLeft -= n;
  return {};
}

// The end of the declared content: the check of what was read.
Result<size_t> entryStream::state::finish() {
  if (deflate && !streamEnded) {
    // The declared size is reached; the stream must end here, producing nothing more.
    char extra = 0;
    z.next_out = reinterpret_cast<Bytef*>(&extra);
    z.avail_out = 1;
    for (;;) {
      if (auto refilled = refill(); !refilled) return fail(std::move(refilled.error()));
      const int rc = inflate(&z, Z_NO_FLUSH);
      if (z.avail_out == 0) {
        return fail("zip: entry " + entry.name + " inflates to more than its declared size");
      }
      if (rc == Z_STREAM_END) break;
      if (rc == Z_BUF_ERROR && (z.avail_in == 0 && inputLeft == 0)) {
        return fail("zip: entry " + entry.name + ": unexpected end of compressed data");
      }
      if (rc != Z_OK && rc != Z_BUF_ERROR) {
        return fail("zip: entry " + entry.name + ": " + (z.msg ? z.msg : "inflate failed"));
      }
    }
    streamEnded = true;
  }
  if (crc != entry.crc32) return fail("zip: checksum error in " + entry.name);
  return size_t{0};
}

Result<entryStream> zipArchive::open(const zipEntry& entry) const {
  if (entry.flags & kFlagEncrypted) return fail("zip: entry " + entry.name + " is encrypted, which is not supported");
  if (entry.method != kMethodStored && entry.method != kMethodDeflate) {
    return fail("zip: entry " + entry.name + " uses compression method " + std::to_string(entry.method) +
                ", which is not supported (stored and deflate are)");
  }
  if (entry.uncompressedSize > kMaxEntryBytes) {
    return fail("zip: entry " + entry.name + " declares " + std::to_string(entry.uncompressedSize) +
                " bytes, more than the " + std::to_string(kMaxEntryBytes >> 20) + " MiB a data file may hold");
  }
  if (entry.method == kMethodStored && entry.compressedSize != entry.uncompressedSize) return fail(formatError());
  auto offset = dataOffset(entry);
  if (!offset) return fail(std::move(offset.error()));

  auto s = std::make_unique<entryStream::state>();
  s->source = source_;
  s->entry = entry;
  s->inputOffset = *offset;
  s->inputLeft = entry.compressedSize;
  s->deflate = entry.method == kMethodDeflate;
  if (s->deflate) {
    if (inflateInit2(&s->z, -MAX_WBITS) != Z_OK) return fail("zip: inflate: out of memory");
    s->inflating = true;
  }
  return entryStream(std::move(s));
}

Result<std::string> zipArchive::read(const zipEntry& entry) const {
  auto stream = open(entry);
  if (!stream) return fail(std::move(stream.error()));
  // The size is bounded by kMaxEntryBytes (open refuses more), and no byte
  // beyond it is ever produced. Memory grows with what actually inflates, from
  // the most the compressed bytes can give (deflate's ratio is at most about
  // 1032 to 1), so that a small entry's false claim costs nothing.
  const uint64_t declared = entry.uncompressedSize;
  std::string content(static_cast<size_t>(std::min(declared, entry.compressedSize * 1032 + 1024)), '\0');
  size_t got = 0;
  for (;;) {
    if (got == content.size() && got < declared) content.resize(static_cast<size_t>(std::min<uint64_t>(declared, got * 2)));
    auto n = stream->read(content.data() + got, content.size() - got);
    if (!n) return fail(std::move(n.error()));
    if (*n == 0) break;
    got += *n;
  }
  return content;
}

}  // namespace qvn::pack
