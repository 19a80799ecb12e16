#include "rawserver.h"

#include <chrono>
#include <stdexcept>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace qvn::test {

namespace {

#ifdef _WIN32
using socketHandle = SOCKET;
using addrLength = int;
constexpr int kSendFlags = 0;
void closeSocket(socketHandle s) { closesocket(s); }
#else
using socketHandle = int;
using addrLength = socklen_t;
constexpr int kSendFlags = MSG_NOSIGNAL;
void closeSocket(socketHandle s) { ::close(s); }
#endif

socketHandle handle(intptr_t s) { return static_cast<socketHandle>(s); }

// Whether s has something to read (or a connection to accept) within a tick,
// so that the loops notice a stop soon.
bool readable(socketHandle s) {
#ifdef _WIN32
  fd_set set;
  FD_ZERO(&set);
  FD_SET(s, &set);
  timeval tick{0, 20 * 1000};
  return select(0, &set, nullptr, nullptr, &tick) > 0;
#else
  pollfd p{s, POLLIN, 0};
  return poll(&p, 1, 20) > 0;
#endif
}

// Whether s takes more bytes within a tick.
bool writable(socketHandle s) {
#ifdef _WIN32
  fd_set set;
  FD_ZERO(&set);
  FD_SET(s, &set);
  timeval tick{0, 20 * 1000};
  return select(0, nullptr, &set, nullptr, &tick) > 0;
#else
  pollfd p{s, POLLOUT, 0};
  return poll(&p, 1, 20) > 0;
#endif
}

bool sendAll(socketHandle s, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    const int n = ::send(s, bytes.data() + sent, static_cast<int>(bytes.size() - sent), kSendFlags);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

// Whether a request head asks as an HTTP/1.0 client.
bool asksAsHttp10(const std::string& head) {
  const size_t end = head.find("\r\n");
  return end != std::string::npos && end >= 8 && head.compare(end - 8, 8, "HTTP/1.0") == 0;
}

// Takes the interim answers off the start of pending: true once what is left
// starts with a final answer's status line, false while more bytes are needed
// to tell.
bool dropInterim(std::string& pending) {
  for (;;) {
    const size_t line = pending.find("\r\n");
    if (line == std::string::npos) return false;
    // "HTTP/1.1 1xx ..."
    const bool interim = line >= 12 && pending.compare(0, 5, "HTTP/") == 0 && pending[8] == ' ' && pending[9] == '1';
    if (!interim) return true;
    const size_t end = pending.find("\r\n\r\n");
    if (end == std::string::npos) return false;
    pending.erase(0, end + 4);
  }
}

}  // namespace

rawServer::rawServer(std::vector<rawStep> script) : script_(std::move(script)) {
#ifdef _WIN32
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) throw std::runtime_error("WSAStartup failed");
#endif
  const socketHandle s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addrLength length = sizeof address;
  if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(s, 16) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("raw server: cannot listen");
  }
  listener_ = static_cast<intptr_t>(s);
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { serve(); });
}

rawServer::~rawServer() {
  stopping_ = true;
  thread_.join();
  closeSocket(handle(listener_));
}

std::string rawServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/" + path;
}

std::vector<std::string> rawServer::requests() const {
  std::lock_guard<std::mutex> lock(requestsLock_);
  return requests_;
}

bool rawServer::waitForClientGone() {
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!clientGone_) {
    if (std::chrono::steady_clock::now() > giveUp) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// One connection at a time: the tests send one request after another.
void rawServer::serve() {
  while (!stopping_) {
    if (!readable(handle(listener_))) continue;
    const socketHandle c = accept(handle(listener_), nullptr, nullptr);
#ifdef _WIN32
    if (c == INVALID_SOCKET) continue;
#else
    if (c < 0) continue;
#endif
    answer(static_cast<intptr_t>(c));
  }
}

void rawServer::answer(intptr_t connection) {
  const socketHandle c = handle(connection);
  // The request head, whatever it holds.
  std::string head;
  char buf[4096];
  while (head.find("\r\n\r\n") == std::string::npos && !stopping_) {
    if (!readable(c)) continue;
    const int n = recv(c, buf, sizeof buf, 0);
    if (n <= 0) {
      closeSocket(c);
      return;
    }
    head.append(buf, static_cast<size_t>(n));
  }
  {
    std::lock_guard<std::mutex> lock(requestsLock_);
    requests_.push_back(head);
  }
  // For an HTTP/1.0 client, the bytes held back until it is known whether
  // they open with an interim answer.
  bool holding = asksAsHttp10(head);
  std::string held;
  for (const rawStep& step : script_) {
    if (holding && step.what == rawStep::kind::send) {
      held += step.bytes;
      if (!dropInterim(held)) continue;
      holding = false;
      if (!sendAll(c, held)) {
        closeSocket(c);
        return;
      }
      continue;
    }
    if (holding && !held.empty() && !sendAll(c, held)) {
      closeSocket(c);
      return;
    }
    holding = false;
    switch (step.what) {
      case rawStep::kind::send:
        if (!sendAll(c, step.bytes)) {
          closeSocket(c);
          return;
        }
        break;
      case rawStep::kind::reset: {
        linger hard{1, 0};
        setsockopt(c, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&hard), sizeof hard);
        closeSocket(c);
        return;
      }
      case rawStep::kind::close:
        closeSocket(c);
        return;
      case rawStep::kind::endlessHeaders:
      case rawStep::kind::slowHeaders: {
        const bool slow = step.what == rawStep::kind::slowHeaders;
        const std::string line = "X-Filler: " + std::string(slow ? 10 : 1000, 'f') + "\r\n";
        while (!stopping_) {
          if (slow) std::this_thread::sleep_for(std::chrono::milliseconds(50));
          // A client that stops reading without closing is waited out
          // until the server stops.
          if (!writable(c)) continue;
          if (!sendAll(c, line)) {
            clientGone_ = true;
            break;
          }
        }
        closeSocket(c);
        return;
      }
    }
  }
  if (holding && !held.empty()) (void)sendAll(c, held);
  closeSocket(c);
}

}  // namespace qvn::test
