#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "base/path.h"
#include "commands.h"
#include "patch/manifest.h"
#include "patchsetup.h"
#include "platform/files.h"

namespace qvn {
namespace {

using test::TempDir;
using test::xxh64Hex;

int runManifest(const std::vector<std::string>& args, std::string& out, std::string& err) {
  std::ostringstream o, e;
  const int code = ctl::manifestCommand(args, o, e);
  out = o.str();
  err = e.str();
  return code;
}

void put(const TempDir& dir, const std::string& manifestPath, const std::string& content) {
  const std::string path = localPath(dir.str(), manifestPath);
  ASSERT_TRUE(platform::makeDirectories(path::directoryOf(path)));
  test::writeFile(path, content);
}

std::string line(const std::string& path, const std::string& content) {
  return xxh64Hex(content) + "\t" + path + "\t" + std::to_string(content.size()) + "\n";
}

TEST(QvnctlManifest, EveryRegularFileInByteOrderWithSlashes) {
  TempDir dir;
  put(dir, "b.txt", "hello");
  put(dir, "sub/deeper/a", "");
  put(dir, "with space", "x\n");
  put(dir, "\xC3\x9C" "ber.dat", "u");
  put(dir, "Z/upper", std::string(70000, 'z'));
  ASSERT_TRUE(platform::makeDirectories(dir.file("empty folder")));

  std::string out, err;
  ASSERT_EQ(runManifest({dir.str()}, out, err), 0) << err;
  EXPECT_EQ(out, line("Z/upper", std::string(70000, 'z')) + line("b.txt", "hello") + line("sub/deeper/a", "") +
                     line("with space", "x\n") + line("\xC3\x9C" "ber.dat", "u"));
  EXPECT_EQ(parseManifest(out).size(), 5u);
}

TEST(QvnctlManifest, AnEmptyFolderHasAnEmptyManifest) {
  TempDir dir;
  std::string out, err;
  EXPECT_EQ(runManifest({dir.str()}, out, err), 0) << err;
  EXPECT_EQ(out, "");
}

TEST(QvnctlManifest, BadUsageAndFoldersItCannotDescribe) {
  std::string out, err;
  EXPECT_EQ(runManifest({}, out, err), 2);
  EXPECT_EQ(err, "qvnctl manifest: one folder wanted\nusage: qvnctl manifest DIR\n");

  TempDir dir;
  EXPECT_EQ(runManifest({dir.file("missing")}, out, err), 1);
  EXPECT_TRUE(err.starts_with("qvnctl manifest: ")) << err;
#ifndef _WIN32
  // A name no manifest line can hold: nothing is printed rather than a
  // manifest that names another file.
  put(dir, "ok.dat", "ok");
  put(dir, "tab\there", "t");
  EXPECT_EQ(runManifest({dir.str()}, out, err), 1);
  EXPECT_EQ(out, "");
  EXPECT_EQ(err, "qvnctl manifest: tab\there: a manifest cannot name this file\n");
#endif
}

}  // namespace
}  // namespace qvn
