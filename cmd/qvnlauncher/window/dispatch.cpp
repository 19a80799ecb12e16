// The window procedure's logic: which part of the launcher each message
// reaches, in which order, and the four timers.
#include <algorithm>
#include <cmath>
#include <utility>

#include "ui/messages.h"
#include "window/launcher.h"

namespace qvn {

namespace {

// Whole milliseconds, cut toward zero; negative when now lies before start.
int64_t millisecondsSince(clockTime start, clockTime now) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(now - start).count();
}

}  // namespace

// Every message passes through here: dispatch handles it, then the frame is marked stale so that
// the next poll redraws it whole.
int64_t Launcher::handleMessage(uint32_t message, uint64_t wParam, int64_t lParam) {
  const int64_t result = dispatch(message, wParam, lParam);
  // After the handler: it may have changed what is drawn after its last frame.
  // A hit test only asks about a pixel shown; Wine sends one after every frame
  // handed over while the cursor rests on the window, which would otherwise
  // keep the poll quick and every frame whole.
  const bool changesNothing =
      (message == WM_TIMER_MESSAGE && wParam == kPatchPollTimer) || message == WM_NCHITTEST_MESSAGE;
  if (!changesNothing) {
    frameStale_ = true;
    // A period of 0 means polling was stopped for good reason, such as a failed patch, and stays
    // stopped. Otherwise activity brings back the quick period.
    if (pollPeriod_ != 0) setPollPeriod(kPatchPollPeriodMs);
  }
  return result;
}

void Launcher::setPollPeriod(uint32_t periodMs) {
  // An unchanged period leaves the running timer alone, so a stream of messages does not keep
  // setting it anew.
  if (periodMs == pollPeriod_) return;
  pollPeriod_ = periodMs;
  if (periodMs == 0) {
    host.killTimer(kPatchPollTimer);
  } else {
    host.setTimer(kPatchPollTimer, periodMs);
  }
}

void Launcher::slowPollWhileIdle() {
  int64_t wait = kIdlePollPeriodMs;
  if (const textInput* field = animatedField(); field != nullptr && field->focused) {
    // Sleeps just until the caret's next blink is due. An overdue blink makes the difference
    // negative, which the lower bound turns into the quick period.
    wait = std::clamp<int64_t>(kCaretBlinkMs - (field->clock() - field->lastBlink), kPatchPollPeriodMs,
                               kIdlePollPeriodMs);
  }
  setPollPeriod(static_cast<uint32_t>(wait));
}

int64_t Launcher::dispatch(uint32_t message, uint64_t wParam, int64_t lParam) {
  // The mouse's client pixels in layout units; a hit test's screen pixels stay pixels.
  const int64_t px = loWord(lParam), py = hiWord(lParam);
  // At 144 DPI, device pixels 150 and 151 both lie in layout unit 100.
  const point at = scale.toLayout(point{px, py});
  const int64_t x = at.x, y = at.y;
  switch (message) {
    case WM_DESTROY_MESSAGE:
      cleanup();
      host.postQuit();
      return 0;
    case WM_CLOSE_MESSAGE:
      // Not passed to the default procedure, which would destroy the window at once and leave no
      // time for the fade.
      onClose();
      return 0;
    case WM_NCHITTEST_MESSAGE: {
      // The frame as shown, pixel for pixel.
      const point client = host.screenToClient({px, py});
      return isCompositedPixelOpaque(client.x, client.y) ? HTCLIENT_RESULT : HTTRANSPARENT_RESULT;
    }
    case WM_KEYDOWN_MESSAGE:
      // An open dialog gets the key first, then the screen; the system sees only what neither
      // took.
      if (dialogs.handleErrorDialogKey(wParam)) return 0;
      if (handleScreenKeyDown(wParam)) {
        updateLayeredWindow();
        return 0;
      }
      return host.defaultProc(message, wParam, lParam);
    case WM_CHAR_MESSAGE:
      if (errorDialogShown()) return 0;
      handleScreenChar(wParam);
      updateLayeredWindow();
      return 0;
    case WM_TIMER_MESSAGE:
      onTimer(wParam);
      return 0;
    case WM_MOUSEMOVE_MESSAGE:
      onMouseMove(x, y);
      return 0;
    case WM_LBUTTONDOWN_MESSAGE:
      onLeftButtonDown(x, y);
      return 0;
    case WM_LBUTTONUP_MESSAGE:
      onLeftButtonUp(x, y);
      return 0;
    case WM_MOUSELEAVE_MESSAGE:
      onMouseLeave();
      return 0;
    case WM_MOUSEWHEEL_MESSAGE: {
      if (errorDialogShown()) return 0;
      // The signed delta in the high word, 120 a notch; a finer wheel's part notch counts as one.
      const int64_t delta = hiWord(static_cast<int64_t>(wParam));
      // A delta of 300 gives 2 notches, -40 gives -1 and 0 gives none.
      const int64_t notches = delta / WHEEL_DELTA_UNIT != 0 ? delta / WHEEL_DELTA_UNIT : (delta > 0) - (delta < 0);
      if (notches != 0) handleScreenWheel(notches);
      updateLayeredWindow();
      return 0;
    }
    case WM_DPICHANGED_MESSAGE:
      // The low word of wParam is the new DPI, and lParam points to the window rectangle the
      // system suggests.
      onDpiChanged(static_cast<uint32_t>(wParam & 0xFFFF), reinterpret_cast<const suggestedRect*>(lParam));
      return 0;
    case kRepaintMessage:
      // Drained before drawing, so whatever this changes is already in the frame.
      handoff_.drain();
      updateLayeredWindow();
      return 0;
    default:
      return host.defaultProc(message, wParam, lParam);
  }
}

bool Launcher::errorDialogShown() const { return dialogs.errorDlg && dialogs.errorDlg->visible; }

void Launcher::onClose() {
  if (gameLaunched) {
    host.destroyWindow();
    return;
  }
  // A second close request during the fade neither restarts nor shortens it.
  if (fadingOut) return;
  startFadeOut([this] { host.destroyWindow(); });
}

void Launcher::onTimer(uint64_t id) {
  switch (id) {
    case kFadeInTimer:
      fadeInStep();
      break;
    case kPatchPollTimer:
      patchPoll();
      break;
    case kFadeOutTimer:
      fadeOutStep();
      break;
    case kAutoLoginTimer:
      handleAutoLoginTick();
      break;
    default:
      break;
  }
}

void Launcher::fadeInStep() {
  // A tick may still be queued after the timer was killed.
  if (fadeDone) return;
  // Opacity follows the elapsed time, not the number of ticks, so late ticks do not lengthen the
  // fade. Half of kFadeMs gives 127.
  int64_t a = millisecondsSince(fadeStart, host.now()) * 255 / kFadeMs;
  if (a >= 255) {
    a = 255;
    fadeDone = true;
    host.killTimer(kFadeInTimer);
  }
  // A clock that went backwards gives no negative opacity.
  fadeAlpha = static_cast<uint8_t>(a < 0 ? 0 : a);
  updateLayeredWindow();
}

void Launcher::fadeOutStep() {
  const double d = std::min(1.0, static_cast<double>(millisecondsSince(fadeOutStart, host.now())) / kFadeMs);
  if (d >= 1) {
    // The timer stops before the action runs, so the action is not started again by a later tick.
    // It comes last, after the transparent frame and the silence, since it may destroy the window.
    host.killTimer(kFadeOutTimer);
    fadeAlpha = 0;
    updateLayeredWindow();
    if (audio) audio->SetVolume(0);
    if (fadeOutAction) fadeOutAction();
    return;
  }
  // A clock that went backwards counts as the start of the fade: fully opaque, full volume.
  const double left = d < 0 ? 1 : 1 - d;
  fadeAlpha = static_cast<uint8_t>(std::floor(255 * left));
  // While muted the volume is left alone; setting a share of the nominal volume would make the
  // music audible again.
  if (audio && audio->isPlaying() && !(volume && volume->muted)) {
    audio->SetVolume(static_cast<int64_t>(std::floor(left * static_cast<double>(audio->nominalVolume()))));
  }
  updateLayeredWindow();
}

// Draws what is due on each poll and follows the patcher, if there is one. A stale or changed
// frame is drawn whole; otherwise just the animated area is refreshed.
void Launcher::patchPoll() {
  if (!patcher) {
    if (frameStale_) {
      updateLayeredWindow();
    } else if (screenAnimationDue()) {
      updateAnimatedArea();
    }
    slowPollWhileIdle();
    return;
  }
  if (patcher->hasFailed()) {
    // Polling stops before the dialog opens, or each later tick would raise the dialog again. The
    // restart notice below does the same.
    setPollPeriod(0);
    dialogs.showError(patcher->failMessage(), true);
    updateLayeredWindow();
    return;
  }
  if (patcher->needsRestart()) {
    setPollPeriod(0);
    dialogs.showInfoDialog(kRestartNotice);
    updateLayeredWindow();
    return;
  }
  const patcherProgress state = patcher->getState();
  bool changed = state != shownPatch_;
  // Runs on each poll after completion, but a button already enabled or a screen already open is
  // no change, so it costs one full redraw at most.
  if (state.done && state.progress >= 1.0) {
    for (button& b : buttons) {
      if ((b.name == "setup" || b.name == "run") && b.disabled) b.disabled = false, changed = true;
    }
    if (!screen_) showScreen(loginScreen), changed = true;
  }
  if (changed || frameStale_) {
    updateLayeredWindow();
  } else if (screenAnimationDue()) {
    updateAnimatedArea();
  }
  // Until the patcher is done the period is left as it is, so progress keeps being polled.
  if (state.done) slowPollWhileIdle();
}

// Consulted in order: dialog, drag in progress, then hover effects. A drag returns early, so
// nothing lights up while the window moves.
void Launcher::onMouseMove(int64_t x, int64_t y) {
  if (dialogs.handleErrorDialogMouse(WM_MOUSEMOVE_MESSAGE, x, y)) return;
  if (dragging) {
    // The window follows the cursor by the distance it moved since the last move.
    const point cursor = host.cursorPos();
    const rect window = host.windowRect();
    // Uses screen positions, since client ones shift with the window. A cursor that went from 500
    // to 507 moves the window by 7, and 507 becomes the next start.
    host.moveWindow(window.x + (cursor.x - dragStartX), window.y + (cursor.y - dragStartY));
    dragStartX = static_cast<int32_t>(cursor.x);
    dragStartY = static_cast<int32_t>(cursor.y);
    return;
  }
  // A leave request is good for one leave, so it is made once per entry and again after
  // onMouseLeave clears the flag.
  if (!tracking) {
    host.trackMouseLeave();
    tracking = true;
  }
  if (volume) {
    const bool hovered = volume->containsPoint(x, y);
    const bool changed = hovered != volume->hovered;
    volume->hovered = hovered;
    if (changed) updateLayeredWindow();
  }
  handleScreenMouseMove(x, y);
  if (handleMouseMove(buttons, x, y)) updateLayeredWindow();
}

// The first taker wins: dialog, mute control, settings panel, screen, buttons. A click left over
// starts a drag.
void Launcher::onLeftButtonDown(int64_t x, int64_t y) {
  if (dialogs.handleErrorDialogMouse(WM_LBUTTONDOWN_MESSAGE, x, y)) return;
  if (volume && volume->containsPoint(x, y)) {
    volume->toggle(audio.get());
    config.LauncherMuted = volume->muted ? 1 : 0;
    updateLayeredWindow();
    return;
  }
  if (settings.visible && settings.containsPoint(x, y)) {
    if (const int row = settings.hitTestSetting(x, y); row >= 0) {
      settings.toggle(row);
      updateLayeredWindow();
    }
    // A click on the panel that misses every row is still swallowed, so it does not reach what
    // lies beneath.
    return;
  }
  if (handleScreenClick(x, y)) {
    updateLayeredWindow();
    return;
  }
  if (handleMouseDown(buttons, x, y) != nullptr) {
    updateLayeredWindow();
    return;
  }
  // The button test is still needed: a null from handleMouseDown does not prove that the cursor is
  // off every button.
  if (isOpaquePixel(x, y) && !isOnAnyButton(buttons, x, y)) {
    dragging = true;
    const point cursor = host.cursorPos();
    dragStartX = static_cast<int32_t>(cursor.x);
    dragStartY = static_cast<int32_t>(cursor.y);
    // With the capture, moves and the release still arrive when the cursor outruns the window.
    host.setCapture();
  }
}

void Launcher::onLeftButtonUp(int64_t x, int64_t y) {
  if (dialogs.handleErrorDialogMouse(WM_LBUTTONUP_MESSAGE, x, y)) return;
  if (dragging) {
    dragging = false;
    host.releaseCapture();
    // The release that ends a drag is not passed on to the buttons as a click.
    return;
  }
  handleMouseUp(buttons, x, y);
  updateLayeredWindow();
}

void Launcher::onDpiChanged(uint32_t dpi, const suggestedRect* suggested) {
  const displayScale next = scaleForDPI(dpi);
  // The window is placed even if the scale stays the same or no skin is loaded.
  if (suggested != nullptr) {
    host.placeWindow({suggested->left, suggested->top, suggested->right - suggested->left,
                      suggested->bottom - suggested->top});
  }
  if (next == scale || !skin) return;
  // A buffer that cannot be made keeps the frames at the old scale.
  compositeBuffer resized = host.newBuffer(skin->width, skin->height, next);
  if (resized.pixels == nullptr) return;
  // Scale and buffer change together and only after the new buffer exists, so mouse mapping and
  // frame agree.
  scale = next;
  compBuf = std::move(resized);
  // A drag in progress goes on in screen pixels, which did not change.
  updateLayeredWindow();
}

void Launcher::onMouseLeave() {
  // Makes the next mouse move ask for a leave message again.
  tracking = false;
  for (button& b : buttons) b.state = buttonNormal;
  updateLayeredWindow();
}

}  // namespace qvn
