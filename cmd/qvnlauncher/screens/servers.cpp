/*
 * Shows the server list a few rows at a time and turns the chosen row into a request for
 * characters. Drawing and rowAt both count from firstShown, so a click picks the server drawn
 * under it. The wheel moves the view alone, while the arrow keys move the choice and pull the view
 * after it. doConnect sets loading and asks on a background task; the answer clears it on the
 * window's thread and is passed on if this screen is still shown.
 */
#include "screens/servers.h"

#include <algorithm>
#include <string>

#include "screens/screenbutton.h"
#include "screens/textclip.h"
#include "ui/messages.h"
#include "ui/palette.h"
#include "ui/textdraw.h"

namespace qvn {

namespace {

constexpr int64_t kFirstRowY = 175, kRowPitch = 30, kRowH = 26;
constexpr colour kNameColour = rgb(0xDCC8A0);
constexpr colour kPlayersColour = rgb(0x8C826E);

}  // namespace

std::shared_ptr<serverScreenState> newServerScreen(std::vector<serverInfo> servers) {
  auto s = std::make_shared<serverScreenState>();
  s->servers = std::move(servers);
  return s;
}

// The columns are those of the highlight in render, 135 to 464. Row 0 takes y 175 to 200 and row 1
// starts at 205, so a click at 203 falls in the gap and gives -1.
int64_t serverScreenState::rowAt(int64_t x, int64_t y) const {
  if (x < 135 || x > 464) return -1;
  const auto count = static_cast<int64_t>(servers.size());
  const int64_t shown = count > kServerRowsShown ? kServerRowsShown : count;
  for (int64_t row = 0; row < shown; ++row) {
    const int64_t top = kFirstRowY + kRowPitch * row;
    if (y >= top && y < top + kRowH) return firstShown + row;
  }
  return -1;
}

void serverScreenState::render(compositeBuffer& buf) {
  renderPanel(buf, kServerPanel);
  drawTextCentered(buf, "SELECT SERVER", {125, 135, 350, 24}, colorTitle, true);
  buf.fillRect({126, 163, 348, 1}, colorBorder);
  const auto count = static_cast<int64_t>(servers.size());
  const int64_t shown = std::min(count, kServerRowsShown);
  for (int64_t row = 0; row < shown; ++row) {
    const int64_t i = firstShown + row;
    const serverInfo& s = servers[static_cast<size_t>(i)];
    const int64_t y = kFirstRowY + kRowPitch * row;
    if (i == selected) buf.blendRect({135, y, 330, kRowH}, colorButton, 150);
    // A long name ends before the players' column, which ends at the row's edge.
    drawTextClipped(buf, "> " + s.Name, 145, y + 5, kNameColour, true, {135, y, 225, kRowH});
    drawTextClipped(buf, std::to_string(s.PlayerCount) + " online", 365, y + 5, kPlayersColour, false,
                    {360, y, 105, kRowH});
  }
  if (count > kServerRowsShown) {
    // Where the rows shown lie in the whole list: a thin bar at the rows' right.
    const int64_t track = kRowPitch * kServerRowsShown - 4;
    // With 10 servers the track is 146 and the thumb 73; at the last position, firstShown 5, top
    // is 175 + 73 = 248 and the thumb ends with the track at 321. The minimum of 8 keeps it
    // visible in a very long list.
    const int64_t thumb = std::max<int64_t>(8, track * kServerRowsShown / count);
    const int64_t top = kFirstRowY + (track - thumb) * firstShown / (count - kServerRowsShown);
    buf.fillRect({467, kFirstRowY, 3, track}, colorButton);
    buf.fillRect({467, top, 3, thumb}, colorBorder);
  }
  backBtn = kServerBackButton;
  connectBtn = kServerConnectButton;
  renderBtn(buf, backBtn, "Back", backHover);
  renderBtn(buf, connectBtn, loading ? "..." : "Connect", connectHover);
}

void serverScreenState::handleMouseMove(int64_t x, int64_t y) {
  backHover = backBtn.contains(x, y);
  connectHover = connectBtn.contains(x, y);
}

bool serverScreenState::handleKeyDown(screenContext& ctx, uint64_t vk, bool, bool) {
  if (loading) return false;
  if (vk == VK_RETURN_KEY) {
    doConnect(ctx);
    return true;
  }
  if (vk == VK_ESCAPE_KEY) {
    ctx.showLoginScreen();
    return true;
  }
  return handleArrowKey(vk);
}

void serverScreenState::handleWheel(int64_t notches) {
  if (!loading) scroll(-notches);
}

bool serverScreenState::handleClick(screenContext& ctx, int64_t x, int64_t y) {
  if (loading) return true;  // swallowed wherever it falls while the characters are asked for
  if (const int64_t row = rowAt(x, y); row >= 0) {
    selected = row;
    return true;
  }
  if (backBtn.contains(x, y)) {
    ctx.showLoginScreen();
    return true;
  }
  if (connectBtn.contains(x, y)) {
    doConnect(ctx);
    return true;
  }
  return kServerPanel.contains(x, y);
}

void serverScreenState::doConnect(screenContext& ctx) {
  // An empty list stops here too, as selected 0 is not below its size.
  if (loading || selected < 0 || selected >= static_cast<int64_t>(servers.size())) return;
  loading = true;
  // self keeps the screen alive until the answer has run. GetCharacters blocks, so it is called in
  // the inner capture list, which the background task evaluates; only the inner body runs on the
  // window's thread.
  ctx.startTask([&ctx, self = shared_from_this(), serverID = servers[static_cast<size_t>(selected)].ID] {
    ctx.runOnWindowThread([&ctx, self, serverID, chars = ctx.loginClient().GetCharacters()]() mutable {
      self->loading = false;
      // A later login may have replaced this choice meanwhile.
      if (!ctx.isShown(*self)) return;
      ctx.enterCharSelect(std::move(chars), serverID);
    });
  });
}

void serverScreenState::scroll(int64_t rows) {
  const int64_t last = std::max<int64_t>(0, static_cast<int64_t>(servers.size()) - kServerRowsShown);
  firstShown = std::clamp<int64_t>(firstShown + rows, 0, last);
}

bool serverScreenState::handleArrowKey(uint64_t vk) {
  if (loading || (vk != VK_UP_KEY && vk != VK_DOWN_KEY)) return false;
  if (servers.empty()) return true;
  const auto count = static_cast<int64_t>(servers.size());
  selected = std::clamp<int64_t>(selected + (vk == VK_DOWN_KEY ? 1 : -1), 0, count - 1);
  if (selected < firstShown) firstShown = selected;
  // With rows 0 to 4 in view, moving to index 5 sets firstShown to 1, so rows 1 to 5 are shown.
  if (selected >= firstShown + kServerRowsShown) firstShown = selected - kServerRowsShown + 1;
  return true;
}

}  // namespace qvn
