#include <gtest/gtest.h>

#include <filesystem>

#include "testsupport.h"

namespace qvn {
namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
constexpr char kProbe[] = "qvnctl_fault_probe.exe";
#else
constexpr char kProbe[] = "qvnctl_fault_probe";
#endif

// A fault on a thread qvnctl did not expect to fault ends it at once with a
// failure status, a message and a crash log entry.
TEST(QvnctlFailureGuard, AFaultOnAnyThreadEndsQvnctlWithAMessage) {
  test::TempDir dir;
  fs::copy_file(fs::u8path(test::besideTestExecutable(kProbe)), dir.path() / kProbe);
  EXPECT_EQ(test::runProgram(dir.file(kProbe), {}), 1);
  ASSERT_TRUE(fs::exists(dir.path() / "stderr.txt"));
  EXPECT_TRUE(test::readFile(dir.file("stderr.txt")).starts_with("qvnctl: unexpected fault: "))
      << test::readFile(dir.file("stderr.txt"));
  EXPECT_TRUE(fs::exists(dir.path() / "logs" / "launcher_crash.log"));
}

}  // namespace
}  // namespace qvn
