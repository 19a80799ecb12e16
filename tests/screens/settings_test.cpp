/*
 * Exercises the settings panel without drawing it: the text each row shows, what a click does to
 * the configuration, and which points belong to which row. The panel edits in place the
 * launcherConfig it was built from, so a test changes cfg directly, reads a row with
 * getCurrentValue(), clicks it with toggle() and then looks at cfg again. That makes cfg shared
 * state which has to outlive the panel. Most click rules are held in the kClicks table, where one
 * entry is one click on a fresh configuration.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "screens/settings.h"

namespace qvn {

// The fields the panel edits, for readable failures.
void PrintTo(const launcherConfig& c, std::ostream* os) {
  *os << "{display " << c.IsFullscreen << "/" << c.IsBorderless << ", " << c.ResWidth << "x" << c.ResHeight
      << ", texture " << c.Texture << ", shadow " << c.Shadow << ", fog " << c.Fog << ", vision " << c.Vision
      << ", fps " << c.MaxFps << "}";
}

namespace {

// Indexes into panel.settings. They have to follow the order of the rows, which the first test
// pins down by label.
constexpr int kDisplay = 0, kResolution = 1, kTexture = 2, kShadow = 3, kFog = 4, kDrawDist = 5, kFpsLimit = 6;
// The extremes catch overflow in the step to the next value. A two-valued row goes from v to (v +
// 1) % 2 with C++'s truncating remainder: 5 gives 0, -2 gives -1, -3 gives 0. The largest value is
// odd and so must give 0, though adding 1 to it directly would overflow; the smallest gives -1.
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

TEST(SettingsPanel, StartsHiddenWithTheSevenRowsShowingTheDefaults) {
  launcherConfig cfg = defaultConfig();
  const settingsPanel panel = newSettingsPanel(cfg);
  EXPECT_FALSE(panel.visible);
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"Display", "Windowed"}, {"Resolution", "1280x960"}, {"Texture", "High"},  {"Shadow", "On"},
      {"Fog", "On"},           {"Draw Dist", "High"},      {"FPS Limit", "60"},
  };
  // ASSERT, because the loop below indexes panel.settings by the expected rows and would run past
  // the end of a shorter list.
  ASSERT_EQ(panel.settings.size(), rows.size());
  for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
    EXPECT_EQ(panel.settings[i].label, rows[i].first);
    EXPECT_EQ(panel.getCurrentValue(i), rows[i].second) << rows[i].first;
  }
  // 38 above the first row, 7 rows of 36 and 8 below the last: 38 + 252 + 8 = 298.
  EXPECT_EQ(panel.panelHeight(), 298);
}

// One click on a row of a configuration: what the row showed before, and the
// whole configuration after (so a click that touches another field fails too).
struct clickCase {
  const char* name;
  // Applied to the defaults, so an entry names just the fields that differ from them.
  std::function<void(launcherConfig&)> given;
  // May lie outside 0 to 6; such a row shows an empty text and its click changes nothing.
  int row;
  // A stored number without a name shows as "?", but the resolution and FPS rows print their
  // numbers even when these are not in their lists.
  const char* shown;
  // Applied to a copy of the given configuration, not to the defaults: a field that given set and
  // the click should clear has to be reset here.
  std::function<void(launcherConfig&)> change;
};

void none(launcherConfig&) {}

// Display counts as mode 2 when IsBorderless is exactly 1, otherwise as the number in
// IsFullscreen, and moves to (mode + 1) % 3. So 4 gives 5 % 3 = 2, borderless, and the largest
// value, which is 1 modulo 3, gives 2 as well. From -2 comes -1, which is no mode, so both flags
// stay as they were. An unlisted resolution or FPS limit moves to the second entry of its list, as
// if it had been the first: 75 fps becomes 120.
const clickCase kClicks[] = {
    {"windowed becomes fullscreen", none, kDisplay, "Windowed", [](auto& c) { c.IsFullscreen = 1; }},
    {"fullscreen becomes borderless", [](auto& c) { c.IsFullscreen = 1; }, kDisplay, "Fullscreen",
     [](auto& c) { c.IsFullscreen = 0, c.IsBorderless = 1; }},
    {"borderless becomes windowed", [](auto& c) { c.IsBorderless = 1; }, kDisplay, "Borderless",
     [](auto& c) { c.IsBorderless = 0; }},
    {"both flags: borderless, then windowed", [](auto& c) { c.IsFullscreen = 1, c.IsBorderless = 1; }, kDisplay,
     "Borderless", [](auto& c) { c.IsFullscreen = 0, c.IsBorderless = 0; }},
    {"fullscreen 2 counts as mode 2 + 1 = windowed", [](auto& c) { c.IsFullscreen = 2; }, kDisplay, "?",
     [](auto& c) { c.IsFullscreen = 0; }},
    {"fullscreen 4 gives borderless", [](auto& c) { c.IsFullscreen = 4; }, kDisplay, "?",
     [](auto& c) { c.IsFullscreen = 0, c.IsBorderless = 1; }},
    {"borderless 2 is not borderless", [](auto& c) { c.IsBorderless = 2; }, kDisplay, "?",
     [](auto& c) { c.IsFullscreen = 1, c.IsBorderless = 0; }},
    {"fullscreen -1 gives windowed", [](auto& c) { c.IsFullscreen = -1, c.IsBorderless = 3; }, kDisplay, "?",
     [](auto& c) { c.IsFullscreen = 0, c.IsBorderless = 0; }},
    {"fullscreen -2 changes nothing", [](auto& c) { c.IsFullscreen = -2; }, kDisplay, "?", none},
    {"fullscreen -3 changes nothing", [](auto& c) { c.IsFullscreen = -3; }, kDisplay, "?", none},
    {"largest fullscreen does not overflow", [](auto& c) { c.IsFullscreen = kMax; }, kDisplay, "?",
     [](auto& c) { c.IsFullscreen = 0, c.IsBorderless = 1; }},

    {"first resolution", none, kResolution, "1280x960", [](auto& c) { c.ResWidth = 1400, c.ResHeight = 1050; }},
    {"third resolution", [](auto& c) { c.ResWidth = 1600, c.ResHeight = 900; }, kResolution, "1600x900",
     [](auto& c) { c.ResWidth = 1920, c.ResHeight = 1080; }},
    {"last resolution wraps", [](auto& c) { c.ResWidth = 1920, c.ResHeight = 1080; }, kResolution, "1920x1080",
     [](auto& c) { c.ResWidth = 1280, c.ResHeight = 960; }},
    {"unlisted resolution", [](auto& c) { c.ResWidth = 1024, c.ResHeight = 768; }, kResolution, "1024x768",
     [](auto& c) { c.ResWidth = 1400, c.ResHeight = 1050; }},
    {"width and height of different entries", [](auto& c) { c.ResHeight = 1080; }, kResolution, "1280x1080",
     [](auto& c) { c.ResWidth = 1400, c.ResHeight = 1050; }},
    {"negative resolution", [](auto& c) { c.ResWidth = -5, c.ResHeight = kMin; }, kResolution,
     "-5x-9223372036854775808", [](auto& c) { c.ResWidth = 1400, c.ResHeight = 1050; }},

    {"60 fps", none, kFpsLimit, "60", [](auto& c) { c.MaxFps = 120; }},
    {"144 fps", [](auto& c) { c.MaxFps = 144; }, kFpsLimit, "144", [](auto& c) { c.MaxFps = 300; }},
    {"300 fps wraps", [](auto& c) { c.MaxFps = 300; }, kFpsLimit, "300", [](auto& c) { c.MaxFps = 60; }},
    {"unlisted 75 fps", [](auto& c) { c.MaxFps = 75; }, kFpsLimit, "75", [](auto& c) { c.MaxFps = 120; }},
    {"negative fps", [](auto& c) { c.MaxFps = -1; }, kFpsLimit, "-1", [](auto& c) { c.MaxFps = 120; }},

    {"texture high", none, kTexture, "High", [](auto& c) { c.Texture = 1; }},
    {"texture low wraps", [](auto& c) { c.Texture = 1; }, kTexture, "Low",
     [](auto& c) { c.Texture = 0; }},
    {"shadow on", none, kShadow, "On", [](auto& c) { c.Shadow = 1; }},
    {"shadow 5 is unknown", [](auto& c) { c.Shadow = 5; }, kShadow, "?", [](auto& c) { c.Shadow = 0; }},
    {"shadow -1 is unknown", [](auto& c) { c.Shadow = -1; }, kShadow, "?", [](auto& c) { c.Shadow = 0; }},
    {"shadow -2 stays negative", [](auto& c) { c.Shadow = -2; }, kShadow, "?", [](auto& c) { c.Shadow = -1; }},
    {"shadow -3 gives 0", [](auto& c) { c.Shadow = -3; }, kShadow, "?", [](auto& c) { c.Shadow = 0; }},
    {"smallest shadow", [](auto& c) { c.Shadow = kMin; }, kShadow, "?", [](auto& c) { c.Shadow = -1; }},
    {"largest shadow does not overflow", [](auto& c) { c.Shadow = kMax; }, kShadow, "?",
     [](auto& c) { c.Shadow = 0; }},
    {"fog off", [](auto& c) { c.Fog = 1; }, kFog, "Off", [](auto& c) { c.Fog = 0; }},
    {"draw distance is the vision field", none, kDrawDist, "High", [](auto& c) { c.Vision = 1; }},
    {"draw distance low", [](auto& c) { c.Vision = 1; }, kDrawDist, "Low", [](auto& c) { c.Vision = 0; }},

    {"row -1 is no row", none, -1, "", none},
    {"row 7 is no row", none, 7, "", none},
    {"largest row is no row", none, INT_MAX, "", none},
};

TEST(SettingsPanel, AClickShowsThenMovesTheRowsSetting) {
  for (const clickCase& c : kClicks) {
    SCOPED_TRACE(c.name);
    launcherConfig cfg = defaultConfig();
    c.given(cfg);
    // Copied after given and before the click, since toggle() writes to cfg itself.
    launcherConfig expected = cfg;
    c.change(expected);
    settingsPanel panel = newSettingsPanel(cfg);
    // Has to come before toggle(), which changes the value shown.
    EXPECT_EQ(panel.getCurrentValue(c.row), c.shown);
    panel.toggle(c.row);
    EXPECT_EQ(cfg, expected);
  }
}

TEST(SettingsPanel, DisplayCyclesWindowedFullscreenBorderless) {
  launcherConfig cfg = defaultConfig();
  settingsPanel panel = newSettingsPanel(cfg);
  // What the row shows after each click, starting from Windowed. The fourth entry proves that the
  // cycle goes on after its wrap.
  const std::vector<std::string> seen = {"Fullscreen", "Borderless", "Windowed", "Fullscreen"};
  for (const std::string& next : seen) {
    panel.toggle(kDisplay);
    EXPECT_EQ(panel.getCurrentValue(kDisplay), next);
  }
}

// The special rows are known by their exact labels; any other row without a
// field shows "?" and ignores clicks.
TEST(SettingsPanel, SpecialHandlingFollowsTheExactLabel) {
  launcherConfig cfg = defaultConfig();
  settingsPanel panel = newSettingsPanel(cfg);
  // Differs from the real label by the case of one letter, which is enough to lose the special
  // handling.
  panel.settings[kFpsLimit].label = "FPS limit";
  panel.settings[kDisplay].label = "display";
  cfg.IsBorderless = 1;
  // Taken after the borderless flag is set, so the comparison covers just the click.
  const launcherConfig before = cfg;

  EXPECT_EQ(panel.getCurrentValue(kFpsLimit), "?");
  panel.toggle(kFpsLimit);
  EXPECT_EQ(cfg, before);

  // Now a plain row over IsFullscreen: the borderless flag means nothing to it.
  EXPECT_EQ(panel.getCurrentValue(kDisplay), "Windowed");
  panel.toggle(kDisplay);
  // Under the label "Display" the same flags would count as borderless, and the click would have
  // cleared IsBorderless and left IsFullscreen at 0.
  EXPECT_EQ(cfg.IsFullscreen, 1);
  EXPECT_EQ(cfg.IsBorderless, 1);
}

TEST(SettingsPanel, OnlyAVisiblePanelHoldsPoints) {
  launcherConfig cfg = defaultConfig();
  settingsPanel panel = newSettingsPanel(cfg);
  EXPECT_FALSE(panel.containsPoint(100, 200));
  EXPECT_EQ(panel.hitTestSetting(100, 200), -1);
  panel.visible = true;
  EXPECT_TRUE(panel.containsPoint(100, 200));
  // Row 1, as (200 - 138) / 36 is 1.
  EXPECT_EQ(panel.hitTestSetting(100, 200), 1);
}

// Left and top edges inside, right and bottom outside; the title band and the
// strip under the last row belong to the panel but to no row.
TEST(SettingsPanel, PointsMapToThePanelAndItsRows) {
  // A row is (y - 138) / 36 for y from 138 to 389: 353 gives 215 / 36 = 5 and 354 gives 6. The
  // point at y 137 needs a check of its own, since -1 / 36 truncates to 0 and would pass for row
  // 0. With y at kMin, subtracting an offset before comparing would overflow.
  struct Case {
    int64_t x, y;
    bool inPanel;
    int row;
  } cases[] = {
      {30, 100, true, -1},  {29, 200, false, -1},  {330, 200, false, -1}, {329, 200, true, 1},
      {200, 99, false, -1}, {200, 397, true, -1},  {200, 398, false, -1}, {100, 120, true, -1},
      {100, 137, true, -1}, {100, 138, true, 0},   {30, 138, true, 0},    {329, 173, true, 0},
      {100, 174, true, 1},  {100, 353, true, 5},   {100, 354, true, 6},   {100, 389, true, 6},
      {100, 390, true, -1}, {330, 138, false, -1}, {-1, 138, false, -1},  {100, kMin, false, -1},
  };
  launcherConfig cfg = defaultConfig();
  settingsPanel panel = newSettingsPanel(cfg);
  panel.visible = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "(" << c.x << ", " << c.y << ")");
    EXPECT_EQ(panel.containsPoint(c.x, c.y), c.inPanel);
    EXPECT_EQ(panel.hitTestSetting(c.x, c.y), c.row);
  }
}

}  // namespace
}  // namespace qvn
