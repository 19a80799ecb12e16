#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "args.h"
#include "commands.h"
#include "progressline.h"
#include "testsupport.h"

namespace qvn {
namespace {

using test::readFile;
using test::TempDir;

struct parseCase {
  std::vector<std::string> args;
  std::vector<std::string> operands;
  std::vector<std::string> flags;
  std::map<std::string, std::string> values;
  bool help;
  const char* error;  // nullptr when the line is good
};

TEST(QvnctlArguments, OptionsAnywhereAmongTheOperands) {
  constexpr ctl::option kOptions[] = {{"--save"}, {"--url", true}};
  const parseCase cases[] = {
      {{"DIR", "--save"}, {"DIR"}, {"--save"}, {}, false, nullptr},
      {{"--save", "DIR"}, {"DIR"}, {"--save"}, {}, false, nullptr},
      {{"--url", "U", "DIR"}, {"DIR"}, {}, {{"--url", "U"}}, false, nullptr},
      {{"DIR", "--url=U"}, {"DIR"}, {}, {{"--url", "U"}}, false, nullptr},
      {{"DIR", "--url=a=b"}, {"DIR"}, {}, {{"--url", "a=b"}}, false, nullptr},
      {{"--url=", "DIR"}, {"DIR"}, {}, {{"--url", ""}}, false, nullptr},
      {{"--url", "-x", "DIR"}, {"DIR"}, {}, {{"--url", "-x"}}, false, nullptr},
      {{"--url", "A", "--url", "B"}, {}, {}, {{"--url", "B"}}, false, nullptr},
      {{"A", "--save", "B", "--save"}, {"A", "B"}, {"--save"}, {}, false, nullptr},
      {{"--", "--save", "-h"}, {"--save", "-h"}, {}, {}, false, nullptr},
      {{"-", "DIR"}, {"-", "DIR"}, {}, {}, false, nullptr},
      {{"DIR", "--help"}, {"DIR"}, {}, {}, true, nullptr},
      {{"-h"}, {}, {}, {}, true, nullptr},
      {{"DIR", "--url"}, {}, {}, {}, false, "option '--url' needs a value"},
      {{"--frob", "DIR"}, {}, {}, {}, false, "unknown option '--frob'"},
      {{"-x"}, {}, {}, {}, false, "unknown option '-x'"},
      {{"--save=1"}, {}, {}, {}, false, "option '--save' takes no value"},
      {{"--sav"}, {}, {}, {}, false, "unknown option '--sav'"},
  };
  for (const parseCase& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    const auto cl = ctl::parseCommandLine(c.args, kOptions);
    if (c.error != nullptr) {
      ASSERT_FALSE(cl);
      EXPECT_EQ(cl.error().text(), c.error);
      continue;
    }
    ASSERT_TRUE(cl) << cl.error().text();
    EXPECT_EQ(cl->operands, c.operands);
    EXPECT_EQ(std::vector<std::string>(cl->flags.begin(), cl->flags.end()), c.flags);
    const std::map<std::string, std::string> values(cl->values.begin(), cl->values.end());
    EXPECT_EQ(values, c.values);
    EXPECT_EQ(cl->help, c.help);
  }
}

struct runCase {
  std::vector<std::string> args;  // "DIR" stands for a data folder of the test's
  std::string input;              // standard input
  int status;
  const char* out;  // what standard output begins with
  const char* err;  // what standard error holds ("" when nothing)
};

TEST(QvnctlArguments, EachCommandAnswersHelpAndRefusesWhatItCannotUse) {
  const runCase cases[] = {
      {{}, "", 2, "", "usage: qvnctl COMMAND"},
      {{"--help"}, "", 0, "usage: qvnctl COMMAND", ""},
      {{"--version"}, "", 0, "qvnctl ", ""},
      {{"frob"}, "", 2, "", "qvnctl: unknown command 'frob'"},
      {{"config", "--help"}, "", 0, "usage: qvnctl config", ""},
      {{"login", "-h"}, "", 0, "usage: qvnctl login", ""},
      {{"manifest", "--help"}, "", 0, "usage: qvnctl manifest", ""},
      {{"patch", "x", "--help"}, "", 0, "usage: qvnctl patch", ""},
      {{"ping", "--help"}, "", 0, "usage: qvnctl ping", ""},
      {{"preview", "--help"}, "", 0, "usage: qvnctl preview", ""},
      {{"config", "--save", "DIR"}, "", 0, "ResWidth=", ""},
      {{"config", "DIR", "--save"}, "", 0, "ResWidth=", ""},
      {{"config", "DIR", "--frob"}, "", 2, "", "qvnctl config: unknown option '--frob'\nusage: qvnctl config"},
      {{"config"}, "", 2, "", "qvnctl config: one data folder wanted"},
      {{"config", ""}, "", 2, "", "qvnctl config: empty folder name"},
      // --token wherever it stands: the first line is then a token, not a password.
      {{"login", "--token", "127.0.0.1", "1", "u"}, "", 1, "", "no token on standard input"},
      {{"login", "127.0.0.1", "1", "u", "--token"}, "", 1, "", "no token on standard input"},
      {{"login", "127.0.0.1", "1", "u"}, "", 1, "", "no password on standard input"},
      {{"login", "--token", "127.0.0.1", "1"}, "", 2, "", "qvnctl login: HOST, PORT and USER wanted"},
      {{"login", "h", "0", "u"}, "", 2, "", "PORT must be a number from 1 to 65535"},
      {{"ping", "h"}, "", 2, "", "qvnctl ping: HOST and PORT wanted"},
      {{"ping", "h", "x"}, "", 2, "", "PORT must be a number from 1 to 65535"},
      {{"patch", "--url"}, "", 2, "", "qvnctl patch: option '--url' needs a value"},
      {{"patch", "--url", "", "DIR"}, "", 2, "", "qvnctl patch: empty --url"},
      {{"patch"}, "", 2, "", "qvnctl patch: one install folder wanted"},
      {{"manifest"}, "", 2, "", "qvnctl manifest: one folder wanted"},
      {{"manifest", "--bogus", "DIR"}, "", 2, "", "unknown option '--bogus'"},
      {{"preview"}, "", 2, "", "qvnctl preview: --out FRAME.png wanted"},
      {{"preview", "--out", "x.png", "extra"}, "", 2, "", "unexpected argument 'extra'"},
      {{"preview", "--progress", "x", "--out", "x.png"}, "", 2, "", "--progress wants a number"},
      // Text from the command line is shown with its control characters escaped.
      {{"config", "--\x1b[2J"}, "", 2, "", "unknown option '--\\x1b[2J'"},
  };
  for (const runCase& c : cases) {
    TempDir dir;
    std::vector<std::string> args = {"qvnctl"};
    for (const std::string& a : c.args) args.push_back(a == "DIR" ? dir.str() : a);
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    std::istringstream in(c.input);
    std::ostringstream out, err;
    EXPECT_EQ(ctl::runQvnctl(args, in, out, err), c.status);
    EXPECT_TRUE(out.str().starts_with(c.out)) << out.str();
    if (*c.err == '\0') {
      EXPECT_EQ(err.str(), "");
    } else {
      EXPECT_NE(err.str().find(c.err), std::string::npos) << err.str();
    }
  }
}

TEST(QvnctlArguments, SaveWritesGeneralCfgWhereverItStands) {
  for (const bool first : {true, false}) {
    TempDir dir;
    std::vector<std::string> args = {"qvnctl", "config", dir.str()};
    args.insert(first ? args.begin() + 2 : args.end(), "--save");
    std::istringstream in;
    std::ostringstream out, err;
    ASSERT_EQ(ctl::runQvnctl(args, in, out, err), 0) << err.str();
    EXPECT_TRUE(readFile(dir.file("general.cfg")).starts_with("// QVN Client Configuration"));
  }
}

// On a terminal the progress is one line, redrawn in place when it changes
// and never wider than the terminal; elsewhere each new status is a line of
// its own.
TEST(QvnctlPatchProgress, OneLineInPlaceOnATerminalPlainLinesElsewhere) {
  const patcherProgress steps[] = {
      {0.0, "Downloading manifest..."},
      {0.5, "Downloading data/maps/a very long name that would not fit on one line of this terminal.map"},
      {0.6, "Downloading data/maps/a very long name that would not fit on one line of this terminal.map"},
      // The same line again: nothing is written.
      {0.601, "Downloading data/maps/a very long name that would not fit on one line of this terminal.map"},
      {1.0, "Game Ready", true},
  };
  std::ostringstream onTerminal, plain;
  ctl::progressReport terminal(onTerminal, true, 60), log(plain, false, 0);
  for (const patcherProgress& p : steps) {
    terminal(p);
    log(p);
  }
  terminal.end();
  log.end();

  std::string drawn = onTerminal.str();
  ASSERT_TRUE(drawn.ends_with("\n"));
  drawn.pop_back();
  EXPECT_EQ(drawn.find('\n'), std::string::npos) << "one line, not one per step";
  std::vector<std::string> frames;
  for (size_t at = 0; (at = drawn.find('\r', at)) != std::string::npos; ++at) {
    frames.push_back(drawn.substr(at + 1, drawn.find('\r', at + 1) - at - 1));
  }
  ASSERT_EQ(frames.size(), 4u);
  for (const std::string& f : frames) EXPECT_LE(f.size(), 59u) << f;
  EXPECT_EQ(frames[1], "[###############...............]  50% Downloading data/maps");
  // A shorter line blanks out what is left of the longer one before it.
  EXPECT_EQ(frames[3], "[##############################] 100% Game Ready" + std::string(59 - 48, ' '));

  EXPECT_EQ(plain.str(),
            "Downloading manifest...\n"
            "Downloading data/maps/a very long name that would not fit on one line of this terminal.map\n"
            "Game Ready\n");
}

// A download's status with its pace is shown whole on an 80-column
// terminal: the bar gives way, narrower or altogether.
TEST(QvnctlProgress, TheDownloadsPaceIsNeverCutOff) {
  const std::string status = "Downloading game files... 45% (450 / 1000 MB) - 12.3 MB/s, about 1 min left";
  struct Case {
    int columns;
    std::string want;
  } cases[] = {
      {120, "[#############.................]  45% " + status},  // room for it all, as before
      {100, "[#######.........]  45% " + status},
      {80, status},  // no room for a bar worth the name
  };
  for (const Case& c : cases) {
    std::ostringstream drawn;
    ctl::progressReport terminal(drawn, true, c.columns);
    terminal({0.45, status, false});
    EXPECT_EQ(drawn.str(), "\r" + c.want) << c.columns;
  }
}

}  // namespace
}  // namespace qvn
