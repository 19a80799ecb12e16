#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/path.h"
#include "game/urimode.h"
#include "platform/files.h"
#include "testsupport.h"

#ifdef _WIN32
#include <windows.h>
#else
#include "fakeregistry.h"
#endif

namespace qvn {
namespace {

using test::readFile;
using test::TempDir;
using test::writeFile;

// ---- Links -------------------------------------------------------------------

struct linkCase {
  const char* link;
  // The entry token's bytes, or nullptr for the ordinary start.
  const char* token;
};

void PrintTo(const linkCase& c, std::ostream* os) { *os << c.link; }

const std::string kPlay = "qvn://play?user=a&host=10.0.0.1&port=7000";

class Links : public testing::TestWithParam<linkCase> {};

TEST_P(Links, GiveTheirEntryTokenOrTheOrdinaryStart) {
  const linkCase& c = GetParam();
  TempDir install;
  const std::string dataDir = install.file("data");
  ASSERT_TRUE(platform::makeDirectories(dataDir));
  const std::string tokenFile = path::join(dataDir, "entry_token.dat");
  writeFile(tokenFile, "earlier\n");
  int launches = 0;
  const bool handled = handleURIMode(c.link, dataDir, launcherConfig{}, [&] {
    ++launches;
    return Status{};
  });
  if (c.token == nullptr) {
    EXPECT_FALSE(handled);
    EXPECT_EQ(launches, 0);
    EXPECT_EQ(readFile(tokenFile), "earlier\n") << "a refused link leaves the entry token as it was";
  } else {
    EXPECT_TRUE(handled);
    EXPECT_EQ(launches, 1);
    EXPECT_EQ(readFile(tokenFile), c.token);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Links,
    testing::Values(
        linkCase{"qvn://play?user=a&host=10.0.0.1&port=7000", "a\n0\n10.0.0.1\n7000\n\n"},
        linkCase{"qvn://play?user=a&host=10.0.0.1&port=7000&slot=5", "a\n5\n10.0.0.1\n7000\n\n"},
        linkCase{"qvn://play?user=a&host=10.0.0.1&port=7000&slot=6", "a\n0\n10.0.0.1\n7000\n\n"},
        linkCase{"qvn://play?user=a&host=10.0.0.1&port=7000&slot=-1", "a\n0\n10.0.0.1\n7000\n\n"},
        linkCase{"qvn://play?user=a&host=10.0.0.1&port=7000&slot=x", "a\n0\n10.0.0.1\n7000\n\n"},
        linkCase{"qvn://play?user=a&host=10.0.0.1&port=7000&slot=%2B3", "a\n3\n10.0.0.1\n7000\n\n"},
        linkCase{"qvn://play?user=a&host=10.0.0.1&port=0", nullptr},
        linkCase{"qvn://play?user=a&host=10.0.0.1&port=-1", nullptr},
        linkCase{"qvn://play?user=a&host=10.0.0.1&port=abc", nullptr},
        linkCase{"qvn://play?user=a&host=10.0.0.1", nullptr},
        linkCase{"qvn://play?user=a&host=10.0.0.1&port=", nullptr},
        linkCase{"qvn://play?user=a&host=10.0.0.1&port=+-5", nullptr},
        linkCase{"qvn://play?user=a&host=10.0.0.1&port=7000x", nullptr},
        // A port names one of 65535; a larger number is refused, not wrapped.
        linkCase{"qvn://play?user=a&host=10.0.0.1&port=65535", "a\n0\n10.0.0.1\n65535\n\n"},
        linkCase{"qvn://play?user=a&host=10.0.0.1&port=65536", nullptr},
        linkCase{"qvn://play?user=a&host=10.0.0.1&port=4294974296", nullptr},
        linkCase{"qvn://play?user=a&host=10.0.0.1&port=%2B07000", "a\n0\n10.0.0.1\n7000\n\n"},
        linkCase{"qvn://play?user=a&host=10.0.0.1&port=+7000", nullptr},  // "+" is a blank in a query
        linkCase{"QVN://play?user=a&host=10.0.0.1&port=7000", "a\n0\n10.0.0.1\n7000\n\n"},
        linkCase{"qvn://PLAY?user=a&host=10.0.0.1&port=7000", nullptr},
        linkCase{"qvn://play:80?user=a&host=10.0.0.1&port=7000", nullptr},
        linkCase{"qvn://x@play?user=a&host=10.0.0.1&port=7000", nullptr},
        linkCase{"qvn://play/?user=a&host=10.0.0.1&port=7000#top", "a\n0\n10.0.0.1\n7000\n\n"},
        linkCase{"qvn://play?user=a%20b&host=10.0.0.1&port=7000", "a b\n0\n10.0.0.1\n7000\n\n"},
        linkCase{"qvn://play?user=a+b&host=10.0.0.1&port=7000", "a b\n0\n10.0.0.1\n7000\n\n"},
        linkCase{"qvn://play?user=%C3%A9&host=h&port=1&token=t%3Dx%26y", "\xC3\xA9\n0\nh\n1\nt=x&y\n"},
        linkCase{"qvn://play?user=&host=10.0.0.1&port=7000", nullptr},
        linkCase{"qvn://play?user=a&host=&port=7000", nullptr},
        // The first value of a key counts.
        linkCase{"qvn://play?user=a&user=b&host=h&port=1&port=2", "a\n0\nh\n1\n\n"},
        linkCase{"qvn://play?user=&user=b&host=h&port=1", nullptr},
        // A pair with a broken escape is as if it were not there.
        linkCase{"qvn://play?user=%zz&user=b&host=h&port=1", "b\n0\nh\n1\n\n"},
        linkCase{"qvn://play?user=a&host=h&port=1&token=%4", "a\n0\nh\n1\n\n"},
        // Raw control characters make it no URL.
        linkCase{"qvn://play?user=a\tb&host=h&port=1", nullptr},
        // Decoded line breaks or zero bytes would forge lines of the entry token.
        linkCase{"qvn://play?user=a%0A0&host=h&port=1", nullptr},
        linkCase{"qvn://play?user=a&host=h%0D&port=1", nullptr},
        linkCase{"qvn://play?user=a&host=h&port=1&token=t%0Aevil", nullptr},
        linkCase{"qvn://play?user=a%00&host=h&port=1", nullptr},
        linkCase{"qvn://play?user=a&host=h&port=1&token=%09tab", "a\n0\nh\n1\n\ttab\n"},
        linkCase{"qvn:play?user=a&host=h&port=1", nullptr},
        linkCase{"http://play?user=a&host=h&port=1", nullptr}));

TEST(Links, AnEntryTokenThatCannotBeWrittenStartsNothing) {
  TempDir install;
  int launches = 0;
  // The data folder is missing.
  EXPECT_FALSE(handleURIMode(kPlay, install.file("data"), launcherConfig{}, [&] {
    ++launches;
    return Status{};
  }));
  EXPECT_EQ(launches, 0);
}

// The link's token is written in full or not at all: a write that fails
// halfway keeps the last entry token whole and starts no client, which would
// otherwise enter the game with a cut token.
TEST(Links, AnEntryTokenWriteThatFailsKeepsTheLastTokenWholeAndStartsNothing) {
  TempDir install;
  const std::string data = install.file("data");
  ASSERT_TRUE(platform::makeDirectories(data));
  const std::string last = "player1\n2\n10.0.0.5\n7001\nthe-last-token\n";
  writeFile(path::join(data, "entry_token.dat"), last);
  const std::string link = kPlay + "&token=" + std::string(200, 't');
  int launches = 0;
  bool handled = true;
  {
#ifndef _WIN32
    // The disk fills up ten bytes into the new token.
    test::fileSizeLimit limit(10);
#else
    // Held open without sharing, as a running game client may hold it.
    HANDLE held = CreateFileW((install.path() / "data" / "entry_token.dat").wstring().c_str(), GENERIC_READ, 0,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
#endif
    handled = handleURIMode(link, data, launcherConfig{}, [&] {
    ++launches;
    return Status{};
  });
#ifdef _WIN32
    CloseHandle(held);
#endif
  }
  EXPECT_FALSE(handled);
  EXPECT_EQ(launches, 0);
  EXPECT_EQ(readFile(path::join(data, "entry_token.dat")), last);
  EXPECT_EQ(test::orThrow(platform::listDirectory(data), "list"), std::vector<std::string>{"entry_token.dat"});
}

// In link mode there is no launcher window: a client that cannot be started
// is told in the error window, with the reason, and the link counts as
// handled (no window opens after it). A started client tells nothing.
TEST(Links, AClientThatCannotStartIsTold) {
  struct Case {
    const char* name;
    Status start;
    std::vector<std::string> told;
  };
  const std::vector<Case> cases = {
      {"started", {}, {}},
      {"cannot start", fail("C:\\game\\client.exe: file not found"),
       {"The game could not be started: C:\\game\\client.exe: file not found"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir install;
    const std::string data = install.file("data");
    ASSERT_TRUE(platform::makeDirectories(data));
    std::vector<std::string> told;
    EXPECT_TRUE(handleURIMode(kPlay, data, launcherConfig{}, [&] { return c.start; },
                              [&](const std::string& message) { told.push_back(message); }));
    EXPECT_EQ(told, c.told);
  }
}

struct argsCase {
  std::vector<std::string> args;
  const char* link;  // nullptr: no link mode
};

TEST(Links, OnlyTheFirstArgumentSelectsLinkMode) {
  const argsCase cases[] = {
      {{"launcher.exe"}, nullptr},
      {{"launcher.exe", kPlay}, kPlay.c_str()},
      {{"launcher.exe", "QVN://PLAY?x"}, "QVN://PLAY?x"},
      {{"launcher.exe", "qvn://"}, "qvn://"},
      {{"launcher.exe", "qvn:/"}, nullptr},
      {{"launcher.exe", "-x", kPlay}, nullptr},
      {{"launcher.exe", " qvn://play"}, nullptr},
  };
  for (const argsCase& c : cases) {
    const auto [link, on] = isURIMode(c.args);
    EXPECT_EQ(on, c.link != nullptr) << c.args.back();
    EXPECT_EQ(link, c.link ? c.link : "") << c.args.back();
  }
}

// ---- Registration ----------------------------------------------------------------
// Natively on the in-memory registry; on Windows on the registry itself (Wine's
// under the test prefix), where the test keys are the real ones.

#ifdef _WIN32
class testRegistry {
 public:
  testRegistry() : reg_(platform::currentUserRegistry()) { clear(); }
  ~testRegistry() { clear(); }
  platform::userRegistry& reg() { return *reg_; }
  void setNonString(const char* key) {
    HKEY h = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &h, nullptr), 0);
    const DWORD one = 1;
    RegSetValueExA(h, nullptr, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one);
    RegCloseKey(h);
  }

 private:
  static void clear() { RegDeleteTreeA(HKEY_CURRENT_USER, kSchemeKey); }
  std::unique_ptr<platform::userRegistry> reg_;
};
#else
class testRegistry {
 public:
  platform::userRegistry& reg() { return reg_; }
  void setNonString(const char* key) { reg_.keys[text::toLower(key)][""] = std::nullopt; }

 private:
  fakeRegistry reg_;
};
#endif

const std::string kExe = "C:\\Games\\Quorvane \xC3\x84rger\\launcher.exe";
const std::string kCommand = "\"C:\\Games\\Quorvane \xC3\x84rger\\launcher.exe\" \"%1\"";

enum class before { missing, sameOtherCase, otherPath, notAString };

struct registryCase {
  const char* name;
  before state;
  bool rewritten;
};

TEST(Registration, WritesTheSchemeOnlyWhenItsCommandNamesAnotherProgram) {
  const registryCase cases[] = {
      {"missing", before::missing, true},
      {"same command, other letter case", before::sameOtherCase, false},
      {"another path", before::otherPath, true},
      {"not a string", before::notAString, true},
  };
  for (const registryCase& c : cases) {
    SCOPED_TRACE(c.name);
    testRegistry t;
    platform::userRegistry& reg = t.reg();
    // A description and a "URL Protocol" of our own mark whether the scheme key was written.
    const platform::registryValue marks[] = {{"", "mark"}, {"URL Protocol", "mark"}};
    if (c.state != before::missing) {
      ASSERT_TRUE(reg.writeStrings(kSchemeKey, marks));
    }
    std::string old;
    if (c.state == before::sameOtherCase) old = "\"c:\\games\\QUORVANE \xC3\xA4RGER\\LAUNCHER.EXE\" \"%1\"";
    if (c.state == before::otherPath) old = "\"C:\\Old\\launcher.exe\" \"%1\"";
    if (!old.empty()) {
      const platform::registryValue command[] = {{"", old}};
      ASSERT_TRUE(reg.writeStrings(kSchemeCommandKey, command));
    }
    if (c.state == before::notAString) t.setNonString(kSchemeCommandKey);

    registerURIScheme(reg, kExe);

    if (c.rewritten) {
      EXPECT_EQ(reg.readString(kSchemeCommandKey, ""), kCommand);
      EXPECT_EQ(reg.readString(kSchemeKey, ""), "URL:QVN Protocol");
      EXPECT_EQ(reg.readString(kSchemeKey, "URL Protocol"), "");
    } else {
      EXPECT_EQ(reg.readString(kSchemeCommandKey, ""), old);
      EXPECT_EQ(reg.readString(kSchemeKey, ""), "mark");
      EXPECT_EQ(reg.readString(kSchemeKey, "URL Protocol"), "mark");
    }
  }
}

#ifndef _WIN32
TEST(Registration, AKeyThatCannotBeWrittenIsPassedOverSilently) {
  fakeRegistry reg;
  reg.refuseWrites.insert(text::toLower(kSchemeKey));
  registerURIScheme(reg, kExe);
  EXPECT_EQ(reg.readString(kSchemeCommandKey, ""), std::nullopt) << "the command goes with its scheme key";
}
#endif

TEST(Registration, NamesAreComparedIgnoringCaseAsThePlatformDoes) {
  EXPECT_TRUE(platform::equalIgnoringCase("C:\\A\xC3\x84\xC3\x9F.exe", "c:\\a\xC3\xA4\xC3\x9F.EXE"));
  EXPECT_TRUE(platform::equalIgnoringCase("\xCE\xA3", "\xCF\x83"));  // Greek sigma
  EXPECT_FALSE(platform::equalIgnoringCase("C:\\A.exe", "C:\\B.exe"));
  EXPECT_FALSE(platform::equalIgnoringCase("C:\\A.exe", "C:\\A.exe "));
  EXPECT_FALSE(platform::equalIgnoringCase("a", "\xC3\xA4"));
}

}  // namespace
}  // namespace qvn
