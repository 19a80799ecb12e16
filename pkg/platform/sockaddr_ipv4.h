// Ipv4Endpoint to and from the sockets API's address record, the same on
// both systems once their socket headers are in.
#pragma once

#ifdef _WIN32
#include <winsock2.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#endif

#include <cstring>

#include "platform/udpsocket.h"

namespace qvn::platform {

inline sockaddr_in toSockaddr(const Ipv4Endpoint& e) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(e.port);
  std::memcpy(&sa.sin_addr, e.address.data(), 4);
  return sa;
}

inline Ipv4Endpoint fromSockaddr(const sockaddr_in& sa) {
  Ipv4Endpoint e;
  std::memcpy(e.address.data(), &sa.sin_addr, 4);
  e.port = ntohs(sa.sin_port);
  return e;
}

}  // namespace qvn::platform
