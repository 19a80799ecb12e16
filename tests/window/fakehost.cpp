/*
 * Records window calls in plain fields so that tests can inspect them, without opening a window.
 * Only the posted messages are guarded by a mutex; the other fields have no lock.
 */
#include "fakehost.h"

#include <utility>

namespace qvn {

Status fakeWindowHost::create(const windowSpec& spec) {
  // A failure set by the test leaves created and window untouched.
  if (!createResult) return createResult;
  created = spec;
  window = spec.bounds;
  return {};
}

void fakeWindowHost::postMessage(uint32_t message, uint64_t wParam, int64_t lParam) {
  std::lock_guard lock(postedMu_);
  posted_.push_back({message, wParam, lParam});
}

std::vector<postedMessage> fakeWindowHost::takePosted() {
  std::lock_guard lock(postedMu_);
  // Empties the queue under the lock, so each message is handed out once.
  return std::exchange(posted_, {});
}

int64_t fakeWindowHost::defaultProc(uint32_t message, uint64_t, int64_t) {
  defaultHandled.push_back(message);
  return 0x5AFE;  // a value the launcher itself never answers
}

compositeBuffer fakeWindowHost::newBuffer(int64_t width, int64_t height, displayScale scale) {
  return newCompositeBuffer(nullptr, width, height, scale);
}

void fakeWindowHost::showFrame(const compositeBuffer&, uint8_t alpha, const rect* changed) {
  frameAlphas.push_back(alpha);
  // Copies the rectangle, as the pointer may not outlive the call.
  frameChanges.push_back(changed != nullptr ? std::optional<rect>(*changed) : std::nullopt);
}

void fakeWindowHost::moveWindow(int64_t x, int64_t y) {
  window.x = x;
  window.y = y;
  moves.push_back({x, y});
}

}  // namespace qvn
