/*
 * Stands in for a network connection with two queues in memory: writes go into one for the test to
 * receive, and reads take from the other what the test sent. The service and the connections it
 * dials share one state through a shared_ptr, with one mutex and one condition variable for both
 * directions. Each change is made under the mutex and then announced, except that dropUnread()
 * only empties a queue, which no waiter needs to hear of.
 */
#include "scriptedconn.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "testsupport.h"
#include "platform/udpsocket.h"

namespace qvn::test {

namespace {

// Only reached when the code under test hangs; a passing run never waits it out.
constexpr auto kSafetyLimit = std::chrono::seconds(30);

class scriptedConn final : public udpConn {
 public:
  explicit scriptedConn(std::shared_ptr<scriptedService::state> s) : s_(std::move(s)) {}

  Result<size_t> Read(std::span<char> buffer) override {
    std::unique_lock lock(s_->mu);
    if (!s_->changed.wait_for(lock, kSafetyLimit, [&] { return closed_ || !s_->incoming.empty(); })) {
      return fail("scripted connection: the test sent nothing");
    }
    // Checked before the queue is touched, so a closed connection fails even when datagrams are
    // still waiting.
    if (closed_) return fail(errClosed());
    auto next = std::move(s_->incoming.front());
    s_->incoming.pop_front();
    if (!next) return fail(Error("i/o timeout", platform::timedOutCode()));
    const size_t n = std::min(buffer.size(), next->size());
    std::copy_n(next->begin(), n, buffer.begin());
    return n;
  }
  Result<size_t> Write(std::string_view bytes) override {
    {
      std::lock_guard lock(s_->mu);
      s_->written.emplace_back(bytes.begin(), bytes.end());
    }
    // A blocked Read and a blocked receive() wait on the same condition variable, so waking just
    // one thread could wake the wrong one.
    s_->changed.notify_all();
    return bytes.size();
  }
  Status Close() override {
    {
      std::lock_guard lock(s_->mu);
      closed_ = true;
    }
    s_->changed.notify_all();
    return {};
  }
  // The deadline is ignored on purpose: a read times out only when the test calls timeOut().
  Status SetReadDeadline(udpDeadline) override { return {}; }
  udpAddr RemoteAddr() const override { return {}; }

 private:
  std::shared_ptr<scriptedService::state> s_;
  bool closed_ = false;  // guarded by s_->mu
};

}  // namespace

scriptedService::scriptedService() : state_(std::make_shared<state>()) {}

udpDialFunc scriptedService::dial() const {
  // The lambda holds its own reference to the state, so it and its connections may outlive the
  // service.
  return [s = state_](const udpAddr&) -> Result<std::unique_ptr<udpConn>> {
    return std::make_unique<scriptedConn>(s);
  };
}

wire::Packet scriptedService::receive() {
  std::unique_lock lock(state_->mu);
  if (!state_->changed.wait_for(lock, kSafetyLimit, [&] { return !state_->written.empty(); })) {
    throw std::runtime_error("scripted service: no datagram came");
  }
  const auto bytes = std::move(state_->written.front());
  state_->written.pop_front();
  return orThrow(wire::ParsePacket(bytes), "scripted service parse");
}

size_t scriptedService::unreceived() const {
  std::lock_guard lock(state_->mu);
  return state_->written.size();
}

void scriptedService::send(const std::vector<uint8_t>& bytes) {
  {
    std::lock_guard lock(state_->mu);
    state_->incoming.emplace_back(bytes);
  }
  state_->changed.notify_all();
}

void scriptedService::timeOut() {
  {
    std::lock_guard lock(state_->mu);
    state_->incoming.emplace_back(std::nullopt);
  }
  state_->changed.notify_all();
}

size_t scriptedService::dropUnread() {
  std::lock_guard lock(state_->mu);
  const size_t n = state_->incoming.size();
  state_->incoming.clear();
  return n;
}

}  // namespace qvn::test
