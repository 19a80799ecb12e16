#include "window/launcher.h"

#include <utility>

#include "base/path.h"
#include "platform/files.h"

namespace qvn {

namespace {
std::atomic<Launcher*> theLauncher = nullptr;
}  // namespace

Launcher* processLauncher() { return theLauncher.load(); }
void setProcessLauncher(Launcher* launcher) { theLauncher.store(launcher); }

Launcher::Launcher(windowHost& windowHost, skinImage loaded, launcherConfig cfg, std::string install)
    : host(windowHost),
      skin(std::make_shared<const skinImage>(std::move(loaded))),
      config(std::move(cfg)),
      settings(newSettingsPanel(config)),
      udp(std::make_unique<udpClient>()),
      installDir(std::move(install)),
      dataDir(path::join(installDir, "data")) {}

Launcher::~Launcher() {
  if (udp) udp->Close();
  std::vector<std::thread> running;
  {
    std::lock_guard lock(tasksMu_);
    running.swap(tasks_);
  }
  for (std::thread& t : running) t.join();
  // Before the members go: music still being chosen writes musicTempFile.
  audio.reset();
}

void Launcher::startTask(std::function<void()> work) {
  std::lock_guard lock(tasksMu_);
  tasks_.emplace_back(std::move(work));
}

size_t Launcher::tasksStarted() {
  std::lock_guard lock(tasksMu_);
  return tasks_.size();
}

Status Launcher::createWindow() {
  const point screenSize = host.screenSize();
  scale = scaleForDPI(host.dpi());
  const int64_t w = scale.toDevice(skin->width), h = scale.toDevice(skin->height);
  // Centred, each half truncated toward zero: a skin wider than the screen
  // starts left of it.
  const rect bounds{(screenSize.x - w) / 2, (screenSize.y - h) / 2, w, h};
  if (auto created = host.create({kWindowClassName, kWindowTitle, bounds}); !created) return created;
  computeBodyBounds();
  if (volume) positionVolumeControl();
  compBuf = host.newBuffer(skin->width, skin->height, scale);
  host.show();
  fadeStart = host.now();
  host.setTimer(kFadeInTimer, kFadePeriodMs);
  setPollPeriod(kPatchPollPeriodMs);
  // The first frame now, not at the first tick.
  fadeInStep();
  return {};
}

void Launcher::computeBodyBounds() {
  if (!skin) return;
  const bodyBounds b = qvn::computeBodyBounds(*skin);
  bodyLeft = b.left, bodyTop = b.top, bodyRight = b.right, bodyBottom = b.bottom;
}

void Launcher::positionVolumeControl() {
  if (skin && volume) qvn::positionVolumeControl(*volume, *skin, bodyTop);
}

void Launcher::startFadeOut(std::function<void()> action) {
  if (fadingOut) return;
  fadingOut = true;
  fadeOutStart = host.now();
  fadeOutAction = std::move(action);
  host.setTimer(kFadeOutTimer, kFadePeriodMs);
}

void Launcher::cleanup() {
  if (audio) audio->Stop();
  // One left behind is removed at a later start (removeStaleMusicFiles).
  if (!musicTempFile.empty()) (void)platform::removeFile(musicTempFile);
  if (compBuf) compBuf->destroy();
  if (udp) udp->Close();
}

bool Launcher::isCompositedPixelOpaque(int64_t x, int64_t y) const {
  if (!compBuf || compBuf->pixels == nullptr) return false;
  if (x < 0 || y < 0 || x >= compBuf->width || y >= compBuf->height) return false;
  return compBuf->pixels[(y * compBuf->width + x) * 4 + 3] != 0;
}

bool Launcher::isOpaquePixel(int64_t x, int64_t y) const {
  if (!skin || x < 0 || y < 0 || x >= skin->width || y >= skin->height) return false;
  return skin->pixels[(y * skin->width + x) * 4 + 3] != 0;
}

void Launcher::updateLayeredWindow() { composeAndShow(nullptr); }

void Launcher::updateAnimatedArea() {
  const textInput* field = animatedField();
  // Only on top of a whole frame that shows everything else as it is now.
  if (field == nullptr || frameStale_ || !skin) return updateLayeredWindow();
  const rect area{0, field->y, skin->width, field->h};
  composeAndShow(&area);
}

void Launcher::composeAndShow(const rect* area) {
  if (!compBuf || !skin) return;
  std::optional<patchProgress> progress;
  // Holds the status text while the frame is composed. A part of a frame
  // shows the patch run as the rest of the frame does.
  patcherProgress state = shownPatch_;
  if (patcher) {
    if (area == nullptr) state = patcher->getState();
    progress = patchProgress{state.status, state.progress};
  }
  if (area == nullptr) {
    frameStale_ = false;
    shownPatch_ = state;
  }
  const frameParts parts{.skin = skin.get(),
                         .progress = progress ? &*progress : nullptr,
                         .layers = this,
                         .buttons = &buttons,
                         .volume = volume ? &*volume : nullptr};
  if (!composeFrame(*compBuf, parts, area)) return;
  if (area != nullptr) {
    const rect changed = scale.toDevice(*area);
    host.showFrame(*compBuf, fadeAlpha, &changed);
  } else {
    host.showFrame(*compBuf, fadeAlpha, nullptr);
  }
  if (firstFrameShown_) return;
  firstFrameShown_ = true;
  // Not from within the frame: at the next message.
  for (std::function<void()>& work : afterFirstFrame_) runOnWindowThread(std::move(work));
  afterFirstFrame_.clear();
}

void Launcher::renderSettings(compositeBuffer& buf) { settings.render(buf); }

void Launcher::renderErrorDialog(compositeBuffer& buf) {
  if (skin) dialogs.renderErrorDialog(buf, skin->width, skin->height);
}

void Launcher::postMessage(uint32_t message, uint64_t wParam, int64_t lParam) {
  host.postMessage(message, wParam, lParam);
}

bool Launcher::launchGame() {
  if (auto started = startClient(installDir); !started) {
    dialogs.showError(gameStartFailure(started.error()), false);
    return false;
  }
  // The music stops once the client is under way, so that a failed start keeps it.
  if (audio) audio->Stop();
  gameLaunched = true;
  host.postMessage(WM_CLOSE_MESSAGE, 0, 0);
  return true;
}

void Launcher::fadeBackIn() {
  fadingOut = false;
  fadeDone = false;
  fadeStart = host.now();
  host.setTimer(kFadeInTimer, kFadePeriodMs);
  if (audio && audio->isPlaying() && !(volume && volume->muted)) audio->SetVolume(audio->nominalVolume());
  updateLayeredWindow();
}

void Launcher::runOnWindowThread(std::function<void()> work) {
  handoff_.post(std::move(work));
  host.postMessage(kRepaintMessage, 0, 0);
}

void Launcher::afterFirstFrame(std::function<void()> work) {
  if (firstFrameShown_) return runOnWindowThread(std::move(work));
  afterFirstFrame_.push_back(std::move(work));
}

}  // namespace qvn
