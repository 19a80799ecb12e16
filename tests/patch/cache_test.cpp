/*
 * Pins down how the launcher decides whether a game file must be hashed again, from the hash text
 * through the JSON cache file to the check itself. Entries pass through fileCache: update records
 * a file's size, time and hash, saveFileCache writes them out, loadFileCache reads them back, and
 * needsHash compares a recorded entry with the file on disk. The tests on the JSON text work from
 * one sample held both as a map and as exact bytes, so writer and reader are checked apart.
 * Fixture tests share a game file with a fixed size and time, which later expectations spell out
 * literally.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>

#include "patch/cache.h"
#include "patch/cachereader.h"
#include "patch/filehash.h"
#include "platform/files.h"
#include "testsupport.h"

namespace qvn {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::readFile;
using test::TempDir;
using test::writeFile;

// Content whose XXH64 is below 2^60 (checked with xxhsum -H64).
constexpr char kLeadingZeroContent[] = "file 37";
// The zero in front must be kept: printing the number without padding would give the 15 digits
// 13708e77a6dfdcf, which no longer match a 16-digit hash compared as text.
constexpr char kLeadingZeroHash[] = "013708e77a6dfdcf";

// Larger than one read chunk, not a multiple of it.
std::string multiChunkContent() {
  // This makes 525288 bytes: two full chunks of 262144 and a short last one of 1000.
  std::string s(256 * 1024 * 2 + 1000, '\0');
  // The pattern repeats every 251 bytes, which does not divide the chunk size. The second chunk
  // therefore starts 100 bytes into the pattern (262144 % 251), so the chunks differ and a
  // repeated or swapped one changes the hash.
  for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>((i * 131 + 7) % 251);
  return s;
}

TEST(HashFile, Xxh64AsSixteenLowerCaseDigits) {
  TempDir dir;
  writeFile(dir.file("empty"), "");
  writeFile(dir.file("zeros"), kLeadingZeroContent);
  writeFile(dir.file("big"), multiChunkContent());
  EXPECT_EQ(hashFile(dir.file("empty")), "ef46db3751d8e999");
  EXPECT_EQ(hashFile(dir.file("zeros")), kLeadingZeroHash);
  EXPECT_EQ(hashFile(dir.file("big")), "de08c50ccf791dfd");
}

// Failure is reported as empty text, which cannot be mistaken for a hash of sixteen digits, not
// even for that of an empty file.
TEST(HashFile, UnreadableFileHashesToEmptyText) {
  TempDir dir;
  EXPECT_EQ(hashFile(dir.file("missing")), "");
  EXPECT_EQ(hashFile(dir.str()), "") << "a folder";
}

// Going through u8string makes the bytes count as UTF-8 on every platform; a path built from a
// plain std::string would use the narrow code page on Windows.
fs::path u8path(const std::string& s) { return fs::path(std::u8string(s.begin(), s.end())); }

// The epoch of file_clock is left to the implementation, hence the conversion from system time.
// This last_write_time overload throws on failure, so a time that was not set cannot go unnoticed.
void setModified(const std::string& path, std::chrono::sys_seconds when) {
  fs::last_write_time(u8path(path), std::chrono::file_clock::from_sys(when));
}

// Noon in UTC, three weeks before summer time starts in Central Europe in 2024, so local time
// there is 13:00+01:00.
constexpr std::chrono::sys_seconds kMarch10Noon{std::chrono::sys_days{std::chrono::March / 10 / 2024} + 12h};

std::string cacheFile(const TempDir& install) { return install.file("data/launcher_cache.json"); }

void writeCache(const TempDir& install, const std::string& json) {
  test::orThrow(platform::makeDirectories(install.file("data")), "make the data folder");
  writeFile(cacheFile(install), json);
}

// A cache holding entries of every form the file writes.
std::map<std::string, fileCacheEntry> sampleEntries() {
  // The values sit at the edges of the format: a size too large for a double to hold exactly,
  // offsets of -210 and 345 minutes (-03:30 and +05:45), and in "B" an instant one nanosecond
  // before 1970, stored as second -1 plus 999999999 nanoseconds. The list is out of order on
  // purpose of the map, which sorts by byte: "B", "Z.txt", "a.txt".
  return {
      {"a.txt", {12, {{1700000000, 120000000}, -210}, "abc"}},
      {"Z.txt", {0, {}, ""}},
      {"data/\xC3\xA4.pak", {std::numeric_limits<int64_t>::max(), {{1700000000, 1}, 345}, "0123456789abcdef"}},
      {"B", {-1, {{-1, 999999999}, 60}, "x"}},
      {"q\"\\x", {5, {{1700000000, 0}, 0}, "h"}},
  };
}

// Paths in byte order, entry keys in their fixed order, no white space.
constexpr char kSampleJson[] =
    R"({"entries":{)"
    R"("B":{"size":-1,"mtime":"1970-01-01T00:59:59.999999999+01:00","hash":"x"},)"
    R"("Z.txt":{"size":0,"mtime":"1970-01-01T00:00:00Z","hash":""},)"
    R"("a.txt":{"size":12,"mtime":"2023-11-14T18:43:20.12-03:30","hash":"abc"},)"
    "\"data/\xC3\xA4.pak\""
    R"(:{"size":9223372036854775807,"mtime":"2023-11-15T03:58:20.000000001+05:45","hash":"0123456789abcdef"},)"
    R"("q\"\\x":{"size":5,"mtime":"2023-11-14T22:13:20Z","hash":"h"}}})";

TEST(FileCache, WritesExactJson) {
  TempDir install;
  fileCache(sampleEntries()).saveFileCache(install.str());
  EXPECT_EQ(readFile(cacheFile(install)), kSampleJson);
  // Nothing beside it: no temporary file is left.
  EXPECT_EQ(test::orThrow(platform::listDirectory(install.file("data")), "list"),
            std::vector<std::string>{"launcher_cache.json"});

  // Saving an empty cache over the longer file must replace it completely, with nothing of the old
  // text left behind the new.
  fileCache().saveFileCache(install.str());
  EXPECT_EQ(readFile(cacheFile(install)), R"({"entries":{}})");
}

// Loading starts from the literal text and not from a save, so an error made alike by writer and
// reader cannot cancel itself out.
TEST(FileCache, RoundTripKeepsEveryField) {
  TempDir install;
  writeCache(install, kSampleJson);
  fileCache loaded = loadFileCache(install.str());
  const auto want = sampleEntries();
  ASSERT_EQ(loaded.Entries.size(), want.size());
  for (const auto& [path, entry] : want) {
    SCOPED_TRACE(path);
    ASSERT_TRUE(loaded.Entries.contains(path));
    const fileCacheEntry& got = loaded.Entries.at(path);
    EXPECT_EQ(got.Size, entry.Size);
    EXPECT_EQ(got.Mtime.instant, entry.Mtime.instant);
    // Equal instants are not enough: the offset has to survive as well, or the second save would
    // write the same moment with different text.
    EXPECT_EQ(got.Mtime.utcOffsetMinutes, entry.Mtime.utcOffsetMinutes);
    EXPECT_EQ(got.Hash, entry.Hash);
  }
  loaded.saveFileCache(install.str());
  EXPECT_EQ(readFile(cacheFile(install)), kSampleJson);
}

TEST(FileCache, ReadsOtherSpellingsAndIgnoresUnknownKeys) {
  TempDir install;
  // Merging the two top-level "entries" objects would give three entries with "old". Lower-case t
  // and z are accepted in a time, and "b" shows that absent members keep their defaults.
  writeCache(install, R"( { "version": 2, "meta": {"entries": {"x": 1}, "list": [[], {}]},
      "entries": {"old": {}},
      "entries" : {
      "a": { "hash": "h1", "extra": [1, {"x": null}], "mtime": "2023-11-14t22:13:20.5z", "size": 7 },
      "b": { "size": 3 } } } )");
  const fileCache cache = loadFileCache(install.str());
  ASSERT_EQ(cache.Entries.size(), 2u) << "the last \"entries\" stands, nested ones are not entries";
  const fileCacheEntry& a = cache.Entries.at("a");
  EXPECT_EQ(a.Size, 7);
  EXPECT_EQ(a.Mtime.instant, (Instant{1700000000, 500000000}));
  EXPECT_EQ(a.Hash, "h1");
  const fileCacheEntry& b = cache.Entries.at("b");
  EXPECT_EQ(b.Size, 3);
  EXPECT_EQ(b.Hash, "");
}

TEST(FileCache, UndecodableFileGivesAnEmptyCache) {
  // Each text must give no entries at all. Among them are a size one above the int64_t maximum, 29
  // February in a year without one, null where an object or number belongs, and a later "entries"
  // of the wrong type, which spoils the valid one before it.
  const char* cases[] = {
      "",
      "not json",
      R"({"entries":{"a":{"size":1,"mtime":"2023-11-14T22:13:20Z","hash":"h"})",  // cut short
      R"([])",
      R"({"entries":[]})",
      R"({"entries":{"a":[]}})",
      R"({"entries":{"a":null}})",
      R"({"entries":{"a":{"size":null}}})",
      R"({"entries":{"a":{}},"entries":5})",
      R"({"entries":{"a":{"size":"1"}}})",
      R"({"entries":{"a":{"size":1.5}}})",
      R"({"entries":{"a":{"size":9223372036854775808}}})",
      R"({"entries":{"a":{"mtime":"yesterday"}}})",
      R"({"entries":{"a":{"mtime":1700000000}}})",
      R"({"entries":{"a":{"mtime":"2023-02-29T00:00:00Z"}}})",
      R"({"entries":{"a":{"hash":17}}})",
      "{\"entries\":{\"a\":{\"hash\":\"\xFF\"}}}",  // not UTF-8
      // One bad entry discards the good ones too.
      R"({"entries":{"a":{"size":1,"hash":"h"},"b":{"size":true}}})",
  };
  for (const char* json : cases) {
    TempDir install;
    writeCache(install, json);
    EXPECT_TRUE(loadFileCache(install.str()).Entries.empty()) << json;
  }
  TempDir empty;
  EXPECT_TRUE(loadFileCache(empty.str()).Entries.empty()) << "missing file";
}

// The written form is read without the JSON library; whatever that reader
// accepts, it must read exactly as the library does, and everything else
// goes to the library.
TEST(FileCache, WrittenFormReaderAgreesWithTheLibrary) {
  struct {
    std::string json;
    bool written;  // whether the direct reader takes it
  } cases[] = {
      {kSampleJson, false},  // holds an escaped path
      {R"({"entries":{}})", true},
      {R"({"entries":{}} )", false},
      {R"({"entries":{"a":{"size":-9223372036854775808,"mtime":"2023-11-14T22:13:20Z","hash":"h"}}})", true},
      {R"({"entries":{"a":{"size":-0,"mtime":"2023-11-14T22:13:20.5+01:00","hash":""}}})", true},
      {R"({"entries":{"a":{"size":01,"mtime":"2023-11-14T22:13:20Z","hash":"h"}}})", false},
      {R"({"entries":{"a":{"size":9223372036854775808,"mtime":"2023-11-14T22:13:20Z","hash":"h"}}})", false},
      {R"({"entries":{"a":{"size":1,"mtime":"2023-11-14T22:13:20Z","hash":"h"},"a":{"size":2,"mtime":"2023-11-14T22:13:20Z","hash":"i"}}})", true},
      {R"({"entries":{"a":{"hash":"h","size":1,"mtime":"2023-11-14T22:13:20Z"}}})", false},
      {R"({"entries":{"a":{"size":1,"mtime":"2023-02-29T00:00:00Z","hash":"h"}}})", false},
      {R"({"entries":{"a":{"size":1,"mtime":"2023-11-14T22:13:20Z","hash":"h"}}}x)", false},
      {"{\"entries\":{\"\xC3\xA4\x7F\":{\"size\":1,\"mtime\":\"2023-11-14T22:13:20Z\",\"hash\":\"h\"}}}", false},
      {"{\"entries\":{\"a\tb\":{\"size\":1,\"mtime\":\"2023-11-14T22:13:20Z\",\"hash\":\"h\"}}}", false},
  };
  for (const auto& c : cases) {
    // The direct reader returns no value for text it does not take, which is different from a
    // cache without entries.
    const auto written = decodeWrittenCache(c.json);
    const auto library = decodeCacheJson(c.json);
    // Checked both ways: taking too much risks a wrong reading, while taking too little would go
    // unseen, because decodeCache falls back to the library and still gives the right result.
    EXPECT_EQ(written.has_value(), c.written) << c.json;
    if (written) {
      EXPECT_EQ(written, library) << c.json;
    }
    // Holds for rejected text too: where the library finds no valid cache, both sides are empty
    // optionals and compare equal.
    EXPECT_EQ(decodeCache(c.json), library) << c.json;
  }
  fileCache sample(*decodeCacheJson(kSampleJson));
  // The direct reader leaves escaped and non-ASCII paths to the library, so both must go before
  // the saved file can show that writer and direct reader agree on the form.
  sample.Entries.erase("q\"\\x");  // escaped in the file
  sample.Entries.erase("data/\xC3\xA4.pak");  // not ASCII
  TempDir install;
  sample.saveFileCache(install.str());
  EXPECT_TRUE(decodeWrittenCache(readFile(cacheFile(install))).has_value()) << "what the launcher writes";
}

// An install folder with one game file, data/game.pak.
class CachedFile : public ::testing::Test {
 protected:
  void SetUp() override {
    test::orThrow(platform::makeDirectories(install.file("data")), "make the data folder");
    // These are 9 bytes, the size that the literal JSON in later tests expects.
    writeFile(file, "game data");
    setModified(file, kMarch10Noon);
  }

  bool needsHash(std::string_view expected) { return cache.needsHash(install.str(), expected, kPath).needed; }

  static constexpr char kPath[] = "data/game.pak";
  TempDir install;
  // Built from install, so it must stay declared after it: members are initialised in order of
  // declaration.
  const std::string file = install.file("data/game.pak");
  fileCache cache;
};

TEST_F(CachedFile, UnrecordedFileNeedsHash) { EXPECT_TRUE(needsHash("h1")); }

TEST_F(CachedFile, RecordedFileIsCurrentOnlyWithExactlyTheRecordedHash) {
  cache.update(install.str(), kPath, "h1");
  const needsHashResult current = cache.needsHash(install.str(), "h1", kPath);
  EXPECT_FALSE(current.needed);
  EXPECT_EQ(current.hash, "h1");
  // Hashes are compared as plain text, with no folding of case, trimming or prefix match.
  for (const char* other : {"H1", "h1 ", "h", ""}) EXPECT_TRUE(needsHash(other)) << '"' << other << '"';
}

TEST_F(CachedFile, TouchedFileNeedsOneMoreHash) {
  cache.update(install.str(), kPath, "h1");
  setModified(file, kMarch10Noon + 1s);
  EXPECT_TRUE(needsHash("h1"));
  cache.update(install.str(), kPath, "h1");
  EXPECT_FALSE(needsHash("h1"));
}

TEST_F(CachedFile, ResizedFileNeedsHash) {
  cache.update(install.str(), kPath, "h1");
  writeFile(file, "game data, patched");
  // Putting the time back leaves the size, 18 bytes instead of 9, as the one sign of the change.
  setModified(file, kMarch10Noon);
  EXPECT_TRUE(needsHash("h1"));
}

// An update for a file that is not there changes nothing: the old entry keeps "h1", and a path
// without an entry gets none.
TEST_F(CachedFile, MissingFileNeedsHashAndIsNotRecorded) {
  cache.update(install.str(), kPath, "h1");
  test::orThrow(platform::removeFile(file), "remove the game file");
  EXPECT_TRUE(needsHash("h1"));
  cache.update(install.str(), kPath, "h2");
  EXPECT_EQ(cache.Entries.at(kPath).Hash, "h1");
  cache.update(install.str(), "data/other.pak", "h3");
  EXPECT_FALSE(cache.Entries.contains("data/other.pak"));
}

// The look-ahead reads the recorded files' status before the manifest is in,
// and the check then goes by that reading: a file found as recorded is
// current without a second read (even if it changed since), a file found
// changed is read again, the hash must still be exactly the recorded one, and
// a file recorded anew is read anew.
TEST_F(CachedFile, LookAheadReadingStandsInForTheCheck) {
  // One file resized with its time kept, one touched with its size kept.
  const std::string resized = install.file("data/resized.pak"), touched = install.file("data/touched.pak");
  for (const std::string& f : {resized, touched}) {
    writeFile(f, "old");
    setModified(f, kMarch10Noon);
  }
  cache.update(install.str(), kPath, "h1");
  cache.update(install.str(), "data/resized.pak", "h2");
  cache.update(install.str(), "data/touched.pak", "h3");
  // The size goes from 3 to 14 bytes here, while the touched file keeps its 3 bytes, so each file
  // differs from its record in one property.
  writeFile(resized, "new and longer");
  setModified(resized, kMarch10Noon);
  setModified(touched, kMarch10Noon + 1s);
  platform::treeStatus files(install.str());

  const std::atomic<bool> stopped{true};
  cache.lookAhead(files, stopped);
  EXPECT_FALSE(cache.Entries.at(kPath).StatusSeen) << "stopped before the first file";

  const std::atomic<bool> running{false};
  cache.lookAhead(files, running);
  writeFile(file, "game data, patched after the reading");
  EXPECT_FALSE(needsHash("h1")) << "the reading stands";
  // The early reading replaces the look at the disk, not the comparison of hashes.
  EXPECT_TRUE(needsHash("h9")) << "another hash";
  EXPECT_TRUE(cache.needsHash(install.str(), "h2", "data/resized.pak").needed) << "found resized";
  EXPECT_TRUE(cache.needsHash(install.str(), "h3", "data/touched.pak").needed) << "found touched";

  // Recording the file again takes its present size of 36 bytes and drops the early reading. The
  // next write leaves 17 bytes, so the change shows even if both writes get the same time.
  cache.update(install.str(), kPath, "h1");
  writeFile(file, "changed once more");
  EXPECT_TRUE(needsHash("h1")) << "recorded anew, read anew";
}

TEST_F(CachedFile, MtimeMatchesAsAnInstantWhateverItsOffset) {
  struct OffsetCase {
    const char* mtime;
    bool current;
  };
  // Worked out in UTC, 21:30+09:30 and 07:00-05:00 are both 12:00, but 12:00+09:30 is 02:30.
  // Comparing the text or the local clock time would get these wrong.
  const OffsetCase cases[] = {
      {"2024-03-10T12:00:00Z", true},
      {"2024-03-10T21:30:00+09:30", true},
      {"2024-03-10T07:00:00-05:00", true},
      {"2024-03-10T12:00:00.000000000+00:00", true},
      {"2024-03-10T12:00:00+09:30", false},  // the same text before the offset, another instant
      {"2024-03-10T12:00:01Z", false},
  };
  for (const OffsetCase& c : cases) {
    writeCache(install, std::string(R"({"entries":{"data/game.pak":{"size":9,"mtime":")") + c.mtime +
                            R"(","hash":"h1"}}})");
    fileCache loaded = loadFileCache(install.str());
    EXPECT_EQ(!loaded.needsHash(install.str(), "h1", kPath).needed, c.current) << c.mtime;
  }
}

// An unreadable cache costs a new hash and nothing more: it loads as empty, and the next save
// replaces it with a valid file.
TEST_F(CachedFile, CorruptCacheIsOverwrittenBySave) {
  writeCache(install, "{\"entries\":");
  fileCache loaded = loadFileCache(install.str());
  loaded.update(install.str(), kPath, "h1");
  loaded.saveFileCache(install.str());
  EXPECT_FALSE(loadFileCache(install.str()).needsHash(install.str(), "h1", kPath).needed);
}

// Daylight saving in Central Europe, as a rule that needs no time zone files.
constexpr char kCentralEurope[] = "CET-1CEST,M3.5.0,M10.5.0/3";

// Runs a test in Central European time. Wine takes its zone from TZ when the
// process starts, so on Windows CTest sets it and a run without it is skipped.
class CentralEuropeanTime : public CachedFile {
 protected:
  void SetUp() override {
#ifdef _WIN32
    const char* tz = std::getenv("TZ");
    // The skip returns from SetUp at once, so the game file is not created, and GoogleTest then
    // leaves out the test body.
    if (tz == nullptr || std::string_view(tz) != kCentralEurope) GTEST_SKIP() << "TZ is not " << kCentralEurope;
#else
    // Copied into a string because setenv may invalidate the pointer that getenv returned.
    if (const char* tz = std::getenv("TZ")) savedTz_ = tz;
    ::setenv("TZ", kCentralEurope, 1);
    ::tzset();
#endif
    CachedFile::SetUp();
  }
#ifndef _WIN32
  // The zone belongs to the whole process, so it is put back for the tests that follow. An empty
  // savedTz_ means TZ was not set, and it is then removed rather than set to empty text.
  void TearDown() override {
    if (savedTz_) ::setenv("TZ", savedTz_->c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
  }
  std::optional<std::string> savedTz_;
#endif
};

// The offset must come from the date of the instant: using today's offset for both would fail for
// either January or July.
TEST_F(CentralEuropeanTime, OffsetFollowsTheDaylightSavingRuleOfThatDate) {
  using std::chrono::sys_days, std::chrono::January, std::chrono::July;
  const auto at = [](std::chrono::sys_seconds t) { return Instant{t.time_since_epoch().count(), 0}; };
  EXPECT_EQ(platform::localUtcOffsetMinutes(at(sys_days{January / 15 / 2024} + 12h)), 60);
  EXPECT_EQ(platform::localUtcOffsetMinutes(at(sys_days{July / 15 / 2024} + 12h)), 120);
}

TEST_F(CentralEuropeanTime, WrittenMtimeIsTheFileInstantInLocalTime) {
  cache.update(install.str(), kPath, "h1");
  cache.saveFileCache(install.str());
  EXPECT_EQ(readFile(cacheFile(install)),
            R"({"entries":{"data/game.pak":{"size":9,"mtime":"2024-03-10T13:00:00+01:00","hash":"h1"}}})");
}

TEST(FileCache, ConcurrentUpdatesKeepEveryEntry) {
  TempDir install;
  constexpr int kFilesPerTask = 200;
  // The files must exist first, since update records nothing for a missing one.
  for (int i = 0; i < 2 * kFilesPerTask; ++i) writeFile(install.file(std::to_string(i) + ".pak"), "x");
  fileCache cache;
  auto task = [&](int first) {
    for (int i = first; i < first + kFilesPerTask; ++i) cache.update(install.str(), std::to_string(i) + ".pak", "h");
  };
  // The tasks cover 0 to 199 and 200 to 399, so no path is shared and all 400 entries must be
  // there. Both insert into the same map, which relies on update doing its own locking.
  std::thread a(task, 0), b(task, kFilesPerTask);
  a.join();
  b.join();
  EXPECT_EQ(cache.Entries.size(), size_t{2 * kFilesPerTask});
}

}  // namespace
}  // namespace qvn
