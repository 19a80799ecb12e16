/*
 * Checks how manifest text becomes entries and how entries are kept as the copy in
 * data/manifest.txt. One table of texts and expected entries drives the whole-text parser; most of
 * its cases are then joined and handed piecewise to the streaming parser, which must give the same
 * list. Further tests look at the ends of the input: a read error, a line at the length limit, a
 * last line without line feed. The save tests each work in a temporary folder and compare the
 * bytes written, the folder's listing and, for an unchanged copy, the modification time.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <limits>
#include <vector>

#include "patch/manifest.h"
#include "platform/files.h"
#include "testsupport.h"

namespace qvn {

// Readable failures: gtest finds this through the entry's namespace.
void PrintTo(const manifestEntry& e, std::ostream* os) {
  *os << "{\"" << e.hash << "\", \"" << e.path << "\", " << e.size;
  // The block index is printed only when there is one, so a failure reads like the three-field
  // entries of the table below.
  if (!e.blocks.empty()) *os << ", \"" << e.blocks << "\"";
  *os << "}";
}

namespace {

using test::readFile;
using test::TempDir;
using test::writeFile;
using Entries = std::vector<manifestEntry>;


struct ParseCase {
  const char* name;
  std::string text;
  Entries want;
};

#ifdef _WIN32
// On Windows the part after a colon names a stream of the file, not a file, so the line is
// expected to give no entry; elsewhere a colon is an ordinary character of a name.
const Entries kColonPathEntries{};
#else
const Entries kColonPathEntries{{"aaaa", "data/file:stream", 1}};
#endif

// Literals are split after an escape such as "\xEF\xBB\xBF" because a hex escape takes in every
// hex digit that follows, and the "a" of a hash is one. Sizes fall into two groups: text that is
// no number, like "12abc", keeps its entry with size 0, while a well-formed number out of range
// drops the line. So -7 and 4398046511105 give no entry, but -0 and 4398046511104, the largest
// size allowed, do.
const ParseCase kParseCases[] = {
    {"lines in file order", "aaaa\tdata/a.pak\t10\nbbbb\tb.txt\t20\n", {{"aaaa", "data/a.pak", 10}, {"bbbb", "b.txt", 20}}},
    {"last line without line feed", "aaaa\ta\t1\nbbbb\tb\t2", {{"aaaa", "a", 1}, {"bbbb", "b", 2}}},
    {"windows line ends", "aaaa\ta\t1\r\nbbbb\tb\t2\r\n", {{"aaaa", "a", 1}, {"bbbb", "b", 2}}},
    {"byte-order mark on the first line", "\xEF\xBB\xBF" "aaaa\ta\t1\n", {{"aaaa", "a", 1}}},
    {"byte-order mark after leading white space", " \xEF\xBB\xBF" "aaaa\ta\t1", {{"aaaa", "a", 1}}},
    {"byte-order mark on the second line belongs to the hash",
     "aaaa\ta\t1\n\xEF\xBB\xBF" "bbbb\tb\t2\n",
     {{"aaaa", "a", 1}, {"\xEF\xBB\xBF" "bbbb", "b", 2}}},
    {"only the very first line is examined for the mark", "\n\xEF\xBB\xBF" "bbbb\tb\t2", {{"\xEF\xBB\xBF" "bbbb", "b", 2}}},
    {"a first line of only the mark is blank", "\xEF\xBB\xBF\r\naaaa\ta\t1", {{"aaaa", "a", 1}}},
    {"blank and white-space lines are skipped", "\n  \n\t\naaaa\ta\t1\n\n", {{"aaaa", "a", 1}}},
    {"the line is trimmed of Unicode white space", "  \xC2\xA0" "aaaa\ta\t1 \xE2\x80\x83\n", {{"aaaa", "a", 1}}},
    // (A blank at the end of a path is not kept but refused: see manifestpath_test.)
    {"white space next to a tab belongs to the field", "aaaa \t a b\t5\n", {{"aaaa ", " a b", 5}}},
    {"spaces instead of tabs", "aaaa a 1\naaaa  a  1\n", {}},
    {"one tab only", "aaaa\ta\n", {}},
    {"empty size before a fourth field", "aaaa\ta\t\tmore\n", {{"aaaa", "a", 0}}},
    // The line is trimmed before it is split, so a trailing tab is gone and
    // only two fields remain.
    {"trailing tab leaves two fields", "aaaa\ta\t\n", {}},
    {"a fourth field that is no index hash is ignored", "aaaa\ta\t5\tx\ty\n", {{"aaaa", "a", 5}}},
    {"a fourth field announces a block index", "aaaa\ta\t5\t0123456789abcdef\n", {{"aaaa", "a", 5, "0123456789abcdef"}}},
    {"fields after the fourth are ignored", "aaaa\ta\t5\t0123456789abcdef\tx\n", {{"aaaa", "a", 5, "0123456789abcdef"}}},
    {"an index hash in a field after the fourth announces nothing", "aaaa\ta\t5\tx\t0123456789abcdef\n",
     {{"aaaa", "a", 5}}},
    {"an index hash must be 16 lower-case hex digits",
     "a\tp\t1\t0123456789ABCDEF\nb\tp\t1\t0123456789abcde\nc\tp\t1\t0123456789abcdef0\nd\tp\t1\t0123456789abcdeg\n",
     {{"a", "p", 1}, {"b", "p", 1}, {"c", "p", 1}, {"d", "p", 1}}},
    {"an index of a line with a bad size", "a\tp\tx\t0123456789abcdef\n", {{"a", "p", 0, "0123456789abcdef"}}},
    {"the same path twice", "aaaa\ta\t1\nbbbb\ta\t2\n", {{"aaaa", "a", 1}, {"bbbb", "a", 2}}},
    {"no valid line", "# comment\nhello world\n\n", {}},
    {"empty text", "", {}},
    {"signed sizes", "a\tp\t+42\nb\tp\t-7\nc\tp\t007\nd\tp\t-0\n", {{"a", "p", 42}, {"c", "p", 7}, {"d", "p", 0}}},
    {"malformed sizes read as 0",
     "a\tp\t12abc\nb\tp\t0x10\nc\tp\t 5\nd\tp\t+\ne\tp\t1.5\nf\tp\t\xEF\xBC\x91\n",
     {{"a", "p", 0}, {"b", "p", 0}, {"c", "p", 0}, {"d", "p", 0}, {"e", "p", 0}, {"f", "p", 0}}},
    // No file system holds them, and their sum would overflow.
    {"sizes beyond the largest file are not entries",
     "a\tp\t4398046511104\nb\tp\t4398046511105\nc\tp\t9223372036854775807\nd\tp\t-9223372036854775808\n"
     "e\tp\t123456789012345678901234567890\n",
     {{"a", "p", kMaxFileSize}}},
    {"paths that climb out are not entries",
     "a\t../x\t1\nb\ta/../../x\t1\nc\ta/..\t1\nd\t..\t1\ne\ta\\..\\..\\x\t1\nf\tdata/../x\t1\n", {}},
    {"absolute paths are not entries",
     "a\t/etc/passwd\t1\nb\t\\x\t1\nc\tC:/x\t1\nd\tc:x\t1\ne\t\\\\server\\share\\x\t1\nf\t//server/share/x\t1\n", {}},
    {"names with dots that stay inside", "a\t..x/y\t1\nb\ta/x..y\t1\nd\t./a\t1\n",
     {{"a", "..x/y", 1}, {"b", "a/x..y", 1}, {"d", "a", 1}}},
    {"a colon inside a path", "aaaa\tdata/file:stream\t1\n", kColonPathEntries},
};

TEST(Manifest, ParsesLinesByTheFormat) {
  for (const ParseCase& c : kParseCases) {
    EXPECT_EQ(parseManifest(c.text), c.want) << c.name;
  }
}

// A source that hands out the text a few bytes at a time, then fails or ends.
byteSource trickle(const std::string& text, size_t step, bool failAtEnd) {
  // The position lives behind a shared pointer because the lambda's captures are constant inside
  // it, and because copies of the source must go on from the same place. The text is captured by
  // value, so the source may outlive the caller's string.
  auto pos = std::make_shared<size_t>(0);
  return [=](char* buf, size_t size) -> Result<size_t> {
    if (*pos == text.size()) {
      if (failAtEnd) return fail("connection reset");
      return size_t{0};
    }
    // A read is limited by the step, the caller's buffer and what is left: 17 bytes at step 5 come
    // as 5, 5, 5 and 2, and the call after that reports the end or the error.
    const size_t n = std::min({step, size, text.size() - *pos});
    text.copy(buf, n, *pos);
    *pos += n;
    return n;
  };
}

TEST(Manifest, StreamedParseMatchesWholeParseAtAnySplit) {
  std::string text;
  Entries want;
  for (const ParseCase& c : kParseCases) {
    // Joined, only the first case's line keeps its role as the first line.
    if (c.text.starts_with("\xEF\xBB\xBF") || c.text.starts_with("\n") || c.text.starts_with(" ")) continue;
    // The added line end closes cases whose last line has none. After a case that already ends in
    // a line feed it only makes a blank line, which the parser skips.
    text += c.text + "\r\n";
    want.insert(want.end(), c.want.begin(), c.want.end());
  }
  // The mark goes in front of the joined text so that its removal is tested across reads as well.
  text = "\xEF\xBB\xBF" + text;
  ASSERT_EQ(parseManifest(text), want);
  // Steps of 1 and 2 cut through the three-byte mark and, in places, between a carriage return and
  // its line feed.
  for (size_t step : {1, 2, 3, 7, 64}) {
    EXPECT_EQ(parseManifestScanner(trickle(text, step, false)), want) << "step " << step;
  }
}

TEST(Manifest, ReadErrorKeepsCompleteLinesOnly) {
  // The second line has no line feed. After an error it may be cut short, as a size 20 that
  // arrives as 2 would be, so it is dropped; after a proper end it is whole and counts.
  const std::string text = "aaaa\ta\t1\nbbbb\tb\t2";
  EXPECT_EQ(parseManifestScanner(trickle(text, 5, true)), (Entries{{"aaaa", "a", 1}}));
  EXPECT_EQ(parseManifestScanner(trickle(text, 5, false)), (Entries{{"aaaa", "a", 1}, {"bbbb", "b", 2}}));
}

// A line of exactly n bytes before its line feed (or the end), which is an entry.
std::string lineOf(size_t n, const std::string& ending) {
  // The fixed parts take 10 bytes in front and 2 for the size field, and the path is filled up to
  // the length asked for: 65,535 with a carriage return needs 65,522 times "x". n must be at least
  // 12 plus the ending, or the unsigned subtraction wraps around.
  std::string line = "hash\tlong/";
  line += std::string(n - line.size() - ending.size() - 2, 'x');
  line += "\t1" + ending;
  return line;
}

TEST(Manifest, LongLinesStopTheParse) {
  struct LineCase {
    const char* name;
    size_t bytes;  // before the line feed, a carriage return included
    const char* ending;
    const char* after;
    size_t wantEntries;  // the first line, the long line, the lines after it
  };
  // The limit counts raw bytes, so a carriage return that is trimmed later still uses one up. A
  // line of 65,536 bytes is dropped together with all that follows, which leaves just the first
  // entry, and a last line without line feed is held to the same limit.
  const LineCase cases[] = {
      {"65,535 bytes", 65535, "", "\nh\tp\t1\n", 3},
      {"65,536 bytes", 65536, "", "\nh\tp\t1\n", 1},
      {"65,535 bytes with its carriage return", 65535, "\r", "\nh\tp\t1\n", 3},
      {"65,536 bytes with its carriage return", 65536, "\r", "\nh\tp\t1\n", 1},
      {"a last line of 65,535 bytes", 65535, "", "", 2},
      {"a last line of 65,536 bytes", 65536, "", "", 1},
  };
  for (const LineCase& c : cases) {
    const std::string text = "h\tfirst\t1\n" + lineOf(c.bytes, c.ending) + c.after;
    EXPECT_EQ(parseManifest(text).size(), c.wantEntries) << c.name;
    // In pieces of 4,096 bytes the long line spans many reads, so its length has to be carried
    // from one to the next.
    EXPECT_EQ(parseManifestScanner(trickle(text, 4096, false)).size(), c.wantEntries) << c.name << ", streamed";
  }
}

TEST(Manifest, SaveWritesTheNormalFormOnly) {
  TempDir install;
  // Each line carries something the saved form must lose: the mark, a sign and leading zeros,
  // extra fields, outer blanks, carriage returns, a size that is no number.
  const Entries entries = parseManifest(
      "\xEF\xBB\xBF" "0123456789abcdef\tdata/a.pak\t+0010\textra\r\n"
      "0123456789abcdef\tdata/big.pak\t2000000\t00000000000000ff\tmore\r\n"
      "\r\n"
      "  fedcba9876543210\tlauncher.exe\t+3  \n"
      "not an entry\n"
      "0000000000000000\tdata/sub dir/b.txt\tbad\n");
  saveManifest(install.str(), entries);
  EXPECT_EQ(readFile(install.file("data/manifest.txt")),
            "0123456789abcdef\tdata/a.pak\t10\n"
            "0123456789abcdef\tdata/big.pak\t2000000\t00000000000000ff\n"
            "fedcba9876543210\tlauncher.exe\t3\n"
            "0000000000000000\tdata/sub dir/b.txt\t0\n");
  // Nothing beside it: no temporary file is left.
  EXPECT_EQ(test::orThrow(platform::listDirectory(install.file("data")), "list"),
            std::vector<std::string>{"manifest.txt"});
  // Reading the copy back gives equal entries, block index included, so a start from the copy
  // works with the same list.
  EXPECT_EQ(loadCachedManifest(install.str()), entries);
}

TEST(Manifest, SaveReplacesTheOldCopy) {
  TempDir install;
  test::orThrow(platform::makeDirectories(install.file("data")), "make the data folder");
  // The old text is longer than the 6 bytes that replace it; a write over it without shortening
  // the file would leave a tail of "x".
  writeFile(install.file("data/manifest.txt"), std::string(1000, 'x'));
  saveManifest(install.str(), {{"h", "p", 1}});
  EXPECT_EQ(readFile(install.file("data/manifest.txt")), "h\tp\t1\n");
}

// The copy is kept when it already holds the manifest, and replaced whenever
// a byte differs: a new release often keeps every size and changes a hash.
TEST(Manifest, SaveKeepsOnlyAnIdenticalCopy) {
  const std::string saved = "0123456789abcdef\tdata/a.pak\t10\n";
  // The second case has the same length as the saved text, so comparing sizes alone would not
  // pass.
  struct {
    const char* name;
    std::string present;
  } cases[] = {
      {"identical", saved},
      {"one byte differs", "0123456789abcdee\tdata/a.pak\t10\n"},
      {"longer", saved + "fedcba9876543210\tb\t1\n"},
      {"a prefix of it", saved.substr(0, saved.size() - 1)},
      {"empty", ""},
  };
  for (const auto& c : cases) {
    TempDir install;
    test::orThrow(platform::makeDirectories(install.file("data")), "make the data folder");
    writeFile(install.file("data/manifest.txt"), c.present);
    // An old time on the copy tells whether it was written again.
    std::filesystem::last_write_time(install.file("data/manifest.txt"),
                                     std::filesystem::file_time_type::clock::now() - std::chrono::hours(48));
    const auto old = std::filesystem::last_write_time(install.file("data/manifest.txt"));  // as the system keeps it
    saveManifest(install.str(), parseManifest(saved));
    EXPECT_EQ(readFile(install.file("data/manifest.txt")), saved) << c.name;
    // The old time must survive exactly when the contents were equal, and must be gone in every
    // other case.
    EXPECT_EQ(std::filesystem::last_write_time(install.file("data/manifest.txt")) == old, c.present == saved)
        << c.name;
    EXPECT_EQ(test::orThrow(platform::listDirectory(install.file("data")), "list"),
              std::vector<std::string>{"manifest.txt"})
        << c.name;
  }
}

TEST(Manifest, CachedCopyWithoutEntriesIsEmpty) {
  TempDir install;
  EXPECT_TRUE(loadCachedManifest(install.str()).empty()) << "missing file";
  test::orThrow(platform::makeDirectories(install.file("data")), "make the data folder");
  // The last line is well formed but for its path, which shows that the copy is held to the same
  // path rules as a downloaded list.
  writeFile(install.file("data/manifest.txt"), "no entries here\n\nhash\t../x\t1\n");
  EXPECT_TRUE(loadCachedManifest(install.str()).empty()) << "no valid line";
}

}  // namespace
}  // namespace qvn
