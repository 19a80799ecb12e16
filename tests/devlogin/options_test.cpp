// The command line of qvn-devlogin.
#include <gtest/gtest.h>

#include "options.h"

namespace qvn::test {
namespace {

using std::chrono::milliseconds;

// The numbers differ from the defaults that the next test checks, so an option that is parsed but
// not stored fails here. The flags --raw, --silent and --wrong-port-first each stand before
// another option: if one took a value, it would swallow the option after it.
TEST(DevloginOptions, EveryOptionReachesItsField) {
  const auto c = devlogin::parseOptions({"--data", "d.json", "--port", "5555", "--raw", "--retransmit-ms", "40",
                                         "--max-sends", "7", "--silent", "--drop-first", "3", "--garbage", "2",
                                         "--wrong-port-first", "--delay-ms", "250", "--refuse-login", "3",
                                         "--log", "requests.log", "--unanswered-characters"});
  ASSERT_TRUE(c) << c.error().text();
  EXPECT_EQ(c->dataPath, "d.json");
  EXPECT_EQ(c->port, 5555);
  EXPECT_TRUE(c->rawReplies);
  EXPECT_EQ(c->retransmitInterval, milliseconds(40));
  EXPECT_EQ(c->maxSends, 7u);
  EXPECT_TRUE(c->faults.silent);
  EXPECT_EQ(c->faults.dropFirst, 3u);
  EXPECT_EQ(c->faults.garbageFirst, 2u);
  EXPECT_TRUE(c->faults.wrongPortFirst);
  EXPECT_EQ(c->faults.delay, milliseconds(250));
  EXPECT_EQ(c->faults.refuseLogin, 3);
  EXPECT_TRUE(c->faults.unansweredCharacters);
  EXPECT_EQ(c->logPath, "requests.log");
}

// Port 0 asks the system for a free port. An unset refuseLogin has to stay distinct from 0, since
// 0 is itself a reason the service can refuse a login with.
TEST(DevloginOptions, DefaultsAnswerEverythingFramedOnAFreePort) {
  const auto c = devlogin::parseOptions({"--data", "d.json"});
  ASSERT_TRUE(c);
  EXPECT_EQ(c->port, 0);
  EXPECT_FALSE(c->rawReplies);
  EXPECT_FALSE(c->faults.silent);
  EXPECT_EQ(c->faults.dropFirst, 0u);
  EXPECT_EQ(c->faults.garbageFirst, 0u);
  EXPECT_FALSE(c->faults.wrongPortFirst);
  EXPECT_EQ(c->faults.delay, milliseconds(0));
  EXPECT_FALSE(c->faults.refuseLogin);
  EXPECT_FALSE(c->faults.unansweredCharacters);
  EXPECT_EQ(c->logPath, "");
}

// Apart from the empty line and the bare --data, each case gives a folderless data path first, so
// the error comes from the option under test and not from the missing file. 65536 and 256 lie one
// past their ranges, "1s" starts with a digit but is not a whole number, and "-1" is read as the
// value of --port, not as an option.
TEST(DevloginOptions, BadCommandLines) {
  struct badCase {
    std::vector<std::string> args;
    const char* error;
  };
  const badCase cases[] = {
      {{}, "--data FILE is required"},
      {{"--data"}, "--data: missing value"},
      {{"--data", "d", "--port", "65536"}, "--port: expected a whole number from 0 to 65535, got \"65536\""},
      {{"--data", "d", "--port", "-1"}, "--port: expected a whole number from 0 to 65535, got \"-1\""},
      {{"--data", "d", "--delay-ms", "1s"}, "--delay-ms: expected a whole number from 0 to 3600000, got \"1s\""},
      {{"--data", "d", "--refuse-login", "256"},
       "--refuse-login: expected a whole number from 0 to 255, got \"256\""},
      {{"--data", "d", "--max-sends", "0"}, "--max-sends: at least 1"},
      {{"--data", "d", "--verbose"}, "unknown option \"--verbose\""},
      {{"--data", "d", "--log"}, "--log: missing value"},
  };
  for (const badCase& c : cases) {
    SCOPED_TRACE(c.error);
    const auto config = devlogin::parseOptions(c.args);
    // Fatal, because error() below is only meaningful when parsing failed.
    ASSERT_FALSE(config);
    EXPECT_EQ(config.error().text(), c.error);
  }
}

}  // namespace
}  // namespace qvn::test
