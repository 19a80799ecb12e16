/*
 * Builds the whole archive in memory, in two passes over the files: local headers with their data,
 * then the central directory and the end record. What the first pass learns about each file is
 * kept in a parallel vector, which the directory and the later change into a pack both read. That
 * change works on a copy and alters bytes in place without moving them, so the offsets of the zip
 * image hold for the pack too. The result is converted back and compared before it is returned.
 */
#include "packwriter.h"

#include <zlib.h>

#include <cstring>

#include "assets/pack/crypto.h"
#include "assets/pack/zip.h"

namespace qvn::packtool {

namespace {

constexpr uint16_t kVersion = 20;          // 2.0: deflate, folders
constexpr uint16_t kFlagUtf8Name = 0x0800;  // bit 11: the name is UTF-8
constexpr uint16_t kMethodStored = 0;
constexpr uint16_t kMethodDeflate = 8;

// Low byte first, as zip demands, whatever the host's byte order: 0x0800 is written as 00 08.
void put16(std::string& out, uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}
void put32(std::string& out, uint32_t v) {
  put16(out, static_cast<uint16_t>(v & 0xFFFF));
  put16(out, static_cast<uint16_t>(v >> 16));
}

// Compresses in a single call. The negative window bits leave out zlib's own header and checksum,
// as zip entries hold raw deflate data and keep their CRC in the headers. deflateBound sizes the
// output for the worst case, so one Z_FINISH call must reach the end of the stream, and another
// result is a failure.
Result<std::string> deflateRaw(std::string_view in) {
  z_stream z{};
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    return fail("deflate: out of memory");
  }
  std::string out(deflateBound(&z, static_cast<uLong>(in.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&z, Z_FINISH);
  out.resize(out.size() - z.avail_out);
  deflateEnd(&z);
  if (rc != Z_STREAM_END) return fail("deflate failed");
  return out;
}

// The two headers of an entry must agree, so the values are worked out once and kept here for
// both. dataOffset is in neither header; it tells the pack step where the data starts.
struct written {
  uint16_t flags = 0;
  uint16_t method = 0;
  uint32_t crc = 0;
  uint32_t compressedSize = 0;
  uint32_t localHeaderOffset = 0;
  uint64_t dataOffset = 0;
};

// One header's fields from "version needed" to the extra field's length.
void putCommonFields(std::string& out, const packInput& f, const written& w) {
  put16(out, kVersion);
  put16(out, w.flags);
  put16(out, w.method);
  put16(out, f.dosTime);
  put16(out, f.dosDate);
  put32(out, w.crc);
  put32(out, w.compressedSize);
  put32(out, static_cast<uint32_t>(f.content.size()));
  put16(out, static_cast<uint16_t>(f.name.size()));
  put16(out, 0);  // extra field length
}

// Overwrites a record's four signature bytes. n tells the record kinds apart: 1 local header, 2
// directory entry, 3 end record.
void markSignature(std::string& pack, uint64_t at, char mark, char n) {
  pack[at] = 0x45;
  pack[at + 1] = mark;
  pack[at + 2] = n;
  pack[at + 3] = n;
}

}  // namespace

void dosDateTime(int64_t localSeconds, uint16_t& dosDate, uint16_t& dosTime) {
  constexpr int64_t k1980 = 315532800;
  if (localSeconds < k1980) localSeconds = k1980;
  const int64_t days = localSeconds / 86400;
  const int64_t secs = localSeconds % 86400;
  // Civil date from days since 1970-01-01 (Howard Hinnant's algorithm).
  const int64_t z = days + 719468;
  // Eras are 400 years of 146,097 days, and years start in March so that a leap day comes last.
  // For 2000-02-29, z is 730,484: era 4, doe 146,096, yoe 399, doy 365, mp 11, which gives day 29
  // and month 2.
  const int64_t era = z / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  // January and February belong to the March year before, hence the 1: 399 + 1,600 + 1 = 2000.
  int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  // Seven bits hold the year, so 1980 + 127 is the last one. Only the year is capped; month, day
  // and time stay.
  if (year > 2107) year = 2107;
  // The clamp to 1980 above keeps the year field from going negative. 2000-02-29 gives 20 << 9 | 2
  // << 5 | 29 = 0x285D, and 12:34:56 gives 0x645C, with the seconds halved to 28.
  dosDate = static_cast<uint16_t>(((year - 1980) << 9) | (month << 5) | day);
  dosTime = static_cast<uint16_t>(((secs / 3600) << 11) | ((secs / 60 % 60) << 5) | (secs % 60 / 2));
}

Result<packOutput> buildPack(const std::vector<packInput>& files, std::string_view key) {
  // The end record counts entries in 16 bits, and 0xFFFF there is the mark for Zip64.
  if (files.size() >= 0xFFFF) return fail("more than 65,534 files: the pack would need Zip64");
  packOutput result;
  std::string& zip = result.zip;
  std::vector<written> entries;
  entries.reserve(files.size());
  for (const packInput& f : files) {
    if (f.name.empty() || f.name.size() > 0xFFFF) return fail("'" + f.name + "': no entry can have this name");
    if (f.content.size() > pack::kMaxEntryBytes) {
      return fail(f.name + ": larger than the " + std::to_string(pack::kMaxEntryBytes >> 20) +
                  " MiB the launcher reads from a pack");
    }
    written w;
    w.crc = static_cast<uint32_t>(
        crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(f.content.data()), static_cast<uInt>(f.content.size())));
    auto compressed = deflateRaw(f.content);
    if (!compressed) return fail(wrap(f.name, std::move(compressed.error())));
    // On a tie the entry is stored. An empty file is stored too, as even empty input deflates to a
    // few bytes.
    const bool deflated = compressed->size() < f.content.size();
    const std::string_view data = deflated ? std::string_view(*compressed) : std::string_view(f.content);
    w.method = deflated ? kMethodDeflate : kMethodStored;
    for (unsigned char c : f.name) {
      if (c >= 0x80) w.flags |= kFlagUtf8Name;
    }
    w.compressedSize = static_cast<uint32_t>(data.size());
    // 30 is a local header without its name: 4 signature bytes and 26 of common fields. The test
    // comes before the offset is narrowed to 32 bits.
    if (zip.size() + 30 + f.name.size() + data.size() >= 0xFFFFFFFF) return fail("larger than 4 GiB: the pack would need Zip64");
    w.localHeaderOffset = static_cast<uint32_t>(zip.size());
    zip.append(pack::kLocalHeaderSignature, 4);
    putCommonFields(zip, f, w);
    zip += f.name;
    w.dataOffset = zip.size();
    zip += data;
    entries.push_back(w);
  }
  const uint64_t directoryOffset = zip.size();
  for (size_t i = 0; i < files.size(); ++i) {
    zip.append(pack::kCentralHeaderSignature, 4);
    put16(zip, kVersion);  // version made by: MS-DOS, 2.0
    putCommonFields(zip, files[i], entries[i]);
    put16(zip, 0);  // comment length
    put16(zip, 0);  // disk number
    put16(zip, 0);  // internal attributes
    put32(zip, 0);  // external attributes
    put32(zip, entries[i].localHeaderOffset);
    zip += files[i].name;
  }
  const uint64_t endOffset = zip.size();
  if (endOffset >= 0xFFFFFFFF) return fail("larger than 4 GiB: the pack would need Zip64");
  zip.append(pack::kEndOfDirectorySignature, 4);
  put16(zip, 0);
  put16(zip, 0);
  put16(zip, static_cast<uint16_t>(files.size()));
  put16(zip, static_cast<uint16_t>(files.size()));
  put32(zip, static_cast<uint32_t>(endOffset - directoryOffset));
  put32(zip, static_cast<uint32_t>(directoryOffset));
  put16(zip, 0);  // comment length

  // The pack: the same bytes with the variant's signatures where the records are.
  const char mark = key.empty() ? pack::kPlainMark : pack::kScrambledMark;
  std::string& packBytes = result.pack;
  packBytes = zip;
  uint64_t at = directoryOffset;
  for (size_t i = 0; i < files.size(); ++i) {
    markSignature(packBytes, entries[i].localHeaderOffset, mark, 1);
    markSignature(packBytes, at, mark, 2);
    // 46 is the fixed part of a directory entry; with no extra field or comment, only the name
    // follows it.
    at += 46 + files[i].name.size();
    pack::combineWithKey(packBytes.data() + entries[i].dataOffset, entries[i].compressedSize, entries[i].dataOffset, key);
  }
  markSignature(packBytes, endOffset, mark, 3);

  // The launcher tries a pack as a standard zip archive first and finds a
  // pack's records by their signatures alone: a pack whose data ends like a
  // standard archive, or whose headers hold a pack signature's bytes, by
  // chance, would read wrong there.
  if (pack::zipArchive::openMemory(packBytes) || pack::convertToZip(packBytes, mark, key) != zip) {
    return fail("by chance this archive holds bytes that make the launcher misread it as a pack; "
                "change a file's name or modification time, or add a file, and try again");
  }
  return result;
}

}  // namespace qvn::packtool
