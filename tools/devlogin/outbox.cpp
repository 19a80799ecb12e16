/*
 * Scans one queue, kept in the order of adding, to send what is due and drop what is acknowledged
 * or used up.
 */
#include "outbox.h"

#include <algorithm>

namespace qvn::devlogin {

void outbox::acknowledge(const platform::Ipv4Endpoint& from, uint32_t sequence) {
  std::erase_if(queue_, [&](const outgoing& p) { return p.reliable && p.to == from && p.sequence == sequence; });
}

std::vector<outgoing> outbox::takeDue(clock::time_point now) {
  std::vector<outgoing> due;
  for (outgoing& p : queue_) {
    if (p.due > now) continue;
    due.push_back(p);
    ++p.sends;
    p.due = now + interval_;
  }
  // A packet not yet sent stays, whatever its kind. With maxSends_ 3, a reliable one goes out
  // three times and leaves with the third.
  std::erase_if(queue_, [&](const outgoing& p) { return p.sends > 0 && (!p.reliable || p.sends >= maxSends_); });
  return due;
}

std::optional<clock::time_point> outbox::nextDue() const {
  const auto next = std::ranges::min_element(queue_, {}, &outgoing::due);
  if (next == queue_.end()) return std::nullopt;
  return next->due;
}

}  // namespace qvn::devlogin
