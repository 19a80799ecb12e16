/*
 * Copies text byte by byte and swaps control characters for visible escapes; a backslash already
 * in the text passes unchanged.
 */
#include "printable.h"

#include <cstdio>

namespace qvn::tool {

std::string printable(std::string_view text, bool keepLineFeeds) {
  std::string out;
  out.reserve(text.size());
  // Room for the longer escape, six characters, and its terminating null.
  char escape[8];
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\n' && keepLineFeeds) {
      out.push_back('\n');
    } else if (c < 0x20 || c == 0x7F) {
      std::snprintf(escape, sizeof escape, "\\x%02x", c);
      out.append(escape);
    } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      // A C1 control in UTF-8: some terminals take U+009B as CSI.
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned char>(text[++i]));
      out.append(escape);
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

}  // namespace qvn::tool
