// The dev login service: a UDP socket on 127.0.0.1 answering the launcher's
// requests on a thread of its own, with the fault knobs of its configuration.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <thread>

#include "config.h"
#include "data.h"
#include "lobby.h"
#include "outbox.h"
#include "platform/files.h"
#include "platform/udpsocket.h"

namespace qvn::devlogin {

class service {
 public:
  // Binds 127.0.0.1 at the configured port (0: any free one) and starts
  // answering.
  static Result<std::unique_ptr<service>> start(const devloginConfig& config, lobbyData data);
  ~service();
  service(const service&) = delete;
  service& operator=(const service&) = delete;

  uint16_t port() const { return port_; }
  // The datagrams the service has taken and acted on, its sends for them
  // made: once a test sees its request counted, a later datagram to the peer
  // arrives after anything the service sent for it.
  uint64_t datagramsHandled() const { return handled_; }
  // Ends the answering thread; later calls do nothing.
  void stop();

 private:
  service(const devloginConfig& config, lobbyData data, platform::UdpSocket socket, platform::UdpSocket other,
          platform::File log);

  void run();
  void handleDatagram(std::span<const uint8_t> datagram, const platform::Ipv4Endpoint& from);
  void queueReply(const platform::Ipv4Endpoint& to, const reply& r);
  void sendDue();
  void send(platform::UdpSocket& socket, std::string_view bytes, const platform::Ipv4Endpoint& to);

  devloginConfig config_;
  lobby lobby_;
  outbox outbox_;
  platform::UdpSocket socket_;
  // Where replies come from first when the wrong-port knob is on.
  platform::UdpSocket otherSocket_;
  // The request log when one was asked for (see lobby.h).
  platform::File log_;
  uint16_t port_ = 0;
  uint32_t dropped_ = 0;
  uint32_t junkSent_ = 0;
  std::atomic<uint64_t> handled_{0};
  // The sequence number of each peer's next packet from the service.
  std::map<peerKey, uint32_t> nextSequence_;
  std::thread thread_;
};

}  // namespace qvn::devlogin
