/*
 * Builds small archives in a temporary folder and checks how they open, list and read, as standard
 * zip files and as plain or scrambled packs. The usual path is that buildArchive returns the same
 * entries in both forms, one form goes to disk, Open or OpenWithKey reads it, and the result is
 * compared with the input or with an exact error text. Damage tests overwrite header fields at
 * fixed zip offsets before writing, which works on both forms because they share one layout. The
 * closing tests go through resolveDataFile, which reports the failures tried here as an empty
 * string.
 */
#include <gtest/gtest.h>

#include <functional>

#include "assets/pack/crypto.h"
#include "assets/pack/reader.h"
#include "packfixture.h"
#include "platform/files.h"
#include "qvn_settings.h"
#include "testsupport.h"

namespace qvn::pack {
namespace {

using test::buildArchive;
using test::put32;
using test::readFile;
using test::sampleFiles;
using test::TempDir;
using test::writeFile;

const std::string kKey = settings::kPackKey;

// Every entry of the reader against the files it was made of.
void expectContents(const Reader& r, const std::vector<packtool::packInput>& files) {
  // The size check guards the indexing below. A failed ASSERT returns from this helper only, so
  // the calling test goes on.
  ASSERT_EQ(r.Files().size(), files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i].name);
    EXPECT_EQ(r.Files()[i].name, files[i].name);
    // Content is looked up by name, not by index, so the names in `files` must differ even when
    // case is ignored; otherwise the earlier entry would yield the later one's data.
    auto content = r.ReadFile(files[i].name);
    ASSERT_TRUE(content) << content.error().text();
    EXPECT_EQ(*content, files[i].content);
  }
}

TEST(PackReader, APlainPackAndTheSameZipYieldTheSameEntriesAndContents) {
  TempDir dir;
  const auto files = sampleFiles();
  const auto built = buildArchive(files);
  // Guards the fixture: with two identical files the test would read one format twice and prove
  // nothing about the other.
  ASSERT_NE(built.pack, built.zip);
  writeFile(dir.file("a.pack"), built.pack);
  writeFile(dir.file("a.zip"), built.zip);
  auto pack = Open(dir.file("a.pack"));
  ASSERT_TRUE(pack) << pack.error().text();
  auto zip = Open(dir.file("a.zip"));
  ASSERT_TRUE(zip) << zip.error().text();
  expectContents(*pack, files);
  expectContents(*zip, files);
  EXPECT_EQ(pack->Path(), dir.file("a.pack"));
}

TEST(PackReader, EntryDataHoldingPackSignaturesReadsUnchanged) {
  TempDir dir;
  // The first entry's data looks like pack headers and must survive, while the real header of the
  // entry after it must still be converted.
  const std::vector<packtool::packInput> files = {{"sig.bin", test::allSignatures()}, {"after.txt", "after"}};
  for (const std::string& key : {std::string(), kKey}) {
    SCOPED_TRACE(key.empty() ? "plain" : "scrambled");
    const auto built = buildArchive(files, key);
    // Comparing whole archives is stricter than reading the entries back, since a wrong byte in a
    // field the reader ignores shows up too.
    EXPECT_EQ(convertToZip(built.pack, key.empty() ? kPlainMark : kScrambledMark, key), built.zip);
    writeFile(dir.file("s.pack"), built.pack);
    auto r = OpenWithKey(dir.file("s.pack"), key);
    ASSERT_TRUE(r) << r.error().text();
    expectContents(*r, files);
  }
}

TEST(PackReader, NamesAreFoundRegardlessOfCaseSeparatorsAndOneLeadingSlash) {
  TempDir dir;
  writeFile(dir.file("a.pack"), buildArchive({{"Music/Theme.mp3", "tune"}, {"top.TXT", "top"}}).pack);
  auto r = Open(dir.file("a.pack"));
  ASSERT_TRUE(r);
  struct Case {
    const char* name;
    const char* content;  // null: not found
  } cases[] = {
      {"Music/Theme.mp3", "tune"}, {"music/theme.mp3", "tune"}, {"MUSIC\\THEME.MP3", "tune"},
      {"/Music/Theme.mp3", "tune"}, {"\\music\\theme.mp3", "tune"}, {"top.txt", "top"},
      {"/TOP.txt", "top"},          {"//top.txt", nullptr},      {"Music//Theme.mp3", nullptr},
      {"Theme.mp3", nullptr},       {"Music", nullptr},          {"", nullptr},
  };
  // Only one leading slash is dropped: "//top.txt" becomes "/top.txt", which names no entry. A
  // folder such as "Music" is not found either, because only full entry names count.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto content = r->ReadFile(c.name);
    EXPECT_EQ(r->Exists(c.name), c.content != nullptr);
    if (c.content) {
      ASSERT_TRUE(content) << content.error().text();
      EXPECT_EQ(*content, c.content);
    } else {
      ASSERT_FALSE(content);
      // Callers can tell a missing entry from a damaged one by this error kind, so ReadFile and
      // OpenFile both have to report it.
      EXPECT_TRUE(platform::isNotFound(content.error())) << content.error().text();
      auto stream = r->OpenFile(c.name);
      ASSERT_FALSE(stream);
      EXPECT_TRUE(platform::isNotFound(stream.error()));
    }
  }
}

TEST(PackReader, NormalizePathTurnsBackslashesAndDropsOneLeadingSlash) {
  EXPECT_EQ(normalizePath("a\\b/c"), "a/b/c");
  EXPECT_EQ(normalizePath("/a"), "a");
  EXPECT_EQ(normalizePath("\\a"), "a");
  EXPECT_EQ(normalizePath("//a"), "/a");
  EXPECT_EQ(normalizePath(""), "");
}

TEST(PackReader, OfTwoEntriesWithOneKeyTheLaterWins) {
  TempDir dir;
  // "Dup.txt" and "dup.TXT" fold to one lookup key. The list still keeps all three entries, so
  // Files() can show more entries than can be reached by name.
  writeFile(dir.file("a.pack"), buildArchive({{"Dup.txt", "first"}, {"x", "x"}, {"dup.TXT", "second"}}).pack);
  auto r = Open(dir.file("a.pack"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->ReadFile("DUP.txt").value_or("?"), "second");
  EXPECT_EQ(r->Files().size(), 3u);
}

TEST(PackReader, AScrambledPackNeedsTheKey) {
  TempDir dir;
  const auto files = sampleFiles();
  const auto built = buildArchive(files, kKey);
  writeFile(dir.file("s.pack"), built.pack);

  // Without a key the pack is refused at opening, with a message naming the way to read it, rather
  // than failing later on each entry.
  auto without = Open(dir.file("s.pack"));
  ASSERT_FALSE(without);
  EXPECT_EQ(without.error().text(), "encrypted QVN pack file: use OpenWithKey or qvnpack -key to read");

  auto with = OpenWithKey(dir.file("s.pack"), kKey);
  ASSERT_TRUE(with) << with.error().text();
  expectContents(*with, files);

  // A wrong or empty key opens (the headers are in the clear) but no entry
  // with data reads: inflate or the checksum fails.
  for (const std::string& key : {std::string("wrong key, wrong length!"), std::string()}) {
    SCOPED_TRACE(key);
    auto wrong = OpenWithKey(dir.file("s.pack"), key);
    ASSERT_TRUE(wrong) << wrong.error().text();
    for (const auto& f : files) {
      SCOPED_TRACE(f.name);
      auto content = wrong->ReadFile(f.name);
      // An entry without data has no bytes for a wrong key to spoil, so it reads successfully; the
      // entries with content have to fail.
      EXPECT_EQ(content.has_value(), f.content.empty());
      if (!content) {
        // rfind with position 0 matches at the start only, so this tests for the "zip: " prefix
        // and leaves the rest of the message open.
        EXPECT_EQ(content.error().text().rfind("zip: ", 0), 0u) << content.error().text();
      }
    }
  }
}

TEST(PackReader, KeyOnAPlainPackOrAZipChangesNothing) {
  TempDir dir;
  const auto files = sampleFiles();
  const auto built = buildArchive(files);
  writeFile(dir.file("a.pack"), built.pack);
  writeFile(dir.file("a.zip"), built.zip);
  for (const char* name : {"a.pack", "a.zip"}) {
    // The key matters for a scrambled pack alone. Callers may therefore pass it without first
    // finding out which of the three forms a file has.
    auto r = OpenWithKey(dir.file(name), kKey);
    ASSERT_TRUE(r) << r.error().text();
    expectContents(*r, files);
  }
}

TEST(PackReader, AnEntryOfCompressedSizeZeroIsNotTouchedByTheConversion) {
  // The empty entry lies between two whose data begins with a pack signature, so the conversion
  // has to restore data on both sides of it and leave the header after it converted.
  const auto built = buildArchive({{"a", "E$\x01\x01 data"}, {"empty", ""}, {"b", "E$\x02\x02"}});
  EXPECT_EQ(convertToZip(built.pack, kPlainMark, ""), built.zip);
  // Its local header sits where its data would start: had the conversion
  // copied anything back there, the header after it would keep a pack signature.
  const auto scrambled = buildArchive({{"empty", ""}, {"b", "E%\x01\x01"}}, kKey);
  EXPECT_EQ(convertToZip(scrambled.pack, kScrambledMark, kKey), scrambled.zip);
}

TEST(PackReader, NeitherZipNorPackGivesTheZipReadersError) {
  TempDir dir;
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {{"short", "E$\x01"}, {"empty", ""}, {"text", "not an archive at all, just some text"},
               {"plain-signature-only", std::string("E$\x01\x01", 4) + std::string(40, 'x')}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(dir.file(".pack"), c.bytes);
    auto r = Open(dir.file(".pack"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "zip: not a valid zip file");
  }
  // A file that does not exist keeps its not-found error and is not reported as an invalid zip.
  auto missing = Open(dir.file("missing.pack"));
  ASSERT_FALSE(missing);
  EXPECT_TRUE(platform::isNotFound(missing.error()));
}

TEST(PackReader, StreamsReadInPiecesAsReadFileReadsWhole) {
  TempDir dir;
  // Over a megabyte deflated and stored, so that a file-backed stream reads
  // its input in several pieces.
  std::string big;
  // The product stays within int: the largest is 199999 * 7919 = 1583792081. Much above 271000
  // rounds it would overflow, which is undefined for a signed type.
  for (int i = 0; i < 200000; ++i) big += std::to_string(i * 7919 % 100003) + ",";
  std::string noise(1300000, '\0');
  uint32_t x = 7;
  // Unsigned arithmetic wraps at 32 bits by definition, and the fixed seed gives the same bytes on
  // each run. The first step turns 7 into 1025555898, whose top byte is 61. Bytes like these
  // hardly compress, which keeps the entry large.
  for (char& c : noise) c = static_cast<char>((x = x * 1664525 + 1013904223) >> 24);
  const std::vector<packtool::packInput> files = {{"big.csv", big}, {"noise.bin", noise}};
  const auto built = buildArchive(files);
  writeFile(dir.file("a.zip"), built.zip);
  writeFile(dir.file("a.pack"), built.pack);
  for (const char* name : {"a.zip", "a.pack"}) {
    SCOPED_TRACE(name);
    auto r = Open(dir.file(name));
    ASSERT_TRUE(r);
    for (const auto& f : files) {
      auto stream = r->OpenFile(f.name);
      ASSERT_TRUE(stream);
      std::string got;
      char piece[1000];
      for (;;) {
        auto n = stream->read(piece, sizeof piece);
        ASSERT_TRUE(n) << n.error().text();
        // Zero bytes read means the end of the entry; a failure arrives as an error instead, which
        // the line above catches. A short piece is therefore no sign of the end.
        if (*n == 0) break;
        got.append(piece, *n);
      }
      EXPECT_EQ(got, f.content);
      EXPECT_TRUE(stream->Close());
      // After Close a read has to fail, not return zero, or a closed stream would look like a
      // finished one.
      EXPECT_FALSE(stream->read(piece, 1));
    }
  }
}

TEST(PackReader, CloseEndsAFileBackedReaderAndIsHarmlessOnAMemoryOne) {
  TempDir dir;
  const auto built = buildArchive({{"a.txt", "a"}});
  writeFile(dir.file("a.zip"), built.zip);
  writeFile(dir.file("a.pack"), built.pack);
  auto zip = Open(dir.file("a.zip"));
  ASSERT_TRUE(zip);
  EXPECT_TRUE(zip->Close());
  // The zip's entries are still in the file, so nothing can be read once it is closed. For the
  // pack below only the success of Close is checked, not what can be read afterwards.
  EXPECT_FALSE(zip->ReadFile("a.txt"));
  auto pack = Open(dir.file("a.pack"));
  ASSERT_TRUE(pack);
  EXPECT_TRUE(pack->Close());
}

// ---- damaged and hostile archives ----

// A zip of one deflated entry with the given sizes written in its headers.
std::string oneDeflatedEntry(const std::string& content, uint32_t declaredSize) {
  auto built = buildArchive({{"entry.bin", content}});
  std::string zip = built.zip;
  // EXPECT is used because ASSERT returns without a value and does not compile in a function that
  // returns a string. Offset 8 of the local header holds the method, and 8 means deflate.
  EXPECT_EQ(zip[8], 8) << "the fixture must deflate";
  // The first local header starts at byte 0, so its uncompressed size is at 22; the central record
  // has the same field at 24. Data, checksum and compressed size stay true, which leaves the
  // declared size as the only lie.
  put32(zip, 22, declaredSize);
  put32(zip, test::centralHeaderOffset(zip, 0) + 24, declaredSize);
  return zip;
}

// The entry of an archive written to a file: a standard zip is read from the
// file, a pack from memory.
Result<std::string> readOnly(const std::string& archive, const std::string& name = "entry.bin") {
  TempDir dir;
  writeFile(dir.file("x.pack"), archive);
  auto r = Open(dir.file("x.pack"));
  // An error from opening is passed on like one from reading, so a test can expect a message
  // without caring which of the two steps refuses the archive.
  if (!r) return fail(r.error());
  return r->ReadFile(name);
}

TEST(PackReader, AZipBombFailsWithAClearErrorInsteadOfExhaustingMemory) {
  // Claims more than any data file: refused before any byte is inflated.
  std::string claims = oneDeflatedEntry(std::string(200, 's'), static_cast<uint32_t>(kMaxEntryBytes + 1));
  auto r = readOnly(claims);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "zip: entry entry.bin declares 268435457 bytes, more than the 256 MiB a data file may hold");

  // Claims little and inflates to far more: stopped at the claim.
  std::string lies = oneDeflatedEntry(std::string(8 << 20, '\0'), 1000);
  r = readOnly(lies);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "zip: entry entry.bin inflates to more than its declared size");

  // Claims more than it holds.
  std::string short_ = oneDeflatedEntry(std::string(200, 'x'), 1000);
  r = readOnly(short_);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "zip: entry entry.bin is shorter than its declared size");
}

TEST(PackReader, DamagedEntriesFailWithTheirOwnError) {
  const std::string text = "some text that deflates, some text that deflates, some text that deflates";
  const auto built = buildArchive({{"entry.bin", text}});
  // Taken from the zip once and captured by reference in the cases below, then used for the pack
  // as well. The offset holds only while both forms keep the same layout.
  const size_t central = test::centralHeaderOffset(built.zip, 0);
  // A null error means the exact wording depends on how inflating fails, so only the prefix naming
  // the entry is checked.
  struct Case {
    const char* name;
    std::function<void(std::string&)> damage;
    const char* error;
  } cases[] = {
      {"crc", [&](std::string& z) { put32(z, central + 16, 1234); }, "zip: checksum error in entry.bin"},
      {"method", [&](std::string& z) { test::put16(z, central + 10, 12); },
       "zip: entry entry.bin uses compression method 12, which is not supported (stored and deflate are)"},
      {"encrypted", [&](std::string& z) { test::put16(z, central + 8, 1); },
       "zip: entry entry.bin is encrypted, which is not supported"},
      {"stored size mismatch",
       [&](std::string& z) { test::put16(z, central + 10, 0); }, "zip: not a valid zip file"},
      {"local header offset outside", [&](std::string& z) { put32(z, central + 42, 0x7FFFFFF0); },
       "zip: not a valid zip file"},
      {"local header cut by the end", [&](std::string& z) { put32(z, central + 42, static_cast<uint32_t>(z.size() - 10)); },
       "zip: not a valid zip file"},
      {"no local header there", [&](std::string& z) { put32(z, central + 42, 1); }, "zip: not a valid zip file"},
      {"compressed size past the end", [&](std::string& z) { put32(z, central + 20, 0x00FFFFFF); },
       "zip: not a valid zip file"},
      {"deflate data damaged", [&](std::string& z) { z[30 + 9] = static_cast<char>(0xFF); }, nullptr},
  };
  // The pack has the zip's layout: the same damage at the same offsets.
  for (const std::string* whole : {&built.zip, &built.pack}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (whole == &built.zip ? " (zip, from the file)" : " (pack, from memory)"));
      // Each case damages a fresh copy, so the faults do not add up and each message belongs to
      // one change.
      std::string archive = *whole;
      c.damage(archive);
      auto r = readOnly(archive);
      ASSERT_FALSE(r);
      if (c.error) {
        EXPECT_EQ(r.error().text(), c.error);
      } else {
        EXPECT_EQ(r.error().text().rfind("zip: entry entry.bin", 0), 0u) << r.error().text();
      }
    }
  }
}

TEST(PackReader, Zip64ArchivesAreRefusedWithAClearError) {
  const auto built = buildArchive({{"entry.bin", "content"}});
  const size_t end = test::endRecordOffset(built.zip);
  const size_t central = test::centralHeaderOffset(built.zip, 0);
  struct Case {
    const char* name;
    // Each change fills one field with all ones, the zip format's sign that the real value is in a
    // Zip64 record. No such record is added, so the mark alone has to be enough for the refusal;
    // taken as plain numbers, these values would give a different error.
    std::function<void(std::string&)> mark;
  } cases[] = {
      {"entry count", [&](std::string& z) { test::put16(z, end + 10, 0xFFFF); }},
      {"directory offset", [&](std::string& z) { put32(z, end + 16, 0xFFFFFFFF); }},
      {"directory size", [&](std::string& z) { put32(z, end + 12, 0xFFFFFFFF); }},
      {"compressed size", [&](std::string& z) { put32(z, central + 20, 0xFFFFFFFF); }},
      {"size", [&](std::string& z) { put32(z, central + 24, 0xFFFFFFFF); }},
      {"local header offset", [&](std::string& z) { put32(z, central + 42, 0xFFFFFFFF); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string zip = built.zip;
    c.mark(zip);
    auto r = readOnly(zip);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "zip: Zip64 archives are not supported");
  }
}

TEST(PackReader, AZip64EndRecordBesideAStandardOneThatHoldsTheValuesIsPassedOver) {
  // What zip writes when it streams from standard input: a Zip64 end record
  // and its locator before the standard end record, all values small.
  auto zip = buildArchive({{"entry.bin", "content"}}).zip;
  const size_t end = test::endRecordOffset(zip);
  // 56 and 20 bytes are the fixed sizes of the Zip64 end record and its locator. Apart from
  // signatures and the locator's offset they stay zero, so a reader that took its entry count from
  // here would find no entries.
  std::string zip64(56, '\0');
  zip64.replace(0, 4, "PK\x06\x06");
  std::string locator(20, '\0');
  locator.replace(0, 4, "PK\x06\x07");
  // The new record goes in where the standard end record was, so its offset is the old `end`. The
  // standard record moves up 76 bytes, while the central directory before it stays put and its
  // stored offset remains right.
  put32(locator, 8, static_cast<uint32_t>(end));
  zip.insert(end, zip64 + locator);
  auto r = readOnly(zip);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(*r, "content");
}

TEST(PackReader, EveryCutOfAnArchiveFailsCleanly) {
  // The second entry's data is itself a pack signature, so cuts also hit a pack at the point where
  // converted data has to be restored.
  const auto built = buildArchive({{"a.txt", "first entry, deflated deflated deflated deflated"}, {"b", "E$\x01\x01"}});
  TempDir dir;
  for (const std::string* whole : {&built.zip, &built.pack}) {
    // The loop stops before the full length, so each file lacks at least its last byte. Opening or
    // reading may give either result here; what counts is that no length leads to a read outside
    // the data.
    for (size_t n = 0; n < whole->size(); ++n) {
      writeFile(dir.file("cut.pack"), whole->substr(0, n));
      auto r = Open(dir.file("cut.pack"));
      if (r) {
        (void)r->ReadFile("a.txt");
        (void)r->ReadFile("b");
      }
    }
  }
  SUCCEED();  // the sanitizers watch every read
}

TEST(PackReader, AnEndRecordWithACommentIsFound) {
  auto zip = buildArchive({{"a.txt", "a"}}).zip;
  // Offset 20 of the end record holds the comment length, and the text appended below is exactly 7
  // bytes. A search from the end of the file meets the false signature first and has to pass it
  // over, since 7 bytes cannot hold a 22-byte end record.
  test::put16(zip, test::endRecordOffset(zip) + 20, 7);
  zip += "PK\x05\x06 x!";  // a comment that holds the signature itself
  TempDir dir;
  writeFile(dir.file("c.zip"), zip);
  auto r = Open(dir.file("c.zip"));
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->ReadFile("a.txt").value_or("?"), "a");
}

// ---- entries that share bytes ----

// The archive (zip or pack: both have one layout) with its first central
// record repeated `times` more times, each naming the first local header.
std::string repeatFirstRecord(std::string archive, size_t times) {
  const size_t end = test::endRecordOffset(archive);
  const size_t first = test::centralHeaderOffset(archive, 0);
  // The record's length is the distance to the next one, because names make records vary in size.
  // The archive therefore needs at least two entries.
  const size_t length = test::centralHeaderOffset(archive, 1) - first;
  const std::string record = archive.substr(first, length);
  // Reads the two 16-bit counts at offsets 8 and 10 as one little-endian number and keeps the
  // upper one, the total: three entries give 0x00030003, shifted to 3.
  const uint16_t count = static_cast<uint16_t>(test::get32(archive, end + 8) >> 16);
  std::string copies;
  for (size_t i = 0; i < times; ++i) copies += record;
  archive.insert(end, copies);
  // The insertion pushed the end record back by copies.size(), hence the shifted offsets. Both
  // counts and the directory size have to match the added records, or the archive would be refused
  // for that and not for sharing data. The count has 16 bits, so count + times must stay below
  // 65535, which marks Zip64.
  test::put16(archive, end + copies.size() + 8, static_cast<uint16_t>(count + times));
  test::put16(archive, end + copies.size() + 10, static_cast<uint16_t>(count + times));
  put32(archive, end + copies.size() + 12, static_cast<uint32_t>(test::get32(archive, end + copies.size() + 12) + copies.size()));
  return archive;
}

// The archive with entry `index` claiming `by` more compressed bytes in both headers.
std::string growCompressedSize(std::string archive, size_t index, uint32_t by) {
  const size_t central = test::centralHeaderOffset(archive, index);
  // The central record stores the position of its local header at offset 42. Changing both headers
  // alike keeps them in agreement, so the overlap is what gets noticed.
  const uint32_t local = test::get32(archive, central + 42);
  put32(archive, central + 20, test::get32(archive, central + 20) + by);
  put32(archive, local + 18, test::get32(archive, local + 18) + by);
  return archive;
}

// Pack signatures among bytes that do not deflate: kept stored, so that a
// pack's conversion has them to copy back.
std::string storedSignatures() {
  std::string noise(200, '\0');
  uint32_t x = 99;
  for (char& c : noise) c = static_cast<char>((x = x * 1664525 + 1013904223) >> 24);
  // The seed is fixed, so two calls return equal strings; a test below relies on that when it
  // compares what it packed with a fresh call.
  return test::allSignatures() + noise;
}

TEST(PackReader, EntriesThatShareBytesAreRefused) {
  const std::vector<packtool::packInput> files = {{"a.txt", storedSignatures()},
                                                  {"b", "bbbb"}, {"last", "c"}};
  const auto plain = buildArchive(files);
  const auto scrambled = buildArchive(files, kKey);
  const std::string aOverlaps = "zip: entry a.txt overlaps entry ";
  const struct {
    const char* name;
    std::function<std::string(const std::string&)> damage;
    std::string error;
  } cases[] = {
      {"one header, three records", [](const std::string& a) { return repeatFirstRecord(a, 2); },
       aOverlaps + "a.txt: entries that share data are refused"},
      {"data into the next header", [](const std::string& a) { return growCompressedSize(a, 0, 1); },
       aOverlaps + "b: entries that share data are refused"},
      {"data into the central directory", [](const std::string& a) { return growCompressedSize(a, 2, 1); },
       "zip: entry last overlaps the central directory: entries that share data are refused"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    const struct {
      const char* kind;
      std::string archive;
      std::string key;
    } archives[] = {{"zip, from the file", c.damage(plain.zip), ""},
                    {"plain pack, from memory", c.damage(plain.pack), ""},
                    {"scrambled pack, from memory", c.damage(scrambled.pack), kKey}};
    for (const auto& a : archives) {
      SCOPED_TRACE(std::string(c.name) + " (" + a.kind + ")");
      writeFile(dir.file("x.pack"), a.archive);
      auto r = OpenWithKey(dir.file("x.pack"), a.key);
      // The refusal has to come from opening, before any entry can be read, and with the same text
      // for all three forms.
      ASSERT_FALSE(r) << "opened with " << r->Files().size() << " entries";
      EXPECT_EQ(r.error().text(), c.error);
    }
  }
  // Entries that touch without sharing a byte open, as every archive above did before.
  writeFile(dir.file("x.pack"), plain.pack);
  EXPECT_TRUE(Open(dir.file("x.pack")));
}

TEST(PackReader, TheConversionOfAPackWithSharedEntriesCopiesNothingBack) {
  // Refused before any entry's data is copied: the conversion gives the
  // signature replacement alone, which changed the pack signatures inside
  // the stored data too.
  const auto built = buildArchive({{"a.txt", storedSignatures()}, {"b", "b"}});
  ASSERT_EQ(built.zip[8], 0) << "the fixture must be stored";
  const std::string pack = repeatFirstRecord(built.pack, 1000);
  std::string replaced = pack;
  // Builds the expected result independently of the converter, at every byte position. A
  // replacement starts with "PK", so it cannot form a new pack signature. The digit picks the zip
  // signature: 1 for a local header, 2 for a central record, 3 for the end record, so "E$\x02\x02"
  // becomes "PK\x01\x02".
  for (size_t at = 0; at + 4 <= replaced.size(); ++at) {
    for (const char n : {1, 2, 3}) {
      if (replaced.compare(at, 4, std::string{'E', '$', n, n}) == 0) {
        replaced.replace(at, 4, n == 1 ? "PK\x03\x04" : n == 2 ? "PK\x01\x02" : "PK\x05\x06");
      }
    }
  }
  EXPECT_EQ(convertToZip(pack, kPlainMark, ""), replaced);
}

// ---- resolveDataFile ----

TEST(ResolveDataFile, ReadsTheDiskFileFirstThenThePackItsFirstSegmentNames) {
  TempDir data;
  writeFile(data.file("music.pack"), buildArchive({{"theme.mp3", "packed tune"}, {"sub/deep.txt", "deep"}}, kKey).pack);
  // The pack is scrambled and no key is passed, so resolveDataFile has to supply the pack key
  // itself.
  EXPECT_EQ(resolveDataFile(data.str(), "music/theme.mp3"), "packed tune");
  EXPECT_EQ(resolveDataFile(data.str(), "music/SUB/Deep.txt"), "deep");
  EXPECT_EQ(resolveDataFile(data.str(), "music/missing.mp3"), "");
  // The folder and the pack now exist side by side, and the loose file wins without the pack being
  // changed or removed.
  std::filesystem::create_directories(data.path() / "music");
  writeFile(data.file("music/theme.mp3"), "loose tune");
  EXPECT_EQ(resolveDataFile(data.str(), "music/theme.mp3"), "loose tune");
  EXPECT_EQ(resolveDataFile(data.str(), "nowhere/theme.mp3"), "");
}

TEST(ResolveDataFile, APlainPackAndAZipAreReadAsOpenReadsThem) {
  TempDir data;
  const auto built = buildArchive({{"b/c", "abc"}});
  writeFile(data.file("a.pack"), built.pack);
  // Only the first slash splits the path: "a" names the pack and "b/c" is the entry in it.
  EXPECT_EQ(resolveDataFile(data.str(), "a/b/c"), "abc");
  // The same file name now holds a zip, so the form is recognised by content and not by extension.
  // The changed results also show that the pack is read anew on each call.
  writeFile(data.file("a.pack"), built.zip);
  EXPECT_EQ(resolveDataFile(data.str(), "a/b/c"), "abc");
  writeFile(data.file("a.pack"), "E$\x01");
  EXPECT_EQ(resolveDataFile(data.str(), "a/b/c"), "");
}

TEST(ResolveDataFile, APackWhoseEntriesShareBytesGivesNothing) {
  // The music player then falls back to its own tune at once.
  TempDir data;
  const auto built = buildArchive({{"theme.mp3", storedSignatures()}, {"other", "o"}}, kKey);
  writeFile(data.file("music.pack"), built.pack);
  // Shows that the undamaged pack gives the tune, so the empty result below comes from the
  // repeated records and not from a wrong name or key.
  ASSERT_EQ(resolveDataFile(data.str(), "music/theme.mp3"), storedSignatures());
  writeFile(data.file("music.pack"), repeatFirstRecord(built.pack, 100));
  EXPECT_EQ(resolveDataFile(data.str(), "music/theme.mp3"), "");
}

TEST(ResolveDataFile, APathWithBackslashesAndNoSlashIsLookedForOnDiskOnly) {
  TempDir data;
  writeFile(data.file("a.pack"), buildArchive({{"b", "in the pack"}}).pack);
  // Splitting looks for a forward slash only. The reader would turn the backslash into one, but
  // without a first segment no pack is opened and the path stays a plain file name.
  EXPECT_EQ(resolveDataFile(data.str(), "a\\b"), "");
  EXPECT_EQ(resolveDataFile(data.str(), "a/b"), "in the pack");
}

}  // namespace
}  // namespace qvn::pack
