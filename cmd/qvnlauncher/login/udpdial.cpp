/*
 * Chooses the transport anew at each dial, reading the environment every time.
 */
#include "login/udpdial.h"

#include <cstdlib>
#include <string_view>

#include "login/udpordinary.h"
#include "login/udpwinsock.h"

namespace qvn {

bool winsockUDPForced() {
  const char* value = std::getenv("QVN_WINSOCK_UDP");
  return value != nullptr && std::string_view(value) == "1";
}

Result<std::unique_ptr<udpConn>> dialLauncherUDP(const udpAddr& address) {
  // The lambda settles which overload of dialOrdinaryUDP is meant.
  return dialLauncherUDP(address, [](const udpAddr& a) { return dialOrdinaryUDP(a); }, dialWinsockUDP);
}

Result<std::unique_ptr<udpConn>> dialLauncherUDP(const udpAddr& address, const udpDialFunc& ordinary,
                                                 const udpDialFunc& winsock) {
  if (winsockUDPForced()) return winsock(address);
  auto conn = ordinary(address);
  // Only a failed "wsaioctl" step leads to a second dial; other failures, such as one in
  // "connect", go straight back to the caller.
  if (conn || !isSyscallError(conn.error(), "wsaioctl")) return conn;
  if (auto fallback = winsock(address)) return fallback;
  // The ordinary socket's error says more about the system than the fallback's.
  return conn;
}

}  // namespace qvn
