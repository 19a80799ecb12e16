#include <gtest/gtest.h>

#include <string>

#include "patch/manifest.h"

namespace qvn {
namespace {

// n entries, each line "h\tfN\t1\n".
std::string linesOf(size_t n) {
  std::string text;
  for (size_t i = 0; i < n; ++i) text += "h\tf" + std::to_string(i) + "\t1\n";
  return text;
}

std::vector<manifestEntry> scan(const std::string& text, manifestCaps caps, bool* tooLarge) {
  manifestScanner scanner(caps);
  for (size_t at = 0; at < text.size(); at += 5) (void)scanner.feed(std::string_view(text).substr(at, 5));
  auto entries = scanner.finish();
  *tooLarge = scanner.tooLarge();
  return entries;
}

TEST(ManifestCaps, ATextBeyondTheEntryOrByteCapIsNoManifest) {
  struct capCase {
    const char* name;
    std::string text;
    size_t wantEntries;
    bool wantTooLarge;
  };
  const manifestCaps caps{.entries = 3, .bytes = 64};
  const capCase cases[] = {
      {"as many entries as the cap", linesOf(3), 3, false},
      {"one entry more", linesOf(4), 0, true},
      {"lines that are not entries do not count", "x\n\n" + linesOf(3) + "h\t../up\t1\n", 3, false},
      {"as many bytes as the cap", linesOf(2) + std::string(64 - linesOf(2).size(), '\n'), 2, false},
      {"one byte more", linesOf(2) + std::string(65 - linesOf(2).size(), '\n'), 0, true},
  };
  for (const capCase& c : cases) {
    bool tooLarge = false;
    EXPECT_EQ(scan(c.text, caps, &tooLarge).size(), c.wantEntries) << c.name;
    EXPECT_EQ(tooLarge, c.wantTooLarge) << c.name;
  }
}


// What one scanner reading the whole text from its start gives.
std::vector<manifestEntry> readFromTheStart(const std::string& text, manifestCaps caps) {
  manifestScanner scanner(caps);
  (void)scanner.feed(text);
  return scanner.finish();
}

// A text large enough to be read in halves gives what one reading from the
// start gives, wherever its halves are cut: the byte order mark only on the
// first line, an over-long line stopping the reading in either half, the
// entry cap counted over both.
TEST(ManifestCaps, ALargeTextReadsAsOneReadingFromTheStart) {
  constexpr size_t kLines = 30000;  // about 500 KB
  const std::string bom = "\xEF\xBB\xBF";
  std::string marked;  // every line's hash starts with the mark's bytes
  for (size_t i = 0; i < kLines; ++i) marked += bom + "h\tf" + std::to_string(i) + "\t1\n";
  const std::string longLine = "h\tlong/" + std::string(70000, 'x') + "\t1\n";
  const std::string plain = linesOf(kLines);
  struct halvesCase {
    const char* name;
    std::string text;
    manifestCaps caps;
  };
  const halvesCase cases[] = {
      {"plain lines", plain, {}},
      {"no line feed at the end", plain + "h\tlast\t1", {}},
      {"a byte order mark before every line", marked, {}},
      {"an over-long line in the first half", linesOf(100) + longLine + plain, {}},
      {"an over-long line in the second half", plain + longLine + linesOf(100), {}},
      {"as many entries as the cap", plain, {.entries = kLines}},
      {"one entry more than the cap", plain, {.entries = kLines - 1}},
      {"the cap reached before an over-long line", plain + longLine, {.entries = kLines - 1}},
      {"an over-long line before the cap", plain + longLine + linesOf(100), {.entries = kLines + 50}},
  };
  for (const halvesCase& c : cases) {
    ASSERT_GT(c.text.size(), size_t{256 * 1024}) << c.name;
    const auto want = readFromTheStart(c.text, c.caps);
    EXPECT_EQ(parseManifest(c.text, c.caps), want) << c.name;
  }
  // The cases above are not all alike.
  EXPECT_EQ(readFromTheStart(marked, {}).front().hash, "h");
  EXPECT_EQ(readFromTheStart(marked, {})[1].hash, bom + "h");
  EXPECT_TRUE(readFromTheStart(plain, {.entries = kLines - 1}).empty());
  EXPECT_EQ(readFromTheStart(plain + longLine + linesOf(100), {}).size(), kLines);
}

}  // namespace
}  // namespace qvn
