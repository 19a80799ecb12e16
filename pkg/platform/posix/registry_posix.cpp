#include <locale.h>
#include <wctype.h>

#include "base/text.h"
#include "platform/registry.h"

namespace qvn::platform {

std::unique_ptr<userRegistry> currentUserRegistry() { return nullptr; }

namespace {

// Unicode's simple case mappings, from the C library's UTF-8 locale whatever
// the process's own locale is.
locale_t unicodeLocale() {
  static const locale_t loc = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return l != static_cast<locale_t>(nullptr) ? l : newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(nullptr));
  }();
  return loc;
}

// Upper case, as Windows compares names.
char32_t fold(char32_t c) { return static_cast<char32_t>(towupper_l(static_cast<wint_t>(c), unicodeLocale())); }

}  // namespace

bool equalIgnoringCase(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const text::Rune ra = text::decodeRune(a, i), rb = text::decodeRune(b, j);
    // Bytes that are not UTF-8 match only themselves.
    if (ra.value == 0xFFFD || rb.value == 0xFFFD) {
      if (a.substr(i, ra.width) != b.substr(j, rb.width)) return false;
    } else if (fold(ra.value) != fold(rb.value)) {
      return false;
    }
    i += ra.width, j += rb.width;
  }
  return i == a.size() && j == b.size();
}

}  // namespace qvn::platform
