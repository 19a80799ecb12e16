// The login and lobby replies read from their bytes alone: every way a reply
// can be cut short or malformed ends in a value or an error, never a read
// outside it (the native build runs these under AddressSanitizer).
#include <gtest/gtest.h>

#include "login/lobbyreplies.h"
#include "login/loginreply.h"
#include "qvnwire/reader.h"
#include "scriptedpeer.h"

namespace qvn {
namespace {

using test::ascii;
using test::concat;
using test::hex;

// What a login success carries ahead of the token: a string, 1 byte, 18 bytes.
std::vector<uint8_t> successHead() { return concat(concat(hex("00 01"), ascii("srv")), std::vector<uint8_t>(20, 0)); }

// Byte 1 is 1 in each case, so the reply is a success, and an absent or unterminated token comes
// back as an empty string, not an error. In the cut case 00 ends the first string, AA is the
// single byte, and 41 42 00 is shorter than 18 bytes, so it is read as AB.
TEST(LoginReply, Tokens) {
  struct Case {
    const char* name;
    std::vector<uint8_t> data;
    const char* token;
  } cases[] = {
      {"two bytes", hex("00 01"), ""},
      {"token", concat(successHead(), concat(ascii("fresh-token"), {0})), "fresh-token"},
      {"ends after the skipped bytes", successHead(), ""},
      {"token without its 0 byte", concat(successHead(), ascii("cut")), ""},
      {"first string without its 0 byte", concat(hex("00 01"), ascii("srv")), ""},
      // Too short for the 18 bytes: they are not skipped and what follows
      // the first byte is read as the token.
      {"cut among the skipped bytes", hex("00 01 00 AA 41 42 00"), "AB"},
      {"byte 0 is not read", hex("7F 01"), ""},
  };
  for (const auto& c : cases) {
    const auto token = loginReplyToken(c.data);
    // The message after << is evaluated only when the assertion fails, so error() is never asked
    // of a successful result.
    ASSERT_TRUE(token) << c.name << ": " << token.error().text();
    EXPECT_EQ(*token, c.token) << c.name;
  }
}

// Byte 1 is the result and byte 2 the reason. A reply without byte 1 is invalid, and one without
// byte 2 gets the general text. In 01 FF 03 the leading 01 is no success: FF is the result and 3
// the reason.
TEST(LoginReply, RefusalsAndTheirReasons) {
  struct Case {
    const char* data;
    const char* text;
  } cases[] = {
      {"", "invalid login response"},
      {"00", "invalid login response"},
      {"00 00", "Login failed"},
      {"00 00 01", "Invalid username or password"},
      {"00 00 02", "Account is banned"},
      {"00 00 03", "Account already logged in"},
      {"00 00 04", "Login failed"},
      {"00 00 05", "Server error, please try again"},
      {"00 00 00", "Login failed"},
      {"00 00 06", "Login failed"},
      {"00 00 FF", "Login failed"},
      {"00 02 01 AA", "Invalid username or password"},  // any result other than 1 is a refusal
      {"01 FF 03", "Account already logged in"},
  };
  for (const auto& c : cases) {
    const auto token = loginReplyToken(hex(c.data));
    ASSERT_FALSE(token) << c.data;
    EXPECT_EQ(token.error().text(), c.text) << c.data;
  }
}

// An entry is status, id, name with its 0 byte, a player count with the low byte first, and one
// more byte that must be present. In the second entry of "two", 01 02 is 0x0201, 513 players. The
// leading count is an upper limit: the list stops at the first cut entry, keeps the whole ones
// before it and ignores bytes beyond the count.
TEST(ServerList, Entries) {
  const serverInfo a{7, "A", "", 0, 42, "online"};
  struct Case {
    const char* name;
    const char* data;
    std::vector<serverInfo> servers;
  } cases[] = {
      {"one online", "01 01 07 41 00 2A 00 00", {a}},
      {"offline", "01 02 07 41 00 2A 00 00", {{7, "A", "", 0, 42, "offline"}}},
      {"status 0", "01 00 07 41 00 2A 00 00", {{7, "A", "", 0, 42, "offline"}}},
      {"two", "02 01 07 41 00 2A 00 00 00 09 42 43 00 01 02 FF", {a, {9, "BC", "", 0, 513, "offline"}}},
      {"count above the entries", "02 01 07 41 00 2A 00 00", {a}},
      {"count below the entries", "01 01 07 41 00 2A 00 00 01 09 42 00 01 00 00", {a}},
      {"none", "00", {}},
      {"none, with bytes after", "00 01 07 41 00 2A 00 00", {}},
      {"cut after the status", "01 01", {}},
      {"cut after the id", "01 01 07", {}},
      {"name without its 0 byte", "01 01 07 41", {}},
      {"cut in the player count", "01 01 07 41 00 2A", {}},
      {"cut before the last byte", "01 01 07 41 00 2A 00", {}},
      {"second entry cut", "02 01 07 41 00 2A 00 00 01 09", {a}},
  };
  for (const auto& c : cases) {
    const auto servers = parseServerList(hex(c.data));
    ASSERT_TRUE(servers) << c.name;
    ASSERT_EQ(servers->size(), c.servers.size()) << c.name;
    for (size_t k = 0; k < c.servers.size(); ++k) {
      const auto& got = (*servers)[k];
      const auto& want = c.servers[k];
      EXPECT_EQ(got.ID, want.ID) << c.name;
      EXPECT_EQ(got.Name, want.Name) << c.name;
      EXPECT_EQ(got.Host, "") << c.name;
      EXPECT_EQ(got.Port, 0) << c.name;
      EXPECT_EQ(got.PlayerCount, want.PlayerCount) << c.name;
      EXPECT_EQ(got.Status, want.Status) << c.name;
    }
  }
}

// A reply without even the count byte is an error, while the single byte 00 above is a valid list
// of no servers.
TEST(ServerList, EmptyReplyFails) {
  const auto servers = parseServerList({});
  ASSERT_FALSE(servers);
  EXPECT_EQ(servers.error().text(), "empty server list");
}

// count, slot, class, 1 + 4 unread bytes, then the name.
std::vector<uint8_t> characterHead(uint8_t count, uint8_t slot, uint8_t charClass) {
  return concat({count, slot, charClass}, hex("AA BB BB BB BB"));
}

// With five bytes and a count other than 0, a reply cut later still gives a character, and what
// could not be read stays empty: an unterminated name is "" rather than its first letters, and a
// level not reached is 0. In 01 02 03 04 46 00, 04 is the single unread byte and 46 00 the name F.
TEST(GameDataChar, Characters) {
  // After the name's 0 byte come four bytes, a second string, five more bytes and the level, where
  // 2A is 42.
  const auto tail = concat(hex("CC CC CC CC"), concat(ascii("guild"), hex("00 DD DD DD DD EE 2A")));
  struct Case {
    const char* name;
    std::vector<uint8_t> data;
    uint8_t slot, charClass;
    const char* charName;
    uint16_t level;
  } cases[] = {
      {"whole", concat(characterHead(3, 2, 1), concat(ascii("Ann"), concat({0}, tail))), 2, 1, "Ann", 42},
      {"ends after the name", concat(characterHead(1, 0, 4), concat(ascii("Bo"), {0})), 0, 4, "Bo", 0},
      {"name without its 0 byte", concat(characterHead(1, 5, 2), ascii("Cut")), 5, 2, "", 0},
      {"second string without its 0 byte", concat(characterHead(1, 1, 1), concat(ascii("Di"), hex("00 CC CC CC CC 67"))),
       1, 1, "Di", 0},
      {"ends before the level", concat(characterHead(1, 1, 3), concat(ascii("Ed"), concat({0}, hex("CC CC CC CC 00 DD DD DD DD EE")))),
       1, 3, "Ed", 0},
      // Too short for the 4 unread bytes: they stay, and the name starts there.
      {"five bytes", hex("01 02 03 04 05"), 2, 3, "", 0},
      {"short name in the unread bytes", hex("01 02 03 04 46 00"), 2, 3, "F", 0},
  };
  for (const auto& c : cases) {
    const auto character = parseGameDataChar(c.data);
    ASSERT_TRUE(character) << c.name;
    EXPECT_EQ(character->Slot, c.slot) << c.name;
    EXPECT_EQ(character->Class, c.charClass) << c.name;
    EXPECT_EQ(character->Name, c.charName) << c.name;
    EXPECT_EQ(character->Level, c.level) << c.name;
    // MapID and CreatedAt are not filled from the reply, not even from the whole one.
    EXPECT_EQ(character->MapID, 0) << c.name;
    EXPECT_EQ(character->CreatedAt, "") << c.name;
  }
}

// Four bytes are too few even with a count of 3, while five are enough in the test above. A count
// of 0 gives no character, although the last case goes on with a slot, a class and a terminated
// name.
TEST(GameDataChar, NoneWhenTooShortOrEmptyAccount) {
  for (const char* data : {"", "01", "03 01 02 03", "00 01 02 03 04", "00 02 01 AA BB BB BB BB 41 00"}) {
    EXPECT_FALSE(parseGameDataChar(hex(data))) << data;
  }
}

// The host and its 0 byte come first, then the port with its low byte first, the Extra byte and an
// optional token. 4E 1F is 0x1F4E, 8014. In 00 01 00 00 the first 00 ends an empty host, 01 00 is
// port 1 and the last 00 is Extra. An unterminated token is dropped without failing the reply.
TEST(GameserverAddr, Replies) {
  const auto host = concat(ascii("127.0.0.1"), {0});
  struct Case {
    const char* name;
    std::vector<uint8_t> data;
    const char* host;
    uint16_t port;
    uint8_t extra;
    const char* token;
  } cases[] = {
      {"no token", concat(host, hex("4E 1F 01")), "127.0.0.1", 8014, 1, ""},
      {"token", concat(host, concat(hex("4E 1F 07"), concat(ascii("entry-token"), {0}))), "127.0.0.1", 8014, 7,
       "entry-token"},
      {"token without its 0 byte", concat(host, concat(hex("4E 1F 01"), ascii("cut"))), "127.0.0.1", 8014, 1, ""},
      {"empty host", hex("00 01 00 00"), "", 1, 0, ""},
      {"name", concat(concat(ascii("game.example"), {0}), hex("FF FF 00 00")), "game.example", 65535, 0, ""},
  };
  for (const auto& c : cases) {
    const auto addr = parseGameserverAddr(c.data);
    ASSERT_TRUE(addr) << c.name << ": " << addr.error().text();
    EXPECT_EQ(addr->Host, c.host) << c.name;
    EXPECT_EQ(addr->Port, c.port) << c.name;
    EXPECT_EQ(addr->Extra, c.extra) << c.name;
    EXPECT_EQ(addr->Token, c.token) << c.name;
  }
}

// Host, port and Extra are all required, so at least three bytes must follow the host's 0 byte;
// the port alone is only two.
TEST(GameserverAddr, Failures) {
  const auto host = concat(ascii("127.0.0.1"), {0});
  struct Case {
    const char* name;
    std::vector<uint8_t> data;
    const char* text;
  } cases[] = {
      {"empty", {}, "parse host: invalid string"},
      {"host without its 0 byte", ascii("127.0.0.1"), "parse host: invalid string"},
      {"stops after the host", host, "response too short"},
      {"port only", concat(host, hex("4E 1F")), "response too short"},
  };
  for (const auto& c : cases) {
    const auto addr = parseGameserverAddr(c.data);
    ASSERT_FALSE(addr) << c.name;
    EXPECT_EQ(addr.error().text(), c.text) << c.name;
  }
  const auto unterminated = parseGameserverAddr(ascii("host"));
  // The reader's own error stays reachable as the cause; the pointer is checked before the next
  // line reads through it.
  ASSERT_NE(unterminated.error().cause(), nullptr);
  EXPECT_EQ(unterminated.error().cause()->text(), wire::ErrInvalidString.text());
}

// Byte 0 alone decides success, so the 2 in 01 02 is ignored. With another first byte, byte 1
// picks the text: 02 03 fails with the text for 3. An empty reply, a missing reason and the
// reasons 0 and 6 share the general text.
TEST(CreateCharacterReply, ReasonTexts) {
  struct Case {
    const char* data;
    const char* text;  // nullptr: success
  } cases[] = {
      {"01", nullptr},
      {"01 02", nullptr},
      {"00 01", "That name is already taken. Try another."},
      {"00 02", "That name isn't allowed. Use 3-16 letters or numbers, starting with a letter."},
      {"00 03", "All character slots are full."},
      {"00 04", "Invalid class selection."},
      {"00 05", "That character slot is unavailable. Try a different slot."},
      {"00 06", "Character creation failed. Please try again."},
      {"00 00", "Character creation failed. Please try again."},
      {"00", "Character creation failed. Please try again."},
      {"", "Character creation failed. Please try again."},
      {"02 03", "All character slots are full."},
  };
  for (const auto& c : cases) {
    const auto created = createCharacterResult(hex(c.data));
    if (c.text == nullptr) {
      EXPECT_TRUE(created) << c.data;
    } else {
      ASSERT_FALSE(created) << c.data;
      EXPECT_EQ(created.error().text(), c.text) << c.data;
    }
  }
}

// As 00 01 shows, a 1 after the first byte does not count. The failures here share one text,
// whatever the bytes.
TEST(DeleteCharacterReply, OnlyByteOneIsSuccess) {
  EXPECT_TRUE(deleteCharacterResult(hex("01")));
  EXPECT_TRUE(deleteCharacterResult(hex("01 00")));
  for (const char* data : {"", "00", "02", "00 01"}) {
    const auto deleted = deleteCharacterResult(hex(data));
    ASSERT_FALSE(deleted) << data;
    EXPECT_EQ(deleted.error().text(), "Character deletion failed") << data;
  }
}

}  // namespace
}  // namespace qvn
