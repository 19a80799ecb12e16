// The choice of the login client's datagram connection.
#pragma once

#include <functional>
#include <memory>

#include "base/error.h"
#include "login/udpconn.h"

namespace qvn {

using udpDialFunc = std::function<Result<std::unique_ptr<udpConn>>(const udpAddr&)>;

// Whether QVN_WINSOCK_UDP is exactly "1".
bool winsockUDPForced();

// The ordinary connection, or the Winsock one when QVN_WINSOCK_UDP forces it
// or the ordinary socket's set-up fails in its "wsaioctl" step.
Result<std::unique_ptr<udpConn>> dialLauncherUDP(const udpAddr& address);
// The same choice between the two dials given.
Result<std::unique_ptr<udpConn>> dialLauncherUDP(const udpAddr& address, const udpDialFunc& ordinary,
                                                 const udpDialFunc& winsock);

}  // namespace qvn
