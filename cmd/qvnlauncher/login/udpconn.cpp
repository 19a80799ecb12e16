/*
 * Resolves, converts and prints the addresses of the datagram connections, and builds and
 * recognises their errors. resolveUDPAddr produces the 4-byte form, which ipv4Endpoint turns into
 * what the socket layer connects to. A failed system call is marked by wrapping its cause under
 * the call's name, and isSyscallError finds that mark again by its text.
 */
#include "login/udpconn.h"

#include <algorithm>
#include <cstdio>

namespace qvn {

namespace {

constexpr uint8_t kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};

bool isMappedIpv4(const std::vector<uint8_t>& ip) {
  // The size test must come first, since std::equal reads twelve bytes of ip.
  return ip.size() == 16 && std::equal(std::begin(kMappedPrefix), std::end(kMappedPrefix), ip.begin());
}

std::string dotted(const uint8_t* b) {
  return std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." + std::to_string(b[3]);
}

// RFC 5952: lower-case hexadecimal groups, the longest run of two or more
// zero groups (the first of equal runs) written as "::".
std::string ipv6Text(const std::vector<uint8_t>& ip) {
  uint16_t groups[8];
  for (int i = 0; i < 8; ++i) groups[i] = static_cast<uint16_t>(ip[2 * i] << 8 | ip[2 * i + 1]);
  // Starting at 1 keeps a single zero group from being shortened, and the strict comparison below
  // keeps the first of equal runs.
  int bestStart = -1, bestLength = 1;
  for (int i = 0; i < 8;) {
    int j = i;
    while (j < 8 && groups[j] == 0) ++j;
    if (j - i > bestLength) bestStart = i, bestLength = j - i;
    i = j == i ? i + 1 : j;
  }
  std::string text;
  for (int i = 0; i < 8; ++i) {
    if (i == bestStart) {
      text += "::";
      // Stops on the run's last group, and the loop's own step moves past it. For 2001:db8::1 the
      // run starts at 2 with length 5, so i becomes 6 and then 7, the final group.
      i += bestLength - 1;
      continue;
    }
    // No separator follows "::", which already ends in a colon.
    if (!text.empty() && text.back() != ':') text += ':';
    char group[5];
    std::snprintf(group, sizeof group, "%x", groups[i]);
    text += group;
  }
  return text;
}

}  // namespace

std::string udpAddr::String() const {
  const std::string port = std::to_string(Port);
  if (IP.size() == 4) return dotted(IP.data()) + ":" + port;
  if (isMappedIpv4(IP)) return dotted(IP.data() + 12) + ":" + port;
  if (IP.size() == 16) {
    std::string text(1, '[');
    text += ipv6Text(IP);
    return text + "]:" + port;
  }
  return ":" + port;
}

std::optional<platform::Ipv4Endpoint> ipv4Endpoint(const udpAddr& address) {
  const uint8_t* bytes = nullptr;
  if (address.IP.size() == 4) bytes = address.IP.data();
  if (isMappedIpv4(address.IP)) bytes = address.IP.data() + 12;
  // The range is checked while the port is still an int; cast first, 65536 would turn into 0.
  if (bytes == nullptr || address.Port < 0 || address.Port > 65535) return std::nullopt;
  platform::Ipv4Endpoint e;
  std::copy(bytes, bytes + 4, e.address.begin());
  e.port = static_cast<uint16_t>(address.Port);
  return e;
}

Result<udpAddr> resolveUDPAddr(const std::string& host, int port) {
  if (port < 0 || port > 65535) return fail("address " + host + ":" + std::to_string(port) + ": invalid port");
  auto ip = platform::resolveIpv4(host);
  if (!ip) return fail(wrap("lookup " + host, ip.error()));
  return udpAddr{{ip->begin(), ip->end()}, port};
}

Error errClosed() { return Error("use of closed network connection"); }

bool isTimeout(const Error& e) { return e.systemCode() == platform::timedOutCode(); }

Error syscallError(std::string_view call, Error cause) { return wrap(call, std::move(cause)); }

bool isSyscallError(const Error& e, std::string_view call) {
  // Only an error with a cause can match, so a plain error that merely reads "wsaioctl: ..." does
  // not. The comparison depends on wrap joining the name and the cause's text with ": ".
  for (const Error* link = &e; link->cause() != nullptr; link = link->cause()) {
    if (link->text() == std::string(call) + ": " + link->cause()->text()) return true;
  }
  return false;
}

}  // namespace qvn
