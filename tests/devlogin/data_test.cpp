// The data file: the shipped demo, defaults, and files refused with a reason.
#include <gtest/gtest.h>

#include "data.h"
#include "testsupport.h"

namespace qvn::test {
namespace {

// QVN_DEVLOGIN_DEMO is a macro from the build that gives the path of the shipped file. The test
// fails when an edit makes that file unreadable to the parser or changes what it offers.
TEST(DevloginData, ShippedDemoHasTheDemoAccountTwoServersAndTwoCharacters) {
  const auto data = devlogin::loadLobbyData(QVN_DEVLOGIN_DEMO);
  ASSERT_TRUE(data) << data.error().text();
  EXPECT_EQ(data->servers.size(), 2u);
  ASSERT_EQ(data->accounts.size(), 1u);
  EXPECT_EQ(data->accounts[0].user, "demo");
  EXPECT_EQ(data->accounts[0].characters.size(), 2u);
}

TEST(DevloginData, LeftOutFieldsTakeTheirDefaults) {
  const auto data = devlogin::parseLobbyData(R"({
    "servers": [{"id": 4, "name": "A", "host": "h", "port": 1}],
    "accounts": [{"user": "u", "password": "p", "characters": [{"slot": 2, "name": "Abc", "class": 1}]}]})");
  ASSERT_TRUE(data) << data.error().text();
  EXPECT_TRUE(data->servers[0].online);
  EXPECT_EQ(data->servers[0].players, 0);
  EXPECT_EQ(data->accounts[0].characters[0].level, 1);
  // A character without "server" belongs to the first server listed. The id is 4 here so that
  // neither a fixed 0 or 1 nor the list index could pass for it.
  EXPECT_EQ(data->accounts[0].characters[0].server, 4);
}

TEST(DevloginData, BadFilesAreRefusedWithAReason) {
  struct badCase {
    const char* json;
    const char* error;
  };
  // Each message begins with the entry at fault, an account by its user name. The numbers sit just
  // outside the range: 256 and -1 for 0 to 255. The account cases have no "servers" at all and
  // still get as far as the account's own fault, so that list may be left out. A slot can be given
  // only once within an account.
  const badCase cases[] = {
      {"{", "not valid JSON"},
      {"[]", "the data must be a JSON object"},
      {R"({"servers": {}})", "\"servers\" must be a list"},
      {R"({"servers": [{"id": 256, "name": "A", "host": "h", "port": 1}]})",
       "server: \"id\" must be a whole number from 0 to 255"},
      {R"({"servers": [{"id": 1, "name": "A", "host": "h"}]})", "server: missing \"port\""},
      {R"({"servers": [{"id": 1, "name": "A", "host": "h", "port": 1, "online": 1}]})",
       "server: \"online\" must be true or false"},
      {R"({"accounts": [{"user": "u"}]})", "account u: \"password\" must be a text"},
      {R"({"accounts": [{"user": "u", "password": "p", "characters": [{"slot": 0, "name": "Abc", "class": -1}]}]})",
       "account u: \"class\" must be a whole number from 0 to 255"},
      {R"({"accounts": [{"user": "u", "password": "p", "characters": [
          {"slot": 1, "name": "Abc", "class": 0}, {"slot": 1, "name": "Abd", "class": 0}]}]})",
       "account u: two characters in slot 1"},
  };
  for (const badCase& c : cases) {
    SCOPED_TRACE(c.json);
    const auto data = devlogin::parseLobbyData(c.json);
    ASSERT_FALSE(data);
    // The whole text is compared, so rewording a message means changing this table too.
    EXPECT_EQ(data.error().text(), c.error);
  }
}

TEST(DevloginData, MissingFileNamesTheFile) {
  TempDir dir;
  const auto data = devlogin::loadLobbyData(dir.file("none.json"));
  ASSERT_FALSE(data);
  // rfind with position 0 can match only at the start, so this tests for a prefix. The reason
  // after the colon is left open.
  EXPECT_EQ(data.error().text().rfind("read data " + dir.file("none.json") + ": ", 0), 0u) << data.error().text();
}

}  // namespace
}  // namespace qvn::test
