// Data packs from any bytes (standard zip, plain and scrambled packs): the
// reader opens them or fails, and every entry reads the same whole and in
// pieces, never more than it declares, or fails.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "assets/pack/crypto.h"
#include "assets/pack/reader.h"
#include "base/text.h"
#include "qvn_settings.h"

namespace {

constexpr size_t kEntriesRead = 64;  // enough to reach every path; keeps each input quick

std::string inputFile() {
  const char* dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  return std::string(dir) + "/qvn-pack-fuzz-" + std::to_string(getpid()) + ".pack";
}

std::string readInPieces(qvn::pack::entryStream& stream, bool& ok) {
  std::string out;
  char piece[777];
  for (;;) {
    auto n = stream.read(piece, sizeof piece);
    if (!n) {
      ok = false;
      return out;
    }
    if (*n == 0) return out;
    out.append(piece, *n);
  }
}

void readEntries(const qvn::pack::Reader& reader) {
  std::map<std::string, int> keys;  // how many entries each lookup key has
  for (const auto& entry : reader.Files()) ++keys[qvn::text::toLower(qvn::pack::normalizePath(entry.name))];
  size_t count = 0;
  for (const auto& entry : reader.Files()) {
    if (++count > kEntriesRead) break;
    if (!reader.Exists(entry.name)) abort();
    auto stream = reader.OpenEntry(entry);
    bool ok = stream.has_value();
    const std::string pieces = ok ? readInPieces(*stream, ok) : std::string();
    if (pieces.size() > entry.uncompressedSize || (ok && pieces.size() != entry.uncompressedSize)) abort();
    // ReadFile finds this entry when no later one has its key: the same bytes, or both fail.
    if (keys[qvn::text::toLower(qvn::pack::normalizePath(entry.name))] == 1) {
      auto whole = reader.ReadFile(entry.name);
      if (ok != whole.has_value() || (ok && pieces != *whole)) abort();
      if (whole && whole->size() > qvn::pack::kMaxEntryBytes) abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (const char mark : {qvn::pack::kPlainMark, qvn::pack::kScrambledMark}) {
    if (qvn::pack::convertToZip(bytes, mark, qvn::settings::kPackKey).size() != size) abort();
  }

  static const std::string path = inputFile();
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) abort();
  if (size > 0 && std::fwrite(data, 1, size, f) != size) abort();
  std::fclose(f);

  auto keyed = qvn::pack::OpenWithKey(path, qvn::settings::kPackKey);
  if (keyed) readEntries(*keyed);
  auto plain = qvn::pack::Open(path);
  // Open differs from OpenWithKey only in refusing a scrambled pack.
  if (plain.has_value() != keyed.has_value() &&
      !(keyed && !plain && plain.error().text() == qvn::pack::kEncryptedPackText)) {
    abort();
  }
  if (plain) (void)plain->Close();
  if (keyed) (void)keyed->Close();
  return 0;
}
