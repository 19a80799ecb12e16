// The ordinary datagram connection: an IPv4 UDP socket connected to the peer,
// so the system itself keeps out datagrams from anyone else.
#pragma once

#include <functional>
#include <memory>

#include "base/error.h"
#include "platform/udpsocket.h"
#include "login/udpconn.h"

namespace qvn {

// The socket-control step of the set-up: keeps an ICMP port-unreachable
// from failing later reads. Replaceable, so that tests can make it fail.
using udpSocketControl = std::function<Status(platform::UdpSocket&)>;

// Fails with the syscallError "wsaioctl" when the socket-control step fails.
Result<std::unique_ptr<udpConn>> dialOrdinaryUDP(const udpAddr& address);
Result<std::unique_ptr<udpConn>> dialOrdinaryUDP(const udpAddr& address, const udpSocketControl& control);

}  // namespace qvn
