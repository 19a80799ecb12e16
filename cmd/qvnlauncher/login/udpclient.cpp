/*
 * Carries out requests to the login service over one datagram connection. An operation takes its
 * turn through an exchange, which pins the open connection. Then sendRaw numbers and writes a
 * packet, and recvSpecific reads by way of recvResponse until the awaited command arrives or the
 * time is up. Connect has to come first, because sendRaw fails with the closed error when there is
 * no connection. The handshake repeats its request when no reply comes, while a login is sent
 * once.
 */
#include "login/udpclient.h"

#include <array>
#include <cstdio>
#include <optional>

#include "login/loginreply.h"
#include "qvnwire/packet.h"
#include "qvnwire/writer.h"

namespace qvn {

namespace {

using steadyClock = std::chrono::steady_clock;

constexpr int kHandshakeTries = 3;
constexpr size_t kReceiveBufferSize = 8192;
// Reliable delivery asked of the service; its acknowledgements are skipped.
constexpr uint8_t kRequestFlags = 0xA;

std::vector<uint8_t> connectBody() {
  auto w = wire::NewWriter();
  w.WriteCString("1.0");
  w.WriteCString("CLIENT");
  return w.Copy();
}

std::string_view asText(std::span<const uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

Error timeoutWaitingFor(uint16_t command) {
  // The text needs at most 27 bytes: 22 up to and including "0x", four hexadecimal digits and the
  // terminator. Command 5 reads 0x05.
  char text[40];
  std::snprintf(text, sizeof text, "timeout waiting for 0x%02X", static_cast<unsigned>(command));
  return Error(text);
}

// Why the login fields cannot be sent, as the player reads it; nothing when
// they can. A zero byte would end a C string early and send another text
// than the one typed.
std::optional<Error> unsendableLogin(std::string_view account, std::string_view secret, std::string_view secretName,
                                     size_t bodySize) {
  if (account.find('\0') != std::string_view::npos) return Error("The user name contains an invalid character.");
  if (secret.find('\0') != std::string_view::npos) {
    return Error("The " + std::string(secretName) + " contains an invalid character.");
  }
  // The 1 is the command byte that sendRaw puts ahead of the body.
  if (wire::kHeaderSize + 1 + bodySize > wire::kMaxPacketSize) {
    return Error("The user name or " + std::string(secretName) + " is too long.");
  }
  return std::nullopt;
}

}  // namespace

// The lambda selects the one-argument dialLauncherUDP, since the bare name of an overloaded
// function cannot initialise a std::function.
udpClient::udpClient(udpClientWaits waits, udpDialFunc dial)
    : waits(waits), dial(dial ? std::move(dial) : [](const udpAddr& a) { return dialLauncherUDP(a); }) {}

Status udpClient::Connect(const std::string& host, int port) {
  std::lock_guard lock(mu);
  if (conn) {
    (void)conn->Close();  // a datagram socket loses nothing when it closes
    conn.reset();
  }
  // The old connection is already gone here, so a failed resolve or dial leaves the client
  // unconnected.
  sendSeq = 0;
  const auto address = resolveUDPAddr(host, port);
  if (!address) return fail(wrap("resolve", address.error()));
  auto dialed = dial(*address);
  if (!dialed) return fail(wrap("dial", dialed.error()));
  conn = std::move(*dialed);
  return {};
}

void udpClient::Close() {
  std::lock_guard lock(mu);
  if (!conn) return;
  (void)conn->Close();  // a datagram socket loses nothing when it closes
  conn.reset();
}

std::string udpClient::Username() const {
  std::lock_guard lock(mu);
  return username;
}

uint32_t udpClient::nextSeq() { return sendSeq++; }

Status udpClient::sendRaw(uint8_t command, std::span<const uint8_t> body) {
  auto b = wire::NewPacketBuilder();
  {
    // The lock covers only the check and the number. The write below runs without it, so Close can
    // get in while a send is under way.
    std::lock_guard lock(mu);
    // A connection replaced since the exchange began must not spend a number
    // of the new one's sequence.
    if (!exchangeConn || exchangeConn != conn) return fail(errClosed());
    // The number is spent even when building or writing the packet fails afterwards.
    b.SetSequence(nextSeq());
  }
  b.SetEncrypted(false);
  b.SetFlags(kRequestFlags);
  b.SetLastSendTime(0);
  const uint8_t head[] = {command};
  b.WriteRawPayload(head);
  b.WriteRawPayload(body);
  const auto packet = b.Build();
  if (!packet) return fail(wrap("build", packet.error()));
  const auto bytes = packet->Serialize();
  if (auto written = exchangeConn->Write(asText(bytes)); !written) return fail(written.error());
  return {};
}

// Answers with the received packet's own number and takes none from sendSeq.
void udpClient::acknowledge(uint32_t sequence) {
  const auto bytes = wire::NewAckPacket(sequence).Serialize();
  // A lost acknowledgement is a lost datagram: the service sends again.
  (void)exchangeConn->Write(asText(bytes));
}

Result<udpClient::response> udpClient::recvResponse(std::chrono::nanoseconds timeout) {
  if (!exchangeConn) return fail(wrap("read", errClosed()));
  // One deadline serves the whole call, so skipped datagrams do not lengthen the wait. A read that
  // times out returns its own "read" error; the text at the end appears only when the deadline
  // passes between two reads.
  const auto deadline = steadyClock::now() + timeout;
  std::array<char, kReceiveBufferSize> buffer;
  while (steadyClock::now() < deadline) {
    (void)exchangeConn->SetReadDeadline(deadline);  // fails only once closed, which the read reports
    const auto got = exchangeConn->Read(buffer);
    if (!got) return fail(wrap("read", got.error()));
    const auto packet = wire::ParsePacket({reinterpret_cast<const uint8_t*>(buffer.data()), *got});
    // Acknowledgements are dropped before the reliability test, so one is never acknowledged in
    // turn.
    if (!packet || packet->Header.IsAck()) continue;
    // This comes before the payload is looked at, so a reliable packet is acknowledged even if it
    // holds no message or repeats an earlier one.
    if (packet->Header.IsReliable()) acknowledge(packet->Header.Sequence);
    auto messages = wire::ParseMessagesWithRawSupport(packet->Payload);
    if (!messages.empty()) return response{messages.front().Command, std::move(messages.front().Data)};
  }
  return fail("timeout waiting for response");
}

Result<std::vector<uint8_t>> udpClient::recvSpecific(uint16_t command, std::chrono::nanoseconds timeout) {
  const auto deadline = steadyClock::now() + timeout;
  for (auto now = steadyClock::now(); now < deadline; now = steadyClock::now()) {
    // Passes on only the time left: with a wait of 3000 ms, an unrelated reply after 1200 ms
    // leaves 1800 ms for the next.
    auto reply = recvResponse(deadline - now);
    if (!reply) return fail(reply.error());
    // A late reply to an earlier request, or anything else the service sends.
    if (reply->Command == command) return std::move(reply->Data);
  }
  return fail(timeoutWaitingFor(command));
}

Result<std::vector<uint8_t>> udpClient::request(uint8_t command, std::span<const uint8_t> body, uint16_t awaited,
                                                std::chrono::milliseconds wait) {
  if (auto sent = sendRaw(command, body); !sent) return fail(sent.error());
  return recvSpecific(awaited, wait);
}

// Needs at least one try, because with none the untouched lastWait would read as success. The
// waits add up: three tries of 3000 ms can take nine seconds.
Status udpClient::handshake(int tries, std::chrono::milliseconds wait) {
  const auto body = connectBody();
  Status lastWait;
  for (int attempt = 0; attempt < tries; ++attempt) {
    // Each try is a request of its own, with the next sequence number.
    if (auto sent = sendRaw(command::CC_CONNECT_MASTERSERVER, body); !sent) return sent;
    // A failed wait leads to the next try, whatever the error. After a Close the loop still ends
    // early, as the next sendRaw finds conn changed and its error is returned at once. An
    // acceptance that answers an earlier try counts too, since only the command is compared.
    const auto accepted = recvSpecific(command::MSC_ACCEPTCLIENT, wait);
    if (accepted) return {};
    lastWait = fail(accepted.error());
  }
  return lastWait;
}

Status udpClient::SendConnect() {
  exchange turn(*this);
  return handshake(kHandshakeTries, waits.Connect);
}

// Gives up any connection the client already had, because Connect closes it first.
bool udpClient::Ping(const std::string& host, int port) {
  if (!Connect(host, port)) return false;
  // The inner scope ends the exchange, and with it the pin on the connection, before Close runs.
  const bool answered = [&] {
    exchange turn(*this);
    return handshake(1, waits.Ping).has_value();
  }();
  Close();
  return answered;
}

Result<std::string> udpClient::login(uint8_t command, const std::string& account, const std::string& secret) {
  auto body = wire::NewWriter();
  body.WriteCString(account);
  body.WriteCString(secret);
  // A name before :: is looked up only among namespaces, types and templates, so command:: finds
  // the namespace despite the parameter of the same name.
  const char* secretName = command == command::GSC_REPLY_PCINFO ? "saved token" : "password";
  // Checked before the exchange begins, so refused fields neither wait for another task's turn nor
  // spend a sequence number.
  if (auto refused = unsendableLogin(account, secret, secretName, body.Bytes().size())) return fail(std::move(*refused));
  exchange turn(*this);
  const auto reply = request(command, body.Bytes(), command::MSC_REPLYLOGIN, waits.Login);
  if (!reply) return fail(reply.error());
  return parseLoginReply(*reply, account);
}

Result<std::string> udpClient::Login(const std::string& account, const std::string& password) {
  return login(command::CC_REQUEST_LOGIN, account, password);
}

Result<std::string> udpClient::TokenLogin(const std::string& account, const std::string& token) {
  return login(command::GSC_REPLY_PCINFO, account, token);
}

Result<std::string> udpClient::parseLoginReply(std::span<const uint8_t> data, const std::string& account) {
  auto token = loginReplyToken(data);
  // Tests for success, not for a non-empty token: a login without a remember token still records
  // the account, and a refused one keeps the earlier name.
  if (token) {
    std::lock_guard lock(mu);
    username = account;
  }
  return token;
}

}  // namespace qvn
