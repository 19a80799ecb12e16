// Text helpers for the lenient readers: UTF-8 decoding, Unicode white space,
// words, case folding of keys and lenient integers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qvn::text {

struct Rune {
  char32_t value;  // U+FFFD for a byte that does not start a valid sequence
  size_t width;    // bytes taken, at least 1
};

// Decodes the UTF-8 sequence at s[pos]; pos must be inside s.
Rune decodeRune(std::string_view s, size_t pos);

// Appends c in UTF-8 (one to four bytes).
void appendUtf8(std::string& out, char32_t c);

// White space as Unicode defines it (tabs, line breaks, spaces, NEL, NBSP and
// the space separators), the same set for trimming and for splitting words.
bool isSpace(char32_t c);

std::string_view trimSpace(std::string_view s);

// The words of s, split at runs of white space; at most maxWords are returned.
std::vector<std::string_view> fields(std::string_view s, size_t maxWords = SIZE_MAX);

// Case folding by the Unicode simple case mappings, written for comparing
// against ASCII names: ASCII letters and the few non-ASCII letters whose
// mapping is an ASCII letter (KELVIN SIGN and DOTTED CAPITAL I to lower case,
// DOTLESS SMALL I and LONG S to upper case) are mapped; every other byte
// sequence is kept as it is, and so never equals an ASCII name.
std::string toLower(std::string_view s);
std::string toUpper(std::string_view s);

// A decimal integer with an optional leading '+' or '-'. Anything else
// (empty, a lone sign, any other character) is malformed and gives 0; a
// well-formed number beyond the signed 64-bit range gives the nearest limit.
int64_t parseIntLenient(std::string_view s);

}  // namespace qvn::text
