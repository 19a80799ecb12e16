// What both datagram connections keep under one lock: the socket, whether the
// connection is closed, the read deadline and the calls using the socket.
#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>

#include "base/error.h"
#include "platform/udpsocket.h"
#include "login/udpconn.h"

namespace qvn {

// The lock is never held while a call waits or sends. A Close from another
// thread interrupts the waiting calls and releases the socket only once the
// last of them has left, so no call ever uses a released (and perhaps reused)
// socket handle.
class udpConnState {
 public:
  explicit udpConnState(platform::UdpSocket socket) : socket_(std::move(socket)) {}

  // One call's use of the open socket, from begin() to its end, with the read
  // deadline as it was at begin().
  class call {
   public:
    call(udpConnState& state, udpDeadline readDeadline) : state_(&state), readDeadline_(readDeadline) {}
    call(call&& other) noexcept
        : state_(std::exchange(other.state_, nullptr)), readDeadline_(other.readDeadline_) {}
    call(const call&) = delete;
    call& operator=(const call&) = delete;
    ~call();
    platform::UdpSocket& socket() const { return state_->socket_; }
    udpDeadline readDeadline() const { return readDeadline_; }

   private:
    udpConnState* state_;
    udpDeadline readDeadline_;
  };

  // nullopt once the connection is closed.
  std::optional<call> begin();
  Status setReadDeadline(udpDeadline t);
  // The first Close returns the socket close's result, later ones no error.
  Status close();

 private:
  std::mutex mu_;
  std::condition_variable idle_;
  platform::UdpSocket socket_;
  bool closed_ = false;
  udpDeadline readDeadline_ = kNoDeadline;
  int calls_ = 0;
};

}  // namespace qvn
