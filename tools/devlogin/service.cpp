/*
 * Runs the service on one thread that waits for a datagram, the next due packet or an interrupt. A
 * request goes from the socket through the lobby, its replies become reliable packets in the
 * outbox, and sendDue() sends them first and later repeats them until they are acknowledged or
 * used up. Once started, only that thread uses the lobby, the outbox and the log, so they need no
 * lock; the handled count is atomic because others read it. The fault knobs act at fixed points on
 * this path.
 */
#include "service.h"

#include <algorithm>
#include <cstdio>

#include "commands.h"
#include "junk.h"
#include "qvnwire/packet.h"

namespace qvn::devlogin {

namespace {

constexpr platform::Ipv4Endpoint kLoopback{{127, 0, 0, 1}, 0};
// Large enough for any UDP datagram, so that none is cut before it is parsed.
constexpr size_t kReceiveBuffer = 65536;

peerKey keyOf(const platform::Ipv4Endpoint& e) {
  uint64_t key = 0;
  for (uint8_t b : e.address) key = key << 8 | b;
  return key << 16 | e.port;
}

std::string asText(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

void report(const char* what, const Error& e) { std::fprintf(stderr, "qvn-devlogin: %s: %s\n", what, e.text().c_str()); }

Result<platform::UdpSocket> bound(uint16_t port) {
  auto socket = platform::UdpSocket::open();
  if (!socket) return fail(wrap("socket", socket.error()));
  platform::Ipv4Endpoint local = kLoopback;
  local.port = port;
  if (auto s = socket->bind(local); !s) return fail(wrap("bind 127.0.0.1:" + std::to_string(port), s.error()));
  return socket;
}

}  // namespace

// Everything that can fail with a Result is done before the thread starts, so the caller gets the
// error and no thread is left behind.
Result<std::unique_ptr<service>> service::start(const devloginConfig& config, lobbyData data) {
  auto socket = bound(config.port);
  if (!socket) return fail(socket.error());
  auto other = bound(0);
  if (!other) return fail(other.error());
  // Port 0 lets the system choose, so the real port is read back from the socket.
  auto local = socket->localEndpoint();
  if (!local) return fail(wrap("local address", local.error()));
  platform::File log;
  if (!config.logPath.empty()) {
    auto opened = platform::openFile(config.logPath, platform::OpenMode::append);
    if (!opened) return fail(wrap("open log " + config.logPath, opened.error()));
    log = std::move(*opened);
  }
  std::unique_ptr<service> s(
      new service(config, std::move(data), std::move(*socket), std::move(*other), std::move(log)));
  // Set before the thread starts. The thread keeps a plain pointer, which stays valid because the
  // destructor joins it before the object goes.
  s->port_ = local->port;
  s->thread_ = std::thread([raw = s.get()] { raw->run(); });
  return s;
}

service::service(const devloginConfig& config, lobbyData data, platform::UdpSocket socket, platform::UdpSocket other,
                 platform::File log)
    : config_(config),
      lobby_(std::move(data), config.faults.refuseLogin,
             [this](const std::string& line) {
               // log_ is constructed after lobby_, but this runs only while a request is handled,
               // when every member exists. Without a log file it does nothing.
               if (!log_.isOpen()) return;
               // One write per line, so that a reader never sees half of one.
               if (const auto written = log_.write(line + "\n"); !written) report("log", written.error());
             }),
      outbox_(config.retransmitInterval, config.maxSends),
      socket_(std::move(socket)),
      otherSocket_(std::move(other)),
      log_(std::move(log)) {}

service::~service() {
  // The thread must have ended before the sockets it uses are closed.
  stop();
  (void)socket_.close();
  (void)otherSocket_.close();
}

void service::stop() {
  if (!thread_.joinable()) return;
  // Without the interrupt the join could wait forever, since an idle thread waits with no timeout.
  socket_.interrupt();
  thread_.join();
}

void service::run() {
  std::vector<char> buffer(kReceiveBuffer);
  for (;;) {
    std::optional<std::chrono::milliseconds> timeout;
    if (const auto due = outbox_.nextDue()) {
      // Rounded up, because rounding 0.4 ms down to 0 would make the loop spin until the packet is
      // due. A time already past becomes 0.
      timeout = std::max(std::chrono::milliseconds(0),
                         std::chrono::ceil<std::chrono::milliseconds>(*due - clock::now()));
    }
    const auto waited = socket_.waitReadable(timeout);
    if (!waited) {
      report("wait", waited.error());
      return;
    }
    if (*waited == platform::UdpSocket::Wait::interrupted) return;
    uint64_t handled = 0;
    // Takes all waiting datagrams before anything due is sent. A receive error is reported and
    // ends only this round, while a failed wait ends the thread.
    while (*waited == platform::UdpSocket::Wait::readable) {
      const auto got = socket_.receive(buffer);
      if (!got) report("receive", got.error());
      if (!got || !*got) break;
      handleDatagram(std::span(reinterpret_cast<const uint8_t*>(buffer.data()), (*got)->size), (*got)->from);
      ++handled;
    }
    sendDue();
    // Added only after sendDue(), so a datagram is never counted before the sends then due for it
    // were tried.
    handled_ += handled;
  }
}

void service::handleDatagram(std::span<const uint8_t> datagram, const platform::Ipv4Endpoint& from) {
  const auto packet = wire::ParsePacket(datagram);
  if (!packet) return;
  // Acknowledgements come before the fault knobs, so they work even when requests are ignored and
  // do not use up the dropFirst count.
  if (packet->Header.IsAck()) {
    outbox_.acknowledge(from, packet->Header.Sequence);
    return;
  }
  if (config_.faults.silent) return;
  // A dropped request is not acknowledged either, so to the client it looks lost on the way.
  if (dropped_ < config_.faults.dropFirst) {
    ++dropped_;
    return;
  }
  if (packet->Header.IsReliable()) send(socket_, asText(wire::NewAckPacket(packet->Header.Sequence).Serialize()), from);
  // Requests are raw: the command byte, then the body.
  const std::vector<uint8_t>& payload = packet->Payload;
  if (payload.empty()) return;
  const std::vector<reply> replies = lobby_.handle(keyOf(from), payload[0], std::span(payload).subspan(1));
  // Checked after the lobby has run, so the request is still acknowledged and logged; only its
  // replies are held back.
  if (config_.faults.unansweredCharacters && payload[0] == CC_REQUEST_GAMEDATA) return;
  for (const reply& r : replies) queueReply(from, r);
}

void service::queueReply(const platform::Ipv4Endpoint& to, const reply& r) {
  // A new peer starts at 0. The number goes up only once the packet is queued, so a failed build
  // leaves no gap.
  uint32_t& sequence = nextSequence_[keyOf(to)];
  auto builder = wire::NewPacketBuilder();
  builder.SetSequence(sequence);
  builder.SetFlags(wire::kFlagReliable);
  builder.WriteRawPayload(config_.rawReplies ? rawPayload(r) : framedPayload(r));
  const auto packet = builder.Build();
  if (!packet) {
    report("reply not sent", packet.error());
    return;
  }
  outbox_.add({to, asText(packet->Serialize()), sequence, true, 0, clock::now() + config_.faults.delay});
  ++sequence;
}

void service::sendDue() {
  for (const outgoing& p : outbox_.takeDue(clock::now())) {
    // p is a copy with the count from before this send, so 0 marks the first try; garbage and the
    // wrong port do not come with repeats.
    if (p.sends == 0) {
      // junkSent_ runs on from reply to reply: with garbageFirst 3, the first reply follows kinds
      // 0, 1 and 2, and the next follows 3, 0 and 1.
      for (uint32_t i = 0; i < config_.faults.garbageFirst; ++i) send(socket_, junkDatagram(junkSent_++), p.to);
      if (config_.faults.wrongPortFirst) send(otherSocket_, p.bytes, p.to);
    }
    send(socket_, p.bytes, p.to);
  }
}

void service::send(platform::UdpSocket& socket, std::string_view bytes, const platform::Ipv4Endpoint& to) {
  // A failed send is only reported. A reliable packet with tries left is still in the outbox and
  // goes out again after the interval.
  if (const auto sent = socket.sendTo(bytes, to); !sent) report("send", sent.error());
}

}  // namespace qvn::devlogin
