/*
 * Checks the text of crash log entries and how the log file grows. Most tests pass a fixed time
 * and fixed build texts, so that the whole file can be compared byte for byte whatever the clock
 * or the build says. The last test looks at the launcher's real build texts instead.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "guard/crashlog.h"
#include "testsupport.h"

namespace qvn {
namespace {

using namespace std::chrono;
using test::readFile;
using test::TempDir;

const sys_seconds kFebruaryMorning = sys_days{year{2031} / 2 / 3} + hours{9} + minutes{7} + seconds{5};
const buildTexts kTexts{"1.4.2", "0123abcd", "ci-77"};

TEST(CrashLog, TimeIsUtcWithZ) {
  EXPECT_EQ(crashLogTime(kFebruaryMorning), "2031-02-03 09:07:05Z");
  // Parts of a second are cut off, not rounded: 5.999 seconds still print as 05.
  EXPECT_EQ(crashLogTime(kFebruaryMorning + milliseconds{999}), "2031-02-03 09:07:05Z");
  EXPECT_EQ(crashLogTime(sys_days{year{1999} / 12 / 31} + hours{23} + minutes{59} + seconds{59}),
            "1999-12-31 23:59:59Z");
}

TEST(CrashLog, EntriesAreAppendedWithAndWithoutStack) {
  TempDir dir;
  // Nothing here makes the logs folder, so the call has to. With an empty stack the whole "Stack
  // trace:" block is left out.
  writeCrashLogTo(dir.str(), kFebruaryMorning, kTexts, "patcher panic: boom\nsecond line", "");
  const std::string first =
      "=== CRASH ===\n"
      "Time:    2031-02-03 09:07:05Z\n"
      "Version: 1.4.2\n"
      "Commit:  0123abcd\n"
      "Build:   ci-77\n"
      "Error:   patcher panic: boom\nsecond line\n"
      "\n";
  const std::string log = dir.file("logs/launcher_crash.log");
  EXPECT_EQ(readFile(log), first);

  writeCrashLogTo(dir.str(), kFebruaryMorning + hours{1}, kTexts, "fault", "#00 a\n#01 b");
  // The expected text starts with the first entry, which shows that the second was appended and
  // did not replace it. A given stack gets its own line end and then the blank line that closes
  // the entry.
  EXPECT_EQ(readFile(log), first +
                               "=== CRASH ===\n"
                               "Time:    2031-02-03 10:07:05Z\n"
                               "Version: 1.4.2\n"
                               "Commit:  0123abcd\n"
                               "Build:   ci-77\n"
                               "Error:   fault\n"
                               "\n"
                               "Stack trace:\n"
                               "#00 a\n#01 b\n"
                               "\n");
}

TEST(CrashLog, UnwritableFolderWritesNothingAndGoesOn) {
  TempDir dir;
  // A file where the logs folder should be: neither the folder nor the log can be made.
  test::writeFile(dir.file("logs"), "not a folder");
  // The call reports nothing back. The test passes if it returns without throwing and leaves the
  // blocking file as it was.
  writeCrashLogTo(dir.str(), kFebruaryMorning, kTexts, "fault", "stack");
  EXPECT_EQ(readFile(dir.file("logs")), "not a folder");
}

TEST(CrashLog, BuildTextsAreNeverEmpty) {
  const buildTexts& t = launcherBuildTexts();
  EXPECT_FALSE(t.version.empty());
  EXPECT_FALSE(t.commit.empty());
  EXPECT_FALSE(t.build.empty());
}

}  // namespace
}  // namespace qvn
