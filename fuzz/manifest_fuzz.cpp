// The manifest from any bytes: every entry it gives names a file inside the
// install folder in its normal form, with a size a file system can hold, and
// the streamed parse agrees with the whole one wherever the text is cut.
#include <cstdlib>
#include <string_view>

#include "patch/manifest.h"
#include "patch/manifestpath.h"

namespace {

bool acceptable(const qvn::manifestEntry& e) {
  if (e.size < 0 || e.size > qvn::kMaxFileSize) return false;
  if (qvn::normalManifestPath(e.path) != e.path) return false;  // normal, and accepted
  for (const char c : e.path) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F || c == '\\') return false;
  }
  return !e.path.starts_with('/') && e.path != ".." && !e.path.starts_with("../") && !e.path.ends_with("/..") &&
         e.path.find("/../") == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto whole = qvn::parseManifest(text);
  for (const qvn::manifestEntry& e : whole) {
    if (!acceptable(e)) abort();
  }
  // Cut where the first byte says.
  const size_t cut = size == 0 ? 0 : data[0] % size;
  qvn::manifestScanner scanner;
  (void)scanner.feed(text.substr(0, cut));
  (void)scanner.feed(text.substr(cut));
  if (scanner.finish() != whole) abort();
  return 0;
}
