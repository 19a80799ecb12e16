// The ordinary datagram connection: an IPv4 UDP socket connected to the peer,
// so the system itself keeps out datagrams from anyone else.
#pragma once

#include <memory>

#include "base/error.h"
#include "udpconn.h"

namespace qvn {

// "i/o timeout"
Error ordinaryTimeoutError();

// Fails on Windows with the syscallError "wsaioctl" when the socket will not
// take SIO_UDP_CONNRESET.
Result<std::unique_ptr<udpConn>> dialOrdinaryUDP(const udpAddr& address);

}  // namespace qvn
