// Messages for the player: the in-window dialog, modal within the launcher
// window, and the stand-alone error window for failures outside it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ui/compositebuffer.h"
#include "ui/messages.h"

namespace qvn {

inline constexpr char kRestartNotice[] = "The launcher has been updated.\n\nPlease click OK to restart.";

struct errorDialog {
  bool visible = true;
  bool fatal = false;
  std::string title;
  std::string message;
  std::string errorCode;
  bool isInfo = false;
  rect btn;  // the OK button, placed when the dialog is drawn
  bool btnHover = false;
};

// What the dialog asks of the window it is shown in.
class errorDialogWindow {
 public:
  virtual ~errorDialogWindow() = default;
  virtual void updateLayeredWindow() = 0;                                      // compose and show a frame
  virtual void postMessage(uint32_t message, uint64_t wParam, int64_t lParam) = 0;  // to the window
};

// The window's current dialog and its handling; a new dialog replaces the current one.
class errorDialogs {
 public:
  explicit errorDialogs(errorDialogWindow& window) : window_(window) {}

  void showError(std::string_view message, bool fatal);
  void showInfoDialog(std::string_view message);
  // Draws the dialog centred in a frame of the skin's size; nothing without a visible dialog.
  void renderErrorDialog(compositeBuffer& buf, int64_t skinWidth, int64_t skinHeight);
  // For WM_MOUSEMOVE, WM_LBUTTONDOWN and WM_LBUTTONUP: true (taken) while a dialog is shown.
  bool handleErrorDialogMouse(uint32_t message, int64_t x, int64_t y);
  // For WM_KEYDOWN: true while a dialog is shown; Enter and Escape dismiss it.
  bool handleErrorDialogKey(uint64_t vk);
  // A fatal dialog asks the window to close; any other is redrawn away.
  void dismissError();

  std::optional<errorDialog> errorDlg;

 private:
  errorDialogWindow& window_;
};

// The stand-alone window's state and its picture (400 x 220).
struct dlgState {
  std::string msg;
  std::string code;
  rect btn;
  bool hover = false;
};
inline constexpr int64_t kStandaloneWidth = 400, kStandaloneHeight = 220;
void paintStandaloneError(compositeBuffer& buf, dlgState& state);
bool standaloneButtonContains(const dlgState& state, int64_t x, int64_t y);

// Shows a failure that happens outside the launcher window (start-up errors,
// the failure guard) and returns when the player has closed it.
void showStandaloneError(std::string_view message, std::string_view code);

}  // namespace qvn
