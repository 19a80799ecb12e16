/*
 * Writes entry tokens through writeEntryToken into a fresh temporary folder and compares what
 * lands in entry_token.dat byte for byte. The other tests look at what a reader of that file
 * depends on: a later write replaces the whole file, the data is flushed before the rename, a
 * failure is reported with the path, and outside Windows the mode bits let others read it.
 */
#include <gtest/gtest.h>

#include <string>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "filesync.h"
#include "game/entrytoken.h"
#include "testsupport.h"

namespace qvn {
namespace {

using test::readFile;
using test::TempDir;

TEST(WriteEntryToken, WritesTheFiveValuesOneALine) {
  struct Case {
    entryToken token;
    std::string bytes;
  } cases[] = {
      {{"player1", 2, "10.0.0.5", 7001, ""}, std::string("player1\n2\n10.0.0.5\n7001\n\n")},
      {{"p", 255, "10.1.2.3", 65535, "t0k"}, std::string("p\n255\n10.1.2.3\n65535\nt0k\n")},
      {{"J\xC3\xB6rg", 0, "game.example", 1, "a b\tc"}, std::string("J\xC3\xB6rg\n0\ngame.example\n1\na b\tc\n")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.token.Account);
    TempDir data;
    ASSERT_TRUE(writeEntryToken(data.str(), c.token));
    EXPECT_EQ(readFile(data.file("entry_token.dat")), c.bytes);
  }
  // Empty values still take their line: 7+1+8+4+0 characters and five line feeds make 25, so the
  // last line of this token is blank.
  EXPECT_EQ(cases[0].bytes.size(), 25u);
  EXPECT_EQ(cases[1].bytes.size(), 25u);
}

TEST(WriteEntryToken, ASecondWriteReplacesTheFirstWhole) {
  TempDir data;
  // Every value here is longer than its successor's, so leftover bytes would show behind the nine
  // of the second token.
  ASSERT_TRUE(writeEntryToken(data.str(), {"a-much-longer-account-name", 17, "long.host.example", 26001, "token"}));
  ASSERT_TRUE(writeEntryToken(data.str(), {"p", 1, "h", 2, ""}));
  EXPECT_EQ(readFile(data.file("entry_token.dat")), "p\n1\nh\n2\n\n");
}

// The client reads the token at once, but a power loss after the rename must
// not leave an empty token under its name: the data reaches the disk first.
TEST(WriteEntryToken, TheTokenReachesTheDiskBeforeItsName) {
  TempDir data;
  // Must exist before the write, or it would miss the rename.
  test::renameWatch watch;
  ASSERT_TRUE(writeEntryToken(data.str(), {"p", 1, "h", 2, ""}));
  EXPECT_EQ(watch.renamed(), std::vector<std::string>{data.file("entry_token.dat")});
  EXPECT_EQ(watch.renamedUnflushed(), std::vector<std::string>{});
}

TEST(WriteEntryToken, AMissingDataDirectoryIsAnErrorNamingTheFile) {
  TempDir dir;
  const std::string missing = dir.file("no-such-folder");
  const Status written = writeEntryToken(missing, {"p", 1, "h", 2, "t"});
  ASSERT_FALSE(written);
  EXPECT_NE(written.error().text().find("entry_token.dat"), std::string::npos) << written.error().text();
  EXPECT_NE(written.error().systemCode(), 0);
}

#ifndef _WIN32
TEST(WriteEntryToken, CreatesTheFileReadableByAll) {
  // The mask belongs to the whole process, so it is put back before the first assertion, which may
  // leave the test early.
  const mode_t mask = umask(022);
  TempDir data;
  const Status written = writeEntryToken(data.str(), {"p", 1, "h", 2, "t"});
  umask(mask);
  ASSERT_TRUE(written);
  struct stat st{};
  ASSERT_EQ(stat(data.file("entry_token.dat").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}
#endif

}  // namespace
}  // namespace qvn
