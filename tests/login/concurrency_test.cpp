// One client used from two threads: exchanges take turns, and a Close or
// Connect from another thread ends a running exchange with an error (the
// native build runs these under AddressSanitizer, which would report a use of
// a released connection).
#include <gtest/gtest.h>

#include <future>

#include "scriptedpeer.h"

namespace qvn {
namespace {

using namespace std::chrono_literals;
using test::hex;
using test::rawReply;
using test::scriptedPeer;

class ConcurrencyTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(client.Connect(scriptedPeer::host, peer.port())); }

  scriptedPeer peer;
  udpClient client{test::shortWaits(10s)};
};

TEST_F(ConcurrencyTest, ExchangesTakeTurns) {
  auto first = std::async(std::launch::async, [&] { return client.GetServers(); });
  const auto firstRequest = peer.receive();
  std::promise<void> secondStarted;
  auto second = std::async(std::launch::async, [&] {
    secondStarted.set_value();
    return client.GetServers();
  });
  secondStarted.get_future().wait();
  // The first reply asks for an acknowledgement, which the first exchange
  // sends before it ends: the second request waits for that and comes after it.
  peer.send(rawReply(0xE4, hex("01 01 01 41 00 00 00 00"), 40, wire::kFlagReliable));
  EXPECT_EQ(peer.receive().Serialize(), wire::NewAckPacket(40).Serialize());
  const auto secondRequest = peer.receive();
  peer.send(rawReply(0xE4, hex("01 01 02 42 00 00 00 00")));

  EXPECT_EQ(secondRequest.Header.Sequence, firstRequest.Header.Sequence + 1);
  const auto a = first.get();
  const auto b = second.get();
  ASSERT_TRUE(a && b);
  ASSERT_EQ(a->size(), 1u);
  ASSERT_EQ(b->size(), 1u);
  EXPECT_EQ((*a)[0].Name, "A");
  EXPECT_EQ((*b)[0].Name, "B");
}

TEST_F(ConcurrencyTest, CloseEndsTheRunningExchangeAndTheWaitingOne) {
  auto running = std::async(std::launch::async, [&] { return client.Login("anna", "pw"); });
  peer.receive();
  auto waiting = std::async(std::launch::async, [&] { return client.GetServers(); });
  client.Close();

  const auto login = running.get();
  ASSERT_FALSE(login);
  EXPECT_EQ(login.error().text(), "read: use of closed network connection");
  const auto servers = waiting.get();
  ASSERT_FALSE(servers);
  // Its turn came after the Close: no connection to send on.
  EXPECT_EQ(servers.error().text(), "use of closed network connection");
  client.Close();
}

TEST_F(ConcurrencyTest, ConnectEndsTheRunningExchangeAndNumbersTheNewConnectionFromZero) {
  auto handshake = std::async(std::launch::async, [&] { return client.SendConnect(); });
  EXPECT_EQ(peer.receive().Header.Sequence, 0u);
  ASSERT_TRUE(client.Connect(scriptedPeer::host, peer.port()));
  const auto ended = handshake.get();
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error().text(), "use of closed network connection");

  auto login = std::async(std::launch::async, [&] { return client.Login("anna", "pw"); });
  EXPECT_EQ(peer.receive().Header.Sequence, 0u);
  peer.send(rawReply(0xE3, hex("00 01")));
  EXPECT_TRUE(login.get());
}

}  // namespace
}  // namespace qvn
