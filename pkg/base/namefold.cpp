#include "base/namefold.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "base/text.h"

namespace qvn::text {

namespace {

// The units first, first + step, ... last upper-case to unit + delta.
struct upperRange {
  char16_t first;
  char16_t last;
  int32_t delta;
  uint32_t step;
};

// Windows' table is one unit to one unit over the Basic Multilingual Plane,
// as the file system stores it ($UpCase): a character outside that plane is
// two surrogate units, which map to themselves.
constexpr upperRange kUpper[] = {
#include "base/namefold.inc"
};

char32_t upperUnit(char32_t c) {
  if (c > 0xFFFF) return c;
  const auto after = std::upper_bound(std::begin(kUpper), std::end(kUpper), c,
                                      [](char32_t v, const upperRange& r) { return v < r.first; });
  if (after == std::begin(kUpper)) return c;
  const upperRange& r = *std::prev(after);
  if (c > r.last || (c - r.first) % r.step != 0) return c;
  return static_cast<char32_t>(static_cast<int32_t>(c) + r.delta);
}

}  // namespace

std::string windowsNameKey(std::string_view utf8) {
  std::string key(utf8);
  if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    for (char& c : key) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return key;
  }
  key.clear();
  for (size_t pos = 0; pos < utf8.size();) {
    const Rune r = decodeRune(utf8, pos);
    // A byte that starts no valid sequence is kept, and so is a character
    // outside the plane (its surrogates have no upper case).
    if ((r.value == 0xFFFD && r.width == 1) || r.value > 0xFFFF) {
      key.append(utf8.substr(pos, r.width));
    } else {
      appendUtf8(key, upperUnit(r.value));
    }
    pos += r.width;
  }
  return key;
}

}  // namespace qvn::text
