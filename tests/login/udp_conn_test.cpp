// Both datagram connections over real loopback sockets, each dialled the way
// the launcher dials it: QVN_WINSOCK_UDP=1 selects the Winsock one.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#ifdef __linux__
#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>
#elif defined(_WIN32)
#include <windows.h>
#endif

#include "udp_peer.h"
#include "login/udpdial.h"
#include "login/udpordinary.h"
#include "testsupport.h"

namespace qvn {
namespace {

using namespace std::chrono_literals;
using test::orThrow;
using test::udpPeer;

#ifdef __linux__
// Whether the thread is blocked in poll() or ppoll(), by its system call as
// the kernel shows it; waits until it is, up to a limit a passing run never nears.
bool waitUntilInPoll(const std::atomic<pid_t>& tid) {
  const auto giveUp = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < giveUp) {
    if (tid != 0) {
      std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
      long number = -1;
      if (in >> number && (number == SYS_poll || number == SYS_ppoll)) return true;
    }
    std::this_thread::sleep_for(1ms);
  }
  return false;
}
#elif defined(_WIN32)
// Whether the thread is blocked in NtWaitForMultipleObjects (where
// WSAWaitForMultipleEvents waits), by where the system stopped it: a thread
// inside that system call stands within the call's few-byte stub in ntdll, on
// Windows and under Wine alike. Waits until it is, up to a limit a passing run
// never nears.
bool waitUntilInWait(const std::atomic<DWORD>& threadId) {
  const auto stub =
      reinterpret_cast<DWORD64>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtWaitForMultipleObjects"));
  if (stub == 0) return false;
  const auto giveUp = std::chrono::steady_clock::now() + 30s;
  HANDLE thread = nullptr;
  bool inWait = false;
  while (!inWait && std::chrono::steady_clock::now() < giveUp) {
    if (thread == nullptr && threadId != 0) {
      thread = OpenThread(THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT, FALSE, threadId);
    }
    if (thread != nullptr && SuspendThread(thread) != static_cast<DWORD>(-1)) {
      CONTEXT context{};
      context.ContextFlags = CONTEXT_CONTROL;
      const bool read = GetThreadContext(thread, &context) != 0;
      ResumeThread(thread);
      inWait = read && context.Rip >= stub && context.Rip < stub + 32;
    }
    if (!inWait) std::this_thread::sleep_for(1ms);
  }
  if (thread != nullptr) CloseHandle(thread);
  return inWait;
}
#endif

struct transportCase {
  const char* name;
  const char* winsockSwitch;
  const char* timeoutText;
};

void PrintTo(const transportCase& c, std::ostream* os) { *os << c.name; }

class UdpConnTest : public testing::TestWithParam<transportCase> {
 protected:
  void SetUp() override {
    test::winsockSwitch forced(GetParam().winsockSwitch);
    auto dialed = dialLauncherUDP(peer.addr());
    ASSERT_TRUE(dialed) << dialed.error().text();
    conn = std::move(*dialed);
  }

  // The client's address as the peer sees it, learnt from a first datagram.
  platform::Ipv4Endpoint greet() {
    EXPECT_TRUE(conn->Write("hello"));
    const auto hello = peer.receive();
    EXPECT_EQ(hello.bytes, "hello");
    return hello.from;
  }

  // The datagram read, or the error's text.
  std::string read() {
    char buffer[2048];
    const auto n = conn->Read(buffer);
    return n ? std::string(buffer, *n) : "error: " + n.error().text();
  }

  udpPeer peer;
  std::unique_ptr<udpConn> conn;
};

TEST_P(UdpConnTest, TheSwitchSelectsTheTransport) { EXPECT_EQ(test::transportOf(*conn), GetParam().name); }

TEST_P(UdpConnTest, DatagramsRoundTrip) {
  EXPECT_EQ(conn->RemoteAddr().String(), peer.addr().String());
  const std::string request("\x01" "1.0\0CLIENT\0", 12);
  const auto sent = conn->Write(request);
  ASSERT_TRUE(sent) << sent.error().text();
  EXPECT_EQ(*sent, request.size());
  const auto got = peer.receive();
  EXPECT_EQ(got.bytes, request);

  const std::string reply("\xE0\0\xFF reply", 8);
  peer.sendTo(reply, got.from);
  EXPECT_EQ(read(), reply);
}

TEST_P(UdpConnTest, ReadTimesOutAtItsDeadlineAndReadsLaterDatagrams) {
  const auto client = greet();
  ASSERT_TRUE(conn->SetReadDeadline(std::chrono::steady_clock::now() + 20ms));
  char buffer[64];
  const auto timedOut = conn->Read(buffer);
  ASSERT_FALSE(timedOut);
  EXPECT_EQ(timedOut.error().text(), GetParam().timeoutText);
  EXPECT_TRUE(isTimeout(timedOut.error()));
  EXPECT_TRUE(isTimeout(wrap("read", timedOut.error())));

  ASSERT_TRUE(conn->SetReadDeadline(kNoDeadline));
  peer.sendTo("late", client);
  EXPECT_EQ(read(), "late");
}

// Both transports wait in whole milliseconds rounded down: with a fraction of
// a millisecond left, or a whole one and a fraction, the wait ends short of the
// deadline and the read must wait out the rest, not report its time-out early.
TEST_P(UdpConnTest, ATimeoutNeverComesBeforeItsDeadline) {
  greet();
  for (const auto left : {400us, 1000us, 1500us, 2900us, 7300us}) {
    const auto deadline = std::chrono::steady_clock::now() + left;
    ASSERT_TRUE(conn->SetReadDeadline(deadline));
    EXPECT_EQ(read(), std::string("error: ") + GetParam().timeoutText);
    const std::chrono::nanoseconds afterDeadline = std::chrono::steady_clock::now() - deadline;
    EXPECT_GE(afterDeadline.count(), 0) << "ns after the deadline, with " << left.count() << " us left";
  }
}

TEST_P(UdpConnTest, PassedDeadlineFailsWithoutReceiving) {
  const auto client = greet();
  peer.sendTo("queued", client);
  ASSERT_TRUE(conn->SetReadDeadline(std::chrono::steady_clock::now() - 1ms));
  EXPECT_EQ(read(), std::string("error: ") + GetParam().timeoutText);

  ASSERT_TRUE(conn->SetReadDeadline(kNoDeadline));
  EXPECT_EQ(read(), "queued");
}

TEST_P(UdpConnTest, DatagramsFromAnyoneButThePeerAreDropped) {
  const auto client = greet();
  udpPeer otherPort;
  udpPeer otherAddress({127, 0, 0, 2});
  otherPort.sendTo("from another port", client);
  otherAddress.sendTo("from another address", client);
  peer.sendTo("from the peer", client);
  ASSERT_TRUE(conn->SetReadDeadline(std::chrono::steady_clock::now() + 10s));
  EXPECT_EQ(read(), "from the peer");
}

// read() takes 2048 bytes; a larger datagram, from the peer or a stranger, is
// skipped whole, never cut, and never ends the wait.
TEST_P(UdpConnTest, ADatagramLargerThanTheBufferIsSkipped) {
  const auto client = greet();
  udpPeer otherPort;
  otherPort.sendTo(std::string(4000, 's'), client);
  peer.sendTo(std::string(2049, 'p'), client);
  peer.sendTo(std::string(2048, 'f'), client);
  ASSERT_TRUE(conn->SetReadDeadline(std::chrono::steady_clock::now() + 10s));
  EXPECT_EQ(read(), std::string(2048, 'f'));
}

TEST_P(UdpConnTest, CloseFromAnotherThreadEndsAWaitingRead) {
  greet();
  // A far deadline, only so that a read that is never woken fails the test.
  ASSERT_TRUE(conn->SetReadDeadline(std::chrono::steady_clock::now() + 30s));
  std::string result;
#ifdef __linux__
  std::atomic<pid_t> readerId{0};
  std::thread reader([&] {
    readerId = static_cast<pid_t>(syscall(SYS_gettid));
    result = read();
  });
  // The Close must find the reader inside its wait, not before it.
  EXPECT_TRUE(waitUntilInPoll(readerId)) << "the reader never reached its wait";
#else
  std::atomic<DWORD> readerId{0};
  std::thread reader([&] {
    readerId = GetCurrentThreadId();
    result = read();
  });
  // Likewise: no Close before the reader stands in its wait.
  EXPECT_TRUE(waitUntilInWait(readerId)) << "the reader never reached its wait";
#endif
  EXPECT_TRUE(conn->Close());
  reader.join();
  EXPECT_EQ(result, "error: use of closed network connection");
}

TEST_P(UdpConnTest, AfterCloseEveryCallFailsButClose) {
  ASSERT_TRUE(conn->Close());
  EXPECT_TRUE(conn->Close());
  EXPECT_EQ(read(), "error: use of closed network connection");
  const auto written = conn->Write("x");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().text(), "use of closed network connection");
  const auto deadline = conn->SetReadDeadline(kNoDeadline);
  ASSERT_FALSE(deadline);
  EXPECT_EQ(deadline.error().text(), "use of closed network connection");
}

// The ordinary socket is connected: the system reports a port-unreachable
// answer to it, which must not end the login client's wait for a reply.
TEST(OrdinaryUDP, AnUnreachablePortDoesNotBreakReads) {
  // The port stays the test's own for the whole test, yet unreachable: its
  // socket is connected to another port, so the system gives it no datagram
  // from anyone else and answers them with port-unreachable.
  udpPeer elsewhere;
  auto held = orThrow(platform::UdpSocket::open(), "held socket");
  orThrow(held.bind({{127, 0, 0, 1}, 0}), "held bind");
  orThrow(held.connect({{127, 0, 0, 1}, static_cast<uint16_t>(elsewhere.addr().Port)}), "held connect");
  const udpAddr unreachable{{127, 0, 0, 1}, orThrow(held.localEndpoint(), "held address").port};
  auto conn = dialOrdinaryUDP(unreachable);
  ASSERT_TRUE(conn) << conn.error().text();
  ASSERT_TRUE((*conn)->Write("anyone there?"));
  ASSERT_TRUE((*conn)->SetReadDeadline(std::chrono::steady_clock::now() + 100ms));
  char buffer[16];
  const auto n = (*conn)->Read(buffer);
  ASSERT_FALSE(n);
  EXPECT_EQ(n.error().text(), "i/o timeout");
}

INSTANTIATE_TEST_SUITE_P(Transports, UdpConnTest,
                         testing::Values(transportCase{"ordinary", nullptr, "i/o timeout"},
                                         transportCase{"winsock", "1", "winsock udp: i/o timeout"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qvn
