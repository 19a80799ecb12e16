/*
 * Runs the qvnpack commands inside the test process and checks their exit status, their exact
 * output and the files they leave. Most tests build a source folder or an archive in a temporary
 * folder, run create, list or extract on it, then compare what is on disk with what went in.
 * Archives that create would not produce, such as those with hostile names or a wrong checksum,
 * come from the fixture's own builder instead. Status 0 means done, 1 a command that failed wholly
 * or in part, and 2 an unusable command line. The last test calls the pack writer directly, to
 * check what it refuses to build.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "assets/pack/reader.h"
#include "commands.h"
#include "packfixture.h"
#include "qvn_settings.h"
#include "testsupport.h"

namespace qvn::packtool {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::TempDir;
using test::writeFile;

struct toolRun {
  int status;
  std::string out;
  std::string err;
};

// Puts the program name in front, as a real argument list has it, so tests pass only what a user
// would type after it.
toolRun qvnpack(std::vector<std::string> args) {
  args.insert(args.begin(), "qvnpack");
  std::ostringstream out, err;
  const int status = qvnpackMain(args, out, err);
  return {status, out.str(), err.str()};
}

// Fills src with four files. Samples with a "/" in their name are skipped, as their folders are
// not made here; empty.bin is the sample that the listing below relies on.
void makeTree(const TempDir& dir) {
  fs::create_directories(dir.path() / "src" / "Music");
  fs::create_directories(dir.path() / "src" / "data" / "maps");
  for (const auto& f : test::sampleFiles()) {
    if (f.name.find('/') == std::string::npos) writeFile(dir.file("src/" + f.name), f.content);
  }
  // The signature bytes in the content check that packing does not alter entry data that looks
  // like archive structure. They add 28 bytes, which gives the 5028 in the expected listing.
  writeFile(dir.file("src/Music/Theme.mp3"), std::string(5000, 'm') + test::allSignatures());
  writeFile(dir.file("src/data/maps/one.map"), "one map");
  writeFile(dir.file("src/top.txt"), "top");
}

// Every regular file under a folder, by its "/"-separated path.
std::map<std::string, std::string> treeOf(const fs::path& root) {
  // A sorted map, so two trees compare equal whatever order the file system lists them in. Folders
  // are left out, so an empty one goes unnoticed.
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (e.is_regular_file()) files[fs::relative(e.path(), root).generic_string()] = readFile(e.path().string());
  }
  return files;
}

TEST(Qvnpack, CreateListAndExtractRoundTripPlainAndScrambled) {
  for (const bool scrambled : {false, true}) {
    SCOPED_TRACE(scrambled ? "scrambled" : "plain");
    TempDir dir;
    makeTree(dir);
    std::vector<std::string> create = {"create", dir.file("src"), "-o", dir.file("a.pack")};
    // Placed between the command and its folder; the later calls put the option last and also
    // spell it with two dashes.
    if (scrambled) create.insert(create.begin() + 1, "-key");  // options anywhere
    toolRun r = qvnpack(create);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The second byte of the file tells the two kinds apart: % when scrambled, $ when plain.
    EXPECT_EQ(readFile(dir.file("a.pack")).substr(0, 4), scrambled ? "E%\x01\x01" : "E$\x01\x01");

    r = qvnpack(scrambled ? std::vector<std::string>{"list", dir.file("a.pack"), "--key"}
                          : std::vector<std::string>{"list", dir.file("a.pack")});
    ASSERT_EQ(r.status, 0) << r.err;
    // Sizes are right-aligned in twelve columns. Names come in byte order, so the capital M of
    // Music sorts before the small d of data.
    EXPECT_EQ(r.out,
              "        5028  Music/Theme.mp3\n"
              "           7  data/maps/one.map\n"
              "           0  empty.bin\n"
              "           3  top.txt\n");

    // The plain run ends in a bare "--", which must be accepted with nothing after it.
    r = qvnpack({"extract", "-o", dir.file("out"), dir.file("a.pack"), scrambled ? "-key" : "--"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(treeOf(dir.path() / "out"), treeOf(dir.path() / "src"));
  }
}

TEST(Qvnpack, CreateRefusesNamesThatDifferOnlyInCaseAndWritesNothing) {
  TempDir dir;
  makeTree(dir);
  fs::create_directories(dir.path() / "src" / "music");
  writeFile(dir.file("src/music/theme.MP3"), "the other theme");
  // Where case is folded, the second write landed in the first file, so reading that one back
  // shows it.
  if (readFile(dir.file("src/Music/Theme.mp3")) == "the other theme") {
    GTEST_SKIP() << "this file system folds case: it cannot hold both names";
  }
  for (const bool scrambled : {false, true}) {
    SCOPED_TRACE(scrambled ? "scrambled" : "plain");
    std::vector<std::string> create = {"create", dir.file("src"), "-o", dir.file("a.pack")};
    if (scrambled) create.push_back("-key");
    const toolRun r = qvnpack(create);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "qvnpack create: 'Music/Theme.mp3' and 'music/theme.MP3': the launcher finds both under "
                     "one name, as it ignores case and takes \\ for /; rename one\n");
    // A refused create must not leave a partial pack that could be taken for a good one.
    EXPECT_FALSE(fs::exists(dir.path() / "a.pack"));
  }
  // Renamed, both are packed and each is found under its own name.
  fs::rename(dir.path() / "src/music", dir.path() / "src/music2");
  ASSERT_EQ(qvnpack({"create", dir.file("src"), "-o", dir.file("a.pack")}).status, 0);
  auto reader = pack::Open(dir.file("a.pack"));
  ASSERT_TRUE(reader) << reader.error().text();
  // The stored name ends in MP3, so this also checks that lookup ignores case. A failed read
  // becomes "?" and shows as a plain mismatch.
  EXPECT_EQ(reader->ReadFile("music2/theme.mp3").value_or("?"), "the other theme");
  EXPECT_EQ(reader->ReadFile("Music/Theme.mp3").value_or("?"), std::string(5000, 'm') + test::allSignatures());
}

TEST(Qvnpack, ExtractWritesTheNamedEntriesUnderTheirOwnNames) {
  TempDir dir;
  makeTree(dir);
  ASSERT_EQ(qvnpack({"create", dir.file("src"), "-o", dir.file("a.pack")}).status, 0);
  // The request differs from the stored names in case, in its backslash and in a leading slash.
  // Both entries must still be found, and the files written must take their names from the
  // archive, not from the request.
  toolRun r = qvnpack({"extract", dir.file("a.pack"), "MUSIC\\theme.MP3", "/top.txt", "-o", dir.file("out")});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto got = treeOf(dir.path() / "out");
  ASSERT_EQ(got.size(), 2u);
  EXPECT_TRUE(got.contains("Music/Theme.mp3"));
  EXPECT_EQ(got.at("top.txt"), "top");

  // The unknown name comes first, to show that it fails the run without keeping later entries from
  // being written.
  r = qvnpack({"extract", dir.file("a.pack"), "nothing.txt", "top.txt", "-o", dir.file("out2")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "qvnpack extract: nothing.txt: no such entry\n");
  EXPECT_EQ(readFile(dir.file("out2/top.txt")), "top");
}

TEST(Qvnpack, AnEntryThatWouldLandOutsideTheFolderIsRefusedAndNotWritten) {
  TempDir dir;
  // Parent steps with either separator, absolute paths, Windows device names, and a name ending in
  // a dot and a space, which Windows would strip. In "a/../../escape2.txt" one step undoes a and
  // the next leaves the folder.
  const std::vector<std::string> hostile = {
      "../escape.txt", "a/../../escape2.txt", "/abs.txt", "\\abs2.txt", "sub\\..\\..\\escape3.txt", "CON", "nul.txt",
      "trail. ",
#ifdef _WIN32
      "C:evil.txt", "C:\\evil2.txt",
#endif
  };
  std::vector<packInput> files;
  for (const auto& name : hostile) files.push_back({name, "evil"});
  // Last in the archive, so it is written only if extraction goes on after the refusals.
  files.push_back({"fine/ok.txt", "ok"});
  writeFile(dir.file("evil.pack"), test::buildArchive(files).pack);
  // The output folder sits three levels down, so a file that climbs out with ".." still lands
  // under dir, where the count of files below would catch it.
  fs::create_directories(dir.path() / "inside" / "deeper");
  const std::string out = dir.file("inside/deeper/out");
  toolRun r = qvnpack({"extract", dir.file("evil.pack"), "-o", out});
  EXPECT_EQ(r.status, 1);
  for (const auto& name : hostile) {
    EXPECT_NE(r.err.find(": refused, its name would land outside "), std::string::npos) << name;
  }
  EXPECT_EQ(treeOf(dir.path()).size(), 2u) << "evil.pack and fine/ok.txt only";
  EXPECT_EQ(readFile(out + "/fine/ok.txt"), "ok");
}

#ifndef _WIN32
TEST(Qvnpack, ALinkInTheFolderIsNotFollowed) {
  TempDir dir;
  fs::create_directories(dir.path() / "out");
  fs::create_directories(dir.path() / "elsewhere");
  // The entry's name is harmless by itself; only the link already present in the output folder
  // would carry it elsewhere.
  fs::create_directory_symlink(dir.path() / "elsewhere", dir.path() / "out" / "link");
  writeFile(dir.file("a.pack"), test::buildArchive({{"link/x.txt", "through the link"}}).pack);
  toolRun r = qvnpack({"extract", dir.file("a.pack"), "-o", dir.file("out")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("link/x.txt: refused"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir.path() / "elsewhere" / "x.txt"));
}
#endif

TEST(Qvnpack, ADamagedEntryLeavesNoFileBehind) {
  TempDir dir;
  auto zip = test::buildArchive({{"bad.txt", "text text text text text text text"}, {"good.txt", "good"}}).zip;
  // The CRC-32 sits 16 bytes into a central header, after the 4-byte signature and six 2-byte
  // fields. The entry's data stays intact, so the checksum is the only thing wrong.
  test::put32(zip, test::centralHeaderOffset(zip, 0) + 16, 42);  // a wrong CRC-32
  writeFile(dir.file("a.zip"), zip);
  toolRun r = qvnpack({"extract", dir.file("a.zip"), "-o", dir.file("out")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "qvnpack extract: bad.txt: zip: checksum error in bad.txt\n");
  EXPECT_FALSE(fs::exists(dir.path() / "out" / "bad.txt"));
  EXPECT_EQ(readFile(dir.file("out/good.txt")), "good");
}

TEST(Qvnpack, HelpVersionAndUsageErrors) {
  // Help is given even when the other arguments are missing, and it counts as success, so it goes
  // to standard output.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--help"}, {"list", "--help"},
                                               {"extract", "-h"}, {"create", "x", "--help"}}) {
    SCOPED_TRACE(args[0]);
    toolRun r = qvnpack(args);
    EXPECT_EQ(r.status, 0);
    // Searching backwards from position 0 can match only at the start, so this is a test for a
    // prefix.
    EXPECT_EQ(r.out.rfind("usage: qvnpack", 0), 0u);
    EXPECT_EQ(r.err, "");
  }
  toolRun v = qvnpack({"--version"});
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.out.rfind("qvnpack ", 0), 0u);

  // No command, an unknown one, too few or too many archives, an unknown option, -o missing or
  // without its value, and create without a folder.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, {"frobnicate"}, {"list"}, {"list", "a", "b"}, {"list", "a", "--bogus"},
        {"extract", "a.pack"}, {"extract", "a.pack", "-o"}, {"create", "dir"}, {"create", "-o", "x.pack"}}) {
    toolRun r = qvnpack(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("usage: qvnpack"), std::string::npos);
  }
}

TEST(Qvnpack, FailuresGoToStandardErrorWithStatusOne) {
  TempDir dir;
  // Built with the key and then listed without it, so the error has to point the user to the -key
  // option.
  writeFile(dir.file("s.pack"), test::buildArchive({{"a", "a"}}, settings::kPackKey).pack);
  toolRun r = qvnpack({"list", dir.file("s.pack")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "qvnpack list: " + dir.file("s.pack") +
                       ": encrypted QVN pack file: use OpenWithKey or qvnpack -key to read\n");
  r = qvnpack({"extract", dir.file("missing.pack"), "-o", dir.file("out")});
  EXPECT_EQ(r.status, 1);
  r = qvnpack({"create", dir.file("no-such-folder"), "-o", dir.file("x.pack")});
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(fs::exists(dir.path() / "x.pack"));
}

TEST(Qvnpack, ListShowsNamesWithControlCharactersEscaped) {
  TempDir dir;
  // Printed raw, ESC [2J would clear the user's terminal. Only the two control bytes are escaped;
  // the printable [2J stays as it is.
  writeFile(dir.file("a.pack"), test::buildArchive({{"bell\x07\x1b[2J.txt", "x"}}).pack);
  toolRun r = qvnpack({"list", dir.file("a.pack")});
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "           1  bell\\x07\\x1b[2J.txt\n");
}

}  // namespace
}  // namespace qvn::packtool

namespace qvn::packtool {
namespace {

TEST(PackWriter, RefusesAnArchiveTheLauncherWouldMisread) {
  std::string noise(300, '\0');
  uint32_t x = 99;
  // A fixed seed and wrapping unsigned arithmetic give the same 300 bytes on every run. The top
  // byte of each step is used, as the low bits of such a generator repeat quickly.
  for (char& c : noise) c = static_cast<char>((x = x * 1664525 + 1013904223) >> 24);
  // The end record is 4 signature bytes and 18 zero bytes, 22 in all, the size of one without a
  // comment; its zero counts declare no entries.
  const struct {
    const char* why;
    std::vector<packInput> files;
  } cases[] = {
      // The conversion would turn the name's bytes into a standard signature.
      {"a pack signature in a name", {{std::string("a\x45\x24\x01\x01", 5) + "b", "x"}}},
      // Read as a standard zip first, the pack would be an empty archive.
      {"a standard end record in the last entry's data",
       {{"a", "a"}, {"last", noise + std::string("PK\x05\x06", 4) + std::string(18, '\0')}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto built = buildPack(c.files, "");
    ASSERT_FALSE(built);
    EXPECT_NE(built.error().text().find("misread it as a pack"), std::string::npos) << built.error().text();
  }
  // The same bytes inside entry data are no trouble.
  EXPECT_TRUE(buildPack({{"a", std::string("a\x45\x24\x01\x01", 5) + noise}}, ""));
}

}  // namespace
}  // namespace qvn::packtool
