// Input for the current screen. The screens' records (login, server,
// character, creation) are built with the screens; until one exists, no
// screen takes a key, a character or a click, as with an absent record.
#include "window/launcher.h"

namespace qvn {

bool Launcher::handleScreenKeyDown(uint64_t) {
  // The login, server, character and creation records take keys here.
  return false;
}

void Launcher::handleScreenChar(uint64_t) {
  // The login and creation records take characters here.
}

bool Launcher::handleScreenClick(int64_t, int64_t) {
  // Screens 1 to 4 take the clicks inside their panels here.
  return false;
}

void Launcher::handleScreenMouseMove(int64_t, int64_t) {
  // Screens 1 to 4 set their hover flags here.
}

void Launcher::handleAutoLoginTick() {
  if (!autoLoginActive) return;
  if (--autoLoginCountdown > 0) {
    updateLayeredWindow();
    return;
  }
  autoLoginActive = false;
  host.killTimer(kAutoLoginTimer);
  // The character record enters the game here.
}

}  // namespace qvn
