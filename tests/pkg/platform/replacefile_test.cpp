// Files replaced as a whole: the old file stays whole until the new one is
// complete, and writers never meet in one temporary file.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "filesync.h"
#include "platform/files.h"
#include "platform/replacefile.h"
#include "testsupport.h"

namespace qvn {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::TempDir;
using test::writeFile;

std::vector<std::string> namesIn(const TempDir& dir) {
  auto names = test::orThrow(platform::listDirectory(dir.str()), "list");
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ReplaceFile, NeverWritesOverOrRemovesAFileThatIsThere) {
  TempDir dir;
  // Names a game file, another writer's temporary file or a download's may
  // have: none of them is touched.
  const std::vector<std::string> others = {"general.cfg.tmp", "general.cfg.tmp.tmp", "general.cfg.tmp-",
                                           "general.cfg.new"};
  for (const std::string& name : others) writeFile(dir.file(name), "kept: " + name);
  writeFile(dir.file("general.cfg"), "old");
  ASSERT_TRUE(platform::replaceFile(dir.file("general.cfg"), "new"));
  EXPECT_EQ(readFile(dir.file("general.cfg")), "new");
  for (const std::string& name : others) EXPECT_EQ(readFile(dir.file(name)), "kept: " + name);
  std::vector<std::string> want = others;
  want.push_back("general.cfg");
  std::sort(want.begin(), want.end());
  EXPECT_EQ(namesIn(dir), want);
}

// The new data is on the disk before the name is: a power loss right after
// the replace leaves the new file whole, never an empty one under the name.
TEST(ReplaceFile, TheNewDataReachesTheDiskBeforeTheName) {
  TempDir dir;
  writeFile(dir.file("general.cfg"), "old");
  test::renameWatch watch;
  ASSERT_TRUE(platform::replaceFile(dir.file("general.cfg"), std::string(100000, 'n')));
  EXPECT_EQ(watch.renamed(), std::vector<std::string>{dir.file("general.cfg")});
  EXPECT_EQ(watch.renamedUnflushed(), std::vector<std::string>{});
}

TEST(ReplaceFile, WritersOfOneFileAtOnceAllSucceedAndLeaveOneWholeFile) {
  TempDir dir;
  const std::string path = dir.file("launcher_auth.json");
  const std::string contents[] = {std::string(3000, 'a'), std::string(5000, 'b')};
  std::vector<std::string> failures[2];
  {
    std::vector<std::jthread> writers;
    for (int w = 0; w < 2; ++w) {
      writers.emplace_back([&, w] {
        for (int i = 0; i < 200; ++i) {
          if (auto written = platform::replaceFile(path, contents[w]); !written) {
            failures[w].push_back(written.error().text());
          }
        }
      });
    }
  }
  EXPECT_EQ(failures[0], std::vector<std::string>{});
  EXPECT_EQ(failures[1], std::vector<std::string>{});
  const std::string left = readFile(path);
  EXPECT_TRUE(left == contents[0] || left == contents[1]) << left.size() << " bytes";
  EXPECT_EQ(namesIn(dir), std::vector<std::string>{"launcher_auth.json"});
}

TEST(ReplaceFile, TemporaryFilesLeftByAnEarlierWriterAreRemovedOnceOld) {
  TempDir dir;
  const std::string stale = dir.file("manifest.txt.tmp-4242-1-0badf00d");
  const std::string fresh = dir.file("manifest.txt.tmp-4243-1-12345678");  // a writer at work
  // Another file's, and names of that look that a writer never makes.
  const std::vector<std::string> others = {"launcher_cache.json.tmp-4242-2-0badf00d", "manifest.txt.tmp-4242-1-0badf00",
                                           "manifest.txt.tmp-4242-1-0badf00dd", "manifest.txt.tmp-x-1-0badf00d",
                                           "manifest.txt.tmp-4242-1-0badf00d.tmp"};
  for (const std::string& f : {stale, fresh}) writeFile(f, "left");
  for (const std::string& f : others) writeFile(dir.file(f), "left");
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(2);
  fs::last_write_time(fs::u8path(stale), old);
  for (const std::string& f : others) fs::last_write_time(fs::u8path(dir.file(f)), old);

  ASSERT_TRUE(platform::replaceFile(dir.file("manifest.txt"), "entries"));
  std::vector<std::string> want = others;
  want.push_back("manifest.txt");
  want.push_back("manifest.txt.tmp-4243-1-12345678");
  std::sort(want.begin(), want.end());
  EXPECT_EQ(namesIn(dir), want);
}

TEST(ReplaceFile, AFailedRenameLeavesTheOldFileAndNoTemporaryFile) {
  TempDir dir;
  // A folder under the file's name with something in it: no rename replaces it.
  ASSERT_TRUE(platform::makeDirectories(dir.file("cfg")));
  writeFile(dir.file("cfg") + "/inside", "kept");
  const Status written = platform::replaceFile(dir.file("cfg"), "new");
  ASSERT_FALSE(written);
  EXPECT_NE(written.error().text().find("rename"), std::string::npos) << written.error().text();
  EXPECT_EQ(namesIn(dir), std::vector<std::string>{"cfg"});
  EXPECT_EQ(readFile(dir.file("cfg") + "/inside"), "kept");
}

#ifndef _WIN32
TEST(ReplaceFile, AWriteThatFailsHalfwayLeavesTheOldFileWholeAndNoTemporaryFile) {
  TempDir dir;
  const std::string old(4000, 'o');
  writeFile(dir.file("cfg"), old);
  Status written;
  {
    test::fileSizeLimit limit(1000);
    written = platform::replaceFile(dir.file("cfg"), std::string(3000, 'n'));
  }
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().systemCode(), EFBIG);
  EXPECT_EQ(readFile(dir.file("cfg")), old);
  EXPECT_EQ(namesIn(dir), std::vector<std::string>{"cfg"});
}
#endif

TEST(Files, FlushReportsWhetherTheDataReachedTheDisk) {
  TempDir dir;
  auto file = test::orThrow(platform::openFile(dir.file("f"), platform::OpenMode::createNew), "create");
  ASSERT_TRUE(file.write("data"));
  EXPECT_TRUE(file.flush());
  file.close();
  EXPECT_EQ(readFile(dir.file("f")), "data");
#ifdef _WIN32
  // A handle without write access has nothing to flush and may not.
  auto reader = test::orThrow(platform::openFile(dir.file("f"), platform::OpenMode::read), "open");
  EXPECT_FALSE(reader.flush());
#endif
}

}  // namespace
}  // namespace qvn
