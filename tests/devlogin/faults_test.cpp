// Retransmission of reliable replies, survival of bad datagrams, and each
// fault knob.
//
// That the service sends nothing is shown by a later marker, never by a quiet
// spell: a datagram that must come after the one that must not, and arrives
// first.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "devlogintest.h"
#include "testsupport.h"

namespace qvn::test {
namespace {

using std::chrono::milliseconds;

wire::Packet parsed(const datagram& d) {
  auto p = wire::ParsePacket(d.data);
  if (!p) throw std::runtime_error("not a packet");
  return *p;
}

datagram next(loginPeer& peer) {
  auto d = peer.receive();
  if (!d) throw std::runtime_error("no datagram came");
  return std::move(*d);
}

// The service's acknowledgement of the peer's request with that sequence.
void expectAck(const datagram& d, uint32_t sequence) {
  EXPECT_TRUE(parsed(d).Header.IsAck());
  EXPECT_EQ(parsed(d).Header.Sequence, sequence);
}

// A reply (not an acknowledgement) with the service's sequence number.
void expectReply(const datagram& d, uint32_t sequence) {
  EXPECT_FALSE(parsed(d).Header.IsAck());
  EXPECT_TRUE(parsed(d).Header.IsReliable());
  EXPECT_EQ(parsed(d).Header.Sequence, sequence);
}

// Waits until the service has handled n datagrams, up to a limit a passing
// run never nears.
bool handled(const devlogin::service& s, uint64_t n) {
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (s.datagramsHandled() < n) {
    if (std::chrono::steady_clock::now() > giveUp) return false;
    std::this_thread::sleep_for(milliseconds(1));
  }
  return true;
}

class DevloginFaults : public devloginTest {};

TEST_F(DevloginFaults, UnacknowledgedReplyIsSentAgainUpToTheLimit) {
  config.retransmitInterval = milliseconds(20);
  config.maxSends = 3;
  peer().request(0x01, connectBody());
  const auto ack = peer().receive();
  ASSERT_TRUE(ack);
  EXPECT_TRUE(parsed(*ack).Header.IsAck());
  const auto first = peer().receive();
  ASSERT_TRUE(first);
  EXPECT_TRUE(parsed(*first).Header.IsReliable());
  for (int copy = 2; copy <= 3; ++copy) {
    SCOPED_TRACE(copy);
    const auto again = peer().receive();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->data, first->data);
  }
  // A fourth copy would be due one interval after the third went out. The
  // marker's reply, asked for now, goes out no earlier, and its second copy
  // one interval later still; the service sends what is due in the order it
  // was queued, so a fourth copy would come before that second copy.
  peer().request(0x01, connectBody());
  expectAck(next(peer()), 1);
  const datagram marker = next(peer());
  expectReply(marker, 1);
  const datagram markerAgain = next(peer());
  EXPECT_EQ(markerAgain.data, marker.data) << "a fourth copy of the first reply came first";
}

// The acknowledgement must reach the service within one interval of the
// reply, which a second leaves the test thread to do.
TEST_F(DevloginFaults, AcknowledgedReplyIsNotSentAgain) {
  config.retransmitInterval = milliseconds(1000);
  config.maxSends = 2;
  peer().request(0x01, connectBody());
  peer().reply();  // acknowledges it
  // The marker's reply goes out after the acknowledgement was taken, its
  // second copy one interval later: after the first reply's would have.
  peer().request(0x01, connectBody());
  expectAck(next(peer()), 1);
  const datagram marker = next(peer());
  expectReply(marker, 1);
  const datagram markerAgain = next(peer());
  EXPECT_EQ(markerAgain.data, marker.data) << "the acknowledged reply came again first";
}

TEST_F(DevloginFaults, AcknowledgementOfAnotherSequenceDoesNotStopRetransmission) {
  config.retransmitInterval = milliseconds(20);
  config.maxSends = 2;
  peer().request(0x01, connectBody());
  peer().receive();  // the service's acknowledgement
  const auto first = peer().receive();
  ASSERT_TRUE(first);
  peer().acknowledge(parsed(*first).Header.Sequence + 1);
  const auto again = peer().receive();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->data, first->data);
}

TEST_F(DevloginFaults, SurvivesAnyDatagramAndKeepsServing) {
  const bytes oversized = join({{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xAF}, bytes(60000, 0x41)});
  const bytes datagrams[] = {
      {},
      bytes(13, 0xFF),
      {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x0E, 0xA0},           // no payload
      {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0xA0},           // size field below the header's
      {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x40, 0xA0, 0x03},     // size field beyond the datagram
      {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x0F, 0xA0, 0x77},     // unknown command
      {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x10, 0xA0, 0x09, 0x02},  // creation cut short
      {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x0F, 0xA0, 0x07},     // address without a slot
      {7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x0E, 0x40},           // acknowledgement of nothing sent
      oversized,
  };
  for (const bytes& d : datagrams) peer().sendDatagram(d);
  peer().request(0x01, connectBody());
  for (;;) {
    const auto r = peer().reply();
    if (r.Command == 0xE0) break;
  }
}

// A silent service answers no marker either: the marker comes from another
// socket, once the service has handled the request.
TEST_F(DevloginFaults, SilentServiceSendsNothing) {
  config.faults.silent = true;
  peer().request(0x01, connectBody());
  ASSERT_TRUE(handled(*service, 1)) << "the request never reached the service";
  auto other = orThrow(platform::UdpSocket::open(), "marker socket");
  orThrow(other.bind({{127, 0, 0, 1}, 0}), "marker bind");
  orThrow(other.sendTo("marker", peer().local()), "marker send");
  const datagram first = next(peer());
  EXPECT_EQ(std::string(first.data.begin(), first.data.end()), "marker");
  EXPECT_EQ(first.from, orThrow(other.localEndpoint(), "marker address"));
}

TEST_F(DevloginFaults, FirstRequestsAreDroppedWithoutAcknowledgement) {
  config.faults.dropFirst = 2;
  for (int i = 0; i < 3; ++i) peer().request(0x01, connectBody());
  const auto first = peer().receive();
  ASSERT_TRUE(first);
  EXPECT_TRUE(parsed(*first).Header.IsAck());
  EXPECT_EQ(parsed(*first).Header.Sequence, 2u);
  EXPECT_EQ(peer().reply().Command, 0xE0);
}

TEST_F(DevloginFaults, GarbageComesBeforeTheReplyAndIsAllSkippable) {
  config.faults.garbageFirst = 4;
  peer().request(0x01, connectBody());
  ASSERT_TRUE(peer().receive());  // the acknowledgement
  std::vector<datagram> junk;
  for (int i = 0; i < 4; ++i) junk.push_back(*peer().receive());
  EXPECT_FALSE(wire::ParsePacket(junk[0].data));
  EXPECT_FALSE(wire::ParsePacket(junk[1].data));
  EXPECT_TRUE(parsed(junk[2]).Payload.empty());
  EXPECT_TRUE(parsed(junk[3]).Header.IsAck());
  EXPECT_TRUE(parsed(junk[3]).Header.IsReliable());
  for (const datagram& d : junk) EXPECT_EQ(d.from, peer().service());
  const auto reply = peer().receive();
  ASSERT_TRUE(reply);
  EXPECT_EQ(wire::ParseMessagesWithRawSupport(parsed(*reply).Payload).front().Command, 0xE0);
}

TEST_F(DevloginFaults, ReplyComesFromAnotherPortFirst) {
  config.faults.wrongPortFirst = true;
  peer().request(0x01, connectBody());
  ASSERT_TRUE(peer().receive());  // the acknowledgement
  const auto stray = peer().receive();
  const auto real = peer().receive();
  ASSERT_TRUE(stray && real);
  EXPECT_NE(stray->from.port, peer().service().port);
  EXPECT_EQ(stray->from.address, peer().service().address);
  EXPECT_EQ(real->from, peer().service());
  EXPECT_EQ(stray->data, real->data);
}

TEST_F(DevloginFaults, DelayedReplyFollowsTheImmediateAcknowledgement) {
  config.faults.delay = milliseconds(60000);
  peer().request(0x01, connectBody());
  expectAck(next(peer()), 0);
  // Undelayed, the reply would have gone out before the service counted the
  // request, so before it took the marker request.
  ASSERT_TRUE(handled(*service, 1)) << "the request never reached the service";
  peer().request(0x01, connectBody());
  expectAck(next(peer()), 1);
}

TEST_F(DevloginFaults, ShortDelayStillAnswers) {
  config.faults.delay = milliseconds(50);
  peer().request(0x01, connectBody());
  EXPECT_EQ(peer().reply().Command, 0xE0);
}

TEST_F(DevloginFaults, LoginsRefusedWithTheGivenReason) {
  for (uint8_t reason : {0, 1, 2, 3, 4, 5, 200}) {
    SCOPED_TRACE(static_cast<int>(reason));
    config.faults.refuseLogin = reason;
    start();
    peer().request(0x03, join({cstr("demo"), cstr("secret")}));
    EXPECT_EQ(peer().reply().Data, (bytes{0, 0, reason}));
    peer().request(0xCF, join({cstr("demo"), cstr("0123456789abcdef0123456789abcdef")}));
    EXPECT_EQ(peer().reply().Data, (bytes{0, 0, reason}));
  }
}

}  // namespace
}  // namespace qvn::test
