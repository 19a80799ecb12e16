// The two logins over a scripted service: what is sent, and what a reply
// gives the caller.
#include <gtest/gtest.h>

#include <future>

#include "scriptedpeer.h"

namespace qvn {
namespace {

using namespace std::chrono_literals;
using test::ascii;
using test::concat;
using test::hex;
using test::loginSuccess;
using test::rawReply;
using test::scriptedPeer;

// Runs the password and token logins against a scripted service and checks the request bytes, the
// returned token or error, and the remembered account name. Tests pass a scripted reply to
// exchange(), which drives both ends and hands back the login's result. One connected client
// serves a whole test, so a later login meets the account name an earlier one left.
class LoginTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(client.Connect(scriptedPeer::host, peer.port())); }

  // Runs the login, checks the request the service got and answers it.
  Result<std::string> exchange(bool byToken, const std::string& account, const std::string& secret,
                               const std::vector<uint8_t>& reply) {
    // The login blocks until its reply comes, so it runs on a second thread while this one plays
    // the service.
    auto login = std::async(std::launch::async, [&] {
      return byToken ? client.TokenLogin(account, secret) : client.Login(account, secret);
    });
    const auto request = peer.receive();
    // EXPECT, not ASSERT: gtest's ASSERT needs a void function, and the reply must still go out to
    // end the login.
    EXPECT_EQ(test::commandOf(request), byToken ? 0xCF : 0x03);
    EXPECT_EQ(test::bodyOf(request), concat(concat(ascii(account), {0}), concat(ascii(secret), {0})));
    peer.send(reply);
    return login.get();
  }

  scriptedPeer peer;
  udpClient client{test::shortWaits(10s)};
};

TEST_F(LoginTest, SuccessReturnsTheTokenAndRemembersTheAccount) {
  EXPECT_EQ(client.Username(), "");
  // Both passes use one client, so the second must replace "anna" with "bert".
  for (bool byToken : {false, true}) {
    const std::string account = byToken ? "bert" : "anna";
    const auto token = exchange(byToken, account, "secret", rawReply(0xE3, loginSuccess("fresh")));
    ASSERT_TRUE(token) << token.error().text();
    EXPECT_EQ(*token, "fresh");
    EXPECT_EQ(client.Username(), account);
  }
}

TEST_F(LoginTest, FramedAndShortSuccessReplies) {
  const auto framed = exchange(false, "anna", "pw", test::framedReply(0xE3, loginSuccess("t1")));
  ASSERT_TRUE(framed);
  EXPECT_EQ(*framed, "t1");
  // A success reply may end after 00 01; the login then succeeds with an empty token.
  const auto bare = exchange(true, "anna", "old-token", rawReply(0xE3, hex("00 01")));
  ASSERT_TRUE(bare);
  EXPECT_EQ(*bare, "");
}

TEST_F(LoginTest, RefusalIsTheErrorAndKeepsTheEarlierAccount) {
  ASSERT_TRUE(exchange(false, "anna", "pw", rawReply(0xE3, hex("00 01"))));
  const auto refused = exchange(false, "bert", "wrong", rawReply(0xE3, hex("00 00 01")));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "Invalid username or password");
  // A lone 00 lacks the byte that tells success from refusal.
  const auto invalid = exchange(true, "bert", "tok", rawReply(0xE3, hex("00")));
  ASSERT_FALSE(invalid);
  EXPECT_EQ(invalid.error().text(), "invalid login response");
  EXPECT_EQ(client.Username(), "anna");
}

TEST_F(LoginTest, TextsAreSentAsTheirUtf8Bytes) {
  // The umlaut takes two bytes, so six letters make seven bytes; exchange() compares them
  // unchanged.
  const std::string account = "J\xC3\xBCrgen";           // Jürgen
  const std::string password = "p\xC3\xA4ss\xE2\x82\xAC";  // päss€
  const auto token = exchange(false, account, password, rawReply(0xE3, hex("00 01")));
  ASSERT_TRUE(token);
  EXPECT_EQ(client.Username(), account);
}

}  // namespace
}  // namespace qvn
