// A block index from any bytes: the reader never reads outside them, never
// allocates more blocks than the bytes hold, and whatever it accepts is
// exactly what the writer makes of it; checked against a manifest entry, it
// accepts only an index of that entry's file.
#include <xxhash.h>

#include <cstdlib>
#include <string_view>

#include "patch/blockindex.h"
#include "patch/filehash.h"
#include "patch/limits.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string announced = qvn::hex16(XXH64(data, size, 0));
  if (const auto decoded = qvn::decodeBlockIndex(bytes)) {
    const uint64_t blocks = (static_cast<uint64_t>(decoded->fileSize) + decoded->blockSize - 1) / decoded->blockSize;
    if (decoded->blocks.size() != blocks) abort();
    if (qvn::encodeBlockIndex(*decoded) != bytes) abort();
    const qvn::manifestEntry own{qvn::hex16(decoded->fileHash), "data/f.pak", decoded->fileSize, announced};
    const auto parsed = qvn::parseBlockIndex(bytes, own);
    if (!parsed || *parsed != *decoded) abort();
  }
  // An entry of its own: a size from the first bytes, any hash.
  int64_t fileSize = 0;
  for (size_t i = 0; i < 6 && i < size; ++i) fileSize = (fileSize << 8) | data[i];
  const qvn::manifestEntry other{"0000000000000000", "data/f.pak", fileSize % (qvn::kMaxFileSize + 1), announced};
  if (const auto parsed = qvn::parseBlockIndex(bytes, other)) {
    if (parsed->fileSize != other.size || qvn::hex16(parsed->fileHash) != other.hash) abort();
  }
  return 0;
}
