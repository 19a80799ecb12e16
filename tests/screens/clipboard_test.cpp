// The system clipboard behind the text fields: the Win32 one under Wine, the
// process's own natively. Text goes round whole, whatever its characters.
#include <gtest/gtest.h>

#include "screens/clipboard.h"
#include "screens/textinput.h"

namespace qvn {
namespace {

TEST(SystemClipboard, TextGoesRoundWholeAndEmptyTextLeavesIt) {
  clipboard& board = systemClipboard();
  const std::string text = "caf\xC3\xA9 \xF0\x9F\x98\x80 \xE4\xB8\xAD";
  board.clipboardWrite(text);
  EXPECT_EQ(board.clipboardRead(), text);
  board.clipboardWrite("");
  EXPECT_EQ(board.clipboardRead(), text);
}

TEST(SystemClipboard, CutInOneFieldPastesInAnother) {
  textInput from, to;
  from.focused = to.focused = true;
  from.setText("ab\xF0\x9F\x98\x80");
  ASSERT_TRUE(from.handleKeyDown('A', true));
  ASSERT_TRUE(from.handleKeyDown('X', true));
  EXPECT_EQ(from.getText(), "");
  ASSERT_TRUE(to.handleKeyDown('V', true));
  EXPECT_EQ(to.getText(), "ab\xF0\x9F\x98\x80");
  EXPECT_EQ(to.text.size(), 3u);
}

}  // namespace
}  // namespace qvn
