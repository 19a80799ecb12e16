/*
 * Checks the table of protocol commands in two roles: as data, where codes and names must be
 * unique and the launcher's own codes must carry the expected names, and as the lookup that tells
 * known codes from unknown ones. The last test installs that lookup as the wire parser's hook and
 * shows its effect on how a payload is split.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "modernqvn/protocol/constants.h"
#include "modernqvn/protocol/decoder.h"
#include "qvnwire/packet.h"
#include "wiretest.h"

namespace qvn::protocol {
namespace {

TEST(CommandTable, HoldsEachCodeAndNameOnce) {
  const auto table = CommandTable();
  EXPECT_EQ(table.size(), 224u);
  std::set<uint16_t> codes;
  std::set<std::string_view> names;
  for (const auto& e : table) {
    codes.insert(e.Code);
    names.insert(e.Name);
  }
  // A set drops duplicates, so a repeated code or name would make it smaller than the table.
  EXPECT_EQ(codes.size(), table.size());
  EXPECT_EQ(names.size(), table.size());
}

TEST(CommandTable, KnownAndUnknownCodes) {
  for (uint16_t code : {0x01, 0x5F, 0xCF, 0xE0, 0xEC, 0xED, 0xFF}) {
    EXPECT_TRUE(IsKnownCommand(code)) << std::hex << code;
  }
  // 0xFFFF ends in the known 0xFF and 0xE000 is 0xE0 with its bytes swapped, so a lookup that cut
  // or swapped a code would be caught.
  for (uint16_t code : {0x00, 0x36, 0x48, 0x4E, 0x56, 0x60, 0x6F, 0x77, 0x7A, 0x7D, 0x7F, 0xFB, 0xFE,
                        0x100, 0xE000, 0xFFFF}) {
    EXPECT_FALSE(IsKnownCommand(code)) << std::hex << code;
  }
}

// The codes the launcher sends and awaits.
TEST(CommandTable, NamesTheLauncherCodes) {
  const std::pair<uint16_t, std::string_view> used[] = {
      {0x01, "CC_CONNECT_MASTERSERVER"},
      {0x03, "CC_REQUEST_LOGIN"},
      {0x05, "CC_REQUEST_SERVERGROUP"},
      {0x06, "CC_REQUEST_GAMEDATA"},
      {0x07, "CC_REQUEST_GAMESERVERADDR"},
      {0x09, "CC_REQUEST_CREATECHARACTER"},
      {0x0A, "CC_REQUEST_DELETECHARACTER"},
      {0xCF, "GSC_REPLY_PCINFO"},
      {0xE0, "MSC_ACCEPTCLIENT"},
      {0xE3, "MSC_REPLYLOGIN"},
      {0xE4, "MSC_SERVERGROUPINFO"},
      {0xE5, "MSC_GAMEDATA"},
      {0xE6, "MSC_GAMESERVERADDR"},
      {0xE8, "MSC_REPLY_CREATECHARACTER"},
      {0xE9, "MSC_REPLY_DELETECHARACTER"},
  };
  const auto table = CommandTable();
  for (const auto& [code, name] : used) {
    const auto e = std::ranges::find(table, code, &commandEntry::Code);
    // Stops before the end iterator is dereferenced below.
    ASSERT_NE(e, table.end()) << name;
    EXPECT_EQ(e->Name, name);
  }
}

TEST(CommandTable, InstalledHookTellsFramedFromRaw) {
  // The hook is global; without the restorer the installed table would leak into later tests.
  wire::test::HookRestorer restoreHook;
  InstallCommandTable();
  const auto framed = wire::ParseMessagesWithRawSupport(wire::test::hex("04 00 E0 00"));
  ASSERT_EQ(framed.size(), 1u);
  EXPECT_EQ(framed[0].Command, 0xE0);
  EXPECT_TRUE(framed[0].Data.empty());

  // Read as a head this is size 4, command 0x1234, which the table lacks, so the first byte
  // becomes the command and the other three its data.
  const auto raw = wire::ParseMessagesWithRawSupport(wire::test::hex("04 00 34 12"));
  ASSERT_EQ(raw.size(), 1u);
  EXPECT_EQ(raw[0].Command, 0x04);
  EXPECT_EQ(raw[0].Data, wire::test::hex("00 34 12"));
}

}  // namespace
}  // namespace qvn::protocol
