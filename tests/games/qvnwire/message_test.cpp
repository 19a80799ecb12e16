/*
 * Covers the splitting of a payload into game messages, each led by a four-byte head of
 * little-endian size and command, where the size counts the head. The tests go from one message to
 * a run of them and then to payloads that may lack heads altogether, where the global
 * KnownCommandHook helps decide between framed and raw.
 */
#include <gtest/gtest.h>

#include "qvnwire/packet.h"
#include "wiretest.h"

namespace qvn::wire {
namespace {

using test::hex;

struct expectedMessage {
  uint16_t size;
  uint16_t command;
  std::string data;
};

void expectMessages(const std::vector<GameMessage>& got, const std::vector<expectedMessage>& want) {
  // A fatal failure leaves only this helper, which keeps the loop from indexing past a short
  // result; the calling test carries on.
  ASSERT_EQ(got.size(), want.size());
  for (size_t k = 0; k < want.size(); k++) {
    EXPECT_EQ(got[k].Size, want[k].size) << k;
    EXPECT_EQ(got[k].Command, want[k].command) << k;
    EXPECT_EQ(got[k].Data, hex(want[k].data)) << k;
  }
}

TEST(ParseGameMessage, ReadsOneHeadAndItsData) {
  // Size 6 is the head and two data bytes, so the trailing CC is left out.
  const auto m = ParseGameMessage(hex("06 00 34 12 AA BB CC"));
  ASSERT_TRUE(m);
  expectMessages({*m}, {{6, 0x1234, "AA BB"}});

  // In order: nothing, less than a head, a size below the head's four bytes, and a size one byte
  // beyond the data.
  for (const char* bad : {"", "05 00 E3", "03 00 E0 00", "06 00 E0 00 01"}) {
    const auto e = ParseGameMessage(hex(bad));
    ASSERT_FALSE(e) << bad;
    EXPECT_EQ(e.error().text(), "packet too short") << bad;
  }
}

TEST(ParseAllGameMessages, Runs) {
  struct Case {
    const char* payload;
    std::vector<expectedMessage> messages;
    bool tooShort;
  } cases[] = {
      {"05 00 E3 00 01", {{5, 0xE3, "01"}}, false},
      {"05 00 E3 00 01 03 00 E0 00", {{5, 0xE3, "01"}}, true},
      {"05 00 E3 00 01 03 00", {{5, 0xE3, "01"}}, false},
      {"04 00 E0 00 06 00 E5 00 AA BB", {{4, 0xE0, ""}, {6, 0xE5, "AA BB"}}, false},
      {"00 00 E0 00", {}, true},
      {"FF 00 E3 00 01", {}, true},
      {"", {}, false},
      {"04 00 E0", {}, false},
  };
  // Fewer than four bytes left over end the run quietly, while a full head with an impossible size
  // is an error. Messages read before the error are kept.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload);
    const auto parsed = ParseAllGameMessages(hex(c.payload));
    expectMessages(parsed.Messages, c.messages);
    EXPECT_EQ(parsed.Err.has_value(), c.tooShort);
    if (parsed.Err) {
      EXPECT_EQ(parsed.Err->text(), "packet too short");
    }
  }
}

TEST(ParseAllGameMessages, StopsAfterAThousandMessages) {
  std::vector<uint8_t> payload;
  for (int k = 0; k < 1001; k++) {
    const auto head = hex("04 00 E0 00");
    payload.insert(payload.end(), head.begin(), head.end());
  }
  // The 1001st message is dropped without an error.
  const auto parsed = ParseAllGameMessages(payload);
  EXPECT_EQ(parsed.Messages.size(), 1000u);
  EXPECT_FALSE(parsed.Err);
}

class RawSupport : public ::testing::Test {
 protected:
  test::HookRestorer restoreHook_;
};

// Relies on earlier tests in the process having put the initial hook back.
TEST_F(RawSupport, InitialHookAcceptsEveryCode) {
  EXPECT_TRUE(KnownCommandHook(0x0000));
  EXPECT_TRUE(KnownCommandHook(0x1234));
  EXPECT_TRUE(KnownCommandHook(0xFFFF));
}

TEST_F(RawSupport, FramedOrRaw) {
  const auto onlyE0 = [](uint16_t command) { return command == 0xE0; };
  struct Case {
    const char* payload;
    KnownCommandFunc hook;
    std::vector<expectedMessage> messages;
  } cases[] = {
      {"", onlyE0, {}},
      {"E0", onlyE0, {{4, 0xE0, ""}}},
      {"E3 00 01", onlyE0, {{6, 0xE3, "00 01"}}},
      // The head claims 227 bytes: not a framed run.
      {"E3 00 01 02", onlyE0, {{7, 0xE3, "00 01 02"}}},
      {"04 00 E0 00", onlyE0, {{4, 0xE0, ""}}},
      {"04 00 E0 00 05 00 77 00 01", onlyE0, {{4, 0xE0, ""}, {5, 0x77, "01"}}},
      // A known first command does not rescue a run with a malformed head.
      {"04 00 E0 00 09 00 E5 00", onlyE0, {{11, 0x04, "00 E0 00 09 00 E5 00"}}},
      {"04 00 34 12", onlyE0, {{7, 0x04, "00 34 12"}}},
      {"04 00 34 12", [](uint16_t) { return true; }, {{4, 0x1234, ""}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload);
    // Assigned anew for each case; the fixture's restorer undoes the last one. A raw message has
    // no size of its own, so it reports four plus its data: E3 00 01 gives 6.
    KnownCommandHook = c.hook;
    expectMessages(ParseMessagesWithRawSupport(hex(c.payload)), c.messages);
  }
}

}  // namespace
}  // namespace qvn::wire
