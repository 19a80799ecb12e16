#include "assets/pack/crypto.h"

#include <cstring>

#include "assets/pack/zip.h"

namespace qvn::pack {

namespace {

constexpr char kMarkFirst = 0x45;  // "E"

// Step 2: every 45, mark, n, n with n = 1, 2 or 3 becomes the standard
// signature for n, wherever it is. A replacement never starts another (the
// standard signatures hold no 45), so one pass over the bytes does it.
void replaceSignatures(std::string& buffer, char variantMark) {
  static constexpr const char* kStandard[4] = {nullptr, kLocalHeaderSignature, kCentralHeaderSignature,
                                               kEndOfDirectorySignature};
  if (buffer.size() < 4) return;
  char* const begin = buffer.data();
  char* const last = begin + buffer.size() - 4;  // the last position a signature may start at
  for (char* p = begin; p <= last;) {
    p = static_cast<char*>(std::memchr(p, kMarkFirst, static_cast<size_t>(last - p) + 1));
    if (p == nullptr) break;
    const char n = p[2];
    if (p[1] == variantMark && n >= 1 && n <= 3 && p[3] == n) std::memcpy(p, kStandard[static_cast<int>(n)], 4);
    ++p;
  }
}

}  // namespace

bool beginsAsPack(std::string_view bytes, char variantMark) {
  return bytes.size() >= 4 && bytes[0] == kMarkFirst && bytes[1] == variantMark && bytes[2] == 1 && bytes[3] == 1;
}

void combineWithKey(char* data, size_t n, uint64_t offset, std::string_view key) {
  if (key.empty()) return;
  size_t k = static_cast<size_t>(offset % key.size());
  for (size_t j = 0; j < n; ++j) {
    data[j] = static_cast<char>(data[j] ^ key[k]);
    if (++k == key.size()) k = 0;
  }
}

std::string convertToZip(std::string_view pack, char variantMark, std::string_view key) {
  std::string buffer(pack);
  replaceSignatures(buffer, variantMark);
  auto archive = zipArchive::openMemory(buffer);
  if (!archive) return buffer;
  for (const zipEntry& entry : archive->entries()) {
    if (entry.compressedSize == 0) continue;
    auto offset = archive->dataOffset(entry);  // fails when the data is not all inside the buffer
    if (!offset) continue;
    char* data = buffer.data() + *offset;
    const size_t n = static_cast<size_t>(entry.compressedSize);
    std::memcpy(data, pack.data() + *offset, n);
    if (variantMark == kScrambledMark) combineWithKey(data, n, *offset, key);
  }
  return buffer;
}

}  // namespace qvn::pack
