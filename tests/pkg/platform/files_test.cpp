#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>

#include "platform/win32/wide.h"
#else
#include <unistd.h>
#endif

#include "platform/files.h"
#include "testsupport.h"

namespace qvn {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::readFile;
using test::TempDir;
using test::writeFile;

TEST(Files, RenameReplacesAnExistingFile) {
  TempDir dir;
  writeFile(dir.file("new"), "new content");
  writeFile(dir.file("old"), "old, longer content");
  ASSERT_TRUE(platform::renameFile(dir.file("new"), dir.file("old")));
  EXPECT_EQ(readFile(dir.file("old")), "new content");
  EXPECT_FALSE(platform::fileStatus(dir.file("new")));

  auto missing = platform::renameFile(dir.file("new"), dir.file("old"));
  ASSERT_FALSE(missing);
  EXPECT_TRUE(platform::isNotFound(missing.error())) << missing.error().text();
}

std::string randomBytes(uint32_t seed, size_t n) {
  std::mt19937 gen(seed);
  std::string out(n, '\0');
  for (char& c : out) c = static_cast<char>(gen() & 0xFF);
  return out;
}

TEST(Files, CopyToCopiesARangeToTheSameOffsetWhateverThePositions) {
  TempDir dir;
  // Past one buffer of a copy through the process.
  const std::string bytes = randomBytes(1, (3 << 20) + 123);
  std::vector<std::string> sources{dir.file("source")};
#ifndef _WIN32
  // Another file system: no copy in the kernel between them.
  if (fs::is_directory("/dev/shm")) sources.push_back("/dev/shm/qvn-copyto-" + std::to_string(::getpid()));
#endif
  for (const std::string& source : sources) {
    SCOPED_TRACE(source);
    writeFile(source, bytes);
    auto in = platform::openFile(source, platform::OpenMode::read);
    auto out = platform::openFile(dir.file("copy"), platform::OpenMode::createTruncate);
    ASSERT_TRUE(in && out);
    char moved[10];
    ASSERT_TRUE(in->read(moved, sizeof moved));  // positions elsewhere than the ranges
    ASSERT_TRUE(out->write("xyz"));
    // The second half first, then the first: each range lands at its offset.
    const size_t half = bytes.size() / 2;
    for (uint64_t at = half; at < bytes.size();) {
      auto n = in->copyTo(*out, at, bytes.size());
      ASSERT_TRUE(n) << n.error().text();
      ASSERT_GT(*n, 0u);
      at += *n;
    }
    for (uint64_t at = 0; at < half;) {
      auto n = in->copyTo(*out, at, half - at);
      ASSERT_TRUE(n) << n.error().text();
      ASSERT_GT(*n, 0u);
      ASSERT_LE(*n, half - at);
      at += *n;
    }
    for (const uint64_t end : {uint64_t{bytes.size()}, uint64_t{bytes.size()} + 4096}) {
      auto n = in->copyTo(*out, end, 100);
      ASSERT_TRUE(n) << n.error().text();
      EXPECT_EQ(*n, 0u) << "at " << end;
    }
    out->close();
    EXPECT_TRUE(readFile(dir.file("copy")) == bytes);
    in->close();
    if (source != dir.file("source")) (void)platform::removeFile(source);
  }
}

using nanoTime = std::chrono::sys_time<std::chrono::nanoseconds>;

// The runtime's std::filesystem sets whole seconds only on Windows.
void setModified(const TempDir& dir, const std::string& name, nanoTime when) {
#ifdef _WIN32
  HANDLE h = CreateFileW(win32::widen(dir.file(name)).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  const uint64_t ticks = static_cast<uint64_t>(when.time_since_epoch().count() / 100) + 116444736000000000ull;
  const FILETIME ft{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  EXPECT_TRUE(SetFileTime(h, nullptr, nullptr, &ft));
  CloseHandle(h);
#else
  fs::last_write_time(dir.path() / name, std::chrono::file_clock::from_sys(when));
#endif
}

TEST(Files, StatusHasTheModificationTimeToTheSubsecond) {
  TempDir dir;
  writeFile(dir.file("f"), "x");
  // A fraction that Windows (100 ns ticks) and Linux both keep exactly.
  const nanoTime when = std::chrono::sys_days{std::chrono::June / 1 / 2021} + 8h + 250ms + 700ns;
  setModified(dir, "f", when);
  auto status = platform::fileStatus(dir.file("f"));
  ASSERT_TRUE(status);
  EXPECT_EQ(status->size, 1u);
  EXPECT_EQ(status->modified, (Instant{1622505600 + 8 * 3600, 250000700}));
}


// A tree read name by name in a list's order gives what fileStatus gives of
// each joined path: across folders that hold the same names, back to a
// folder left before, for names that are missing, are folders or sit under
// a file.
TEST(Files, TreeStatusIsTheStatusOfEachJoinedPath) {
  TempDir dir;
  fs::create_directories(dir.path() / "a" / "sub");
  fs::create_directories(dir.path() / "b");
  writeFile(dir.file("top"), "1");
  writeFile(dir.file("a/same"), "22");
  writeFile(dir.file("a/sub/same"), "4444");
  writeFile(dir.file("b/same"), "333");
  setModified(dir, "b/same", std::chrono::sys_days{std::chrono::May / 2 / 2020} + 1h);
  const char* const order[] = {"top",        "a/same", "a/sub/same", "b/same",  "a/same",     "b/same",
                               "b/missing",  "b/same", "none/same",  "top/x",   "a/sub",      "a/sub/same",
                               "a/sub/same", "top",    "b/same"};
  platform::treeStatus tree(dir.str());
  for (const char* relative : order) {
    const auto got = tree.status(relative);
    const auto want = platform::fileStatus(dir.file(relative));
    ASSERT_EQ(got.has_value(), want.has_value()) << relative;
    if (!want) {
      EXPECT_EQ(platform::isNotFound(got.error()), platform::isNotFound(want.error())) << relative;
      continue;
    }
    EXPECT_EQ(got->size, want->size) << relative;
    EXPECT_EQ(got->modified, want->modified) << relative;
    EXPECT_EQ(got->isDirectory, want->isDirectory) << relative;
  }
}

}  // namespace
}  // namespace qvn
