#include "ui/errordialog.h"

#include "ui/palette.h"
#include "ui/textdraw.h"

namespace qvn {

namespace {

void fill(compositeBuffer& buf, int64_t x, int64_t y, int64_t w, int64_t h, colour c) {
  buf.fillRect(x, y, w, h, c.r, c.g, c.b, 255);
}

void frame(compositeBuffer& buf, int64_t x, int64_t y, int64_t w, int64_t h, colour c) {
  fill(buf, x, y, w, 1, c);
  fill(buf, x, y + h - 1, w, 1, c);
  fill(buf, x, y, 1, h, c);
  fill(buf, x + w - 1, y, 1, h, c);
}

void text(compositeBuffer& buf, std::string_view s, int64_t x, int64_t y, colour c) {
  drawTextOnBuffer(buf, s, x, y, c.r, c.g, c.b, false);
}

// The dialogs' common picture: panel, frame, title, separator, wrapped
// message, code line and OK button, in a w x h box at (x0, y0).
struct dialogLook {
  int64_t x0, y0, w, h;
  size_t wrapAt;
  colour titleColour;
  std::string_view title, message, code;
  bool hover;
};

void drawDialog(compositeBuffer& buf, const dialogLook& d, int64_t& btnX, int64_t& btnY, int64_t& btnW,
                int64_t& btnH) {
  fill(buf, d.x0, d.y0, d.w, d.h, colorPanel);
  frame(buf, d.x0, d.y0, d.w, d.h, colorBorder);
  drawTextSized(buf, d.title, d.x0 + 15, d.y0 + 6, 24, d.titleColour.r, d.titleColour.g, d.titleColour.b, true,
                -16);
  fill(buf, d.x0 + 1, d.y0 + 30, d.w - 2, 1, colorBorder);
  const auto lines = wrapText(d.message, d.wrapAt);
  for (size_t k = 0; k < lines.size(); ++k) {
    text(buf, lines[k], d.x0 + 15, d.y0 + 38 + 16 * static_cast<int64_t>(k), colorText);
  }
  if (!d.code.empty()) text(buf, d.code, d.x0 + 15, d.y0 + d.h - 28, colorTextDim);
  btnX = d.x0 + d.w - 85, btnY = d.y0 + d.h - 38, btnW = 70, btnH = 26;
  fill(buf, btnX, btnY, btnW, btnH, d.hover ? colorButtonHover : colorButton);
  frame(buf, btnX, btnY, btnW, btnH, colorBorder);
  drawTextCentered(buf, "OK", btnX, btnY, btnW, btnH, colorButtonText.r, colorButtonText.g, colorButtonText.b,
                   true);
}

bool inside(int64_t x, int64_t y, int64_t bx, int64_t by, int64_t bw, int64_t bh) {
  return x >= bx && x < bx + bw && y >= by && y < by + bh;
}

}  // namespace

void errorDialogs::showError(std::string_view message, bool fatal) {
  errorDlg = errorDialog{.fatal = fatal, .title = "Error", .message = std::string(message)};
}

void errorDialogs::showInfoDialog(std::string_view message) {
  errorDlg = errorDialog{.fatal = true, .title = "Notice", .message = std::string(message), .isInfo = true};
}

void errorDialogs::renderErrorDialog(compositeBuffer& buf, int64_t skinWidth, int64_t skinHeight) {
  if (!errorDlg || !errorDlg->visible) return;
  errorDialog& d = *errorDlg;
  const dialogLook look{(skinWidth - 380) / 2,
                        (skinHeight - 200) / 2,
                        380,
                        200,
                        50,
                        d.isInfo ? colour{160, 200, 220} : colorTitle,
                        d.title,
                        d.message,
                        d.isInfo ? std::string_view() : std::string_view(d.errorCode),
                        d.btnHover};
  drawDialog(buf, look, d.btnX, d.btnY, d.btnW, d.btnH);
}

bool errorDialogs::handleErrorDialogMouse(uint32_t message, int64_t x, int64_t y) {
  if (!errorDlg || !errorDlg->visible) return false;
  errorDialog& d = *errorDlg;
  const bool in = inside(x, y, d.btnX, d.btnY, d.btnW, d.btnH);
  if (message == WM_MOUSEMOVE_MESSAGE && in != d.btnHover) {
    d.btnHover = in;
    window_.updateLayeredWindow();
  } else if (message == WM_LBUTTONUP_MESSAGE && in) {
    dismissError();
  }
  return true;
}

bool errorDialogs::handleErrorDialogKey(uint64_t vk) {
  if (!errorDlg || !errorDlg->visible) return false;
  if (vk == VK_RETURN_KEY || vk == VK_ESCAPE_KEY) dismissError();
  return true;
}

void errorDialogs::dismissError() {
  if (!errorDlg) return;
  const bool fatal = errorDlg->fatal;
  errorDlg.reset();
  if (fatal) {
    window_.postMessage(WM_CLOSE_MESSAGE, 0, 0);
  } else {
    window_.updateLayeredWindow();
  }
}

void paintStandaloneError(compositeBuffer& buf, dlgState& state) {
  const dialogLook look{0, 0, kStandaloneWidth, kStandaloneHeight, 55, colorTitle, "Error", state.msg, state.code,
                        state.hover};
  drawDialog(buf, look, state.btnX, state.btnY, state.btnW, state.btnH);
  buf.fixAlpha();
}

bool standaloneButtonContains(const dlgState& state, int64_t x, int64_t y) {
  return inside(x, y, state.btnX, state.btnY, state.btnW, state.btnH);
}

}  // namespace qvn
