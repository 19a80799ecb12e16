// Address text, host-name resolution and the naming of failed system calls.
#include <gtest/gtest.h>

#include "login/udpconn.h"

namespace qvn {
namespace {

std::vector<uint8_t> ipv6(std::initializer_list<uint16_t> groups) {
  std::vector<uint8_t> ip;
  // Each group goes in high byte first, the network order: 0x2001 becomes 20 01.
  for (uint16_t g : groups) ip.insert(ip.end(), {static_cast<uint8_t>(g >> 8), static_cast<uint8_t>(g)});
  return ip;
}

// An IPv4 address held in IPv6 form prints as plain IPv4: C0A8 0102 is 192.168.1.2. In
// fe80:0:0:0:abcd:0:0:0 both zero runs have three groups, so the first is shortened and the second
// written out.
TEST(UdpAddr, TextIsTheUsualForm) {
  struct Case {
    std::vector<uint8_t> ip;
    const char* text;
  } cases[] = {
      {{127, 0, 0, 1}, "127.0.0.1:26000"},
      {ipv6({0, 0, 0, 0, 0, 0xFFFF, 0xC0A8, 0x0102}), "192.168.1.2:26000"},
      {ipv6({0, 0, 0, 0, 0, 0, 0, 1}), "[::1]:26000"},
      {ipv6({0, 0, 0, 0, 0, 0, 0, 0}), "[::]:26000"},
      {ipv6({0x2001, 0xdb8, 0, 0, 0, 0, 0, 1}), "[2001:db8::1]:26000"},
      {ipv6({0x2001, 0xdb8, 0, 1, 0, 0, 0, 1}), "[2001:db8:0:1::1]:26000"},     // the longest run
      {ipv6({1, 0, 0, 2, 0, 0, 3, 4}), "[1::2:0:0:3:4]:26000"},                  // the first of equal runs
      {ipv6({1, 0, 2, 3, 4, 5, 6, 7}), "[1:0:2:3:4:5:6:7]:26000"},               // one zero group stays
      {ipv6({0xfe80, 0, 0, 0, 0xabcd, 0, 0, 0}), "[fe80::abcd:0:0:0]:26000"},
  };
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  for (const auto& c : cases) EXPECT_EQ((udpAddr{c.ip, 26000}.String()), c.text);
}

TEST(UdpAddr, ResolvesNamesAndDottedAddressesToIPv4) {
  for (const char* host : {"127.0.0.1", "localhost"}) {
    const auto addr = resolveUDPAddr(host, 26000);
    ASSERT_TRUE(addr) << host << ": " << addr.error().text();
    EXPECT_EQ(addr->String(), "127.0.0.1:26000") << host;
  }
}

TEST(UdpAddr, ResolutionFailuresNameTheHost) {
  // The .invalid domain is reserved and never resolves. The cause's text is compared with itself
  // below, since its wording depends on the system.
  const auto unknown = resolveUDPAddr("nosuch.invalid", 26000);
  ASSERT_FALSE(unknown);
  ASSERT_NE(unknown.error().cause(), nullptr);
  EXPECT_FALSE(unknown.error().cause()->text().empty());
  EXPECT_EQ(unknown.error().text(), "lookup nosuch.invalid: " + unknown.error().cause()->text());

  // The values just outside 0 to 65535 are refused, even though the address itself needs no
  // lookup.
  for (int port : {-1, 65536}) {
    const auto bad = resolveUDPAddr("127.0.0.1", port);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().text(), "address 127.0.0.1:" + std::to_string(port) + ": invalid port");
  }
}

// The call name is matched as recorded by syscallError, through any wrap, and not by searching the
// text. An Error with the very same text but made directly does not match, nor does a wrap whose
// message merely mentions the call.
TEST(SyscallError, IsFoundThroughWrapsByItsCallName) {
  const Error failed = syscallError("wsaioctl", Error("not supported", 10045));
  EXPECT_EQ(failed.text(), "wsaioctl: not supported");
  EXPECT_EQ(failed.systemCode(), 10045);
  EXPECT_TRUE(isSyscallError(failed, "wsaioctl"));
  EXPECT_TRUE(isSyscallError(wrap("dial", failed), "wsaioctl"));
  EXPECT_FALSE(isSyscallError(failed, "connect"));
  EXPECT_FALSE(isSyscallError(Error("wsaioctl: not supported"), "wsaioctl"));
  EXPECT_FALSE(isSyscallError(wrap("wsaioctl failed", Error("x")), "wsaioctl"));
}

}  // namespace
}  // namespace qvn
