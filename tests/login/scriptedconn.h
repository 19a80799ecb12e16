// The login service played by the test behind the connection itself: every
// datagram the client writes is handed to the test, and the test decides what
// each read gives, a datagram or the end of the wait. A wait that runs out is
// then an event the test sends, never a time window a reply has to beat.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "login/udpdial.h"
#include "qvnwire/packet.h"

namespace qvn::test {

class scriptedService {
 public:
  scriptedService();

  // For udpClient's constructor: every connection it dials is this one.
  udpDialFunc dial() const;

  // The next datagram the client wrote. Throws when none comes within the
  // safety limit, so that a broken test fails instead of hanging.
  wire::Packet receive();
  // How many datagrams the client has written so far and the test has not received.
  size_t unreceived() const;
  // The client's next read gives these bytes.
  void send(const std::vector<uint8_t>& bytes);
  // The client's next read ends as its wait running out would end it.
  void timeOut();
  // Removes what was sent or timed out but never read: how many there were.
  size_t dropUnread();

  struct state {
    mutable std::mutex mu;
    std::condition_variable changed;
    std::deque<std::vector<uint8_t>> written;
    std::deque<std::optional<std::vector<uint8_t>>> incoming;  // nullopt: the wait ends
  };

 private:
  std::shared_ptr<state> state_;
};

}  // namespace qvn::test
