/*
 * Decodes and encodes UTF-8, and trims, splits and case-folds text by walking it with decodeRune;
 * integers are parsed from plain bytes. Each walk advances by the width decodeRune returns, which
 * is at least 1, so it ends on damaged input too. Trimming and splitting return views into the
 * caller's text, which must outlive them, while folding returns a new string.
 */
#include "base/text.h"

#include <limits>

namespace qvn::text {

// The caller must pass a Unicode scalar value, as nothing is checked here. U+00E9 gives 0xC0 | 3
// and 0x80 | 0x29, the bytes C3 A9.
void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

Rune decodeRune(std::string_view s, size_t pos) {
  constexpr Rune invalid{0xFFFD, 1};
  const auto b0 = static_cast<unsigned char>(s[pos]);
  if (b0 < 0x80) return {b0, 1};
  size_t width;
  char32_t value;
  char32_t minimum;
  // Bytes 0x80 to 0xBF only continue a sequence, and C0 and C1 could only begin an overlong form
  // of ASCII, so two-byte leads start at C2.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    width = 2, value = b0 & 0x1F, minimum = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    width = 3, value = b0 & 0x0F, minimum = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    width = 4, value = b0 & 0x07, minimum = 0x10000;
  } else {
    return invalid;
  }
  if (s.size() - pos < width) return invalid;
  for (size_t i = 1; i < width; ++i) {
    const auto b = static_cast<unsigned char>(s[pos + i]);
    if ((b & 0xC0) != 0x80) return invalid;
    value = (value << 6) | (b & 0x3F);
  }
  // Good lead and continuation bytes can still give a bad value: E0 80 80 decodes to 0, below the
  // three-byte minimum, and ED A0 80 to the surrogate 0xD800.
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return invalid;
  return {value, width};
}

bool isSpace(char32_t c) {
  switch (c) {
    case '\t': case '\n': case '\v': case '\f': case '\r': case ' ':
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::string_view trimSpace(std::string_view s) {
  size_t begin = 0;
  while (begin < s.size()) {
    const Rune r = decodeRune(s, begin);
    if (!isSpace(r.value)) break;
    begin += r.width;
  }
  // Trailing ASCII is read from the end: such a byte never belongs to a
  // longer sequence. Past any other byte, walk forward to find where the
  // trailing run of white space starts; UTF-8 cannot be decoded backwards
  // without re-validating anyway.
  size_t last = s.size();
  while (last > begin && static_cast<unsigned char>(s[last - 1]) < 0x80) {
    if (!isSpace(static_cast<unsigned char>(s[last - 1]))) return s.substr(begin, last - begin);
    --last;
  }
  s = s.substr(0, last);
  size_t end = begin;
  for (size_t pos = begin; pos < s.size();) {
    const Rune r = decodeRune(s, pos);
    pos += r.width;
    // end follows the last character that is not white space, so white space inside the text is
    // kept and only the trailing run is cut.
    if (!isSpace(r.value)) end = pos;
  }
  return s.substr(begin, end - begin);
}

std::vector<std::string_view> fields(std::string_view s, size_t maxWords) {
  std::vector<std::string_view> words;
  size_t wordStart = std::string_view::npos;
  for (size_t pos = 0; pos < s.size() && words.size() < maxWords;) {
    const Rune r = decodeRune(s, pos);
    if (isSpace(r.value)) {
      if (wordStart != std::string_view::npos) {
        words.push_back(s.substr(wordStart, pos - wordStart));
        wordStart = std::string_view::npos;
      }
    } else if (wordStart == std::string_view::npos) {
      wordStart = pos;
    }
    pos += r.width;
  }
  // A word that runs to the end of s has no white space after it to close it in the loop.
  if (wordStart != std::string_view::npos && words.size() < maxWords) words.push_back(s.substr(wordStart));
  return words;
}

namespace {

std::string foldCase(std::string_view s, bool upper) {
  std::string out;
  out.reserve(s.size());
  for (size_t pos = 0; pos < s.size();) {
    const Rune r = decodeRune(s, pos);
    char mapped = 0;
    if (r.value < 0x80) {
      const char c = static_cast<char>(r.value);
      if (upper && c >= 'a' && c <= 'z') mapped = static_cast<char>(c - 'a' + 'A');
      else if (!upper && c >= 'A' && c <= 'Z') mapped = static_cast<char>(c - 'A' + 'a');
      else mapped = c;
    } else if (!upper && r.value == 0x212A) {
      mapped = 'k';
    } else if (!upper && r.value == 0x0130) {
      mapped = 'i';
    } else if (upper && r.value == 0x0131) {
      mapped = 'I';
    } else if (upper && r.value == 0x017F) {
      mapped = 'S';
    }
    // 0 marks a character without a mapping, but a NUL also maps to 0, so r.value tells them
    // apart. An invalid byte has width 1 and is copied unchanged.
    if (mapped != 0 || r.value == 0) out.push_back(mapped);
    else out.append(s.substr(pos, r.width));
    pos += r.width;
  }
  return out;
}

}  // namespace

std::string toLower(std::string_view s) { return foldCase(s, false); }
std::string toUpper(std::string_view s) { return foldCase(s, true); }

int64_t parseIntLenient(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return 0;
  // Every character is checked before any digit counts, so a number that is both too long and
  // malformed gives 0 and not a limit.
  for (char c : s) {
    if (c < '0' || c > '9') return 0;
  }
  // Accumulate as a negative number so that the minimum is representable.
  constexpr int64_t min = std::numeric_limits<int64_t>::min();
  int64_t value = 0;
  for (char c : s) {
    const int digit = c - '0';
    // Asks whether value * 10 - digit would pass the minimum, without computing it. With value
    // -922337203685477580, digit 8 gives that same bound and reaches the minimum exactly; digit 9
    // gives the bound -922337203685477579, and the result saturates.
    if (value < (min + digit) / 10) {
      return negative ? min : std::numeric_limits<int64_t>::max();
    }
    value = value * 10 - digit;
  }
  if (negative) return value;
  // The minimum has no positive counterpart, so 9223372036854775808 without a minus sign gives the
  // maximum.
  return value == min ? std::numeric_limits<int64_t>::max() : -value;
}

}  // namespace qvn::text
