// A cap on the rate of a whole run's transfers, however many requests it
// makes at once: one token bucket that every request's body passes through.
// Holding a chunk back holds back the reads beneath it, so the sender is
// slowed by the network itself (TCP's window), not only the writes here.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>

#include "platform/http.h"
#include "platform/httpwatch.h"

namespace qvn::platform {

class rateLimit {
 public:
  using clock = std::chrono::steady_clock;

  // bytesPerSecond > 0. burst: the bytes that may pass at once after a
  // pause; the bucket starts full. now: the time the bucket is measured in,
  // the steady clock when empty (tests pass a clock they move).
  rateLimit(int64_t bytesPerSecond, int64_t burst, std::function<clock::time_point()> now = {});

  // Takes n bytes from the bucket and tells the instant they may be passed
  // on: now while the bucket holds them, else once the rate has paid for
  // them. The bucket runs into debt rather than refuse, so callers are served
  // in the order they asked, and no one waits forever behind larger chunks.
  [[nodiscard]] clock::time_point reserve(int64_t n);

  [[nodiscard]] clock::time_point now() const { return now_ ? now_() : clock::now(); }
  [[nodiscard]] int64_t bytesPerSecond() const { return rate_; }

 private:
  const int64_t rate_;
  const double burst_;
  const std::function<clock::time_point()> now_;
  std::mutex mu_;
  double tokens_;  // may fall below 0: bytes passed that the rate has not yet paid for
  clock::time_point last_;
};

// A bucket for a cap of bytesPerSecond: a tenth of a second's worth may
// burst, and at least one chunk as a transfer delivers it.
[[nodiscard]] int64_t burstFor(int64_t bytesPerSecond);

// Every request of inner with its body held to the limit. A request that is
// cancelled while it waits ends at once.
class limitedHttpClient : public httpClient {
 public:
  limitedHttpClient(httpClient& inner, rateLimit& limit) : inner_(inner), limit_(limit) {}
  [[nodiscard]] Result<httpResponse> fetch(const httpRequest& request) override;

 private:
  httpClient& inner_;
  rateLimit& limit_;
};

// limits for a watch over `transfers` requests that share a cap of
// bytesPerSecond: a transfer is not cut off as a trickling source for
// moving at the pace the cap leaves it (half its fair share is demanded).
[[nodiscard]] progressLimits limitsUnderCap(progressLimits limits, int64_t bytesPerSecond, int transfers);

}  // namespace qvn::platform
