// How composed frames reach a layered window. The system keeps what such a
// window shows, so of a frame only the part that differs from what is shown
// is handed over. Wine copies the whole window for every hand-over, however
// small the part: a small opaque change (a caret's blink) may instead be
// shown by a small patch window above the main window, which Wine updates at
// the cost of its own size. The main window then still holds the older pixels
// under the patch, and takes them back (the patch is folded) before the patch
// goes: on a wider change, on a change of opacity, or when the host says so.
#pragma once

#include <cstdint>
#include <optional>

#include "ui/geometry.h"

namespace qvn {

// The largest patch, in pixels: a caret and a little more.
inline constexpr int64_t kMaxPatchPixels = 1024;

class frameHandover {
 public:
  // What the host does with one frame, in this order: update the main window
  // (the whole frame, or the rectangle `main`), show the patch window over
  // `patch` with the frame's pixels there, then hide the patch window.
  struct plan {
    bool whole = false;
    std::optional<rect> main;
    std::optional<rect> patch;
    bool hidePatch = false;
  };

  // shown: what is on the screen, width x height pixels of 4 bytes, which
  // takes the frame's changes; frame: the new frame, the same size. changed:
  // where the frame may differ from the last one (null: anywhere). patchAllowed:
  // whether a patch window may be shown now (the host's window is visible and
  // in front).
  plan take(uint8_t* shown, const uint8_t* frame, int64_t width, int64_t height, uint8_t alpha, const rect* changed,
            bool patchAllowed);
  // The patch must go now (its window moved, hid or went behind another): the
  // main window's rectangle to update from `shown` before the patch window is
  // hidden; none when no patch is shown.
  std::optional<rect> fold();
  // shown no longer holds what is on the screen (a new buffer): the next
  // frame is handed over whole.
  void forget() { known_ = false; }

  std::optional<rect> patch() const { return patch_; }
  uint8_t alpha() const { return alpha_; }

 private:
  bool known_ = false;
  int64_t width_ = 0, height_ = 0;
  uint8_t alpha_ = 0;
  std::optional<rect> patch_;
};

// The smallest rectangle within area holding every pixel in which the frames
// (both width pixels wide) differ; empty when none does.
rect changedArea(const uint8_t* shown, const uint8_t* frame, int64_t width, const rect& area);

}  // namespace qvn
