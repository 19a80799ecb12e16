/*
 * Builds login replies byte by byte and plays the service over a real loopback socket. The reply
 * builders wrap their bytes in datagram(), which adds the packet header. A scriptedPeer answers
 * whoever sent the last datagram it received, so receive() has to come before send().
 */
#include "scriptedpeer.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "modernqvn/protocol/decoder.h"
#include "testsupport.h"

namespace qvn::test {

namespace {

// Replies are told framed from raw as the launcher tells them.
class commandTableEnvironment : public testing::Environment {
 public:
  void SetUp() override { protocol::InstallCommandTable(); }
};

// Initialising this variable registers the environment before main runs the tests, as GoogleTest
// requires. GoogleTest takes ownership of the object, so it must not be deleted here.
[[maybe_unused]] testing::Environment* const installed = testing::AddGlobalTestEnvironment(new commandTableEnvironment);

}  // namespace

std::vector<uint8_t> datagram(const std::vector<uint8_t>& payload, uint32_t sequence, uint8_t flags) {
  wire::Packet p;
  p.Header.Sequence = sequence;
  // The flags take the top four bits and the size with its header the low twelve: flags 2 adds
  // 0x2000. A total above 4095 would spill into the flags.
  p.Header.Length = static_cast<uint16_t>(flags << 12 | (wire::kHeaderSize + payload.size()));
  p.Payload = payload;
  return p.Serialize();
}

std::vector<uint8_t> rawReply(uint8_t command, const std::vector<uint8_t>& data, uint32_t sequence, uint8_t flags) {
  return datagram(concat({command}, data), sequence, flags);
}

std::vector<uint8_t> framedReply(uint16_t command, const std::vector<uint8_t>& data) {
  // The size counts its own 4-byte head: three data bytes give 7, sent as 07 00.
  const auto size = static_cast<uint16_t>(4 + data.size());
  return datagram(concat({static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(command),
                          static_cast<uint8_t>(command >> 8)},
                         data));
}

std::vector<uint8_t> loginSuccess(const std::string& token) {
  // Result, an empty string, 1 + 18 unread bytes, the token.
  return concat(concat(hex("00 01"), std::vector<uint8_t>(20, 0)), concat(ascii(token), {0}));
}

std::vector<uint8_t> concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

scriptedPeer::scriptedPeer() : socket_(orThrow(platform::UdpSocket::open(), "peer socket")) {
  if (auto bound = socket_.bind({{127, 0, 0, 1}, 0}); !bound) throw std::runtime_error(bound.error().text());
  // Binding to port 0 lets the system choose a free port, so the real one must be read back.
  endpoint_ = orThrow(socket_.localEndpoint(), "peer address");
}

wire::Packet scriptedPeer::receive() {
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  char buffer[8192];
  while (std::chrono::steady_clock::now() < giveUp) {
    const auto waited = orThrow(socket_.waitReadable(std::chrono::milliseconds(100)), "peer wait");
    if (waited != platform::UdpSocket::Wait::readable) continue;
    if (const auto got = orThrow(socket_.receive(buffer), "peer receive")) {
      // Stored before parsing, so even a datagram that fails to parse sets where send() goes.
      client_ = got->from;
      return orThrow(wire::ParsePacket({reinterpret_cast<const uint8_t*>(buffer), got->size}), "peer parse");
    }
  }
  throw std::runtime_error("peer: no datagram came");
}

void scriptedPeer::send(const std::vector<uint8_t>& bytes) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (auto sent = socket_.sendTo(text, client_); !sent) throw std::runtime_error(sent.error().text());
}

uint8_t commandOf(const wire::Packet& request) {
  if (request.Payload.empty()) throw std::runtime_error("request without a command");
  return request.Payload[0];
}

std::vector<uint8_t> bodyOf(const wire::Packet& request) {
  if (request.Payload.empty()) throw std::runtime_error("request without a command");
  return {request.Payload.begin() + 1, request.Payload.end()};
}

udpClientWaits shortWaits(std::chrono::milliseconds wait) { return {wait, wait, wait, wait}; }

}  // namespace qvn::test
