/*
 * Draws and handles a message box with one OK button, both inside the launcher's frame and as the
 * whole picture of a stand-alone window. Both paths fill a dialogLook and share drawDialog, which
 * returns the button's rectangle; the caller stores it and later hit tests read it, so a dialog
 * must be drawn before a click can land. In the launcher window, input ends in dismissError, which
 * clears the dialog and then either posts a close message or asks for a new frame.
 */
#include "ui/errordialog.h"

#include "ui/palette.h"
#include "ui/textdraw.h"

namespace qvn {

namespace {

void text(compositeBuffer& buf, std::string_view s, int64_t x, int64_t y, colour c) {
  drawTextOnBuffer(buf, s, x, y, c.r, c.g, c.b, false);
}

// The dialogs' common picture: panel, frame, title, separator, wrapped
// message, code line and OK button, in a w x h box at (x0, y0).
struct dialogLook {
  rect box;
  size_t wrapAt;
  colour titleColour;
  std::string_view title, message, code;
  bool hover;
};

// Returns where the OK button was drawn.
rect drawDialog(compositeBuffer& buf, const dialogLook& d) {
  const rect& box = d.box;
  buf.fillRect(box, colorPanel);
  buf.outlineRect(box, colorBorder);
  drawTextSized(buf, d.title, box.x + 15, box.y + 6, 24, d.titleColour, true, -16);
  buf.fillRect({box.x + 1, box.y + 30, box.w - 2, 1}, colorBorder);
  const auto lines = wrapText(d.message, d.wrapAt);
  for (size_t k = 0; k < lines.size(); ++k) {
    text(buf, lines[k], box.x + 15, box.y + 38 + 16 * static_cast<int64_t>(k), colorText);
  }
  if (!d.code.empty()) text(buf, d.code, box.x + 15, box.bottom() - 28, colorTextDim);
  // In a 600 x 480 frame the in-window box is (110, 140, 380, 200), so the button lands at (405,
  // 302).
  const rect btn{box.right() - 85, box.bottom() - 38, 70, 26};
  buf.fillRect(btn, d.hover ? colorButtonHover : colorButton);
  buf.outlineRect(btn, colorBorder);
  drawTextCentered(buf, "OK", btn, colorButtonText, true);
  return btn;
}

}  // namespace

void errorDialogs::showError(std::string_view message, bool fatal) {
  errorDlg = errorDialog{.fatal = fatal, .title = "Error", .message = std::string(message)};
}

// Marked fatal although it is no error, so that OK closes the window through dismissError.
void errorDialogs::showInfoDialog(std::string_view message) {
  errorDlg = errorDialog{.fatal = true, .title = "Notice", .message = std::string(message), .isInfo = true};
}

void errorDialogs::renderErrorDialog(compositeBuffer& buf, int64_t skinWidth, int64_t skinHeight) {
  if (!errorDlg || !errorDlg->visible) return;
  errorDialog& d = *errorDlg;
  const dialogLook look{{(skinWidth - 380) / 2, (skinHeight - 200) / 2, 380, 200},
                        50,
                        d.isInfo ? colour{160, 200, 220} : colorTitle,
                        d.title,
                        d.message,
                        d.isInfo ? std::string_view() : std::string_view(d.errorCode),
                        d.btnHover};
  d.btn = drawDialog(buf, look);
}

bool errorDialogs::handleErrorDialogMouse(uint32_t message, int64_t x, int64_t y) {
  if (!errorDlg || !errorDlg->visible) return false;
  errorDialog& d = *errorDlg;
  // Before the first draw btn is empty and contains no point, so a click cannot dismiss a dialog
  // not yet drawn.
  const bool in = d.btn.contains(x, y);
  if (message == WM_MOUSEMOVE_MESSAGE && in != d.btnHover) {
    d.btnHover = in;
    window_.updateLayeredWindow();
  } else if (message == WM_LBUTTONUP_MESSAGE && in) {
    dismissError();
  }
  // Taken even outside the button, which keeps the dialog modal.
  return true;
}

bool errorDialogs::handleErrorDialogKey(uint64_t vk) {
  if (!errorDlg || !errorDlg->visible) return false;
  if (vk == VK_RETURN_KEY || vk == VK_ESCAPE_KEY) dismissError();
  return true;
}

void errorDialogs::dismissError() {
  if (!errorDlg) return;
  // Read before reset destroys the dialog that holds it.
  const bool fatal = errorDlg->fatal;
  errorDlg.reset();
  if (fatal) {
    window_.postMessage(WM_CLOSE_MESSAGE, 0, 0);
  } else {
    window_.updateLayeredWindow();
  }
}

void paintStandaloneError(compositeBuffer& buf, dlgState& state) {
  const dialogLook look{{0, 0, kStandaloneWidth, kStandaloneHeight}, 55, colorTitle, "Error", state.msg, state.code,
                        state.hover};
  state.btn = drawDialog(buf, look);
  // Text drawing leaves alpha at 0; composeFrame repairs that for the in-window dialog, so this
  // path has to do it itself.
  buf.fixAlpha();
}

bool standaloneButtonContains(const dlgState& state, int64_t x, int64_t y) {
  return state.btn.contains(x, y);
}

}  // namespace qvn
