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
  explicit scene(displayScale scale = {}) : buf(newCompositeBuffer(nullptr, skin.width, skin.height, scale)) {}
  skinImage skin = *loadEmbeddedSkin();
  std::vector<button> buttons = loadButtons("", {}, {}, {});
  volumeControl volume{.bounds = {15, 105, 24, 24}, .hovered = true};
  patchProgress progress{"", 0.42};  // no text: the text renderer is measured elsewhere
  compositeBuffer buf;
};

void composeFrames(benchmark::State& state, scene& s, const frameParts& parts) {
  for (auto _ : state) {
    composeFrame(s.buf, parts);
    benchmark::DoNotOptimize(s.buf.pixels);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * s.buf.width * s.buf.height * 4);
}

void composeWholeFrame(benchmark::State& state, displayScale scale) {
  scene s(scale);
  s.buttons[1].disabled = true;
  s.buttons[2].state = buttonHover;
  composeFrames(state, s, {&s.skin, &s.progress, nullptr, &s.buttons, &s.volume});
}

void BM_ComposeFrame(benchmark::State& state) { composeWholeFrame(state, {}); }
BENCHMARK(BM_ComposeFrame);

// The same frame at 200 %: four times the pixels, the skin and button images
// resampled once (by the first frame, before the timing starts to matter).
void BM_ComposeFrame200(benchmark::State& state) { composeWholeFrame(state, displayScale{192}); }
BENCHMARK(BM_ComposeFrame200);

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

void memcpyFrames(benchmark::State& state, displayScale scale) {
  scene s(scale);
  const std::vector<uint8_t> frame(static_cast<size_t>(s.buf.width * s.buf.height * 4), 0x5A);
  for (auto _ : state) {
    std::memcpy(s.buf.pixels, frame.data(), frame.size());
    benchmark::DoNotOptimize(s.buf.pixels);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(frame.size()));
}

void BM_MemcpyFrame(benchmark::State& state) { memcpyFrames(state, {}); }
BENCHMARK(BM_MemcpyFrame);

// A 1440 x 1000 frame's 5.76 MB.
void BM_MemcpyFrame200(benchmark::State& state) { memcpyFrames(state, displayScale{192}); }
BENCHMARK(BM_MemcpyFrame200);

}  // namespace

BENCHMARK_MAIN();
