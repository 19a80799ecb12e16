// The cache file from any bytes: the direct reader of the written form must
// read exactly what the JSON library reads, whenever it accepts a text.
#include <cstdlib>
#include <string_view>

#include "patch/cachereader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto written = qvn::decodeWrittenCache(text);
  const auto library = qvn::decodeCacheJson(text);
  if (written && written != library) abort();
  return 0;
}
