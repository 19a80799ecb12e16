// What a screen is to the window, and what the window is to a screen. The
// window routes its input to the one screen it shows and draws it; a screen
// reaches the window only through screenContext, which the window implements.
// Every call runs on the window's thread unless it says otherwise.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "login/lobbyreplies.h"
#include "login/udpclient.h"
#include "ui/compositebuffer.h"

namespace qvn {

// The beginnings of what the error dialog says when a choice of the player
// could not be saved; the reason follows.
inline constexpr char kSettingsNotSaved[] = "Your settings were not saved: ";
inline constexpr char kLoginPreferencesNotSaved[] = "Your login preferences were not saved: ";
inline constexpr char kRememberMeNotSaved[] = "Remember me was not saved: ";
inline constexpr char kSavedLoginNotRemoved[] = "Your saved login could not be removed from this computer: ";

struct textInput;
class screenContext;

class screen {
 public:
  virtual ~screen() = default;

  // Draws the screen's panel over the skin.
  virtual void render(compositeBuffer& buf, const screenContext& ctx) = 0;
  // A key the error dialog declined: whether the screen took it (else the
  // system's default processing gets it).
  virtual bool handleKeyDown(screenContext& ctx, uint64_t vk, bool ctrl, bool shift) = 0;
  // A typed character; a screen without a text field ignores it.
  virtual void handleChar(char32_t) {}
  // A left-button press: whether the screen took it (a click it takes
  // reaches neither the skin's buttons nor the window drag).
  virtual bool handleClick(screenContext& ctx, int64_t x, int64_t y) = 0;
  // Only hover flags change; the next frame shows them.
  virtual void handleMouseMove(int64_t x, int64_t y) = 0;
  // Mouse wheel notches (positive: away from the player); only a list scrolls.
  virtual void handleWheel(int64_t) {}
  // The field whose caret blinks, or null: a screen with one changes with time
  // alone, and the window draws that field anew as its caret blinks.
  virtual const textInput* animatedField() const { return nullptr; }
};

// Where a login task signs in: the configured service as it is when the task
// starts, and the waits a client of the task's own uses.
struct loginService {
  std::string host;
  int port = 0;
  udpClientWaits waits;
};

class screenContext {
 public:
  // Runs work on a background task of its own; its results come back through
  // runOnWindowThread. Nothing a screen draws is written by a task.
  virtual void startTask(std::function<void()> work) = 0;
  // Runs work on the window's thread at its next repaint message. From any thread.
  virtual void runOnWindowThread(std::function<void()> work) = 0;
  // The login session; its requests block and belong on a background task.
  virtual udpClient& loginClient() = 0;
  virtual loginService loginServiceAddress() const = 0;
  // The install's data folder (login state, entry token, preferences).
  virtual const std::string& dataFolder() const = 0;
  // Whether the patch run, when there is one, has finished: the game may start.
  virtual bool patchRunDone() const = 0;

  // Screen changes. After a login, on the login's task: asks the service for
  // the servers and, when there is nothing to choose, the characters, and
  // returns the change for the window's thread to run.
  [[nodiscard]] virtual std::function<void()> transitionAfterLogin() = 0;
  virtual void showLoginScreen() = 0;
  // A new character selection over chars for serverID, or, when the list could
  // not be loaded, the error dialog saying so and no change of screen.
  virtual void enterCharSelect(Result<std::vector<charInfo>> chars, int64_t serverID) = 0;
  // The character selection as it was left.
  virtual void showCharSelect() = 0;
  // After a character was made: a new selection over chars, with selected chosen.
  virtual void reopenCharSelect(std::vector<charInfo> chars, int64_t serverID, int64_t selected) = 0;
  virtual void openCreateScreen(int slot) = 0;
  // Whether s is the screen shown now.
  virtual bool isShown(const screen& s) const = 0;

  // The auto-login countdown's seconds left, 0 when none runs.
  virtual int64_t autoLoginSecondsLeft() const = 0;
  virtual void cancelAutoLogin() = 0;

  // The error dialog, not fatal: the window stays. A choice of the player
  // that could not be saved is told there too, with the reason, beginning
  // with one of the k...NotSaved texts below.
  virtual void showError(const std::string& message) = 0;
  // Asks the window to close, as its close button does.
  virtual void requestClose() = 0;
  // Starts the game client and closes the window; a client that cannot start
  // is shown in the error dialog and the window stays. Whether it started.
  [[nodiscard]] virtual bool launchGame() = 0;

 protected:
  ~screenContext() = default;
};

}  // namespace qvn
