// A launcher started as the program starts it, in a temporary install folder,
// on the fake window host; helpers to send it the window's messages.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "fakeaudio.h"
#include "fakehost.h"
#include "patchsetup.h"
#include "ui/messages.h"
#include "window/startup.h"

namespace qvn::test {

// The screen a launcher shows, named by which of its records that is; the
// patch view shows none.
enum shownScreen { screenPatch, screenLogin, screenServerSelect, screenCharSelect, screenCharCreate, screenUnknown };
shownScreen shown(const Launcher& l);
// Shows the launcher's record of that screen (none for the patch view).
void show(Launcher& l, shownScreen s);

class launcherFixture {
 public:
  // Without a patch run unless updates is 1; the patch run meets the fake
  // update server of `patch`, which serve prepares before the run starts.
  // The display has the DPI given.
  explicit launcherFixture(int64_t updates = 0, launcherConfig config = {},
                           const std::function<void(patchSetup&)>& serve = {}, uint32_t displayDPI = kBaseDPI);
  ~launcherFixture();

  Launcher& l() { return *started.launcher; }

  int64_t send(uint32_t message, uint64_t wParam = 0, int64_t lParam = 0);
  void timer(uint64_t id) { send(WM_TIMER_MESSAGE, id); }
  void mouse(uint32_t message, int64_t x, int64_t y) { send(message, 0, makePointParam(x, y)); }
  void click(int64_t x, int64_t y);
  // Delivers what was posted to the window, as its message loop would.
  void deliverPosted();
  // Delivers posted messages until done() holds; false when 30 s pass first.
  bool pumpUntil(const std::function<bool()>& done);
  // Runs the fade-out to its end.
  void finishFadeOut();
  // Waits for the patch run's task to end.
  void joinPatchRun();

  patchSetup patch;
  fakeWindowHost host;
  // The game client's starts: none happens unless a test puts back the real
  // start; each is counted and succeeds.
  std::atomic<int> clientStarts = 0;
  fakeAudioPlayer* audio = nullptr;
  startedLauncher started;
};

}  // namespace qvn::test
