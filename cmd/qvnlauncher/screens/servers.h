// The server selection: one row per game server with its players, the
// current choice highlighted, Back and Connect. Five rows fit in the panel;
// a longer list scrolls (wheel, Up and Down) so that every server can be
// chosen and the buttons stay free. Connect asks for the account's characters
// on a background task; the screen is busy until the answer is in.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "login/lobbyreplies.h"
#include "ui/compositebuffer.h"
#include "ui/geometry.h"
#include "screens/screen.h"

namespace qvn {

inline constexpr rect kServerPanel{125, 125, 350, 250};
inline constexpr rect kServerBackButton{212, 325, 80, 28};
inline constexpr rect kServerConnectButton{307, 325, 80, 28};
inline constexpr int64_t kServerRowsShown = 5;

struct serverScreenState final : screen, std::enable_shared_from_this<serverScreenState> {
  std::vector<serverInfo> servers;
  int64_t selected = 0;
  // The first row shown; moves only when there are more servers than rows.
  int64_t firstShown = 0;
  rect backBtn, connectBtn;  // placed when the screen is drawn
  bool backHover = false, connectHover = false;
  // The character request of Connect is under way: no input is taken, so
  // that nothing pressed meanwhile reaches the character selection.
  bool loading = false;

  void render(compositeBuffer& buf);
  void render(compositeBuffer& buf, const screenContext&) override { render(buf); }
  // Enter connects, Escape goes back to the login screen, Up and Down choose.
  bool handleKeyDown(screenContext& ctx, uint64_t vk, bool ctrl, bool shift) override;
  bool handleClick(screenContext& ctx, int64_t x, int64_t y) override;
  void handleMouseMove(int64_t x, int64_t y) override;
  // A notch away from the player shows earlier rows.
  void handleWheel(int64_t notches) override;
  // Asks for the characters of the chosen server in the background; the
  // character selection opens when they come.
  void doConnect(screenContext& ctx);
  // Up and Down move the choice by one and keep it in view.
  bool handleArrowKey(uint64_t vk);
  // Rows scrolled by the mouse wheel (positive: toward the end of the list).
  void scroll(int64_t rows);
  // The list index of the row at y, or -1 (a gap, or outside the rows).
  int64_t rowAt(int64_t x, int64_t y) const;
};

std::shared_ptr<serverScreenState> newServerScreen(std::vector<serverInfo> servers);

}  // namespace qvn
