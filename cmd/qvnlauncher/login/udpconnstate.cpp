/*
 * Counts the calls using a socket so that closing can wait for them: begin adds one, the call's
 * destructor removes it, and close bars new ones first.
 */
#include "login/udpconnstate.h"

namespace qvn {

udpConnState::call::~call() {
  if (state_ == nullptr) return;
  std::lock_guard lock(state_->mu_);
  if (--state_->calls_ == 0) state_->idle_.notify_all();
}

std::optional<udpConnState::call> udpConnState::begin() {
  std::lock_guard lock(mu_);
  if (closed_) return std::nullopt;
  ++calls_;
  return call(*this, readDeadline_);
}

Status udpConnState::setReadDeadline(udpDeadline t) {
  std::lock_guard lock(mu_);
  if (closed_) return fail(errClosed());
  readDeadline_ = t;
  return {};
}

Status udpConnState::close() {
  std::unique_lock lock(mu_);
  if (closed_) return {};
  closed_ = true;
  socket_.interrupt();
  // Waiting gives up mu_, which the departing calls need for their countdown.
  idle_.wait(lock, [this] { return calls_ == 0; });
  return socket_.close();
}

}  // namespace qvn
