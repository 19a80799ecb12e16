/*
 * Exercises renaming and file status of the platform layer on real files in a temporary directory.
 * The status test first gives a file a known modification time through setModified, then expects
 * the same instant back with its fraction of a second.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#ifdef _WIN32
#include <windows.h>

#include "platform/win32/wide.h"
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

  // The first rename moved "new" away, so repeating it must fail, and with an error that
  // isNotFound recognises.
  auto missing = platform::renameFile(dir.file("new"), dir.file("old"));
  ASSERT_FALSE(missing);
  EXPECT_TRUE(platform::isNotFound(missing.error())) << missing.error().text();
}

using nanoTime = std::chrono::sys_time<std::chrono::nanoseconds>;

// The runtime's std::filesystem sets whole seconds only on Windows.
void setModified(const TempDir& dir, const std::string& name, nanoTime when) {
#ifdef _WIN32
  HANDLE h = CreateFileW(win32::widen(dir.file(name)).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // FILETIME counts 100 ns ticks from 1601, so nanoseconds are divided by 100 and the ticks
  // between 1601 and 1970 are added.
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
  // Comes after the write, which would itself set a new modification time.
  setModified(dir, "f", when);
  auto status = platform::fileStatus(dir.file("f"));
  ASSERT_TRUE(status);
  EXPECT_EQ(status->size, 1u);
  // 1622505600 is midnight UTC on 1 June 2021; 250 ms and 700 ns make 250000700 ns.
  EXPECT_EQ(status->modified, (Instant{1622505600 + 8 * 3600, 250000700}));
}

}  // namespace
}  // namespace qvn
