// The request and reply machinery of udpClient against a scripted service on
// loopback: connecting, sequence numbers, the handshake's tries, what is
// skipped or acknowledged while waiting, and the reachability check.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "scriptedconn.h"
#include "scriptedpeer.h"
#include "udp_peer.h"

namespace qvn {
namespace {

using namespace std::chrono_literals;
using test::ascii;
using test::concat;
using test::hex;
using test::rawReply;
using test::scriptedPeer;
using test::shortWaits;

// Long enough never to run out before a scripted reply; never waited out.
const udpClientWaits kPatient = shortWaits(10s);
// For waits that are meant to run out; no test needs a reply to come inside them.
const udpClientWaits kImpatient = shortWaits(500ms);

const std::vector<uint8_t> kConnectBody = concat(ascii("1.0"), concat({0}, concat(ascii("CLIENT"), {0})));

class ClientTest : public testing::Test {
 protected:
  void connect(udpClient& client) {
    const auto connected = client.Connect(scriptedPeer::host, peer.port());
    ASSERT_TRUE(connected) << connected.error().text();
  }

  // Receives the next request, checks it is a connect request with that
  // sequence number and answers it when asked to.
  void handshakeTry(uint32_t sequence, bool answer) {
    const auto request = peer.receive();
    EXPECT_EQ(request.Header.Sequence, sequence);
    EXPECT_EQ(test::commandOf(request), command::CC_CONNECT_MASTERSERVER);
    if (answer) peer.send(rawReply(0xE0, {}));
  }

  scriptedPeer peer;
};

TEST_F(ClientTest, RequestsAreNumberedFromZeroInTheClearAndReliable) {
  udpClient client(kPatient);
  connect(client);
  auto handshake = std::async(std::launch::async, [&] { return client.SendConnect(); });
  const auto request = peer.receive();
  peer.send(rawReply(0xE0, {}));
  EXPECT_TRUE(handshake.get());

  EXPECT_EQ(request.Header.Sequence, 0u);
  EXPECT_EQ(request.Header.EncryptFlag, 0u);
  EXPECT_EQ(request.Header.LastSendTime, 0u);
  EXPECT_EQ(request.Header.Length, 0xA000 | (14 + 1 + 11));
  EXPECT_EQ(request.Payload, concat({0x01}, kConnectBody));
}

// The handshake's tries, with each wait's end sent by the test: patient
// waits that never run out on their own, so no reply has to beat a clock.
class HandshakeTries : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(client.Connect(scriptedPeer::host, 26000)); }

  // Receives the next request, checks it is a connect request with that
  // sequence number, and answers it or ends its wait.
  void handshakeTry(uint32_t sequence, bool answer) {
    const auto request = service.receive();
    EXPECT_EQ(request.Header.Sequence, sequence);
    EXPECT_EQ(test::commandOf(request), command::CC_CONNECT_MASTERSERVER);
    if (answer) service.send(rawReply(0xE0, {}));
    else service.timeOut();
  }

  test::scriptedService service;
  udpClient client{kPatient, service.dial()};
};

TEST_F(HandshakeTries, TriesAgainWithTheNextNumber) {
  auto handshake = std::async(std::launch::async, [&] { return client.SendConnect(); });
  handshakeTry(0, false);
  handshakeTry(1, false);
  handshakeTry(2, true);
  const auto done = handshake.get();
  EXPECT_TRUE(done) << done.error().text();

  // The login that follows carries the next number.
  auto login = std::async(std::launch::async, [&] { return client.Login("anna", "pw"); });
  EXPECT_EQ(service.receive().Header.Sequence, 3u);
  service.send(rawReply(0xE3, hex("00 01")));
  EXPECT_TRUE(login.get());
}

TEST_F(HandshakeTries, GivesUpAfterTheThird) {
  auto handshake = std::async(std::launch::async, [&] { return client.SendConnect(); });
  for (uint32_t sequence : {0u, 1u, 2u}) handshakeTry(sequence, false);
  // The end of a fourth wait, ready for a try that must not come.
  service.timeOut();
  const auto failed = handshake.get();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text(), "read: i/o timeout");
  // The handshake has returned: it wrote no fourth try and read nothing more.
  EXPECT_EQ(service.unreceived(), 0u);
  EXPECT_EQ(service.dropUnread(), 1u);

  // The request that follows is the next datagram and carries the next number.
  auto login = std::async(std::launch::async, [&] { return client.Login("anna", "pw"); });
  const auto next = service.receive();
  EXPECT_EQ(test::commandOf(next), command::CC_REQUEST_LOGIN);
  EXPECT_EQ(next.Header.Sequence, 3u);
  service.send(rawReply(0xE3, hex("00 01")));
  EXPECT_TRUE(login.get());
}

TEST_F(HandshakeTries, APingTriesOnce) {
  udpClient pinger(kPatient, service.dial());
  auto unanswered = std::async(std::launch::async, [&] { return pinger.Ping(scriptedPeer::host, 26000); });
  handshakeTry(0, false);
  service.timeOut();  // for a second try that must not come
  EXPECT_FALSE(unanswered.get());
  EXPECT_EQ(service.unreceived(), 0u) << "a second try";
  EXPECT_EQ(service.dropUnread(), 1u);

  auto answered = std::async(std::launch::async, [&] { return pinger.Ping(scriptedPeer::host, 26000); });
  handshakeTry(0, true);
  EXPECT_TRUE(answered.get());
  EXPECT_EQ(service.unreceived(), 0u);
}

TEST_F(ClientTest, LoginAfterAFirstTryHandshakeCarriesOne) {
  udpClient client(kPatient);
  connect(client);
  auto handshake = std::async(std::launch::async, [&] { return client.SendConnect(); });
  handshakeTry(0, true);
  ASSERT_TRUE(handshake.get());
  auto login = std::async(std::launch::async, [&] { return client.Login("anna", "pw"); });
  EXPECT_EQ(peer.receive().Header.Sequence, 1u);
  peer.send(rawReply(0xE3, hex("00 01")));
  EXPECT_TRUE(login.get());
}

TEST_F(ClientTest, ConnectingAgainClosesTheFirstAndNumbersFromZero) {
  udpClient client(kPatient);
  connect(client);
  auto first = std::async(std::launch::async, [&] { return client.SendConnect(); });
  handshakeTry(0, true);
  ASSERT_TRUE(first.get());
  const auto firstClient = peer.client();

  connect(client);
  auto second = std::async(std::launch::async, [&] { return client.SendConnect(); });
  handshakeTry(0, true);
  ASSERT_TRUE(second.get());
  EXPECT_NE(peer.client(), firstClient);
}

TEST_F(ClientTest, WhileWaitingSkipsWhatIsNoReplyAndDropsOtherReplies) {
  udpClient client(kPatient);
  connect(client);
  auto login = std::async(std::launch::async, [&] { return client.Login("anna", "pw"); });
  peer.receive();
  for (const auto& skipped : {
           hex("01 02 03 04 05"),                                  // shorter than a header
           hex("00 00 00 00 00 00 00 00 00 00 00 00 20 00 E3"),    // shorter than its size field
           test::datagram({}),                                     // no message
           rawReply(0xE3, test::loginSuccess("ack"), 9, wire::kFlagAck),  // an acknowledgement
           rawReply(0xE0, {}),                                     // another command
           test::framedReply(0xE4, hex("00")),                     // another command, framed
       }) {
    peer.send(skipped);
  }
  peer.send(test::framedReply(0xE3, test::loginSuccess("right")));
  const auto token = login.get();
  ASSERT_TRUE(token) << token.error().text();
  EXPECT_EQ(*token, "right");
  // Nothing was to be acknowledged: the next datagram is the next request.
  auto servers = std::async(std::launch::async, [&] { return client.GetServers(); });
  EXPECT_EQ(test::commandOf(peer.receive()), command::CC_REQUEST_SERVERGROUP);
  peer.send(rawReply(0xE4, hex("00")));
  (void)servers.get();
}

TEST_F(ClientTest, ReliablePacketsAreAcknowledgedEvenWhenNotAwaited) {
  udpClient client(kPatient);
  connect(client);
  auto handshake = std::async(std::launch::async, [&] { return client.SendConnect(); });
  peer.receive();
  peer.send(rawReply(0xE3, hex("00 01"), 77, wire::kFlagReliable));
  const auto ack = peer.receive();
  EXPECT_EQ(ack.Serialize(), wire::NewAckPacket(77).Serialize());
  EXPECT_EQ(ack.Header.Length, 0x400E);
  peer.send(rawReply(0xE0, {}, 78, wire::kFlagReliable));
  EXPECT_EQ(peer.receive().Header.Sequence, 78u);
  EXPECT_TRUE(handshake.get());
}

TEST_F(ClientTest, AnAcknowledgementMarkedReliableIsSkippedUnacknowledged) {
  udpClient client(kPatient);
  connect(client);
  auto handshake = std::async(std::launch::async, [&] { return client.SendConnect(); });
  peer.receive();
  peer.send(rawReply(0xE0, {}, 5, wire::kFlagAck | wire::kFlagReliable));
  peer.send(rawReply(0xE0, {}));
  EXPECT_TRUE(handshake.get());
  // The next datagram the service sees is the next request, not an ack.
  auto servers = std::async(std::launch::async, [&] { return client.GetServers(); });
  EXPECT_EQ(test::commandOf(peer.receive()), command::CC_REQUEST_SERVERGROUP);
  peer.send(rawReply(0xE4, hex("00")));
  EXPECT_TRUE(servers.get());
}

struct transportCase {
  const char* name;
  const char* winsockSwitch;
  const char* readTimeout;
};

void PrintTo(const transportCase& c, std::ostream* os) { *os << c.name; }

class SilentServiceTest : public ClientTest, public testing::WithParamInterface<transportCase> {};

TEST_P(SilentServiceTest, WaitsEndWithTheTransportsTimeout) {
  test::winsockSwitch forced(GetParam().winsockSwitch);
  udpClient client(kImpatient);
  connect(client);
  const std::string expected = std::string("read: ") + GetParam().readTimeout;

  auto handshake = std::async(std::launch::async, [&] { return client.SendConnect(); });
  for (uint32_t sequence : {0u, 1u, 2u}) handshakeTry(sequence, false);
  const auto failed = handshake.get();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text(), expected);
  ASSERT_NE(failed.error().cause(), nullptr);
  EXPECT_TRUE(isTimeout(*failed.error().cause()));

  const auto login = client.Login("anna", "pw");
  ASSERT_FALSE(login);
  EXPECT_EQ(login.error().text(), expected);
  const auto servers = client.GetServers();
  ASSERT_FALSE(servers);
  EXPECT_EQ(servers.error().text(), expected);
}

INSTANTIATE_TEST_SUITE_P(Transports, SilentServiceTest,
                         testing::Values(transportCase{"ordinary", nullptr, "i/o timeout"},
                                         transportCase{"winsock", "1", "winsock udp: i/o timeout"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Connect, FailuresAreWrapped) {
  udpClient client;
  const auto badPort = client.Connect("127.0.0.1", 70000);
  ASSERT_FALSE(badPort);
  EXPECT_EQ(badPort.error().text(), "resolve: address 127.0.0.1:70000: invalid port");

  const auto unknown = client.Connect("nosuch.invalid", 26000);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().text().rfind("resolve: lookup nosuch.invalid: ", 0), 0u) << unknown.error().text();

  udpClient refused({}, [](const udpAddr&) -> Result<std::unique_ptr<udpConn>> { return fail("socket: no buffers"); });
  const auto dial = refused.Connect("127.0.0.1", 26000);
  ASSERT_FALSE(dial);
  EXPECT_EQ(dial.error().text(), "dial: socket: no buffers");
  ASSERT_NE(dial.error().cause(), nullptr);
  EXPECT_EQ(dial.error().cause()->text(), "socket: no buffers");
}

TEST(Connect, ExchangesWithoutAConnectionFail) {
  udpClient client(kPatient);
  client.Close();
  const auto handshake = client.SendConnect();
  ASSERT_FALSE(handshake);
  EXPECT_EQ(handshake.error().text(), "use of closed network connection");
  EXPECT_FALSE(client.GetCharacters());
  EXPECT_FALSE(client.GetGameserverAddr(0));
}

TEST_F(ClientTest, PingAnswersWhetherTheServiceReplied) {
  udpClient pinger(kPatient);
  auto reachable = std::async(std::launch::async, [&] { return pinger.Ping(scriptedPeer::host, peer.port()); });
  handshakeTry(0, true);
  EXPECT_TRUE(reachable.get());
  // The check's connection is closed again.
  EXPECT_EQ(pinger.SendConnect().error().text(), "use of closed network connection");

  udpClient silent(shortWaits(20ms));
  auto unanswered = std::async(std::launch::async, [&] { return silent.Ping(scriptedPeer::host, peer.port()); });
  handshakeTry(0, false);
  EXPECT_FALSE(unanswered.get());
  EXPECT_EQ(silent.SendConnect().error().text(), "use of closed network connection");

  EXPECT_FALSE(udpClient(kImpatient).Ping("nosuch.invalid", peer.port()));
}

// A connection that hands out its datagrams, then one more only once the read
// deadline has passed: a datagram that is skipped or dropped after the time
// is up.
class lateConn final : public udpConn {
 public:
  explicit lateConn(std::vector<uint8_t> late) : late_(std::move(late)) {}

  Result<size_t> Read(std::span<char> buffer) override {
    std::this_thread::sleep_until(deadline_ + 1ms);
    std::copy(late_.begin(), late_.end(), buffer.begin());
    return late_.size();
  }
  Result<size_t> Write(std::string_view bytes) override { return bytes.size(); }
  Status Close() override { return {}; }
  Status SetReadDeadline(udpDeadline t) override {
    deadline_ = t;
    return {};
  }
  udpAddr RemoteAddr() const override { return {}; }

 private:
  std::vector<uint8_t> late_;
  udpDeadline deadline_ = kNoDeadline;
};

TEST(TimeRunsOut, BetweenDatagramsGivesTheClientsOwnTexts) {
  struct Case {
    std::vector<uint8_t> late;
    const char* text;
  } cases[] = {
      {hex("01 02 03"), "timeout waiting for response"},
      {rawReply(0xE0, {}), "timeout waiting for 0xE3"},
  };
  for (const auto& c : cases) {
    udpClient client(shortWaits(20ms), [&](const udpAddr&) -> Result<std::unique_ptr<udpConn>> {
      return std::make_unique<lateConn>(c.late);
    });
    ASSERT_TRUE(client.Connect("127.0.0.1", 26000));
    const auto login = client.Login("anna", "pw");
    ASSERT_FALSE(login);
    EXPECT_EQ(login.error().text(), c.text);
  }
}

}  // namespace
}  // namespace qvn
