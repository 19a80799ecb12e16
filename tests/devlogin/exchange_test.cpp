// Each exchange of the launcher with the login service, over real loopback
// datagrams, checked byte for byte; framed and raw replies alike.
#include <gtest/gtest.h>

#include "devlogintest.h"

namespace qvn::test {
namespace {

// Builds the body of a creation request: slot, class, the name with its zero byte, then 16 zero
// bytes.
bytes createBody(uint8_t slot, uint8_t charClass, const std::string& name) {
  return join({{slot, charClass}, cstr(name), bytes(16, 0)});
}

// One character reply: the account's count, slot, class, unused bytes, the
// name, unused bytes and an empty text, unused bytes, the level.
bytes characterData(uint8_t count, uint8_t slot, uint8_t charClass, const std::string& name, uint8_t level) {
  return join({{count, slot, charClass, 0, 0, 0, 0, 0}, cstr(name), {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {level}});
}

// True for an empty string too, so the callers check the length separately.
bool isLowerHex(const std::string& s) {
  return s.find_first_not_of("0123456789abcdef") == std::string::npos;
}

TEST(DevloginWire, HandshakeIsAcknowledgedThenAcceptedFramedOrRaw) {
  struct framingCase {
    bool raw;
    bytes reply;
  };
  // The byte after the twelve zeros equals the length of the whole datagram: 18 framed, 15 raw,
  // and 14 for the acknowledgement below. The framed payload is the size 4 in two bytes, low byte
  // first, then the command 0xE0 and a zero; the raw one is the command alone.
  const framingCase cases[] = {
      {false, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x12, 0x20, 0x04, 0x00, 0xE0, 0x00}},
      {true, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x0F, 0x20, 0xE0}},
  };
  for (const framingCase& c : cases) {
    SCOPED_TRACE(c.raw ? "raw" : "framed");
    devlogin::devloginConfig config;
    config.rawReplies = c.raw;
    auto service = startService(config);
    loginPeer peer(service->port());
    peer.request(0x01, connectBody());
    // The acknowledgement is a datagram of its own and comes before the reply, so the order of the
    // two receive calls matters.
    const auto ack = peer.receive();
    ASSERT_TRUE(ack);
    EXPECT_EQ(ack->data, (bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x0E, 0x40}));
    const auto reply = peer.receive();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->data, c.reply);
    EXPECT_EQ(reply->from, peer.service());
  }
}

class DevloginExchange : public devloginTest, public ::testing::WithParamInterface<bool> {
 protected:
  // gtest runs this before each test body. The framing has to be set before start(), which hands
  // the configuration to the service.
  void SetUp() override {
    config.rawReplies = GetParam();
    start();
  }

  // The first message of the next reply, whose payload must be that one
  // message in the configured form.
  wire::GameMessage reply(loginPeer& from) {
    const bytes payload = from.replyPacket().Payload;
    auto m = wire::ParseMessagesWithRawSupport(payload).front();
    // The size counts these four head bytes as well: a message without data has size 4, sent as 04
    // 00.
    const bytes framedHead{static_cast<uint8_t>(m.Size), static_cast<uint8_t>(m.Size >> 8),
                           static_cast<uint8_t>(m.Command), 0};
    const bytes rawHead{static_cast<uint8_t>(m.Command)};
    // Rebuilding the payload from the parsed message proves that the parser did not accept the
    // other framing, and that no second message or stray byte follows.
    EXPECT_EQ(payload, join({GetParam() ? rawHead : framedHead, m.Data}));
    return m;
  }
};

// Runs every TEST_P below twice, once per framing, and names the runs "framed" and "raw" instead
// of 0 and 1.
INSTANTIATE_TEST_SUITE_P(Framing, DevloginExchange, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "raw" : "framed"; });

TEST_P(DevloginExchange, PingAnsweredWithAcceptClient) {
  peer().request(0x01, connectBody());
  const auto r = reply(peer());
  EXPECT_EQ(r.Command, 0xE0);
  EXPECT_TRUE(r.Data.empty());
}

TEST_P(DevloginExchange, PasswordLoginIssuesATokenThatATokenLoginAcceptsOnce) {
  peer().request(0x01, connectBody());
  reply(peer());
  peer().request(0x03, join({cstr("demo"), cstr("secret")}));
  auto r = reply(peer());
  ASSERT_EQ(r.Command, 0xE3);
  // The part before the token is 2 + 5 + 19 = 26 bytes: two bytes whose second marks success, the
  // user name with its zero byte, and 19 zeros.
  const bytes head = join({{0, 1}, cstr("demo"), bytes(19, 0)});
  // Must be an ASSERT, since the iterators below would run past the end of a shorter reply.
  ASSERT_GT(r.Data.size(), head.size());
  EXPECT_EQ(bytes(r.Data.begin(), r.Data.begin() + head.size()), head);
  EXPECT_EQ(r.Data.back(), 0);
  const std::string token(r.Data.begin() + head.size(), r.Data.end() - 1);
  EXPECT_EQ(token.size(), 32u);
  EXPECT_TRUE(isLowerHex(token));

  // Logging in with the token uses it up and brings a new one, so a client has to store the token
  // from each reply.
  peer().request(0xCF, join({cstr("demo"), cstr(token)}));
  r = reply(peer());
  ASSERT_EQ(r.Command, 0xE3);
  ASSERT_GT(r.Data.size(), head.size());
  EXPECT_EQ(bytes(r.Data.begin(), r.Data.begin() + head.size()), head);
  EXPECT_NE(std::string(r.Data.begin() + head.size(), r.Data.end() - 1), token);

  // The first token was spent by the login above, so sending it again is refused like a wrong
  // password.
  peer().request(0xCF, join({cstr("demo"), cstr(token)}));
  EXPECT_EQ(reply(peer()).Data, (bytes{0, 0, 1}));
}

TEST_P(DevloginExchange, LoginRefusals) {
  struct refusalCase {
    const char* name;
    uint8_t command;
    bytes body;
    bytes reply;
  };
  // The third byte tells the refusals apart: 1 when the credentials are wrong, 0 when the body
  // cannot be read. An unknown account and a wrong password get the same answer. "Secret" differs
  // from the right password only in case, so the comparison is exact.
  const refusalCase cases[] = {
      {"wrong password", 0x03, join({cstr("demo"), cstr("Secret")}), {0, 0, 1}},
      {"unknown account", 0x03, join({cstr("nobody"), cstr("secret")}), {0, 0, 1}},
      {"password without its zero byte", 0x03, join({cstr("demo"), {'s'}}), {0, 0, 0}},
      {"empty body", 0x03, {}, {0, 0, 0}},
      {"token never issued", 0xCF, join({cstr("demo"), cstr("0123456789abcdef0123456789abcdef")}), {0, 0, 1}},
      {"password as token", 0xCF, join({cstr("demo"), cstr("secret")}), {0, 0, 1}},
  };
  for (const refusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    peer().request(c.command, c.body);
    const auto r = reply(peer());
    EXPECT_EQ(r.Command, 0xE3);
    EXPECT_EQ(r.Data, c.reply);
  }
}

TEST_P(DevloginExchange, TokenIsAcceptedOnlyForTheAccountItWasIssuedTo) {
  peer().request(0x03, join({cstr("empty"), cstr("pw")}));
  const auto r = reply(peer());
  // The reply ends with 32 token characters and a zero byte, so the token starts 33 bytes before
  // the end and stops one short of it.
  const std::string token(r.Data.end() - 33, r.Data.end() - 1);
  peer().request(0xCF, join({cstr("demo"), cstr(token)}));
  EXPECT_EQ(reply(peer()).Data, (bytes{0, 0, 1}));
  // The refused attempt under the other name must not have used up the token: its owner can still
  // log in with it.
  peer().request(0xCF, join({cstr("empty"), cstr(token)}));
  EXPECT_EQ(reply(peer()).Data.at(1), 1);
}

TEST_P(DevloginExchange, ServerList) {
  peer().logIn("demo", "secret");
  peer().request(0x05);
  const auto r = reply(peer());
  EXPECT_EQ(r.Command, 0xE4);
  // The count 2 comes first, then for each server a byte for online, its id, the name, the players
  // with the low byte first, and a zero. Borealis is offline with id 9, which gives 0, 9, and its
  // 300 players are 0x012C, sent as 2C 01.
  EXPECT_EQ(r.Data, join({{2, 1, 1}, cstr("Aurora"), {42, 0, 0}, {0, 9}, cstr("Borealis"), {0x2C, 0x01, 0}}));
}

TEST_P(DevloginExchange, CharacterListIsOneReplyPerCharacterInSlotOrder) {
  peer().logIn("demo", "secret");
  peer().request(0x06, {0});
  // Two separate replies are read for one request. Each repeats the total of 2, from which a
  // client can tell how many to wait for.
  const auto first = reply(peer());
  const auto second = reply(peer());
  EXPECT_EQ(first.Command, 0xE5);
  // Aldric comes first because of slot 0, although the test data lists Lyra before him.
  EXPECT_EQ(first.Data, characterData(2, 0, 0, "Aldric", 12));
  EXPECT_EQ(second.Command, 0xE5);
  EXPECT_EQ(second.Data, characterData(2, 1, 2, "Lyra", 7));
}

TEST_P(DevloginExchange, AccountWithoutCharactersGetsOneReplyWithCountZero) {
  peer().logIn("empty", "pw");
  peer().request(0x06, {0});
  const auto r = reply(peer());
  EXPECT_EQ(r.Command, 0xE5);
  // The count stands alone here: without a character, none of the other fields are sent.
  EXPECT_EQ(r.Data, bytes{0});
}

TEST_P(DevloginExchange, GameServerAddressOfTheCharactersServerWithAFreshToken) {
  struct addrCase {
    uint8_t slot;
    bytes head;
  };
  // After the host come the port, low byte first, and the server id. Port 7001 is 0x1B59, sent as
  // 59 1B, and 8014 is 0x1F4E, sent as 4E 1F. Lyra's server is marked offline, and its address is
  // given all the same.
  const addrCase cases[] = {
      {0, join({cstr("127.0.0.1"), {0x59, 0x1B, 1}})},   // no server named: the first one
      {1, join({cstr("game2.test"), {0x4E, 0x1F, 9}})},
  };
  peer().logIn("demo", "secret");
  for (const addrCase& c : cases) {
    SCOPED_TRACE(c.slot);
    peer().request(0x07, {c.slot});
    const auto r = reply(peer());
    EXPECT_EQ(r.Command, 0xE6);
    // After the head there must be exactly 32 token characters and a zero byte. The check also
    // keeps the iterators below within the reply.
    ASSERT_EQ(r.Data.size(), c.head.size() + 33);
    EXPECT_EQ(bytes(r.Data.begin(), r.Data.begin() + c.head.size()), c.head);
    EXPECT_TRUE(isLowerHex(std::string(r.Data.begin() + c.head.size(), r.Data.end() - 1)));
    EXPECT_EQ(r.Data.back(), 0);
  }
}

TEST_P(DevloginExchange, GameServerAddressOfAnEmptySlotHasNoHost) {
  peer().logIn("demo", "secret");
  peer().request(0x07, {4});
  const auto r = reply(peer());
  EXPECT_EQ(r.Command, 0xE6);
  // An empty slot is answered, not ignored, so the client does not have to wait for a timeout.
  EXPECT_TRUE(r.Data.empty());
}

TEST_P(DevloginExchange, CreationRefusals) {
  struct createCase {
    const char* name;
    const char* user;
    bytes body;
    bytes reply;
  };
  // The second byte is the reason: 1 name taken, 2 name not allowed, 3 no free slot, 4 class, 5
  // slot, 0 unreadable body. Names are compared without regard to case and across all accounts.
  // The "full" case asks for slot 0, which is also taken, and still gets 3, so the check for a
  // free slot comes before the one for the slot asked for.
  const createCase cases[] = {
      {"name taken, in other case", "demo", createBody(2, 0, "ALDRIC"), {0, 1}},
      {"name taken on another account", "demo", createBody(2, 0, "finn"), {0, 1}},
      {"name too short", "demo", createBody(2, 0, "Ab"), {0, 2}},
      {"name too long", "demo", createBody(2, 0, "Abcdefghijklmnopq"), {0, 2}},
      {"name starts with a digit", "demo", createBody(2, 0, "3abc"), {0, 2}},
      {"name not alphanumeric", "demo", createBody(2, 0, "ab_c"), {0, 2}},
      {"all slots full", "full", createBody(0, 0, "Corin"), {0, 3}},
      {"class out of range", "demo", createBody(2, 4, "Corin"), {0, 4}},
      {"slot taken", "demo", createBody(1, 0, "Corin"), {0, 5}},
      {"slot out of range", "demo", createBody(6, 0, "Corin"), {0, 5}},
      {"name without its zero byte", "demo", bytes{2, 0, 'C', 'o', 'r'}, {0, 0}},
  };
  for (const createCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new peer for each case, so that its login stands alone and nothing carries over from the
    // case before.
    loginPeer peer(service->port());
    peer.logIn(c.user, "demo" == std::string(c.user) ? "secret" : "pw");
    peer.request(0x09, c.body);
    const auto r = reply(peer);
    EXPECT_EQ(r.Command, 0xE8);
    EXPECT_EQ(r.Data, c.reply);
  }
}

TEST_P(DevloginExchange, CreationAndDeletionChangeLaterLists) {
  peer().logIn("demo", "secret");
  peer().request(0x09, createBody(3, 1, "Corin"));
  EXPECT_EQ(reply(peer()).Data, bytes{1});
  peer().request(0x0A, {0});
  EXPECT_EQ(reply(peer()).Data, bytes{1});
  // The slot is empty by now, so the same request fails: deleting is not reported as done twice.
  peer().request(0x0A, {0});
  EXPECT_EQ(reply(peer()).Data, bytes{0});

  // A second peer with its own login sees the changes, so they are held by the service and not by
  // the session that made them.
  loginPeer later(service->port());
  later.logIn("demo", "secret");
  later.request(0x06, {0});
  EXPECT_EQ(reply(later).Data, characterData(2, 1, 2, "Lyra", 7));
  // The new character starts at level 1, and the total is again 2: one was added and one deleted.
  EXPECT_EQ(reply(later).Data, characterData(2, 3, 1, "Corin", 1));
  later.request(0x07, {3});
  const auto addr = reply(later).Data;
  // The creation request names no server, so Corin gets the first one, port 7001 and id 1.
  const bytes head = join({cstr("127.0.0.1"), {0x59, 0x1B, 1}});
  EXPECT_EQ(bytes(addr.begin(), addr.begin() + head.size()), head);
}

// Each request is refused in the shape of its own reply, so nothing goes unanswered. For the list
// this is the count 0, which looks the same as an account without characters.
TEST_P(DevloginExchange, CharacterRequestsWithoutALoginAreRefused) {
  peer().request(0x06, {0});
  EXPECT_EQ(reply(peer()).Data, bytes{0});
  peer().request(0x09, createBody(2, 0, "Corin"));
  EXPECT_EQ(reply(peer()).Data, (bytes{0, 0}));
  peer().request(0x0A, {0});
  EXPECT_EQ(reply(peer()).Data, bytes{0});
  peer().request(0x07, {0});
  EXPECT_TRUE(reply(peer()).Data.empty());
}

TEST_P(DevloginExchange, AHandshakeEndsTheLogin) {
  peer().logIn("demo", "secret");
  peer().request(0x01, connectBody());
  // Takes the handshake's reply off the socket; otherwise the next call would read it in place of
  // the character list.
  reply(peer());
  peer().request(0x06, {0});
  // Aldric and Lyra are no longer listed: the handshake began a new session for this peer, and it
  // has to log in again.
  EXPECT_EQ(reply(peer()).Data, bytes{0});
}

TEST_P(DevloginExchange, LoginsFromTwoPeersAreSeparate) {
  loginPeer other(service->port());
  // Both peers log in before either asks for anything. If the service kept a single login, the
  // second would displace the first, and this peer would get the empty list of the other account.
  peer().logIn("demo", "secret");
  other.logIn("empty", "pw");
  peer().request(0x06, {0});
  EXPECT_EQ(reply(peer()).Data, characterData(2, 0, 0, "Aldric", 12));
  other.request(0x06, {0});
  EXPECT_EQ(reply(other).Data, bytes{0});
}

}  // namespace
}  // namespace qvn::test
