// The packets the service has yet to send: replies waiting out their delay,
// and reliable ones sent again until the peer acknowledges them or the tries
// run out.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/udpsocket.h"

namespace qvn::devlogin {

using clock = std::chrono::steady_clock;

struct outgoing {
  platform::Ipv4Endpoint to;
  std::string bytes;
  uint32_t sequence = 0;
  bool reliable = false;
  // How often it has been sent; 0 before the first time.
  uint32_t sends = 0;
  clock::time_point due;
};

class outbox {
 public:
  outbox(std::chrono::milliseconds retransmitInterval, uint32_t maxSends)
      : interval_(retransmitInterval), maxSends_(maxSends) {}

  void add(outgoing packet) { queue_.push_back(std::move(packet)); }
  // Ends the retransmission of the peer's packet with that sequence number.
  void acknowledge(const platform::Ipv4Endpoint& from, uint32_t sequence);
  // The packets to send now, in the order they were added, each as it was
  // before this send. Reliable ones stay for their next try.
  std::vector<outgoing> takeDue(clock::time_point now);
  // When the next packet is due; none when nothing waits.
  std::optional<clock::time_point> nextDue() const;

 private:
  std::chrono::milliseconds interval_;
  uint32_t maxSends_;
  std::vector<outgoing> queue_;
};

}  // namespace qvn::devlogin
