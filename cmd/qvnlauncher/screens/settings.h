// The settings panel: seven rows over the left of the window that edit the
// game client's display settings in the shared launcherConfig, one click at a
// time. Writing general.cfg when the panel closes is the window's job.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "config/config.h"
#include "ui/compositebuffer.h"

namespace qvn {

struct settingDef {
  std::string label;  // "Display", "Resolution" and "FPS Limit" are handled by name
  std::vector<std::string> options;
  int64_t launcherConfig::* value = nullptr;  // the field holding the option's index, or none
};

struct settingsPanel {
  bool visible = false;
  launcherConfig& cfg;
  std::vector<settingDef> settings;

  // Moves the row's setting to its next value; a row outside the list is ignored.
  void toggle(int row);
  // The text shown between the row's arrows; empty for a row outside the list.
  [[nodiscard]] std::string getCurrentValue(int row) const;
  // Draws the panel over buf when it is visible.
  void render(compositeBuffer& buf) const;
  [[nodiscard]] int64_t panelHeight() const;
  // Whether a click at (x, y) belongs to the panel (only while it is visible).
  [[nodiscard]] bool containsPoint(int64_t x, int64_t y) const;
  // The row under (x, y), or -1 for the title, the strip below the last row
  // and anything outside the panel.
  [[nodiscard]] int hitTestSetting(int64_t x, int64_t y) const;
};

// The panel, hidden, with its seven rows bound to cfg (which must outlive it).
[[nodiscard]] settingsPanel newSettingsPanel(launcherConfig& cfg);

}  // namespace qvn
