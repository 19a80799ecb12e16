/*
 * Starts a real launcher against the fake host and the fake update server, then drives it by
 * calling its message handler directly. Time comes from the host's clock, which moves only when
 * told to, while the patch run is a real thread that has to be joined before the fixture goes.
 */
#include "launcherfixture.h"

#include <chrono>
#include <stdexcept>
#include <thread>

namespace qvn::test {

namespace {

// The launcher owns its client; the fake server stays the test's.
class forwardingClient : public platform::httpClient {
 public:
  explicit forwardingClient(fakeHttpClient& to) : to_(to) {}
  Result<platform::httpResponse> fetch(const platform::httpRequest& request) override {
    return to_.fetch(request);
  }

 private:
  fakeHttpClient& to_;
};

}  // namespace

// Compares addresses, not contents: a screen that is none of the launcher's four records gives
// screenUnknown.
shownScreen shown(const Launcher& l) {
  const screen* s = l.currentScreen();
  if (s == nullptr) return screenPatch;
  if (s == l.loginScreen.get()) return screenLogin;
  if (s == l.serverScreen.get()) return screenServerSelect;
  if (s == l.charScreen.get()) return screenCharSelect;
  if (s == l.createScreen.get()) return screenCharCreate;
  return screenUnknown;
}

void show(Launcher& l, shownScreen s) {
  switch (s) {
    case screenLogin:
      return l.showScreen(l.loginScreen);
    case screenServerSelect:
      return l.showScreen(l.serverScreen);
    case screenCharSelect:
      return l.showScreen(l.charScreen);
    case screenCharCreate:
      return l.showScreen(l.createScreen);
    default:
      return l.showScreen(nullptr);
  }
}

launcherFixture::launcherFixture(int64_t updates, launcherConfig config,
                                 const std::function<void(patchSetup&)>& serve, uint32_t displayDPI) {
  // Must come before startLauncher, since the patch run may fetch as soon as it starts.
  if (serve) serve(patch);
  host.displayDPI = displayDPI;
  config.LauncherUpdates = updates;
  config.UpdateURL = kUpdateURL;
  auto s = startLauncher(host, patch.install.str(), std::move(config),
                         [this] { return std::make_unique<forwardingClient>(patch.http); });
  if (!s) throw std::runtime_error(std::string("start: ") + s.error().code);
  started = std::move(*s);
  auto player = std::make_unique<fakeAudioPlayer>();
  // Kept before the move gives the player away; it dangles once a test replaces l().audio.
  audio = player.get();
  l().audio = std::move(player);
  l().startClient = [this](const std::string&) -> Status {
    ++clientStarts;
    return {};
  };
}

launcherFixture::~launcherFixture() {
  // The run may still be using patch.http, so it ends before the members are destroyed.
  joinPatchRun();
  setProcessLauncher(nullptr);
}

int64_t launcherFixture::send(uint32_t message, uint64_t wParam, int64_t lParam) {
  return l().handleMessage(message, wParam, lParam);
}

void launcherFixture::click(int64_t x, int64_t y) {
  mouse(WM_LBUTTONDOWN_MESSAGE, x, y);
  mouse(WM_LBUTTONUP_MESSAGE, x, y);
}

void launcherFixture::deliverPosted() {
  for (const postedMessage& m : host.takePosted()) send(m.message, m.wParam, m.lParam);
}

bool launcherFixture::pumpUntil(const std::function<bool()>& done) {
  // Real time, not the host's clock, because the patch run's thread works in real time.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    deliverPosted();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

void launcherFixture::finishFadeOut() {
  // The fade goes by elapsed time, so one tick after the full kFadeMs ends it.
  host.advance(std::chrono::milliseconds(kFadeMs));
  timer(kFadeOutTimer);
}

void launcherFixture::joinPatchRun() {
  // Without a run there is no thread, and a test may have joined already; the destructor then
  // joins nothing.
  if (started.patchRun.joinable()) started.patchRun.join();
}

}  // namespace qvn::test
