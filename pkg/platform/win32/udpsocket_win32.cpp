/*
 * Provides IPv4 UDP sockets whose wait another thread can end, and resolves host names to IPv4
 * addresses. The socket is non-blocking, so a reader waits in waitReadable, then calls receive,
 * and waits again when that yields nothing. Winsock is started by the first resolveIpv4 or open,
 * whichever comes first.
 */
#include <winsock2.h>
#include <ws2tcpip.h>
#include <mswsock.h>
#include <windows.h>

#include <climits>
#include <cstring>
#include <mutex>

#include "platform/files.h"
#include "platform/sockaddr_ipv4.h"
#include "platform/udpsocket.h"
#include "platform/win32/wide.h"

namespace qvn::platform {

// The socket, the event Winsock sets when a datagram is queued (WSAEventSelect)
// and the event interrupt() sets. Waiting on both lets another thread end a
// wait without closing the socket under it.
struct UdpSocket::Handles {
  // These starting values let the destructor clean up a half-built object when open() fails
  // midway.
  SOCKET fd = INVALID_SOCKET;
  WSAEVENT readable = WSA_INVALID_EVENT;
  HANDLE interrupted = nullptr;

  ~Handles() {
    if (fd != INVALID_SOCKET) closesocket(fd);
    if (readable != WSA_INVALID_EVENT) WSACloseEvent(readable);
    if (interrupted != nullptr) CloseHandle(interrupted);
  }
};

namespace {

// WSACleanup is never called: sockets may live until the process ends.
void startWinsock() {
  // Threads that arrive during the first call wait until WSAStartup has returned.
  static std::once_flag once;
  std::call_once(once, [] {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
  });
}

// Call this right after the failed call, as a later Winsock call can overwrite the thread's error
// code.
Error lastSocketError() { return systemError(WSAGetLastError()); }

// Winsock takes the length as an int; the cap keeps a larger size from turning negative in the
// cast.
int sendLength(std::string_view data) { return data.size() > INT_MAX ? INT_MAX : static_cast<int>(data.size()); }

}  // namespace

Result<std::array<uint8_t, 4>> resolveIpv4(const std::string& host) {
  startWinsock();
  ADDRINFOW hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  ADDRINFOW* list = nullptr;
  const int rc = GetAddrInfoW(win32::widen(host).c_str(), nullptr, &hints, &list);
  if (rc != 0) return fail(systemError(rc));
  // The AF_INET hint makes this cast valid. Only the first address is used, and it is copied out
  // before the list is freed.
  const auto* sa = reinterpret_cast<const sockaddr_in*>(list->ai_addr);
  const std::array<uint8_t, 4> address = fromSockaddr(*sa).address;
  FreeAddrInfoW(list);
  return address;
}

int timedOutCode() { return WSAETIMEDOUT; }

UdpSocket::UdpSocket(std::unique_ptr<Handles> handles) : handles_(std::move(handles)) {}
// The moves and the destructor are defaulted here, where Handles is complete, because unique_ptr
// must be able to delete it.
UdpSocket::UdpSocket(UdpSocket&&) noexcept = default;
UdpSocket& UdpSocket::operator=(UdpSocket&&) noexcept = default;
UdpSocket::~UdpSocket() = default;

Result<UdpSocket> UdpSocket::open() {
  startWinsock();
  auto h = std::make_unique<Handles>();
  h->fd = WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, WSA_FLAG_OVERLAPPED);
  if (h->fd == INVALID_SOCKET) return fail(lastSocketError());
  h->readable = WSACreateEvent();
  if (h->readable == WSA_INVALID_EVENT) return fail(lastSocketError());
  // Also makes the socket non-blocking, which receive() relies on.
  if (WSAEventSelect(h->fd, h->readable, FD_READ) == SOCKET_ERROR) return fail(lastSocketError());
  // Manual reset, and nothing here resets it: after one interrupt() each later wait reports
  // interrupted too.
  h->interrupted = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (h->interrupted == nullptr) return fail(lastSystemError());
  return UdpSocket(std::move(h));
}

Status UdpSocket::bind(const Ipv4Endpoint& local) {
  const sockaddr_in sa = toSockaddr(local);
  if (::bind(handles_->fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == SOCKET_ERROR) {
    return fail(lastSocketError());
  }
  return {};
}

// For UDP this sends nothing. It sets the peer that send() uses and drops datagrams from other
// addresses.
Status UdpSocket::connect(const Ipv4Endpoint& peer) {
  const sockaddr_in sa = toSockaddr(peer);
  if (::connect(handles_->fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == SOCKET_ERROR) {
    return fail(lastSocketError());
  }
  return {};
}

// Otherwise an ICMP "port unreachable" answer to an earlier send makes a later receive fail with
// WSAECONNRESET.
Status UdpSocket::disableConnectionReset() {
  BOOL report = FALSE;
  DWORD returned = 0;
  if (WSAIoctl(handles_->fd, SIO_UDP_CONNRESET, &report, sizeof report, nullptr, 0, &returned, nullptr, nullptr) ==
      SOCKET_ERROR) {
    return fail(lastSocketError());
  }
  return {};
}

Result<Ipv4Endpoint> UdpSocket::localEndpoint() const {
  sockaddr_in sa{};
  int len = sizeof sa;
  if (getsockname(handles_->fd, reinterpret_cast<sockaddr*>(&sa), &len) == SOCKET_ERROR) return fail(lastSocketError());
  return fromSockaddr(sa);
}

Result<UdpSocket::Wait> UdpSocket::waitReadable(std::optional<std::chrono::milliseconds> timeout) {
  DWORD millis = WSA_INFINITE;
  // WSA_INFINITE is the largest DWORD, so a timeout that long or longer is cut to one less, about
  // 49.7 days, and stays finite. No timeout at all waits without end.
  if (timeout) millis = timeout->count() >= WSA_INFINITE ? WSA_INFINITE - 1 : static_cast<DWORD>(timeout->count());
  // The interrupt event comes first: when both are set, the wait reports it.
  const WSAEVENT events[2] = {handles_->interrupted, handles_->readable};
  const DWORD r = WSAWaitForMultipleEvents(2, events, FALSE, millis, FALSE);
  if (r == WSA_WAIT_EVENT_0) return Wait::interrupted;
  if (r == WSA_WAIT_TIMEOUT) return Wait::timedOut;
  // Only the readable event's index is left as a success.
  if (r != WSA_WAIT_EVENT_0 + 1) return fail(lastSocketError());
  // recvfrom re-arms the event while datagrams remain queued.
  WSAResetEvent(handles_->readable);
  return Wait::readable;
}

// An empty result means there is nothing to hand over and the caller may wait again. A datagram of
// zero bytes is not that case: it comes back as Received with size 0.
Result<std::optional<UdpSocket::Received>> UdpSocket::receive(std::span<char> buffer) {
  sockaddr_in sa{};
  int len = sizeof sa;
  const int want = buffer.size() > INT_MAX ? INT_MAX : static_cast<int>(buffer.size());
  const int n = recvfrom(handles_->fd, buffer.data(), want, 0, reinterpret_cast<sockaddr*>(&sa), &len);
  // WSAEMSGSIZE: the datagram did not fit and is gone; nobody sends the
  // launcher one that large, so it is no reason to end a wait.
  if (n == SOCKET_ERROR && (WSAGetLastError() == WSAEWOULDBLOCK || WSAGetLastError() == WSAEMSGSIZE)) return std::nullopt;
  if (n == SOCKET_ERROR) return fail(lastSocketError());
  return Received{static_cast<size_t>(n), fromSockaddr(sa)};
}

// Needs connect() first, since no address is given here; sendTo() names its own.
Result<size_t> UdpSocket::send(std::string_view data) {
  const int n = ::send(handles_->fd, data.data(), sendLength(data), 0);
  if (n == SOCKET_ERROR) return fail(lastSocketError());
  return static_cast<size_t>(n);
}

Result<size_t> UdpSocket::sendTo(std::string_view data, const Ipv4Endpoint& to) {
  const sockaddr_in sa = toSockaddr(to);
  const int n = sendto(handles_->fd, data.data(), sendLength(data), 0, reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
  if (n == SOCKET_ERROR) return fail(lastSocketError());
  return static_cast<size_t>(n);
}

// Leaves the socket open, so the waiting thread still holds valid handles. It must not be called
// after close(), which drops them.
void UdpSocket::interrupt() { SetEvent(handles_->interrupted); }

// A second call finds no handles and succeeds.
Status UdpSocket::close() {
  if (!handles_) return {};
  const SOCKET fd = handles_->fd;
  // Cleared so that the destructor run by reset() does not close the same socket value again.
  handles_->fd = INVALID_SOCKET;
  const bool closed = closesocket(fd) != SOCKET_ERROR;
  // Read before reset(), whose own cleanup calls could replace the error code.
  const Error error = closed ? Error("") : lastSocketError();
  handles_.reset();
  if (!closed) return fail(error);
  return {};
}

}  // namespace qvn::platform
