// An in-memory update server behind the httpClient interface, with knobs for
// the faults the patch run must survive.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/http.h"

namespace qvn::test {

// The time of a progress watch over the fake server, which moves it as it
// sends: a paced body takes its time on this clock however fast it runs.
class fakeClock {
 public:
  std::chrono::steady_clock::time_point now() const {
    return std::chrono::steady_clock::time_point(std::chrono::milliseconds(ms_.load()));
  }
  void advance(std::chrono::milliseconds d) { ms_ += d.count(); }

 private:
  std::atomic<int64_t> ms_{0};
};

struct fakeRoute {
  int status = 200;
  std::string body;
  // The request fails before any byte arrives (no connection).
  bool transportError = false;
  // Half the body arrives, then the request waits until it is cancelled.
  bool stallUntilCancelled = false;
  // Half the body arrives, then the connection is lost.
  bool cutMidBody = false;
  // The request waits until release() is called for its URL.
  bool hold = false;
  // The request waits until its batch is cancelled, then answers in full: a
  // download that finishes just after another one failed.
  bool finishAfterCancel = false;
  // The request throws: a programming fault inside the run.
  bool throwFault = false;
  // Range requests are answered with 206, a Content-Range and the bytes
  // asked; otherwise the whole body comes with the route's status, as from a
  // server that ignores ranges.
  bool servesRanges = false;
  // Served ranges carry this Content-Range instead of the right one.
  std::string lyingContentRange;
  // With the client's clock: the body in pieces of pieceBytes, the clock
  // moved by pace after each.
  size_t pieceBytes = 0;
  std::chrono::milliseconds pace{0};
  // With stallUntilCancelled and the client's clock: while nothing more
  // arrives the clock moves this far every few real milliseconds.
  std::chrono::milliseconds silence{0};
};

class fakeHttpClient : public platform::httpClient {
 public:
  // Unknown URLs answer 404 with an empty body.
  void serve(const std::string& url, fakeRoute route);
  // Every request fails as if the server were unreachable.
  void goOffline();
  // The clock that paced routes and silences move.
  void useClock(fakeClock& clock) { clock_ = &clock; }

  Result<platform::httpResponse> fetch(const platform::httpRequest& request) override;

  // Requests that reached the client, including those refused because their
  // batch was already cancelled.
  int requests(const std::string& url) const;
  std::vector<std::string> requestOrder() const;
  // The Range headers' values ("bytes=A-B") asked of url, in order.
  std::vector<std::string> rangesAsked(const std::string& url) const;
  std::thread::id threadOf(const std::string& url) const;
  size_t maxInFlight() const;
  // Stalls and holds that ended by the safety limit instead of a cancel or a
  // release: a hung test made visible as a failure.
  int unendedWaits() const;

  // Waits until the predicate, given the number of requests started and the
  // number in flight, holds; false after the safety limit.
  bool waitUntil(const std::function<bool(size_t started, size_t inFlight)>& pred);
  void release(const std::string& url);

 private:
  Result<platform::httpResponse> answer(fakeRoute route, const platform::httpRequest& request);
  bool waitForCancel(const platform::httpCancel* cancel, std::chrono::milliseconds silence = {});
  bool waitForRelease(const std::string& url);

  mutable std::mutex mu_;
  std::condition_variable changed_;
  std::map<std::string, fakeRoute> routes_;
  bool offline_ = false;
  std::vector<std::string> order_;
  std::map<std::string, std::vector<std::string>> ranges_;
  std::map<std::string, std::thread::id> threads_;
  std::set<std::string> released_;
  size_t inFlight_ = 0;
  size_t maxInFlight_ = 0;
  int unendedWaits_ = 0;
  fakeClock* clock_ = nullptr;
};

}  // namespace qvn::test
