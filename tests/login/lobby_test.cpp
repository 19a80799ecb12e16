// The lobby requests over a scripted service: each request's bytes and what
// its replies give.
#include <gtest/gtest.h>

#include <future>

#include "scriptedconn.h"
#include "scriptedpeer.h"

namespace qvn {
namespace {

using namespace std::chrono_literals;
using test::ascii;
using test::concat;
using test::hex;
using test::rawReply;
using test::scriptedPeer;

class LobbyTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(client.Connect(scriptedPeer::host, peer.port())); }

  // Receives the next request and checks its command and body.
  void expectRequest(uint8_t command, const std::vector<uint8_t>& body) {
    const auto request = peer.receive();
    EXPECT_EQ(test::commandOf(request), command);
    EXPECT_EQ(test::bodyOf(request), body);
  }

  // A character reply: the account's count, slot, class, name and level.
  static std::vector<uint8_t> character(uint8_t count, uint8_t slot, uint8_t charClass, const std::string& name,
                                        uint8_t level) {
    return rawReply(0xE5, concat(concat({count, slot, charClass, 0, 0, 0, 0, 0}, ascii(name)),
                                 concat(hex("00 00 00 00 00 00 00 00 00 00 00"), {level})));
  }

  scriptedPeer peer;
  udpClient client{test::shortWaits(10s)};
};

TEST_F(LobbyTest, GetServers) {
  auto servers = std::async(std::launch::async, [&] { return client.GetServers(); });
  expectRequest(0x05, {});
  peer.send(rawReply(0xE4, hex("01 01 07 41 00 2A 00 00")));
  const auto list = servers.get();
  ASSERT_TRUE(list) << list.error().text();
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ((*list)[0].ID, 7);
  EXPECT_EQ((*list)[0].Name, "A");
  EXPECT_EQ((*list)[0].PlayerCount, 42);
  EXPECT_EQ((*list)[0].Status, "online");

  servers = std::async(std::launch::async, [&] { return client.GetServers(); });
  expectRequest(0x05, {});
  peer.send(rawReply(0xE4, {}));
  const auto empty = servers.get();
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().text(), "empty server list");
}

TEST_F(LobbyTest, GetCharactersCollectsUpToTheAnnouncedCount) {
  auto characters = std::async(std::launch::async, [&] { return client.GetCharacters(); });
  expectRequest(0x06, hex("00"));
  peer.send(character(3, 0, 1, "Ann", 10));
  peer.send(rawReply(0xE0, {}));  // dropped
  peer.send(character(3, 1, 2, "Bo", 20));
  peer.send(character(3, 2, 3, "Cy", 30));
  peer.send(character(3, 3, 4, "Dee", 40));  // past the count: not read
  const auto list = characters.get();
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 3u);
  EXPECT_EQ((*list)[0].Name, "Ann");
  EXPECT_EQ((*list)[1].Slot, 1);
  EXPECT_EQ((*list)[1].Class, 2);
  EXPECT_EQ((*list)[2].Level, 30);
}

// A reply that ends the list ends the wait at once. A character sent after it
// is the marker: a client that read on would take it (its count is one more
// than came before, so such a client returns at once with it) instead of
// returning without it.
TEST_F(LobbyTest, GetCharactersEndsEarlyWithoutError) {
  struct Case {
    const char* name;
    std::vector<std::vector<uint8_t>> replies;
    size_t collected;
  } cases[] = {
      {"account without characters", {rawReply(0xE5, hex("00 00 00 00 00"))}, 0},
      {"a count of zero in a whole reply", {character(0, 0, 1, "Zed", 5)}, 0},
      {"a reply of 4 bytes", {character(3, 0, 1, "Ann", 1), rawReply(0xE5, hex("03 01 02 03"))}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A wait no test run sits out: a client that missed the end would be held here.
    udpClient patient{test::shortWaits(1h)};
    ASSERT_TRUE(patient.Connect(scriptedPeer::host, peer.port()));
    auto characters = std::async(std::launch::async, [&] { return patient.GetCharacters(); });
    expectRequest(0x06, hex("00"));
    for (const auto& reply : c.replies) peer.send(reply);
    peer.send(character(static_cast<uint8_t>(c.collected + 1), 7, 1, "Late", 1));
    const auto list = characters.get();
    ASSERT_TRUE(list);
    EXPECT_EQ(list->size(), c.collected);
    for (const auto& got : *list) EXPECT_NE(got.Name, "Late");
  }
}

TEST_F(LobbyTest, GetCharactersKeepsWhatCameWhenTimeRunsOut) {
  // The wait's end is sent by the test, after the one character.
  test::scriptedService service;
  udpClient patient(test::shortWaits(10s), service.dial());
  ASSERT_TRUE(patient.Connect(scriptedPeer::host, 26000));
  auto characters = std::async(std::launch::async, [&] { return patient.GetCharacters(); });
  const auto request = service.receive();
  EXPECT_EQ(test::commandOf(request), 0x06);
  service.send(character(3, 0, 1, "Ann", 1));
  service.timeOut();
  const auto list = characters.get();
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ((*list)[0].Name, "Ann");
}

TEST_F(LobbyTest, CreateCharacter) {
  const auto body = concat(hex("02 01"), concat(ascii("Hero"), std::vector<uint8_t>(17, 0)));
  struct Case {
    const char* reply;
    const char* text;  // nullptr: success
  } cases[] = {
      {"E8 01", nullptr},
      {"E8 00 02", "That name isn't allowed. Use 3-16 letters or numbers, starting with a letter."},
      {"E8 00", "Character creation failed. Please try again."},
  };
  for (const auto& c : cases) {
    auto created = std::async(std::launch::async, [&] { return client.CreateCharacter(2, "Hero", 1); });
    expectRequest(0x09, body);
    peer.send(test::datagram(hex(c.reply)));
    const auto result = created.get();
    if (c.text == nullptr) {
      EXPECT_TRUE(result) << c.reply;
    } else {
      ASSERT_FALSE(result) << c.reply;
      EXPECT_EQ(result.error().text(), c.text);
    }
  }
}

TEST_F(LobbyTest, DeleteCharacter) {
  for (const char* reply : {"E9 01", "E9 00", "E9"}) {
    auto deleted = std::async(std::launch::async, [&] { return client.DeleteCharacter(3); });
    expectRequest(0x0A, hex("03"));
    peer.send(test::datagram(hex(reply)));
    const auto result = deleted.get();
    EXPECT_EQ(result.has_value(), std::string(reply) == "E9 01") << reply;
    if (!result) {
      EXPECT_EQ(result.error().text(), "Character deletion failed");
    }
  }
}

TEST_F(LobbyTest, GetGameserverAddr) {
  auto addr = std::async(std::launch::async, [&] { return client.GetGameserverAddr(4); });
  expectRequest(0x07, hex("04"));
  peer.send(rawReply(0xE6, concat(concat(ascii("127.0.0.1"), hex("00 4E 1F 01")), concat(ascii("tok"), {0}))));
  const auto got = addr.get();
  ASSERT_TRUE(got) << got.error().text();
  EXPECT_EQ(got->Host, "127.0.0.1");
  EXPECT_EQ(got->Port, 8014);
  EXPECT_EQ(got->Extra, 1);
  EXPECT_EQ(got->Token, "tok");

  addr = std::async(std::launch::async, [&] { return client.GetGameserverAddr(4); });
  expectRequest(0x07, hex("04"));
  peer.send(rawReply(0xE6, concat(ascii("127.0.0.1"), {0})));
  const auto cut = addr.get();
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().text(), "response too short");
}

}  // namespace
}  // namespace qvn
