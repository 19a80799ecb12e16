#include "ratearg.h"

#include <cctype>
#include <limits>
#include <string>

namespace qvn::ctl {

Result<int64_t> parseRate(std::string_view text) {
  const auto bad = [&] {
    return fail("not a rate: \"" + std::string(text) + "\" (bytes per second, or with K, M or G)");
  };
  size_t digits = 0;
  while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits]))) ++digits;
  if (digits == 0 || text.size() - digits > 1) return bad();
  int shift = 0;
  if (digits < text.size()) {
    switch (std::toupper(static_cast<unsigned char>(text[digits]))) {
      case 'K': shift = 10; break;
      case 'M': shift = 20; break;
      case 'G': shift = 30; break;
      default: return bad();
    }
  }
  // No link comes near 2^62 bytes a second; beyond that the figure is refused.
  constexpr int64_t kMost = int64_t{1} << 62;
  int64_t value = 0;
  for (size_t i = 0; i < digits; ++i) {
    const int digit = text[i] - '0';
    if (value > ((kMost >> shift) - digit) / 10) return bad();
    value = value * 10 + digit;
  }
  return value << shift;
}

}  // namespace qvn::ctl
