// The character selection's choice of slot, the game server addresses it
// accepts, the creation's name rules and the login screen's saved name:
// rules that need no login service.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "screens/chars.h"
#include "screens/create.h"
#include "screens/login.h"

namespace qvn {
namespace {

// Only the six drawn slots can be selected, each showing the first character
// listed for it; a saved slot the screen does not draw counts as none.
TEST(CharSelection, OnlyWhatIsDrawnIsSelected) {
  const launcherAuth off{};
  // Builds settings with automatic login on and the given slot saved.
  const auto saved = [](int64_t slot) { return launcherAuth{.AutoLoginCharSlot = slot, .AutoLoginEnabled = true}; };
  // Without a usable saved slot, the first listed character in slots 0 to 5 decides, in list order
  // and not by slot number: slot 3 listed before slot 1 selects 3. Saved slots 300 and 256 would
  // become 44 and 0 if cut to one byte, so those cases list characters there that must not be
  // chosen.
  const struct {
    const char* name;
    std::vector<charInfo> chars;
    launcherAuth auth;
    int64_t selected;
    const char* selectedName;  // the character in the selected slot, or null
  } cases[] = {
      {"the first listed", {{.Slot = 3, .Name = "Lyra"}, {.Slot = 1, .Name = "Aldric"}}, off, 3, "Lyra"},
      {"one above slot 5 is skipped", {{.Slot = 9, .Name = "Hidden"}, {.Slot = 1, .Name = "Aldric"}}, off, 1,
       "Aldric"},
      {"only undrawn ones: none", {{.Slot = 6, .Name = "Six"}, {.Slot = 255, .Name = "Last"}}, off, -1, nullptr},
      {"a second one in a used slot is not drawn", {{.Slot = 0, .Name = "Shown"}, {.Slot = 0, .Name = "Twin"}}, off,
       0, "Shown"},
      {"a saved drawn slot", {{.Slot = 0, .Name = "A"}, {.Slot = 4, .Name = "E"}}, saved(4), 4, "E"},
      {"a saved slot now empty stays", {{.Slot = 0, .Name = "A"}}, saved(5), 5, nullptr},
      {"saved slot 300 is not slot 44", {{.Slot = 44, .Name = "Hidden"}, {.Slot = 2, .Name = "C"}}, saved(300), 2,
       "C"},
      {"saved slot 256 is not slot 0", {{.Slot = 1, .Name = "B"}, {.Slot = 0, .Name = "A"}}, saved(256), 1, "B"},
      {"saved slot 6 is none", {{.Slot = 6, .Name = "Six"}}, saved(6), -1, nullptr},
      {"a negative saved slot is none", {{.Slot = 2, .Name = "C"}}, saved(-1), 2, "C"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto screen = newCharScreen(c.chars, 0, c.auth);
    EXPECT_EQ(screen->selected, c.selected);
    // The selection can be -1 or an empty slot, and the lookup must then give null.
    const charInfo* chosen = screen->charInSlot(screen->selected);
    EXPECT_EQ(chosen != nullptr, c.selectedName != nullptr);
    if (chosen != nullptr && c.selectedName != nullptr) {
      EXPECT_EQ(chosen->Name, c.selectedName);
    }
  }
}

TEST(CharSelection, SlotsOutsideTheSixHoldNothing) {
  // Slots 44 and 6 do have a character listed, so null for them comes from the range of the slot
  // and not from an empty list.
  const auto screen = newCharScreen({{.Slot = 0, .Name = "A"}, {.Slot = 44, .Name = "B"}, {.Slot = 6, .Name = "C"}},
                                    0, {});
  // Cut to one byte, 256 would find A in slot 0 and 300 would find B in slot 44.
  for (int64_t slot : {-1, 6, 44, 256, 300}) EXPECT_EQ(screen->charInSlot(slot), nullptr) << slot;
  ASSERT_NE(screen->charInSlot(0), nullptr);
}

TEST(CharSelection, AGameServerAddressNeedsAHostAPortAndWholeLines) {
  // An empty token is accepted, and 65535 is the highest port there is. A line break in the host
  // or the token makes the address unusable.
  const struct {
    gameserverAddr addr;
    bool usable;
  } cases[] = {
      {{.Host = "10.0.0.5", .Port = 7001, .Token = "t"}, true},
      {{.Host = "10.0.0.5", .Port = 65535}, true},
      {{.Host = "", .Port = 7001, .Token = "t"}, false},
      {{.Host = "10.0.0.5", .Port = 0, .Token = "t"}, false},
      {{.Host = "10.0.0.5\n1.2.3.4", .Port = 7001}, false},
      {{.Host = "10.0.0.5", .Port = 7001, .Token = "a\rb"}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(usableGameserverAddr(c.addr), c.usable) << c.addr.Host << ":" << c.addr.Port;
}

TEST(CharacterName, TheRulesInTheirOrder) {
  // Where a name breaks two rules, the earlier one is told: "_abc" is called not alphanumeric,
  // though it does not start with a letter either. Length counts characters, not bytes, so the
  // accented name of 17 bytes passes the limit of 16 and fails on its first letter. Reserved words
  // are found inside a name and in any case, yet "Admiral" passes, as it parts from "admin" at the
  // fifth letter.
  const struct {
    std::string name;
    const char* message;  // empty: the name can be sent
  } cases[] = {
      {"", "Enter a character name"},
      {"Ab", "Name must be at least 3 characters"},
      {"Abc", ""},
      {"Abcdefghijklmnop", ""},  // 16
      {"Abcdefghijklmnopq", "Name must be 16 characters or less"},  // 17
      {"\xC3\x89lan", "Name must be alphanumeric"},
      {"\xC3\x89lanabcdefghijkl", "Name must be alphanumeric"},  // 16 characters, 17 bytes
      {"ab_c", "Name must be alphanumeric"},
      {"_abc", "Name must be alphanumeric"},
      {"3abc", "Name must start with a letter"},
      {"Admiral", ""},
      {"xADMINx", "Name contains a reserved word"},
      {"Dogma", "Name contains a reserved word"},
      {"Modred", "Name contains a reserved word"},
  };
  for (const auto& c : cases) EXPECT_EQ(checkCharacterName(c.name), c.message) << c.name;
}

TEST(LoginScreen, ASavedNameLongerThanTheFieldIsCutToItsLimit) {
  // 200 characters are cut to 128 and the cursor stands after the last one kept. With the name
  // filled in, typing starts in the password field.
  const auto screen = newLoginScreen({.LastUsername = std::string(200, 'n')});
  EXPECT_EQ(screen->username.text, std::u32string(128, U'n'));
  EXPECT_EQ(screen->username.cursorPos, 128);
  EXPECT_TRUE(screen->password.focused);
}

}  // namespace
}  // namespace qvn
