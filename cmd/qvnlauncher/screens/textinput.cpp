/*
 * Edits a line of text held as one char32_t per character, so caret and selection are plain
 * indexes, and converts to UTF-8 for getText, the clipboard and drawing. Typed and pasted
 * characters both pass isPrintable and the length limit, then go in through insertAtCaret. render
 * works out the scroll and advances the caret's blink, so it changes the field it draws.
 * focusManager moves the focus among several fields, and a field without it takes neither
 * characters nor keys. A checkbox is drawn in the same colours.
 */
#include "screens/textinput.h"

#include <algorithm>
#include <chrono>
#include <iterator>

#include "base/text.h"
#include "screens/textclip.h"
#include "ui/geometry.h"
#include "ui/textdraw.h"

namespace qvn {

namespace {

struct codeRange {
  char32_t first, last;
};
// The ranges must ascend and not overlap, both ends included: isPrintable searches them by halves
// and would miss characters in a list out of order.
constexpr codeRange kPrintable[] = {
#include "screens/printable.inc"
};

constexpr colour kFieldFill = rgb(0x0F0C19);
constexpr colour kFrameFocused = rgb(0x786446);
constexpr colour kFrameIdle = rgb(0x504132);
constexpr colour kPlaceholder = rgb(0x645A50);
constexpr colour kFieldText = rgb(0xC8BEB4);
constexpr colour kCheckMark = rgb(0xB4A078);
constexpr colour kLabel = rgb(0xB4B4B4);
constexpr char32_t kBullet = 0x2022;

std::string utf8Of(std::u32string_view chars) {
  std::string out;
  out.reserve(chars.size());
  for (char32_t c : chars) text::appendUtf8(out, c);
  return out;
}

std::u32string charsOf(std::string_view utf8) {
  std::u32string out;
  for (size_t pos = 0; pos < utf8.size();) {
    const text::Rune r = text::decodeRune(utf8, pos);
    out.push_back(r.value);
    pos += r.width;
  }
  return out;
}

// What the field shows for its first n characters.
std::string shownText(const std::u32string& chars, bool password, size_t n) {
  // One bullet for each character, so widths measured for the caret match what is drawn and not
  // the hidden text.
  if (password) return utf8Of(std::u32string(n, kBullet));
  return utf8Of(std::u32string_view(chars).substr(0, n));
}

}  // namespace

bool isPrintable(char32_t ch) {
  if (ch == U' ') return true;
  // Finds the first range that starts after ch; only the one before it can hold ch. With ranges
  // 10-20 and 30-40, 25 stops at 30-40 and fails against 20.
  auto after = std::upper_bound(std::begin(kPrintable), std::end(kPrintable), ch,
                                [](char32_t c, const codeRange& r) { return c < r.first; });
  return after != std::begin(kPrintable) && ch <= std::prev(after)->last;
}

int64_t wallClockMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

void textInput::handleChar(char32_t ch) {
  // Control codes leave before the selection is touched: Backspace also arrives as character 8,
  // after its key press has done the deleting.
  if (!focused || ch < 32) return;
  // Deleted before the limit is checked, so that typing over a selection works in a full field.
  if (hasSelection) deleteSelection();
  if (maxLength > 0 && static_cast<int64_t>(text.size()) >= maxLength) return;
  if (!isPrintable(ch)) return;
  insertAtCaret(std::u32string_view(&ch, 1));
}

bool textInput::handleKeyDown(uint64_t vk, bool ctrl) {
  if (!focused) return false;
  const auto length = static_cast<int64_t>(text.size());
  switch (vk) {
    case 0x08:  // Backspace
      if (hasSelection) {
        deleteSelection();
      } else if (cursorPos > 0) {
        text.erase(static_cast<size_t>(cursorPos - 1), 1);
        --cursorPos;
      }
      resetBlink();
      return true;
    case 0x23:  // End
      cursorPos = length;
      clearSelection();
      resetBlink();
      return true;
    case 0x24:  // Home
      cursorPos = 0;
      clearSelection();
      resetBlink();
      return true;
    case 0x25:  // Left
      if (cursorPos > 0) --cursorPos;
      clearSelection();
      resetBlink();
      return true;
    case 0x27:  // Right
      if (cursorPos < length) ++cursorPos;
      clearSelection();
      resetBlink();
      return true;
    case 0x2E:  // Delete
      if (hasSelection) {
        deleteSelection();
      } else if (cursorPos < length) {
        text.erase(static_cast<size_t>(cursorPos), 1);
      }
      resetBlink();
      return true;
    case 'A':
      if (!ctrl) return false;
      selStart = 0, selEnd = length, hasSelection = true;
      cursorPos = length;
      return true;
    case 'C':
      // A password field neither copies nor cuts, as the system's own do:
      // the clipboard is readable by every program.
      if (!ctrl || !hasSelection || password) return false;
      copyToClipboard();
      return true;
    case 'V':
      if (!ctrl) return false;
      pasteFromClipboard();
      return true;
    case 'X':
      if (!ctrl || !hasSelection || password) return false;
      copyToClipboard();
      deleteSelection();
      return true;
    default:
      return false;
  }
}

void textInput::resetBlink() {
  // The caret shows at once after an edit or a move, and a full interval passes before it goes
  // dark.
  cursorBlink = true;
  lastBlink = clock();
}

void textInput::clearSelection() {
  hasSelection = false;
  selStart = selEnd = 0;
}

void textInput::deleteSelection() {
  if (!hasSelection) return;
  const auto length = static_cast<int64_t>(text.size());
  // The selection may run either way, so its ends are ordered first; the clamp keeps erase from
  // throwing on a position past the text. Deleting 2 to 5 in "abcdefg" leaves "abfg" with the
  // caret at 2.
  const int64_t lo = std::clamp<int64_t>(std::min(selStart, selEnd), 0, length);
  const int64_t hi = std::clamp<int64_t>(std::max(selStart, selEnd), 0, length);
  if (hi > lo) text.erase(static_cast<size_t>(lo), static_cast<size_t>(hi - lo));
  cursorPos = lo;
  clearSelection();
}

void textInput::copyToClipboard() {
  if (!hasSelection || password) return;
  const auto length = static_cast<int64_t>(text.size());
  const int64_t lo = std::clamp<int64_t>(std::min(selStart, selEnd), 0, length);
  const int64_t hi = std::clamp<int64_t>(std::max(selStart, selEnd), 0, length);
  if (hi > lo) {
    board->clipboardWrite(utf8Of(std::u32string_view(text).substr(static_cast<size_t>(lo),
                                                                  static_cast<size_t>(hi - lo))));
  }
}

void textInput::pasteFromClipboard() {
  const std::string pasted = board->clipboardRead();
  if (pasted.empty()) return;
  // An empty clipboard has already returned, leaving the selection standing. Deleting comes before
  // the room is counted, so the removed characters make room: with a limit of 10 and 3 of 8
  // characters selected, 5 can be pasted.
  if (hasSelection) deleteSelection();
  std::u32string kept;
  for (char32_t c : charsOf(pasted)) {
    if (isPrintable(c)) kept.push_back(c);  // line ends, tabs and other controls go
  }
  if (maxLength > 0) {
    const int64_t room = maxLength - static_cast<int64_t>(text.size());
    if (room < 1) return;
    if (static_cast<int64_t>(kept.size()) > room) kept.resize(static_cast<size_t>(room));
  }
  insertAtCaret(kept);
}

void textInput::insertAtCaret(std::u32string_view chars) {
  cursorPos = std::clamp<int64_t>(cursorPos, 0, static_cast<int64_t>(text.size()));
  text.insert(static_cast<size_t>(cursorPos), chars);
  cursorPos += static_cast<int64_t>(chars.size());
  resetBlink();
}

std::string textInput::getText() const { return utf8Of(text); }

void textInput::setText(std::string_view s) {
  text = charsOf(s);
  // The field never holds more than its limit, whatever it is given.
  if (maxLength > 0 && std::ssize(text) > maxLength) text.resize(static_cast<size_t>(maxLength));
  cursorPos = static_cast<int64_t>(text.size());
  clearSelection();
}

int64_t textInput::measureTextWidth(compositeBuffer& buf, int64_t n) const {
  if (n < 1) return 0;
  const size_t taken = std::min(static_cast<size_t>(n), text.size());
  const selectedFont font = selectFontSized(buf, false, kTextHeight);
  if (!font.valid()) return kFallbackCharWidth * static_cast<int64_t>(taken);
  return font.measure(shownText(text, password, taken)).cx;
}

void textInput::render(compositeBuffer& buf) {
  buf.fillRect({x, y, w, h}, kFieldFill);
  buf.outlineRect({x, y, w, h}, focused ? kFrameFocused : kFrameIdle);
  // Text stays inside the frame. A text wider than the field scrolls so that
  // the caret stays in view, as the system's own fields do.
  const rect inner{x + 1, y + 1, w - 2, h - 2};
  const int64_t room = std::max<int64_t>(w - 12, 1);
  const int64_t caretX = measureTextWidth(buf, cursorPos);
  // The lower bound brings the caret to the right edge, the upper to the left. In a field 212 wide
  // room is 200: a caret at 250 moves scrollX from 0 to 50 and is drawn at x + 206.
  scrollX = std::clamp(scrollX, std::max<int64_t>(caretX - room, 0), caretX);
  // A text that became shorter gives back what it no longer needs.
  if (scrollX > 0) scrollX = std::min(scrollX, std::max<int64_t>(measureTextWidth(buf, std::ssize(text)) - room, 0));
  if (text.empty() && !focused) {
    drawTextClipped(buf, placeholder, x + 6, y + 3, kPlaceholder, false, inner);
  } else if (!text.empty()) {
    drawTextClipped(buf, shownText(text, password, text.size()), x + 6 - scrollX, y + 3, kFieldText, false, inner);
  }
  if (!focused) return;
  const int64_t now = clock();
  // Blinking advances only when the focused field is drawn, one flip a draw however long the wait
  // was.
  if (now - lastBlink >= kCaretBlinkMs) {
    cursorBlink = !cursorBlink;
    lastBlink = now;
  }
  const rect caret{x + 6 + caretX - scrollX, y + 3, 1, h - 6};
  if (cursorBlink) buf.fillRect(intersect(caret, inner), kFieldText);
}

textInput* focusManager::focused() const {
  for (textInput* in : inputs) {
    if (in->focused) return in;
  }
  return nullptr;
}

void focusManager::focusOn(size_t index) {
  // index must be below inputs.size(), as inputs[index] is not checked; focusNext and focusPrev
  // therefore leave early on an empty list.
  for (size_t i = 0; i < inputs.size(); ++i) inputs[i]->focused = i == index;
  inputs[index]->resetBlink();
}

void focusManager::focusNext() {
  if (inputs.empty()) return;
  for (size_t i = 0; i < inputs.size(); ++i) {
    if (inputs[i]->focused) return focusOn((i + 1) % inputs.size());
  }
  focusOn(0);
}

void focusManager::focusPrev() {
  if (inputs.empty()) return;
  for (size_t i = 0; i < inputs.size(); ++i) {
    // The size is added before 1 is taken off because the index is unsigned: from field 0 of 3
    // this gives 2 % 3, the last one.
    if (inputs[i]->focused) return focusOn((i + inputs.size() - 1) % inputs.size());
  }
  focusOn(inputs.size() - 1);
}

// A click that misses leaves the focus where it was; clearFocus is what takes it away.
bool focusManager::handleClick(int64_t px, int64_t py) {
  for (size_t i = 0; i < inputs.size(); ++i) {
    if (inputs[i]->containsPoint(px, py)) {
      focusOn(i);
      return true;
    }
  }
  return false;
}

void focusManager::clearFocus() {
  for (textInput* in : inputs) in->focused = false;
}

void checkbox::render(compositeBuffer& buf) const {
  const int64_t s = boxSize;
  buf.fillRect({x, y + 1, s, s}, kFieldFill);
  buf.outlineRect({x, y + 1, s, s}, hovered ? kFrameFocused : kFrameIdle);
  // Inset by 3 on each side: a box of 14 gets a mark of 8.
  if (checked) buf.fillRect({x + 3, y + 4, s - 6, s - 6}, kCheckMark);
  drawTextOnBuffer(buf, label, x + s + 6, y + (s - 12) / 2 + 1, kLabel, false);
}

}  // namespace qvn
