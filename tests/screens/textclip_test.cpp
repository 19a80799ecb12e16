// Texts from outside (names, reasons, values from the settings file) end at
// the edge of their field, row, slot or panel: a frame drawn with a long text
// differs from one drawn with a short text only inside that room.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>

#include "screens/chars.h"
#include "screens/create.h"
#include "screens/login.h"
#include "screens/servers.h"
#include "screens/settings.h"
#include "screens/textclip.h"

#include "fakecontext.h"
#include "pixels.h"

namespace qvn {
namespace {

using test::at;

// Opaque everywhere, so that an alpha of 0 in a finished frame marks text.
compositeBuffer backdrop() {
  compositeBuffer buf = newCompositeBuffer(nullptr, 720, 500);
  buf.fillRect(0, 0, 720, 500, 160, 90, 40, 255);
  return buf;
}

// One place where a text is drawn. The draw function runs once with a short and once with a long
// text, and has to paint everything else alike both times, or the difference counts against the
// room.
struct clipCase {
  const char* name;
  rect room;
  std::function<void(compositeBuffer&, const std::string&)> draw;
};

TEST(TextClip, ALongTextChangesNothingOutsideItsRoom) {
  // The window as the character screen sees it: its countdown and patch state.
  test::fakeScreenContext w;
  // Outlives the cases, whose functions hold it and w by reference. State left in either one
  // carries over to the next draw.
  launcherConfig cfg;
  const clipCase cases[] = {
      {"an account name in its field", {145, 185, 310, 22},
       [](compositeBuffer& buf, const std::string& s) {
         textInput in{.x = 145, .y = 185, .w = 310, .h = 22, .maxLength = 128};
         in.setText(s);
         in.render(buf);
       }},
      {"a focused password in its field, with its caret", {145, 235, 310, 22},
       [](compositeBuffer& buf, const std::string& s) {
         textInput in{.x = 145, .y = 235, .w = 310, .h = 22, .focused = true, .password = true, .maxLength = 64};
         in.setText(s);
         // Restarts the blink so that both frames catch the caret in the same phase, whatever the
         // time between them.
         in.resetBlink();
         in.render(buf);
       }},
      {"a placeholder in its field", {145, 180, 100, 22},
       [](compositeBuffer& buf, const std::string& s) {
         textInput{.x = 145, .y = 180, .w = 100, .h = 22, .placeholder = s}.render(buf);
       }},
      {"the login service's reason in the login panel", kLoginPanel,
       [](compositeBuffer& buf, const std::string& s) {
         auto screen = newLoginScreen({});
         screen->errorMsg = s;
         screen->render(buf);
       }},
      {"a server's name in its row, before the players", {135, 175, 225, 26},
       [](compositeBuffer& buf, const std::string& s) {
         // The fixed player count stands to the right of the room, which ends at x 360, so a name
         // running into it shows up as a change outside.
         newServerScreen({{.ID = 1, .Name = s, .PlayerCount = 5}, {.ID = 2, .Name = "B"}})->render(buf);
       }},
      {"a character's name in its slot", {60, 116, 150, 70},
       [&w](compositeBuffer& buf, const std::string& s) {
         newCharScreen({{.Slot = 0, .Name = s}}, 0, {})->render(buf, w);
       }},
      {"the countdown in the character panel", kCharPanel,
       [&w](compositeBuffer& buf, const std::string& s) {
         // The countdown needs seconds left to be drawn. They are put back to 0 afterwards because
         // the delete question's case draws with the same w.
         w.secondsLeft = 3;
         newCharScreen({{.Slot = 4, .Name = s}}, 0, {})->render(buf, w);
         w.secondsLeft = 0;
       }},
      {"the delete question in its box", {160, 190, 280, 120},
       [&w](compositeBuffer& buf, const std::string& s) {
         // The name is drawn in its slot as well as in the question, so the slot used here has to
         // keep that change within the box's room.
         auto screen = newCharScreen({{.Slot = 4, .Name = s}}, 0, {});
         screen->confirmDelete = true;
         screen->render(buf, w);
       }},
      {"the creation's reason in its panel", kCreatePanel,
       [](compositeBuffer& buf, const std::string& s) {
         auto screen = newCreateScreen(0);
         screen->errorMsg = s;
         screen->render(buf);
       }},
      {"a settings value in the panel", {30, 100, 300, 298},
       [&cfg](compositeBuffer& buf, const std::string& s) {
         settingsPanel panel = newSettingsPanel(cfg);
         panel.visible = true;
         // These values are numbers, so the text's length merely picks between a short and a long
         // one. LLONG_MIN prints as 20 characters, and the resolution puts two of them around an
         // "x".
         cfg.MaxFps = s.size() > 8 ? LLONG_MIN : 60;
         cfg.ResWidth = cfg.ResHeight = s.size() > 8 ? LLONG_MIN : 1280;
         panel.render(buf);
       }},
  };
  const std::string shortText = "Wo";
  const std::string longText(128, 'W');
  for (const clipCase& c : cases) {
    SCOPED_TRACE(c.name);
    compositeBuffer shortFrame = backdrop(), longFrame = backdrop();
    c.draw(shortFrame, shortText);
    c.draw(longFrame, longText);
    int64_t outside = 0, inside = 0;
    for (int64_t y = 0; y < 500; ++y) {
      for (int64_t x = 0; x < 720; ++x) {
        // Added below as 0 or 1 to the count for the side of the room's edge where the pixel lies.
        const bool differs = at(shortFrame, x, y) != at(longFrame, x, y);
        (c.room.contains(x, y) ? inside : outside) += differs;
      }
    }
    EXPECT_EQ(outside, 0) << "pixels changed outside the room";
    // Without this, a draw that ignored its text would pass, as two equal frames have no changes
    // outside either.
    EXPECT_GT(inside, 0) << "the long text was not drawn";
    // The long text fills its room up to the edge: it was cut, not left out.
    int64_t inkNearRightEdge = 0;
    for (int64_t y = c.room.y; y < c.room.bottom(); ++y) {
      // Looks for text pixels in the last 12 columns, over the full height of the room. For the
      // character's slot, which ends at x 210, these are 198 to 209.
      for (int64_t x = c.room.right() - 12; x < c.room.right(); ++x) inkNearRightEdge += at(longFrame, x, y)[3] == 0;
    }
    EXPECT_GT(inkNearRightEdge, 0);
  }
}

}  // namespace
}  // namespace qvn
