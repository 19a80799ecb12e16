// Input for the current screen, the screen changes after a login, and the
// auto-login countdown (timer 4).
#include "window/launcher.h"

namespace qvn {

namespace {

// A character message's value as a code point; nothing valid is above U+10FFFF.
char32_t charOf(uint64_t ch) { return ch > 0x10FFFF ? char32_t{0xFFFF} : static_cast<char32_t>(ch); }

}  // namespace

// Sends a key to the current screen and tells whether it was used. A screen not yet created counts
// as unused, since each case tests its pointer first. Server selection has its Return and Escape
// handled here; the login and character screens handle their own.
bool Launcher::handleScreenKeyDown(uint64_t vk) {
  const bool ctrl = host.keyDown(VK_CONTROL_KEY);
  const bool shift = host.keyDown(VK_SHIFT_KEY);
  switch (screen) {
    case screenLogin:
      return loginScreen && loginScreen->handleKeyDown(*this, vk, ctrl, shift);
    case screenServerSelect:
      if (!serverScreen || serverScreen->loading) return false;
      if (vk == VK_RETURN_KEY) {
        serverScreen->doConnect(*this);
        return true;
      }
      if (vk == VK_ESCAPE_KEY) {
        // Only the current screen changes; the login screen object is kept, with what was typed in
        // it.
        screen = screenLogin;
        return true;
      }
      return serverScreen->handleArrowKey(vk);
    case screenCharSelect:
      return charScreen && charScreen->handleKeyDown(*this, vk);
    case screenCharCreate:
      return createScreen && createScreen->handleKeyDown(*this, vk, ctrl, shift);
    case screenPatch:
      return false;
  }
  return false;
}

void Launcher::handleScreenChar(uint64_t ch) {
  if (screen == screenLogin && loginScreen) loginScreen->handleChar(charOf(ch));
  if (screen == screenCharCreate && createScreen) createScreen->handleChar(charOf(ch));
}

bool Launcher::handleScreenClick(int64_t x, int64_t y) {
  switch (screen) {
    case screenLogin:
      return loginScreen && loginScreen->handleClick(*this, x, y);
    case screenServerSelect:
      return serverScreen && serverScreen->handleClick(*this, x, y);
    case screenCharSelect:
      return charScreen && charScreen->handleClick(*this, x, y);
    case screenCharCreate:
      return createScreen && createScreen->handleClick(*this, x, y);
    case screenPatch:
      return false;
  }
  return false;
}

void Launcher::handleScreenMouseMove(int64_t x, int64_t y) {
  switch (screen) {
    case screenLogin:
      if (loginScreen) loginScreen->handleMouseMove(x, y);
      break;
    case screenServerSelect:
      if (serverScreen) serverScreen->handleMouseMove(x, y);
      break;
    case screenCharSelect:
      if (charScreen) charScreen->handleMouseMove(x, y);
      break;
    case screenCharCreate:
      if (createScreen) createScreen->handleMouseMove(x, y);
      break;
    case screenPatch:
      break;
  }
}

void Launcher::handleScreenWheel(int64_t notches) {
  // Only the server list scrolls; a notch away from the player shows earlier rows.
  if (screen == screenServerSelect && serverScreen && !serverScreen->loading) serverScreen->scroll(-notches);
}

// Called on the login task's thread, where the service calls may block, and returns the step for
// the window's thread to run. The step moves its captured data out, so it is good for one call.
std::function<void()> Launcher::transitionAfterLogin() {
  auto servers = udp->GetServers();
  if (servers && servers->size() > 1) {
    return [this, list = std::move(*servers)]() mutable {
      serverScreen = newServerScreen(std::move(list));
      screen = screenServerSelect;
    };
  }
  // A single server is taken without asking; an empty list or a failed request gives ID 0 and
  // still goes on to the characters.
  const int64_t serverID = servers && servers->size() == 1 ? servers->front().ID : 0;
  return [this, serverID, chars = udp->GetCharacters()]() mutable { enterCharSelect(std::move(chars), serverID); };
}

// A failed list leaves the current screen up under the error. Otherwise the preferences are read
// afresh from the data folder, and the countdown starts last because it needs the new screen.
void Launcher::enterCharSelect(Result<std::vector<charInfo>> chars, int64_t serverID) {
  if (!chars) {
    dialogs.showError(charListFailure(chars.error()), false);
    return;
  }
  charScreen = newCharScreen(std::move(*chars), serverID, loadLauncherAuth(dataDir));
  screen = screenCharSelect;
  startAutoLogin();
}

void Launcher::openCreateScreen(int slot) {
  createScreen = newCreateScreen(static_cast<uint8_t>(slot));
  screen = screenCharCreate;
}

void Launcher::startAutoLogin() {
  if (!charScreen || !charScreen->autoLoginCheck.checked) return;
  const int64_t delay = charScreen->autoLoginDelay;
  if (delay > 0) {
    autoLoginCountdown = delay;
    autoLoginActive = true;
    host.setTimer(kAutoLoginTimer, 1000);
    return;
  }
  // A delay of 0 needs no timer: the game is entered at once.
  charScreen->doEnterGame(*this);
}

void Launcher::handleAutoLoginTick() {
  if (!autoLoginActive) return;
  // With a delay of 3, the one-second ticks leave 2, then 1, each redrawn, and the third reaches 0
  // and enters the game.
  if (--autoLoginCountdown > 0) {
    updateLayeredWindow();
    return;
  }
  // Cleared before entering, so a late tick or a cancel finds nothing to do.
  autoLoginActive = false;
  host.killTimer(kAutoLoginTimer);
  if (charScreen) charScreen->doEnterGame(*this);
}

void Launcher::cancelAutoLogin() {
  if (!autoLoginActive) return;
  autoLoginActive = false;
  host.killTimer(kAutoLoginTimer);
}

// Only the token's presence is tested here; startRememberLogin falls back to the ping itself when
// the token cannot be loaded or lacks a part.
void Launcher::startFirstLoginTask() {
  if (!loginScreen) return;
  if (hasRememberToken(dataDir)) {
    loginScreen->startRememberLogin(*this);
  } else {
    loginScreen->startPing(*this);
  }
}

const textInput* Launcher::animatedField() const {
  if (screen == screenLogin && loginScreen) return loginScreen->focus.focused();
  if (screen == screenCharCreate && createScreen) return createScreen->focus.focused();
  return nullptr;
}

bool Launcher::screenAnimationDue() const {
  // A null field, on screens without text entry or with nothing focused, means no animation.
  const textInput* field = animatedField();
  return field != nullptr && field->blinkDue();
}

}  // namespace qvn
