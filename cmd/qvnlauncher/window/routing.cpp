// Input for the current screen, the screen changes the screens ask for, and
// the auto-login countdown (timer 4).
#include "window/launcher.h"

namespace qvn {

namespace {

// A character message's value as a code point; nothing valid is above U+10FFFF.
char32_t charOf(uint64_t ch) { return ch > 0x10FFFF ? char32_t{0xFFFF} : static_cast<char32_t>(ch); }

}  // namespace

// Shares ownership, so the screen replaced lives on only if another pointer, such as charScreen,
// still holds it. Nothing is redrawn here.
void Launcher::showScreen(std::shared_ptr<screen> next) { screen_ = std::move(next); }

bool Launcher::handleScreenKeyDown(uint64_t vk) {
  if (!screen_) return false;
  return screen_->handleKeyDown(*this, vk, host.keyDown(VK_CONTROL_KEY), host.keyDown(VK_SHIFT_KEY));
}

void Launcher::handleScreenChar(uint64_t ch) {
  if (screen_) screen_->handleChar(charOf(ch));
}

bool Launcher::handleScreenClick(int64_t x, int64_t y) { return screen_ && screen_->handleClick(*this, x, y); }

void Launcher::handleScreenMouseMove(int64_t x, int64_t y) {
  if (screen_) screen_->handleMouseMove(x, y);
}

void Launcher::handleScreenWheel(int64_t notches) {
  if (screen_) screen_->handleWheel(notches);
}

void Launcher::renderScreen(compositeBuffer& buf) {
  if (screen_) screen_->render(buf, *this);
}

loginService Launcher::loginServiceAddress() const {
  return {config.ServerIP, static_cast<int>(config.ServerPort), loginWaits};
}

// Both requests are made before this returns; the function handed back only changes the screen. It
// moves its list out, so it is to be called once.
std::function<void()> Launcher::transitionAfterLogin() {
  auto servers = udp->GetServers();
  if (servers && servers->size() > 1) {
    return [this, list = std::move(*servers)]() mutable {
      serverScreen = newServerScreen(std::move(list));
      showScreen(serverScreen);
    };
  }
  // A failed or empty server list does not stop the login: the ID is then 0. One server with ID 7
  // gives 7, and its choice is skipped.
  const int64_t serverID = servers && servers->size() == 1 ? servers->front().ID : 0;
  return [this, serverID, chars = udp->GetCharacters()]() mutable { enterCharSelect(std::move(chars), serverID); };
}

// On a failed list the current screen stays and no countdown starts.
void Launcher::enterCharSelect(Result<std::vector<charInfo>> chars, int64_t serverID) {
  if (!chars) {
    dialogs.showError(charListFailure(chars.error()), false);
    return;
  }
  charScreen = newCharScreen(std::move(*chars), serverID, loadLauncherAuth(dataDir));
  showScreen(charScreen);
  // Must follow the assignment of charScreen, whose check box and delay it reads.
  startAutoLogin();
}

// Unlike enterCharSelect, this starts no auto-login, so coming back to the list does not enter the
// game by itself.
void Launcher::reopenCharSelect(std::vector<charInfo> chars, int64_t serverID, int64_t selected) {
  auto next = newCharScreen(std::move(chars), serverID, loadLauncherAuth(dataDir));
  next->selected = selected;
  charScreen = std::move(next);
  showScreen(charScreen);
}

void Launcher::openCreateScreen(int slot) {
  createScreen = newCreateScreen(static_cast<uint8_t>(slot));
  createScreen->serverID = charScreen ? charScreen->serverID : 0;
  showScreen(createScreen);
}

// With a delay of 3 the one-second ticks count 2, 1, 0 and the third enters the game; a delay of
// zero or less enters at once.
void Launcher::startAutoLogin() {
  if (!charScreen || !charScreen->autoLoginCheck.checked) return;
  const int64_t delay = charScreen->autoLoginDelay;
  if (delay > 0) {
    autoLoginCountdown = delay;
    autoLoginActive = true;
    host.setTimer(kAutoLoginTimer, 1000);
    return;
  }
  charScreen->doEnterGame(*this);
}

void Launcher::handleAutoLoginTick() {
  // A tick already queued when the countdown was cancelled ends here.
  if (!autoLoginActive) return;
  if (--autoLoginCountdown > 0) {
    updateLayeredWindow();
    return;
  }
  // The countdown ends before the game is entered, so a further tick cannot enter it twice.
  autoLoginActive = false;
  host.killTimer(kAutoLoginTimer);
  if (charScreen) charScreen->doEnterGame(*this);
}

void Launcher::cancelAutoLogin() {
  if (!autoLoginActive) return;
  autoLoginActive = false;
  host.killTimer(kAutoLoginTimer);
}

void Launcher::startFirstLoginTask() {
  if (!loginScreen) return;
  if (hasRememberToken(dataDir)) {
    loginScreen->startRememberLogin(*this);
  } else {
    loginScreen->startPing(*this);
  }
}

const textInput* Launcher::animatedField() const { return screen_ ? screen_->animatedField() : nullptr; }

bool Launcher::screenAnimationDue() const {
  const textInput* field = animatedField();
  return field != nullptr && field->blinkDue();
}

}  // namespace qvn
