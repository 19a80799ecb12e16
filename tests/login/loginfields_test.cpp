// Login fields that cannot go into a packet as typed: refused with a
// sentence before anything is sent.
#include <gtest/gtest.h>

#include <future>
#include <string>

#include "scriptedpeer.h"

namespace qvn {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using test::ascii;
using test::scriptedPeer;

// Each case expects the error text for its kind of login, then uses a marker login to show that
// the refused one left no datagram behind.
TEST(LoginFields, UnsendableFieldsAreRefusedBeforeAnythingIsSent) {
  struct fieldCase {
    const char* name;
    bool byToken;
    std::string account;
    std::string secret;
    const char* want;
  };
  const fieldCase cases[] = {
      {"zero byte in the user name", false, "anna\0bert"s, "pw", "The user name contains an invalid character."},
      {"zero byte in the password", false, "anna", "pw\0rest"s, "The password contains an invalid character."},
      {"zero byte in the saved token", true, "anna", "tok\0en"s, "The saved token contains an invalid character."},
      {"user name too long for a packet", false, std::string(10000, 'a'), "pw",
       "The user name or password is too long."},
      {"token too long for a packet", true, "anna", std::string(4080, 't'), "The user name or saved token is too long."},
  };
  for (const fieldCase& c : cases) {
    scriptedPeer peer;
    udpClient client{test::shortWaits(10s)};
    ASSERT_TRUE(client.Connect(scriptedPeer::host, peer.port()));
    // Called without a second thread because a refusal needs no reply. A login that was sent would
    // wait here unanswered and return a different error.
    const auto refused = c.byToken ? client.TokenLogin(c.account, c.secret) : client.Login(c.account, c.secret);
    ASSERT_FALSE(refused) << c.name;
    EXPECT_EQ(refused.error().text(), c.want) << c.name;
    // The next request the service sees is the one after the refusal.
    auto marker = std::async(std::launch::async, [&] { return client.Login("marker", "pw"); });
    // A datagram from the refused login would arrive first and fail this comparison.
    EXPECT_EQ(test::bodyOf(peer.receive()), ascii("marker\0pw\0"s)) << c.name;
    peer.send(test::rawReply(0xE3, test::hex("00 01")));
    EXPECT_TRUE(marker.get()) << c.name;
  }
}

// The upper edge of the size check: 14 header bytes, 1 command byte, 4,078 of text and 2 zero
// bytes make 4,095. The token case above, with 4 + 4,080 bytes of text, is past it.
TEST(LoginFields, TheLongestFieldsThatFitAreSent) {
  scriptedPeer peer;
  udpClient client{test::shortWaits(10s)};
  ASSERT_TRUE(client.Connect(scriptedPeer::host, peer.port()));
  // Header, command byte and two zero bytes leave 4,078 bytes of text.
  const std::string account(4000, 'a');
  const std::string password(78, 'p');
  auto login = std::async(std::launch::async, [&] { return client.Login(account, password); });
  // 4,000 + 78 bytes of text plus a zero byte after each field.
  EXPECT_EQ(test::bodyOf(peer.receive()).size(), 4080u);
  peer.send(test::rawReply(0xE3, test::hex("00 01")));
  EXPECT_TRUE(login.get());
}

}  // namespace
}  // namespace qvn
