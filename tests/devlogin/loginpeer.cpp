/*
 * Sends requests to the dev login service over a loopback UDP socket and turns what comes back
 * into packets or messages for the tests. Requests, acknowledgements and hand-made bytes all leave
 * through sendDatagram. Replies climb from receive, which yields bare datagrams, through
 * replyPacket, which skips what is no reply and acknowledges what is reliable, to reply, which
 * parses the payload. logIn chains these in order: connect handshake first, then the password.
 */
#include "loginpeer.h"

#include <stdexcept>

#include "testsupport.h"

namespace qvn::test {

namespace {

std::string_view asView(const bytes& b) { return {reinterpret_cast<const char*>(b.data()), b.size()}; }

}  // namespace

loginPeer::loginPeer(uint16_t servicePort)
    : socket_(orThrow(platform::UdpSocket::open(), "peer socket")), service_{{127, 0, 0, 1}, servicePort} {
  // Port 0 lets the system pick a free port, which local() then reports.
  orThrow(socket_.bind({{127, 0, 0, 1}, 0}), "peer bind");
}

platform::Ipv4Endpoint loginPeer::local() const { return orThrow(socket_.localEndpoint(), "peer address"); }

void loginPeer::request(uint8_t command, const bytes& body) {
  auto b = wire::NewPacketBuilder();
  // Counts up from 0, so the first request carries sequence 0 and the second 1, whether or not an
  // answer came.
  b.SetSequence(sequence_++);
  b.SetEncrypted(false);
  b.SetFlags(0xA);
  b.SetLastSendTime(0);
  b.WriteRawPayload(join({{command}, body}));
  sendDatagram(orThrow(b.Build(), "build").Serialize());
}

void loginPeer::sendDatagram(const bytes& data) { orThrow(socket_.sendTo(asView(data), service_), "peer send"); }

void loginPeer::acknowledge(uint32_t sequence) { sendDatagram(wire::NewAckPacket(sequence).Serialize()); }

std::optional<datagram> loginPeer::receive() {
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  std::vector<char> buffer(65536);
  for (;;) {
    // Rounded up, so that 0.4 ms left waits 1 ms instead of spinning on 0.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(giveUp - std::chrono::steady_clock::now());
    if (left.count() < 0) return std::nullopt;
    orThrow(socket_.waitReadable(left), "peer wait");
    if (const auto got = orThrow(socket_.receive(buffer), "peer receive")) {
      return datagram{bytes(buffer.begin(), buffer.begin() + static_cast<ptrdiff_t>(got->size)), got->from};
    }
  }
}

wire::Packet loginPeer::replyPacket() {
  for (;;) {
    const auto d = receive();
    if (!d) throw std::runtime_error("no reply came");
    auto packet = wire::ParsePacket(d->data);
    // Each datagram skipped here gives receive a fresh five seconds, so the limit is on silence,
    // not on the whole wait.
    if (!packet || packet->Header.IsAck() || packet->Payload.empty()) continue;
    if (packet->Header.IsReliable()) acknowledge(packet->Header.Sequence);
    return std::move(*packet);
  }
}

wire::GameMessage loginPeer::reply() { return wire::ParseMessagesWithRawSupport(replyPacket().Payload).front(); }

void loginPeer::logIn(const std::string& user, const std::string& password) {
  request(0x01, connectBody());
  if (reply().Command != 0xE0) throw std::runtime_error("handshake not accepted");
  request(0x03, join({cstr(user), cstr(password)}));
  const auto r = reply();
  // The size is checked first because Data[1], the accepted mark, is read next.
  if (r.Command != 0xE3 || r.Data.size() < 2 || r.Data[1] != 1) throw std::runtime_error("login refused");
}

bytes cstr(const std::string& text) {
  bytes b(text.begin(), text.end());
  b.push_back(0);
  return b;
}

bytes join(std::initializer_list<bytes> parts) {
  bytes out;
  for (const bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

bytes connectBody() { return join({cstr("1.0"), cstr("CLIENT")}); }

}  // namespace qvn::test
