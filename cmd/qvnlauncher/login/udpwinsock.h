// The launcher's own datagram connection: an unconnected socket bound to any
// free port that sends to one peer and keeps only that peer's datagrams. It is
// used where the ordinary connected socket cannot be set up, or when
// QVN_WINSOCK_UDP asks for it.
#pragma once

#include <memory>

#include "base/error.h"
#include "platform/udpsocket.h"
#include "login/udpconn.h"
#include "login/udpconnstate.h"

namespace qvn {

class winsockUDPConn final : public udpConn {
 public:
  winsockUDPConn(platform::UdpSocket socket, platform::Ipv4Endpoint peer, udpAddr address);

  Result<size_t> Read(std::span<char> buffer) override;
  Result<size_t> Write(std::string_view bytes) override;
  Status Close() override;
  Status SetReadDeadline(udpDeadline t) override;
  udpAddr RemoteAddr() const override { return peerAddr; }

 private:
  udpConnState state;  // the lock, the socket, closed and readDeadline
  const platform::Ipv4Endpoint peerSA;
  const udpAddr peerAddr;
};

// "winsock udp: i/o timeout"
Error winsockTimeoutError();

Result<std::unique_ptr<udpConn>> dialWinsockUDP(const udpAddr& address);

}  // namespace qvn
