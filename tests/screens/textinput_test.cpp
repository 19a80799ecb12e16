#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/messages.h"
#include "ui/textdraw.h"
#include "screens/textinput.h"

#include "pixels.h"

namespace qvn {
namespace {

using test::at;
using test::px;

int64_t fakeNow = 1'000'000;
int64_t fakeClock() { return fakeNow; }

// One step of a test: a typed character, a key (with or without Ctrl), or a
// paste of the given clipboard text.
struct step {
  enum kind { type, key, ctrlKey, paste } what;
  char32_t value = 0;
  std::string clip;
};
step type(char32_t c) { return {step::type, c}; }
step key(uint64_t vk) { return {step::key, static_cast<char32_t>(vk)}; }
step ctrl(char vk) { return {step::ctrlKey, static_cast<char32_t>(vk)}; }
step paste(std::string text) { return {step::paste, 0, std::move(text)}; }

struct editCase {
  const char* name;
  std::string start;
  int64_t maxLength;
  std::vector<step> steps;
  std::u32string text;
  int64_t caret;
  bool selection;
  std::string clipboardAfter;  // what copy or cut left there
  bool lastHandled = true;
  bool password = false;
};

TEST(TextInput, EditingFollowsTheFieldsRules) {
  const std::u32string astral = U"\U0001F600";
  const editCase cases[] = {
      {"typing inserts at the caret", "ac", 0, {key(VK_LEFT_KEY), type('b')}, U"abc", 2, false, ""},
      {"a full field ignores a character", "abc", 3, {type('d')}, U"abc", 3, false, ""},
      {"with a selection a character replaces the whole text", "abc", 3, {ctrl('A'), type('x')}, U"x", 1, false, ""},
      {"a non-printable character with a selection only removes it", "abc", 0, {ctrl('A'), type(0xA0)}, U"", 0,
       false, ""},
      {"control codes are ignored even with a selection", "abc", 0, {ctrl('A'), type(0x08)}, U"abc", 3, true, ""},
      {"select all then Left: the caret before the last character", "abc", 0, {ctrl('A'), key(VK_LEFT_KEY)},
       U"abc", 2, false, ""},
      {"surrogate halves cannot be typed", "", 0, {type(0xD83D), type(0xDE00)}, U"", 0, false, ""},
      {"Backspace at 0 changes nothing", "ab", 0, {key(VK_HOME_KEY), key(VK_BACK_KEY)}, U"ab", 0, false, ""},
      {"Backspace removes before the caret", "abc", 0, {key(VK_LEFT_KEY), key(VK_BACK_KEY)}, U"ac", 1, false, ""},
      {"Delete removes at the caret, the caret stays", "abc", 0, {key(VK_HOME_KEY), key(VK_DELETE_KEY)}, U"bc", 0,
       false, ""},
      {"Delete at the end changes nothing", "abc", 0, {key(VK_DELETE_KEY)}, U"abc", 3, false, ""},
      {"Delete with a selection empties the field", "abc", 0, {ctrl('A'), key(VK_DELETE_KEY)}, U"", 0, false, ""},
      {"Right stops at the end", "ab", 0, {key(VK_RIGHT_KEY)}, U"ab", 2, false, ""},
      {"End clears a selection", "ab", 0, {ctrl('A'), key(VK_HOME_KEY), key(VK_END_KEY)}, U"ab", 2, false, ""},
      {"Ctrl+C without a selection is not handled", "ab", 0, {ctrl('C')}, U"ab", 2, false, "", false},
      {"Ctrl+X without a selection is not handled", "ab", 0, {ctrl('X')}, U"ab", 2, false, "", false},
      {"A without Ctrl is not handled", "ab", 0, {key('A')}, U"ab", 2, false, "", false},
      {"Up is not handled", "ab", 0, {key(VK_UP_KEY)}, U"ab", 2, false, "", false},
      {"copy keeps the selection", "abc", 0, {ctrl('A'), ctrl('C')}, U"abc", 3, true, "abc"},
      {"cut removes it", "abc", 0, {ctrl('A'), ctrl('X')}, U"", 0, false, "abc"},
      {"paste keeps what fits, without line ends", "ab", 5, {paste("ab\r\ncdef")}, U"ababc", 5, false, ""},
      {"paste drops tabs and controls", "", 0, {paste("a\tb\x01" "c")}, U"abc", 3, false, ""},
      {"paste into a full field changes nothing", "abc", 3, {paste("xy")}, U"abc", 3, false, ""},
      {"paste over a selection replaces it up to the limit", "abc", 3, {ctrl('A'), paste("wxyz")}, U"wxy", 3, false,
       ""},
      {"an empty clipboard keeps the selection", "abc", 0, {ctrl('A'), paste("")}, U"abc", 3, true, ""},
      {"a character outside the BMP pastes as one", "a", 0, {paste("\xF0\x9F\x98\x80")}, U"a" + astral, 2, false, ""},
      {"paste inserts at the caret", "ad", 0, {key(VK_LEFT_KEY), paste("bc")}, U"abcd", 3, false, ""},
      {"a text given beyond the limit is cut to it", "abcdef", 4, {key(VK_END_KEY)}, U"abcd", 4, false, ""},
      // The clipboard is readable by every program: a password never goes there.
      {"a password field does not copy", "pw1", 0, {ctrl('A'), ctrl('C')}, U"pw1", 3, true, "", false, true},
      {"a password field does not cut", "pw1", 0, {ctrl('A'), ctrl('X')}, U"pw1", 3, true, "", false, true},
      {"a password field takes a paste", "", 0, {paste("pw1")}, U"pw1", 3, false, "", true, true},
  };
  for (const editCase& c : cases) {
    SCOPED_TRACE(c.name);
    memoryClipboard board;
    textInput in{.password = c.password, .maxLength = c.maxLength, .board = &board, .clock = fakeClock};
    in.focused = true;
    in.setText(c.start);
    bool handled = true;
    for (const step& s : c.steps) {
      switch (s.what) {
        case step::type:
          in.handleChar(s.value);
          break;
        case step::key:
          handled = in.handleKeyDown(s.value, false);
          break;
        case step::ctrlKey:
          handled = in.handleKeyDown(s.value, true);
          break;
        case step::paste:
          board.text = s.clip;
          handled = in.handleKeyDown('V', true);
          break;
      }
    }
    EXPECT_EQ(in.text, c.text);
    EXPECT_EQ(in.cursorPos, c.caret);
    EXPECT_EQ(in.hasSelection, c.selection);
    if (!c.selection) {
      EXPECT_EQ(in.selStart + in.selEnd, 0);
    }
    if (c.steps.back().what != step::paste) {
      EXPECT_EQ(board.text, c.clipboardAfter);
    }
    EXPECT_EQ(handled, c.lastHandled);
  }
}

TEST(TextInput, AnUnfocusedFieldTakesNothing) {
  memoryClipboard board;
  textInput in{.board = &board, .clock = fakeClock};
  in.setText("ab");
  in.handleChar('c');
  EXPECT_FALSE(in.handleKeyDown(VK_BACK_KEY, false));
  EXPECT_FALSE(in.handleKeyDown('V', true));
  EXPECT_EQ(in.getText(), "ab");
}

TEST(TextInput, TextGoesOutAsUtf8) {
  textInput in;
  in.setText("Caf\xC3\xA9 \xF0\x9F\x98\x80");
  EXPECT_EQ(in.text.size(), 6u);
  EXPECT_EQ(in.getText(), "Caf\xC3\xA9 \xF0\x9F\x98\x80");
}

TEST(Printable, LettersMarksNumbersPunctuationSymbolsAndTheSpace) {
  const struct {
    char32_t ch;
    bool printable;
  } cases[] = {
      {U'A', true},     {U' ', true},     {U'~', true},     {0x00E9, true},  {0x0301, true},  {0x0663, true},
      {0x2022, true},   {0x20AC, true},   {0x1F600, true},  {0x4E2D, true},  {0x00A0, false}, {0x0009, false},
      {0x000A, false},  {0x007F, false},  {0x2028, false},  {0x200B, false}, {0xD800, false}, {0xDFFF, false},
      {0xE000, false},  {0xFFFF, false},  {0x3000, false},  {0x10FFFF, false},
  };
  for (const auto& c : cases) EXPECT_EQ(isPrintable(c.ch), c.printable) << std::hex << static_cast<uint32_t>(c.ch);
}

TEST(Focus, TabOrderWrapsAndAClickOutsideChangesNothing) {
  textInput a{.x = 0, .y = 0, .w = 10, .h = 10, .clock = fakeClock};
  textInput b{.x = 0, .y = 20, .w = 10, .h = 10, .clock = fakeClock};
  focusManager focus{{&a, &b}};
  focus.focusNext();
  EXPECT_TRUE(a.focused && !b.focused);
  focus.focusNext();
  EXPECT_TRUE(!a.focused && b.focused);
  focus.focusNext();
  EXPECT_TRUE(a.focused && !b.focused);
  focus.clearFocus();
  focus.focusPrev();
  EXPECT_TRUE(!a.focused && b.focused);
  focus.focusPrev();
  EXPECT_TRUE(a.focused && !b.focused);
  EXPECT_FALSE(focus.handleClick(5, 15));  // the gap
  EXPECT_TRUE(a.focused && !b.focused);
  EXPECT_TRUE(focus.handleClick(9, 29));
  EXPECT_TRUE(!a.focused && b.focused);
  EXPECT_FALSE(focus.handleClick(10, 20));  // right edge is outside
  focus.clearFocus();
  EXPECT_EQ(focus.focused(), nullptr);
}

TEST(Focus, TakingTheFocusShowsTheCaretAtOnce) {
  textInput a{.clock = fakeClock};
  a.cursorBlink = false;
  a.lastBlink = 0;
  focusManager focus{{&a}};
  focus.focusNext();
  EXPECT_TRUE(a.cursorBlink);
  EXPECT_EQ(a.lastBlink, fakeNow);
}

// Frames of the widgets: text leaves alpha 0 (the frame's alpha repair
// makes it opaque later), fills are opaque.
compositeBuffer blankFrame() {
  compositeBuffer buf = newCompositeBuffer(nullptr, 600, 500);
  buf.fillRect(0, 0, 600, 500, 1, 2, 3, 255);
  return buf;
}

bool inkAt(const compositeBuffer& buf, int64_t x, int64_t y) { return at(buf, x, y)[3] == 0; }

int64_t inkPixels(const compositeBuffer& buf, const rect& r) {
  int64_t n = 0;
  for (int64_t y = r.y; y < r.bottom(); ++y) {
    for (int64_t x = r.x; x < r.right(); ++x) n += inkAt(buf, x, y);
  }
  return n;
}

constexpr px kCaret{0xB4, 0xBE, 0xC8, 255};

// The caret's column: the one column of caret colour on the field's text row.
int64_t caretColumn(const compositeBuffer& buf, const textInput& in) {
  for (int64_t x = in.x + 6; x < in.x + in.w; ++x) {
    bool column = true;
    for (int64_t y = in.y + 3; y < in.y + in.h - 3; ++y) column &= at(buf, x, y) == kCaret;
    if (column) return x;
  }
  return -1;
}

TEST(TextInputFrame, APasswordShowsBulletsAndTheCaretAfterThem) {
  compositeBuffer buf = blankFrame();
  textInput in{.x = 145, .y = 235, .w = 310, .h = 22, .password = true, .clock = fakeClock};
  in.setText("abc");
  in.focused = true;
  in.resetBlink();
  in.render(buf);
  const selectedFont font = selectFontSized(buf, false, kTextHeight);
  ASSERT_TRUE(font.valid());
  const int64_t bullets = font.measure("\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2").cx;
  ASSERT_NE(bullets, font.measure("abc").cx);
  EXPECT_EQ(in.measureTextWidth(buf, 3), bullets);
  EXPECT_EQ(in.measureTextWidth(buf, 9), bullets);  // no more than the text
  EXPECT_EQ(in.measureTextWidth(buf, 0), 0);
  EXPECT_EQ(caretColumn(buf, in), 145 + 6 + bullets);
  EXPECT_EQ(at(buf, 145, 235), (px{0x46, 0x64, 0x78, 255}));  // focused frame
  EXPECT_EQ(at(buf, 146, 236), (px{0x19, 0x0C, 0x0F, 255}));  // field fill
}

TEST(TextInputFrame, TheFocusedEmptyFieldShowsOnlyTheCaret) {
  compositeBuffer buf = blankFrame();
  textInput in{.x = 145, .y = 185, .w = 310, .h = 22, .placeholder = "Email address", .clock = fakeClock};
  in.render(buf);
  EXPECT_GT(inkPixels(buf, {145, 185, 310, 22}), 0);  // the placeholder, unfocused
  EXPECT_EQ(at(buf, 145, 185), (px{0x32, 0x41, 0x50, 255}));
  buf = blankFrame();
  in.focused = true;
  in.resetBlink();
  in.render(buf);
  EXPECT_EQ(inkPixels(buf, {145, 185, 310, 22}), 0);
  EXPECT_EQ(caretColumn(buf, in), 151);
  EXPECT_EQ(at(buf, 151, 188), kCaret);
  EXPECT_EQ(at(buf, 151, 203), kCaret);  // h - 6 high
  EXPECT_NE(at(buf, 151, 204), kCaret);
}

TEST(TextInputFrame, TheCaretBlinksEvery530msOfDrawing) {
  textInput in{.x = 10, .y = 10, .w = 100, .h = 22, .clock = fakeClock};
  in.focused = true;
  in.resetBlink();
  const int64_t start = fakeNow;
  const struct {
    int64_t at;
    bool shown;
  } frames[] = {{0, true}, {529, true}, {530, false}, {1059, false}, {1060, true}};
  for (const auto& f : frames) {
    fakeNow = start + f.at;
    EXPECT_EQ(in.blinkDue(), f.at == 530 || f.at == 1060) << f.at;
    compositeBuffer buf = blankFrame();
    in.render(buf);
    EXPECT_EQ(caretColumn(buf, in) == 16, f.shown) << f.at;
  }
  fakeNow = start;
}

TEST(TextInputFrame, ATextWiderThanTheFieldScrollsToKeepTheCaretInView) {
  textInput in{.x = 20, .y = 40, .w = 100, .h = 22, .clock = fakeClock};
  in.setText(std::string(40, 'm'));
  in.focused = true;
  struct {
    const char* name;
    int64_t cursor;
    int64_t lo, hi;  // where the caret must stand
  } steps[] = {
      {"typed to the end", 40, 20 + 100 - 6 - 1, 20 + 100 - 6},  // at the room's right edge
      {"back to the start", 0, 20 + 6, 20 + 6},
      {"one step right stays put", 1, 20 + 7, 20 + 100 - 6},
      {"the end again", 40, 20 + 100 - 6 - 1, 20 + 100 - 6},
  };
  for (const auto& step : steps) {
    in.cursorPos = step.cursor;
    in.resetBlink();
    compositeBuffer buf = blankFrame();
    in.render(buf);
    const int64_t column = caretColumn(buf, in);
    EXPECT_GE(column, step.lo) << step.name;
    EXPECT_LE(column, step.hi) << step.name;
    EXPECT_GT(inkPixels(buf, {21, 41, 98, 20}), 0) << step.name;  // text shows either way
  }
}

TEST(CheckboxFrame, BoxOneBelowTheTopLabelBesideIt) {
  compositeBuffer buf = blankFrame();
  checkbox box{.x = 145, .y = 265, .w = 97, .h = 16, .boxSize = 14, .checked = true, .label = "Remember Me"};
  box.render(buf);
  const px frame{0x32, 0x41, 0x50, 255}, mark{0x78, 0xA0, 0xB4, 255};
  EXPECT_EQ(at(buf, 145, 266), frame);
  EXPECT_EQ(at(buf, 158, 279), frame);
  EXPECT_NE(at(buf, 145, 265), frame);
  EXPECT_NE(at(buf, 158, 280), frame);
  EXPECT_EQ(at(buf, 148, 269), mark);
  EXPECT_EQ(at(buf, 155, 276), mark);
  EXPECT_NE(at(buf, 156, 277), mark);
  EXPECT_EQ(inkPixels(buf, {145, 260, 20, 30}), 0);
  EXPECT_GT(inkPixels(buf, {165, 267, 80, 14}), 0);
  EXPECT_EQ(inkPixels(buf, {159, 260, 6, 30}), 0);  // the label starts at x + s + 6
  box.hovered = true;
  box.checked = false;
  box.render(buf);
  EXPECT_EQ(at(buf, 145, 266), (px{0x46, 0x64, 0x78, 255}));
  EXPECT_NE(at(buf, 150, 271), mark);
}

}  // namespace
}  // namespace qvn
