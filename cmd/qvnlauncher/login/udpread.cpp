#include "login/udpread.h"

#include <algorithm>

namespace qvn {

std::optional<std::chrono::milliseconds> udpReadTimeout(std::chrono::nanoseconds remaining) {
  if (remaining <= std::chrono::nanoseconds::zero()) return std::nullopt;
  return std::max(std::chrono::floor<std::chrono::milliseconds>(remaining), std::chrono::milliseconds(1));
}

Result<size_t> udpRead(udpConnState& state, std::span<char> buffer, const udpReadRules& rules) {
  for (;;) {
    const auto call = state.begin();
    if (!call) return fail(errClosed());
    std::optional<std::chrono::milliseconds> timeout;
    if (call->readDeadline() != kNoDeadline) {
      timeout = udpReadTimeout(call->readDeadline() - std::chrono::steady_clock::now());
      if (!timeout) return fail(rules.timeoutError());
    }
    const auto waited = call->socket().waitReadable(timeout);
    if (!waited) return fail(wrap(rules.context, waited.error()));
    if (*waited == platform::UdpSocket::Wait::interrupted) return fail(errClosed());
    // Rounded down, the wait may end short of the deadline: the next pass
    // waits out the rest, or finds the deadline passed.
    if (*waited == platform::UdpSocket::Wait::timedOut) continue;
    const auto received = call->socket().receive(buffer);
    if (!received) return fail(wrap(rules.context, received.error()));
    // Nothing queued after all (another reader took it), or a stranger's
    // datagram: wait again with what remains of the deadline.
    if (*received && (!rules.onlyFrom || (*received)->from == *rules.onlyFrom)) return (*received)->size;
  }
}

}  // namespace qvn
