// The choice between the two connections, the Winsock connection's own rules
// and the reads' rule for their waits: what needs no waiting.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "udp_peer.h"
#include "login/udpdial.h"
#include "login/udpordinary.h"
#include "login/udpread.h"
#include "login/udpwinsock.h"

namespace qvn {
namespace {

using namespace std::chrono_literals;

TEST(UdpRead, TimeoutIsWholeMillisecondsAndAtLeastOne) {
  // Remaining time is cut to whole milliseconds, not rounded: 2900us gives 2ms. What would be cut
  // to 0, such as 400us or 1ns, becomes 1ms, and zero or negative time gives no timeout.
  struct Case {
    std::chrono::nanoseconds remaining;
    std::optional<std::chrono::milliseconds> timeout;
  } cases[] = {
      {400us, 1ms}, {2900us, 2ms}, {1ms, 1ms}, {1ns, 1ms}, {90s, 90s},
      {0ns, std::nullopt}, {-5ms, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(udpReadTimeout(c.remaining), c.timeout) << c.remaining.count() << " ns";
}

TEST(WinsockUDP, DialTakesOnlyIPv4Addresses) {
  auto ipv6 = [](std::initializer_list<uint16_t> groups, int port) {
    udpAddr a{{}, port};
    // Each group goes in high byte first, so 0x2001 becomes 0x20, 0x01, and eight groups make the
    // 16 bytes of an IPv6 address.
    for (uint16_t g : groups) a.IP.insert(a.IP.end(), {static_cast<uint8_t>(g >> 8), static_cast<uint8_t>(g)});
    return a;
  };
  struct Case {
    udpAddr address;
    const char* error;
  } refused[] = {
      {ipv6({0, 0, 0, 0, 0, 0, 0, 1}, 5000), "winsock udp: not an IPv4 address: [::1]:5000"},
      {ipv6({0x2001, 0xdb8, 0, 0, 0, 0, 0, 1}, 26000), "winsock udp: not an IPv4 address: [2001:db8::1]:26000"},
      {ipv6({0, 0, 0, 0, 0, 0xFFFE, 0x7F00, 1}, 26000), "winsock udp: not an IPv4 address: [::fffe:7f00:1]:26000"},
      {{{}, 26000}, "winsock udp: not an IPv4 address: :26000"},
  };
  for (const auto& c : refused) {
    const auto conn = dialWinsockUDP(c.address);
    ASSERT_FALSE(conn);
    EXPECT_EQ(conn.error().text(), c.error);
  }

  test::udpPeer peer;
  const udpAddr mapped = ipv6({0, 0, 0, 0, 0, 0xFFFF, 0x7F00, 1}, peer.addr().Port);
  auto conn = dialWinsockUDP(mapped);
  ASSERT_TRUE(conn) << conn.error().text();
  EXPECT_EQ((*conn)->RemoteAddr().String(), peer.addr().String());
  ASSERT_TRUE((*conn)->Write("to a mapped address"));
  EXPECT_EQ(peer.receive().bytes, "to a mapped address");
}

TEST(DialLauncherUDP, OnlyExactlyOneForcesWinsock) {
  struct Case {
    const char* value;
    bool forced;
  } cases[] = {{"1", true}, {nullptr, false}, {"true", false}, {"01", false}, {"1 ", false}, {"0", false}};
  test::udpPeer peer;
  for (const auto& c : cases) {
    // Must be set before the dial, whose choice depends on it. It is destroyed at the end of each
    // pass, so no value leaks into the next case.
    test::winsockSwitch value(c.value);
    SCOPED_TRACE(c.value == nullptr ? "unset" : c.value);
    EXPECT_EQ(winsockUDPForced(), c.forced);
    auto conn = dialLauncherUDP(peer.addr());
    ASSERT_TRUE(conn) << conn.error().text();
    EXPECT_EQ(test::transportOf(**conn), c.forced ? "winsock" : "ordinary");
  }
}

// The dial rule with both dials replaced: which connection comes back, or
// which error, and whether the Winsock dial was tried.
TEST(DialLauncherUDP, FallsBackToWinsockOnlyWhenTheSocketControlStepFails) {
  // An error made by syscallError for wsaioctl leads to the fallback, even inside a wrap. A plain
  // Error whose text begins with "wsaioctl: " does not, so the choice cannot rest on the text.
  const Error wsaioctl = syscallError("wsaioctl", Error("The attempted operation is not supported", 10045));
  const Error connect = syscallError("connect", Error("Network is unreachable", 10051));
  // When both dials fail, the ordinary dial's error comes back, not the later Winsock one. When
  // Winsock is forced, its failure is returned although the ordinary dial would have worked.
  struct Case {
    const char* name;
    std::optional<Error> ordinaryError;  // none: the ordinary dial works
    bool winsockFails;
    const char* forced;
    std::string outcome;  // "ordinary", "winsock" or the error's text
    bool winsockTried;
  } cases[] = {
      {"ordinary works", std::nullopt, false, nullptr, "ordinary", false},
      {"wsaioctl fails", wsaioctl, false, nullptr, "winsock", true},
      {"wrapped wsaioctl fails", wrap("set up", wsaioctl), false, nullptr, "winsock", true},
      {"another call fails", connect, false, nullptr, connect.text(), false},
      {"a text that only looks like it", Error("wsaioctl: denied"), false, nullptr, "wsaioctl: denied", false},
      {"both fail", wsaioctl, true, nullptr, wsaioctl.text(), true},
      {"forced", std::nullopt, false, "1", "winsock", true},
      {"forced and failing", std::nullopt, true, "1", "winsock udp: socket: no sockets", true},
  };
  // Carries no data: its port is a mark that tells, through RemoteAddr, which of the two dials
  // made it.
  struct fakeConn : udpConn {
    explicit fakeConn(int port) : port(port) {}
    Result<size_t> Read(std::span<char>) override { return 0; }
    Result<size_t> Write(std::string_view) override { return 0; }
    Status Close() override { return {}; }
    Status SetReadDeadline(udpDeadline) override { return {}; }
    udpAddr RemoteAddr() const override { return {{}, port}; }
    int port;  // 1: ordinary, 2: winsock
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A null value removes the variable, so a setting in the test run's environment cannot force
    // Winsock in the unforced cases.
    test::winsockSwitch value(c.forced);
    bool winsockTried = false;
    const udpDialFunc ordinary = [&](const udpAddr&) -> Result<std::unique_ptr<udpConn>> {
      if (c.ordinaryError) return fail(*c.ordinaryError);
      return std::make_unique<fakeConn>(1);
    };
    const udpDialFunc winsock = [&](const udpAddr&) -> Result<std::unique_ptr<udpConn>> {
      winsockTried = true;
      if (c.winsockFails) return fail("winsock udp: socket: no sockets");
      return std::make_unique<fakeConn>(2);
    };
    const auto conn = dialLauncherUDP(udpAddr{{127, 0, 0, 1}, 26000}, ordinary, winsock);
    std::string outcome;
    if (conn) outcome = (*conn)->RemoteAddr().Port == 1 ? "ordinary" : "winsock";
    else outcome = conn.error().text();
    EXPECT_EQ(outcome, c.outcome);
    EXPECT_EQ(winsockTried, c.winsockTried);
  }
}

TEST(DialLauncherUDP, AFailedSocketControlStepGivesAWorkingWinsockConnection) {
  test::udpPeer peer;
  const udpDialFunc ordinary = [](const udpAddr& address) {
    // The second argument takes the place of the dial's socket control step and fails, so the
    // fallback is reached even on a system where the real step works.
    return dialOrdinaryUDP(address, [](platform::UdpSocket&) -> Status { return fail(Error("not supported", 10045)); });
  };
  // Checks the premise first: the failed step surfaces under the name wsaioctl, the one that
  // dialLauncherUDP falls back on.
  const auto refused = ordinary(peer.addr());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "wsaioctl: not supported");

  auto conn = dialLauncherUDP(peer.addr(), ordinary, dialWinsockUDP);
  ASSERT_TRUE(conn) << conn.error().text();
  EXPECT_EQ(test::transportOf(**conn), "winsock");
  // The client has to write first, since the peer learns the client's port from the datagram's
  // sender and answers to that.
  ASSERT_TRUE((*conn)->Write("through the fallback"));
  const auto got = peer.receive();
  EXPECT_EQ(got.bytes, "through the fallback");
  peer.sendTo("back", got.from);
  char buffer[16];
  const auto n = (*conn)->Read(buffer);
  ASSERT_TRUE(n) << n.error().text();
  EXPECT_EQ(std::string(buffer, *n), "back");
}

TEST(DialLauncherUDP, OrdinaryDialTakesOnlyIPv4Addresses) {
  // Sixteen zero bytes with the last set to 1 are ::1. The expected message has no "winsock udp: "
  // prefix, which tells this refusal from the Winsock dial's.
  udpAddr loopback6{std::vector<uint8_t>(16, 0), 26000};
  loopback6.IP[15] = 1;
  const auto conn = dialOrdinaryUDP(loopback6);
  ASSERT_FALSE(conn);
  EXPECT_EQ(conn.error().text(), "not an IPv4 address: [::1]:26000");
}

}  // namespace
}  // namespace qvn
