/*
 * Feeds small texts to a scanner with low caps and checks that passing either cap gives no entries
 * at all and sets tooLarge, instead of a shortened list that looks complete.
 */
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
  // Pieces of 5 bytes make lines span several calls. The result is ignored on purpose: feeding on
  // after a cap was passed must not bring entries back.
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
  // Three lines take 21 bytes, so the entry cases stay below the byte cap; two take 14, and 50
  // line feeds fill them up to 64.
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

}  // namespace
}  // namespace qvn
