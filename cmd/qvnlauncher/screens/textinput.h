// The screens' small widgets, drawn straight into the frame: a one-line text
// field, the focus among a screen's fields, and a checkbox. They live on the
// window's thread; the screens own them and pass them their input.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "screens/clipboard.h"
#include "ui/compositebuffer.h"

namespace qvn {

// Whether a typed or pasted character is taken: letters, marks, numbers,
// punctuation, symbols and the ASCII space.
bool isPrintable(char32_t ch);

// Milliseconds since the Unix epoch; the caret's blink runs on it.
int64_t wallClockMs();

inline constexpr int64_t kCaretBlinkMs = 530;
// The caret's place without a font: this many pixels per character.
inline constexpr int64_t kFallbackCharWidth = 7;

struct textInput {
  int64_t x = 0, y = 0, w = 0, h = 0;
  std::u32string text;
  int64_t cursorPos = 0;
  bool focused = false;
  bool password = false;
  std::string placeholder;
  int64_t maxLength = 0;  // 0 or less: no limit
  int64_t tabIndex = 0;
  bool cursorBlink = false;
  int64_t lastBlink = 0;
  // How far a text wider than the field is scrolled to the left, in pixels,
  // so that the caret stays in view.
  int64_t scrollX = 0;
  int64_t selStart = 0, selEnd = 0;
  bool hasSelection = false;
  // Where copy, cut and paste go, and the clock of the caret; tests replace them.
  clipboard* board = &systemClipboard();
  int64_t (*clock)() = wallClockMs;

  // A character from the window's character message (a UTF-16 unit, so
  // surrogate halves arrive alone and are refused).
  void handleChar(char32_t ch);
  // Whether the key was taken; Shift is not looked at.
  bool handleKeyDown(uint64_t vk, bool ctrl);
  void render(compositeBuffer& buf);
  int64_t measureTextWidth(compositeBuffer& buf, int64_t n) const;
  void resetBlink();
  void copyToClipboard();
  void pasteFromClipboard();
  std::string getText() const;
  void setText(std::string_view s);
  void clearSelection();
  void deleteSelection();
  bool containsPoint(int64_t px, int64_t py) const { return px >= x && px < x + w && py >= y && py < y + h; }
  // Whether the caret's phase is due to change (a focused field only): the
  // window must compose a frame then even when nothing else changed.
  bool blinkDue() const { return focused && clock() - lastBlink >= kCaretBlinkMs; }

 private:
  void insertAtCaret(std::u32string_view chars);
};

struct focusManager {
  std::vector<textInput*> inputs;  // tab order

  void focusNext();
  void focusPrev();
  bool handleClick(int64_t px, int64_t py);
  void clearFocus();
  // The focused field, or null.
  textInput* focused() const;

 private:
  void focusOn(size_t index);
};

struct checkbox {
  int64_t x = 0, y = 0, w = 0, h = 0;
  int64_t boxSize = 0;
  bool checked = false;
  std::string label;
  bool hovered = false;

  void render(compositeBuffer& buf) const;
  void toggle() { checked = !checked; }
  bool containsPoint(int64_t px, int64_t py) const { return px >= x && px < x + w && py >= y && py < y + h; }
};

}  // namespace qvn
