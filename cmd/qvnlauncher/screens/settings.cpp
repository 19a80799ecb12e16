#include "screens/settings.h"

#include <array>
#include <iterator>

#include "screens/textclip.h"
#include "ui/geometry.h"
#include "ui/textdraw.h"

namespace qvn {

namespace {

struct resolution {
  int64_t width, height;
  const char* label;
};

constexpr std::array<resolution, 4> kResolutions{{
    {1280, 960, "1280x960"},
    {1400, 1050, "1400x1050"},
    {1600, 900, "1600x900"},
    {1920, 1080, "1920x1080"},
}};

constexpr std::array<int64_t, 4> kFrameRates{60, 120, 144, 300};

// The panel sits at a fixed place in the frame, whatever the skin.
constexpr int64_t kPanelX = 30, kPanelY = 100, kPanelW = 300;
constexpr int64_t kRowTop = 138, kRowHeight = 36;
// The title band above the rows (38) and the margin below the last (8).
constexpr int64_t kPanelChrome = 46;

constexpr colour kBackground = rgb(0x140F1E);
constexpr colour kFrame = rgb(0x64503C);
constexpr colour kSeparator = rgb(0x504132);
constexpr colour kStripe = rgb(0x1E1928);
constexpr colour kTitle = rgb(0xDCC8A0);
constexpr colour kLabel = rgb(0xB4B4B4);
constexpr colour kValue = rgb(0xDCC8A0);
constexpr uint8_t kBackgroundAlpha = 200, kStripeAlpha = 60;
constexpr int64_t kTitleSize = -18;
// The title is centred in a 26-pixel band from y 104.
constexpr int64_t kTitleX = 42, kTitleTop = 104, kTitleBand = 26;
constexpr rect kSeparatorLine{31, 129, 298, 1};
// Labels and values start at these columns, 11 pixels into their row.
constexpr int64_t kLabelX = 42, kValueX = 170, kTextDrop = 11;

enum displayMode : int64_t { windowed = 0, fullscreen = 1, borderless = 2 };

// (v + 1) % n as truncated division gives it (negative v may stay negative),
// without overflowing for the largest value a file can hold.
int64_t nextIndex(int64_t v, int64_t n) { return v < 0 ? (v + 1) % n : (v % n + 1) % n; }

void nextDisplayMode(launcherConfig& cfg) {
  const int64_t current = cfg.IsBorderless == 1 ? borderless : cfg.IsFullscreen;
  switch (nextIndex(current, 3)) {
    case windowed: cfg.IsFullscreen = 0, cfg.IsBorderless = 0; break;
    case fullscreen: cfg.IsFullscreen = 1, cfg.IsBorderless = 0; break;
    case borderless: cfg.IsFullscreen = 0, cfg.IsBorderless = 1; break;
    default: break;  // only a negative IsFullscreen from the file gets here
  }
}

// The position of the first entry that matches, or 0 when none does: an
// unlisted value counts as the first, so one click leads back into the list.
template <class T, size_t N, class Match>
size_t indexOrFirst(const std::array<T, N>& list, Match match) {
  for (size_t i = 0; i < N; ++i) {
    if (match(list[i])) return i;
  }
  return 0;
}

void nextResolution(launcherConfig& cfg) {
  const size_t at = indexOrFirst(kResolutions, [&](const resolution& r) {
    return r.width == cfg.ResWidth && r.height == cfg.ResHeight;
  });
  const resolution& next = kResolutions[(at + 1) % kResolutions.size()];
  cfg.ResWidth = next.width;
  cfg.ResHeight = next.height;
}

void nextFrameRate(launcherConfig& cfg) {
  const size_t at = indexOrFirst(kFrameRates, [&](int64_t fps) { return fps == cfg.MaxFps; });
  cfg.MaxFps = kFrameRates[(at + 1) % kFrameRates.size()];
}

// The mode's name, or "?" for values that name none (as the other rows show
// an index outside their options).
std::string displayText(const launcherConfig& cfg) {
  if (cfg.IsBorderless == 1) return "Borderless";
  if (cfg.IsBorderless != 0) return "?";
  if (cfg.IsFullscreen == 0) return "Windowed";
  return cfg.IsFullscreen == 1 ? "Fullscreen" : "?";
}

std::vector<std::string> resolutionLabels() {
  std::vector<std::string> labels;
  for (const resolution& r : kResolutions) labels.emplace_back(r.label);
  return labels;
}

std::vector<std::string> frameRateLabels() {
  std::vector<std::string> labels;
  for (const int64_t fps : kFrameRates) labels.push_back(std::to_string(fps));
  return labels;
}

rect rowRect(int row) { return {kPanelX, kRowTop + kRowHeight * row, kPanelW, kRowHeight}; }

}  // namespace

settingsPanel newSettingsPanel(launcherConfig& cfg) {
  return settingsPanel{
      .visible = false,
      .cfg = cfg,
      .settings = {
          {"Display", {"Windowed", "Fullscreen", "Borderless"}, &launcherConfig::IsFullscreen},
          {"Resolution", resolutionLabels(), nullptr},
          {"Texture", {"High", "Low"}, &launcherConfig::Texture},
          {"Shadow", {"On", "Off"}, &launcherConfig::Shadow},
          {"Fog", {"On", "Off"}, &launcherConfig::Fog},
          {"Draw Dist", {"High", "Low"}, &launcherConfig::Vision},
          {"FPS Limit", frameRateLabels(), nullptr},
      }};
}

void settingsPanel::toggle(int row) {
  if (row < 0 || row >= std::ssize(settings)) return;
  const settingDef& s = settings[row];
  if (s.label == "Display") {
    nextDisplayMode(cfg);
  } else if (s.label == "Resolution") {
    nextResolution(cfg);
  } else if (s.label == "FPS Limit") {
    nextFrameRate(cfg);
  } else if (s.value != nullptr && !s.options.empty()) {
    cfg.*s.value = nextIndex(cfg.*s.value, std::ssize(s.options));
  }
}

std::string settingsPanel::getCurrentValue(int row) const {
  if (row < 0 || row >= std::ssize(settings)) return {};
  const settingDef& s = settings[row];
  if (s.label == "Display") return displayText(cfg);
  if (s.label == "Resolution") return std::to_string(cfg.ResWidth) + "x" + std::to_string(cfg.ResHeight);
  if (s.label == "FPS Limit") return std::to_string(cfg.MaxFps);
  if (s.value == nullptr) return "?";
  const int64_t index = cfg.*s.value;
  return index >= 0 && index < std::ssize(s.options) ? s.options[index] : "?";
}

void settingsPanel::render(compositeBuffer& buf) const {
  if (!visible) return;
  const rect panel{kPanelX, kPanelY, kPanelW, panelHeight()};
  buf.blendRect(panel, kBackground, kBackgroundAlpha);
  buf.outlineRect(panel, kFrame);
  drawTextSized(buf, "Settings", kTitleX, kTitleTop, kTitleBand, kTitle, true, kTitleSize);
  buf.fillRect(kSeparatorLine, kSeparator);
  for (int i = 0; i < std::ssize(settings); ++i) {
    const rect row = rowRect(i);
    if (i % 2 == 1) buf.blendRect(rect{row.x + 1, row.y, row.w - 2, row.h}, kStripe, kStripeAlpha);
    // A value read from the file can be as long as a number gets: it ends at the panel's frame.
    const rect inside{row.x + 1, row.y, row.w - 2, row.h};
    drawTextClipped(buf, settings[i].label, kLabelX, row.y + kTextDrop, kLabel, false, inside);
    drawTextClipped(buf, "< " + getCurrentValue(i) + " >", kValueX, row.y + kTextDrop, kValue, false, inside);
  }
}

int64_t settingsPanel::panelHeight() const { return kPanelChrome + kRowHeight * std::ssize(settings); }

bool settingsPanel::containsPoint(int64_t x, int64_t y) const {
  return visible && rect{kPanelX, kPanelY, kPanelW, panelHeight()}.contains(x, y);
}

int settingsPanel::hitTestSetting(int64_t x, int64_t y) const {
  if (!containsPoint(x, y)) return -1;
  for (int i = 0; i < std::ssize(settings); ++i) {
    if (rowRect(i).contains(x, y)) return i;
  }
  return -1;
}

}  // namespace qvn
