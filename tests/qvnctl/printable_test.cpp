// What qvnctl prints of outside text, and folder arguments it must not guess.
#include <gtest/gtest.h>

#include <sstream>

#include "commands.h"
#include "printable.h"
#include "testsupport.h"

namespace qvn {
namespace {

TEST(QvnctlPrintable, ControlCharactersAreEscaped) {
  struct printCase {
    std::string text;
    bool keepLineFeeds;
    std::string want;
  };
  const printCase cases[] = {
      {"plain text, caf\xC3\xA9 \xE2\x82\xAC", false, "plain text, caf\xC3\xA9 \xE2\x82\xAC"},
      {"\x1b]0;owned\x07", false, "\\x1b]0;owned\\x07"},
      {"a\rb\tc\x7f", false, "a\\x0db\\x09c\\x7f"},
      {std::string("nul\0byte", 8), false, "nul\\x00byte"},
      {"csi \xC2\x9B" "2J and \xC2\xA0 stays", false, "csi \\u009b2J and \xC2\xA0 stays"},
      {"line\nfeed", false, "line\\x0afeed"},
      {"line\nfeed\x1b", true, "line\nfeed\\x1b"},
      {"cut \xC2", false, "cut \xC2"},
  };
  for (const printCase& c : cases) EXPECT_EQ(tool::printable(c.text, c.keepLineFeeds), c.want) << c.want;
}

TEST(QvnctlPrintable, ConfigValuesFromTheFileAreShownEscaped) {
  test::TempDir dir;
  test::writeFile(dir.file("general.cfg"), "update_url http://x/\x1b]0;owned\x07\n");
  std::ostringstream out, err;
  const std::vector<std::string> args = {dir.str()};
  ASSERT_EQ(ctl::configCommand(args, out, err), 0) << err.str();
  EXPECT_NE(out.str().find("UpdateURL=http://x/\\x1b]0;owned\\x07\n"), std::string::npos) << out.str();
  EXPECT_EQ(out.str().find('\x1b'), std::string::npos);
}

TEST(QvnctlPrintable, AnEmptyFolderIsAUsageError) {
  struct usageCase {
    const char* name;
    int (*command)(std::span<const std::string>, std::ostream&, std::ostream&);
    std::vector<std::string> args;
  };
  const usageCase cases[] = {
      {"patch", ctl::patchCommand, {""}},
      {"patch with a URL", ctl::patchCommand, {"", "--url", "http://127.0.0.1:1"}},
      {"config", ctl::configCommand, {""}},
      {"config --save", ctl::configCommand, {"", "--save"}},
      {"manifest", ctl::manifestCommand, {""}},
  };
  for (const usageCase& c : cases) {
    std::ostringstream out, err;
    EXPECT_EQ(c.command(c.args, out, err), 2) << c.name;
    // The problem first, then the command's usage.
    EXPECT_NE(err.str().find(": empty folder name\nusage: qvnctl "), std::string::npos) << c.name << ": " << err.str();
    EXPECT_EQ(out.str(), "") << c.name;
  }
}

}  // namespace
}  // namespace qvn
