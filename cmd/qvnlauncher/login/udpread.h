// The read both datagram connections share: one loop, and one rule for how
// long each of its waits lasts, so that the two transports time out alike.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "base/error.h"
#include "platform/udpsocket.h"
#include "login/udpconnstate.h"

namespace qvn {

// How long a read with `remaining` before its deadline waits: whole
// milliseconds rounded down, at least 1; nullopt once the deadline has passed.
// A wait that ends by its time-out does not end the read: the read looks at
// the clock again, so its time-out never comes before its deadline.
std::optional<std::chrono::milliseconds> udpReadTimeout(std::chrono::nanoseconds remaining);

// What sets the two connections' reads apart.
struct udpReadRules {
  // Wraps a failed wait or receive: "read udp", "winsock udp: recvfrom".
  std::string_view context;
  // The error of a read whose deadline has passed.
  Error (*timeoutError)();
  // Only this sender's datagrams are read, any other's dropped; nullopt for a
  // connected socket, to which the system passes the peer's alone.
  std::optional<platform::Ipv4Endpoint> onlyFrom;
};

// One datagram from the peer into buffer: its size. Waits until one comes,
// the read deadline passes or the connection is closed from another thread.
Result<size_t> udpRead(udpConnState& state, std::span<char> buffer, const udpReadRules& rules);

}  // namespace qvn
