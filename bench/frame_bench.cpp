// Composing one whole frame against copying its bytes, in the same run.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "config/config.h"
#include "screens/settings.h"
#include "ui/frame.h"
#include "window/launcher.h"
#include "window/nullhost.h"

namespace {

using namespace qvn;

struct scene {
  skinImage skin = *loadEmbeddedSkin();
  std::vector<button> buttons = loadButtons("", {}, {}, {});
  volumeControl volume{.bounds = {15, 105, 24, 24}, .hovered = true};
  patchProgress progress{"", 0.42};  // no text: the text renderer is measured elsewhere
  compositeBuffer buf = newCompositeBuffer(nullptr, skin.width, skin.height);
};

void composeFrames(benchmark::State& state, scene& s, const frameParts& parts) {
  for (auto _ : state) {
    composeFrame(s.buf, parts);
    benchmark::DoNotOptimize(s.buf.pixels);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * s.skin.width * s.skin.height * 4);
}

void BM_ComposeFrame(benchmark::State& state) {
  scene s;
  s.buttons[1].disabled = true;
  s.buttons[2].state = buttonHover;
  composeFrames(state, s, {&s.skin, &s.progress, nullptr, &s.buttons, &s.volume});
}
BENCHMARK(BM_ComposeFrame);

// The settings panel open over the frame, with its title, labels and values.
class settingsLayer : public frameLayers {
 public:
  explicit settingsLayer(settingsPanel& panel) : panel_(panel) {}
  void renderSettings(compositeBuffer& buf) override { panel_.render(buf); }

 private:
  settingsPanel& panel_;
};

void BM_ComposeFrameWithSettings(benchmark::State& state) {
  scene s;
  launcherConfig cfg;
  settingsPanel panel = newSettingsPanel(cfg);
  panel.visible = true;
  settingsLayer layer(panel);
  s.progress.status = "Game Ready";
  composeFrames(state, s, {&s.skin, &s.progress, &layer, &s.buttons, &s.volume});
}
BENCHMARK(BM_ComposeFrameWithSettings);

// The character screen with six characters and the auto-login countdown, as
// the launcher composes it (its record, the skin, buttons and mute control).
void BM_ComposeFrameCharScreen(benchmark::State& state) {
  scene s;
  nullWindowHost host;
  Launcher l(host, s.skin, launcherConfig{}, ".");
  if (!l.createWindow()) state.SkipWithError("no window");
  l.buttons = s.buttons;
  l.volume = s.volume;
  std::vector<charInfo> chars;
  for (uint8_t slot = 0; slot < 6; ++slot) {
    chars.push_back({.Slot = slot, .Name = "Hero" + std::to_string(slot), .Class = slot, .Level = 40});
  }
  l.charScreen = newCharScreen(chars, 1, {.AutoLoginCharSlot = 2, .AutoLoginEnabled = true, .AutoLoginDelay = 3});
  l.showScreen(l.charScreen);
  l.autoLoginActive = true;
  l.autoLoginCountdown = 3;
  for (auto _ : state) {
    l.updateLayeredWindow();
    benchmark::DoNotOptimize(l.compBuf->pixels);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * s.skin.width * s.skin.height * 4);
}
BENCHMARK(BM_ComposeFrameCharScreen);

void BM_MemcpyFrame(benchmark::State& state) {
  scene s;
  for (auto _ : state) {
    std::memcpy(s.buf.pixels, s.skin.pixels.data(), s.skin.pixels.size());
    benchmark::DoNotOptimize(s.buf.pixels);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * s.skin.width * s.skin.height * 4);
}
BENCHMARK(BM_MemcpyFrame);

}  // namespace

BENCHMARK_MAIN();
