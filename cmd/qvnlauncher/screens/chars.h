// The character selection: six slots, create, delete with a confirmation,
// Enter Game, and the auto-login preferences (on or off, Instant to 3 s).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "config/launcherauth.h"
#include "login/lobbyreplies.h"
#include "ui/compositebuffer.h"
#include "ui/geometry.h"
#include "screens/screen.h"
#include "screens/textinput.h"

namespace qvn {

inline constexpr int kSlotCount = 6;
inline constexpr int64_t kMaxAutoLoginDelay = 3;
inline constexpr rect kCharPanel{20, 70, 560, 360};

// The class's display name: Warrior, Archer, Mage, Psychic, else "Class N".
std::string className(int64_t classNumber);
inline constexpr int64_t kClassCount = 4;

struct charScreenState final : screen, std::enable_shared_from_this<charScreenState> {
  std::vector<charInfo> chars;
  int64_t serverID = 0;
  int64_t selected = -1;
  checkbox autoLoginCheck;
  int64_t autoLoginDelay = kMaxAutoLoginDelay;
  launcherAuth auth;
  rect backBtn, createBtn, deleteBtn, enterBtn;  // placed when the screen is drawn
  rect delayLeftBtn, delayRightBtn;
  bool backHover = false, createHover = false, deleteHover = false, enterHover = false;
  bool delayLeftHover = false, delayRightHover = false;
  bool confirmDelete = false;
  rect confirmBtn, cancelBtn;  // placed when the confirmation is drawn
  bool confirmHover = false, cancelHover = false;
  // A request under way: a second Enter Game or Delete waits for it to end.
  bool entering = false;
  bool deleting = false;

  // The character drawn in a slot (the first one listed for it), or null; a
  // slot outside 0 to 5 is never drawn and holds nothing to select or enter.
  const charInfo* charInSlot(int64_t slot) const;
  bool enterEnabled(const screenContext& ctx) const;

  void render(compositeBuffer& buf, const screenContext& ctx) override;
  void renderDeleteConfirm(compositeBuffer& buf);
  bool handleKeyDown(screenContext& ctx, uint64_t vk);
  bool handleKeyDown(screenContext& ctx, uint64_t vk, bool, bool) override { return handleKeyDown(ctx, vk); }
  bool handleClick(screenContext& ctx, int64_t x, int64_t y) override;
  void handleMouseMove(int64_t x, int64_t y) override;
  void doDelete(screenContext& ctx);
  void doEnterGame(screenContext& ctx);
  [[nodiscard]] Status saveAutoLogin(const screenContext& ctx);
  // saveAutoLogin after a change of the preferences; a failed save is told.
  void keepAutoLogin(screenContext& ctx);
};

// Whether slot is one of the six the screen draws.
inline bool isDrawnSlot(int64_t slot) { return slot >= 0 && slot < kSlotCount; }

// What the player reads when the account's characters could not be loaded.
std::string charListFailure(const Error& cause);

// Whether the game server's address can go into the entry token: a host, a
// port, and no value that would forge the token's lines.
bool usableGameserverAddr(const gameserverAddr& addr);

std::shared_ptr<charScreenState> newCharScreen(std::vector<charInfo> chars, int64_t serverID, const launcherAuth& auth);

// The Enter Game button: the screen button look, or dark with a dim label when disabled.
void renderEnterBtn(compositeBuffer& buf, const rect& r, std::string_view label, bool hover, bool enabled);

}  // namespace qvn
