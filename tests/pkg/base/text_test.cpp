/*
 * Runs the text helpers over literal inputs and compares exact results: trimming and splitting on
 * Unicode white space, UTF-8 decoding, case mapping and lenient integer parsing. The tests share
 * no state, and the larger ones loop over a table, so a new edge case is one more row. Malformed
 * bytes count as ordinary non-space text when trimmed or split, and decode to U+FFFD.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <utility>

#include "base/text.h"

namespace qvn::text {
namespace {

TEST(Text, TrimAndSplitUseUnicodeWhiteSpace) {
  // Tab, NBSP, IDEOGRAPHIC SPACE, EN QUAD and NEL all separate words.
  const std::string line = "\t\u3000key\u00A0value\u2000third\u0085 \u3000";
  EXPECT_EQ(trimSpace(line), "key\u00A0value\u2000third");
  const auto words = fields(line);
  ASSERT_EQ(words.size(), 3u);
  EXPECT_EQ(words[0], "key");
  EXPECT_EQ(words[1], "value");
  EXPECT_EQ(words[2], "third");
  EXPECT_EQ(fields(line, 2).size(), 2u);
}

TEST(Text, ByteOrderMarkAndInvalidBytesAreNotSpace) {
  EXPECT_EQ(trimSpace("\xEF\xBB\xBFkey "), "\xEF\xBB\xBFkey");
  EXPECT_EQ(fields("\xFF\xFE a").size(), 2u);
  EXPECT_EQ(trimSpace("   "), "");
  EXPECT_TRUE(fields(" \t ").empty());
}

TEST(Text, TrailingSpaceEndsWhereverTheLastNonSpaceRuneEnds) {
  // In "key\xE2\x80 \x80" the bytes E2 80 80 would be EN QUAD if they were adjacent. The ASCII
  // space splits them, so the last byte is a stray non-space and nothing is trimmed, not even the
  // space before it.
  const std::pair<std::string, std::string> cases[] = {
      {"key \t\r\n\v\f", "key"},
      {"a", "a"},
      {"key\u2000 \t", "key"},         // a wide space before ASCII ones
      {"key \u3000", "key"},
      {"key\xC2 ", "key\xC2"},          // a cut sequence is no space
      {"key\xE2\x80 \x80", "key\xE2\x80 \x80"},
      {"\u00A0 x \u0085", "x"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(trimSpace(in), want) << in;
}

TEST(Text, DecodeRejectsMalformedSequences) {
  struct Case {
    std::string bytes;
    char32_t value;
    size_t width;
  } cases[] = {
      {"A", U'A', 1},
      {"\xC3\xA9", U'\u00E9', 2},
      {"\xE3\x80\x80", U'\u3000', 3},
      {"\xF0\x9F\x98\x80", U'\U0001F600', 4},
      {"\xC0\x80", 0xFFFD, 1},          // overlong
      {"\xED\xA0\x80", 0xFFFD, 1},      // surrogate
      {"\xE3\x80", 0xFFFD, 1},          // cut short
      {"\xF4\x90\x80\x80", 0xFFFD, 1},  // beyond U+10FFFF
      {"\x80", 0xFFFD, 1},
  };
  // Width 1 for every malformed row lets a caller step one byte and try again. It also differs
  // from a real encoded U+FFFD, which is three bytes wide.
  for (const auto& c : cases) {
    const Rune r = decodeRune(c.bytes, 0);
    EXPECT_EQ(r.value, c.value) << c.bytes;
    EXPECT_EQ(r.width, c.width) << c.bytes;
  }
}

TEST(Text, CaseFoldingMapsOnlyToAsciiWhereUnicodeDoes) {
  EXPECT_EQ(toLower("ResWidth"), "reswidth");
  // The three-byte sign becomes a one-byte k, so the result is shorter than the input.
  EXPECT_EQ(toLower("LAUNCHER_S\u212AIN"), "launcher_skin");  // KELVIN SIGN
  EXPECT_EQ(toLower("D\u0130R"), "dir");                      // DOTTED CAPITAL I
  EXPECT_EQ(toLower("\u00C9T\u00C9"), "\u00C9t\u00C9");       // kept, never equals ASCII
  EXPECT_EQ(toUpper("master_server_ip"), "MASTER_SERVER_IP");
  EXPECT_EQ(toUpper("ma\u017Fter_\u0131p"), "MASTER_IP");  // LONG S, DOTLESS I
}

TEST(Text, LenientIntegers) {
  constexpr int64_t max = std::numeric_limits<int64_t>::max();
  constexpr int64_t min = std::numeric_limits<int64_t>::min();
  struct Case {
    const char* text;
    int64_t value;
  } cases[] = {
      {"1024", 1024},
      {"+640", 640},
      {"-5", -5},
      {"007", 7},
      {"-0", 0},
      {"abc", 0},
      {"12abc", 0},
      {"0x10", 0},
      {"1_000", 0},
      {"+", 0},
      {"-", 0},
      {"", 0},
      {"--1", 0},
      {"9223372036854775807", max},
      {"9223372036854775808", max},
      {"99999999999999999999999", max},
      {"-9223372036854775808", min},
      {"-9223372036854775809", min},
      {"-99999999999999999999999", min},
      {"99999999999999999999x", 0},
  };
  // Overflow clamps, but only for well-formed numbers: the last row is already too large before
  // its x and still gives 0, so the digits must be checked to the end.
  for (const auto& c : cases) EXPECT_EQ(parseIntLenient(c.text), c.value) << c.text;
}

}  // namespace
}  // namespace qvn::text
