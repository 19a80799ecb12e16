/*
 * Splits and joins path text at separators, without touching the file system.
 */
#include "base/path.h"

namespace qvn::path {

namespace {
size_t lastSeparator(std::string_view p) {
  // The test comes before the decrement, so the unsigned index stops after 0.
  for (size_t i = p.size(); i-- > 0;) {
    if (isSeparator(p[i])) return i;
  }
  return std::string_view::npos;
}
}  // namespace

std::string directoryOf(std::string_view filePath) {
  const size_t sep = lastSeparator(filePath);
  if (sep == std::string_view::npos) return ".";
  size_t end = sep;
  // Keep the separator of a root ("/" or "C:\").
  if (end == 0 || (end == 2 && filePath[1] == ':')) ++end;
  // "/a" has its separator at 0 and end raised to 1, which gives "/" and not an empty string.
  return std::string(filePath.substr(0, end));
}

std::string_view baseName(std::string_view filePath) {
  const size_t sep = lastSeparator(filePath);
  return sep == std::string_view::npos ? filePath : filePath.substr(sep + 1);
}

std::string join(std::string_view dir, std::string_view name) {
  std::string out(dir);
  if (!out.empty() && !isSeparator(out.back())) out.push_back(kSeparator);
  out.append(name);
  return out;
}

}  // namespace qvn::path
