/*
 * An IPv4 UDP socket whose blocking wait another thread can end, plus host name lookup.
 * waitReadable() polls the socket together with a pipe, and interrupt() writes to that pipe;
 * receive() itself never blocks, so a reader alternates between the two. Failed system calls come
 * back as errors built from errno. Except for close(), the socket's methods use the handles
 * unchecked, so none may be called after close() or on a moved-from socket.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/files.h"
#include "platform/sockaddr_ipv4.h"
#include "platform/udpsocket.h"

namespace qvn::platform {

// The socket and a pipe whose readable end wakes waitReadable: closing a socket
// does not end a poll() on it in another thread.
struct UdpSocket::Handles {
  // -1 stands for not open, so a half-built Handles can be destroyed.
  int fd = -1;
  int wakeRead = -1;
  int wakeWrite = -1;
  bool ignoreRefused = false;

  ~Handles() {
    if (wakeRead >= 0) ::close(wakeRead);
    if (wakeWrite >= 0) ::close(wakeWrite);
    if (fd >= 0) ::close(fd);
  }
};

namespace {

// poll() takes an int, with -1 for no limit. Longer timeouts are cut to INT_MAX: 30 days is
// 2592000000 ms and becomes 2147483647 ms, about 24.8 days.
int pollMillis(std::optional<std::chrono::milliseconds> timeout) {
  if (!timeout) return -1;
  return timeout->count() > INT_MAX ? INT_MAX : static_cast<int>(timeout->count());
}

}  // namespace

Result<std::array<uint8_t, 4>> resolveIpv4(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* list = nullptr;
  const int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &list);
  // For EAI_SYSTEM the cause is in errno; the other codes have their own texts.
  if (rc == EAI_SYSTEM) return fail(lastSystemError());
  if (rc != 0) return fail(Error(::gai_strerror(rc)));
  // The first address found is used, and it is copied out before the list is freed.
  const auto* sa = reinterpret_cast<const sockaddr_in*>(list->ai_addr);
  const std::array<uint8_t, 4> address = fromSockaddr(*sa).address;
  ::freeaddrinfo(list);
  return address;
}

int timedOutCode() { return ETIMEDOUT; }

UdpSocket::UdpSocket(std::unique_ptr<Handles> handles) : handles_(std::move(handles)) {}
// Defaulted here, where Handles is complete: unique_ptr needs the whole type to delete it.
UdpSocket::UdpSocket(UdpSocket&&) noexcept = default;
UdpSocket& UdpSocket::operator=(UdpSocket&&) noexcept = default;
UdpSocket::~UdpSocket() = default;

Result<UdpSocket> UdpSocket::open() {
  auto h = std::make_unique<Handles>();
  h->fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
  if (h->fd < 0) return fail(lastSystemError());
  int wake[2];
  // Non-blocking, so that interrupt() cannot hang on a full pipe. If this fails, h closes the
  // socket already opened.
  if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) return fail(lastSystemError());
  h->wakeRead = wake[0];
  h->wakeWrite = wake[1];
  return UdpSocket(std::move(h));
}

Status UdpSocket::bind(const Ipv4Endpoint& local) {
  const sockaddr_in sa = toSockaddr(local);
  if (::bind(handles_->fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) return fail(lastSystemError());
  return {};
}

// Sends nothing: it fixes the peer that send() writes to and has the kernel drop datagrams from
// other senders.
Status UdpSocket::connect(const Ipv4Endpoint& peer) {
  const sockaddr_in sa = toSockaddr(peer);
  if (::connect(handles_->fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) return fail(lastSystemError());
  return {};
}

// Linux reports a port-unreachable answer to a connected socket as one failed
// receive (ECONNREFUSED); receive() then takes it as "nothing queued", as
// Windows does with SIO_UDP_CONNRESET off.
Status UdpSocket::disableConnectionReset() {
  handles_->ignoreRefused = true;
  return {};
}

// After a bind to port 0 this gives the port the system chose.
Result<Ipv4Endpoint> UdpSocket::localEndpoint() const {
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  if (::getsockname(handles_->fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0) return fail(lastSystemError());
  return fromSockaddr(sa);
}

Result<UdpSocket::Wait> UdpSocket::waitReadable(std::optional<std::chrono::milliseconds> timeout) {
  pollfd fds[2] = {{handles_->fd, POLLIN, 0}, {handles_->wakeRead, POLLIN, 0}};
  const int n = ::poll(fds, 2, pollMillis(timeout));
  if (n < 0 && errno == EINTR) return Wait::readable;  // the caller's receive finds nothing and waits again
  if (n < 0) return fail(lastSystemError());
  // Checked ahead of the socket, so an interrupt wins over a waiting datagram. The byte is never
  // read from the pipe, so every later wait is interrupted as well.
  if (fds[1].revents != 0) return Wait::interrupted;
  if (n == 0) return Wait::timedOut;
  // Also reached when poll() reports an error on the socket; receive() then picks that error up.
  return Wait::readable;
}

Result<std::optional<UdpSocket::Received>> UdpSocket::receive(std::span<char> buffer) {
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  // MSG_TRUNC: the datagram's whole length, to tell a cut one.
  const ssize_t n = ::recvfrom(handles_->fd, buffer.data(), buffer.size(), MSG_DONTWAIT | MSG_TRUNC,
                               reinterpret_cast<sockaddr*>(&sa), &len);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return std::nullopt;
  if (n < 0 && errno == ECONNREFUSED && handles_->ignoreRefused) return std::nullopt;
  if (n < 0) return fail(lastSystemError());
  // A datagram larger than the buffer is dropped whole: 1500 bytes into a buffer of 1200 give n =
  // 1500 and no result. An empty datagram, by contrast, is a result of size 0.
  if (static_cast<size_t>(n) > buffer.size()) return std::nullopt;
  return Received{static_cast<size_t>(n), fromSockaddr(sa)};
}

Result<size_t> UdpSocket::send(std::string_view data) {
  const ssize_t n = ::send(handles_->fd, data.data(), data.size(), MSG_NOSIGNAL);
  if (n < 0) return fail(lastSystemError());
  return static_cast<size_t>(n);
}

Result<size_t> UdpSocket::sendTo(std::string_view data, const Ipv4Endpoint& to) {
  const sockaddr_in sa = toSockaddr(to);
  const ssize_t n =
      ::sendto(handles_->fd, data.data(), data.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
  if (n < 0) return fail(lastSystemError());
  return static_cast<size_t>(n);
}

void UdpSocket::interrupt() {
  // A full pipe already wakes every wait, so a failed write changes nothing.
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = ::write(handles_->wakeWrite, &byte, 1);
}

// Closing twice is harmless, as the handles are gone after the first call. A thread still in
// waitReadable() must be interrupted and finished first, because the pipe is closed here too.
Status UdpSocket::close() {
  if (!handles_) return {};
  const int fd = handles_->fd;
  // Cleared so that the destructor does not close the same number again, which by then may belong
  // to another file.
  handles_->fd = -1;
  const bool closed = ::close(fd) == 0;
  // Taken before the reset, whose own close() calls may change errno.
  const Error error = closed ? Error("") : lastSystemError();
  handles_.reset();
  if (!closed) return fail(error);
  return {};
}

}  // namespace qvn::platform
