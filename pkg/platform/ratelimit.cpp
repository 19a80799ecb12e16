#include "platform/ratelimit.h"

#include <algorithm>
#include <condition_variable>
#include <memory>

#include "platform/httperrors.h"

namespace qvn::platform {

rateLimit::rateLimit(int64_t bytesPerSecond, int64_t burst, std::function<clock::time_point()> now)
    : rate_(std::max<int64_t>(bytesPerSecond, 1)),
      burst_(static_cast<double>(std::max<int64_t>(burst, 0))),
      now_(std::move(now)),
      tokens_(burst_),
      last_(this->now()) {}

rateLimit::clock::time_point rateLimit::reserve(int64_t n) {
  const auto at = now();
  std::lock_guard lock(mu_);
  if (at > last_) {
    const double earned = std::chrono::duration<double>(at - last_).count() * static_cast<double>(rate_);
    tokens_ = std::min(burst_, tokens_ + earned);
    last_ = at;
  }
  tokens_ -= static_cast<double>(n);
  if (tokens_ >= 0) return at;
  // Rounded up: a caller that comes back at that instant finds the debt paid.
  const auto wait = std::chrono::duration<double>(-tokens_ / static_cast<double>(rate_));
  return last_ + std::chrono::ceil<clock::duration>(wait);
}

int64_t burstFor(int64_t bytesPerSecond) { return std::max<int64_t>(bytesPerSecond / 10, 16 * 1024); }

namespace {

// The wait of one request, which its cancel cuts short. Shared with the
// cancel's callback, which may run after the request is over.
struct pause {
  std::mutex mu;
  std::condition_variable wake;
  bool cancelled = false;

  // Waits for the real clock to go as far as the limit's clock still has to
  // go; false when cancelled first.
  bool until(const rateLimit& limit, rateLimit::clock::time_point at) {
    const auto left = at - limit.now();
    std::unique_lock lock(mu);
    if (left <= rateLimit::clock::duration::zero()) return !cancelled;
    return !wake.wait_for(lock, left, [&] { return cancelled; });
  }
  void cancel() {
    {
      std::lock_guard lock(mu);
      cancelled = true;
    }
    wake.notify_all();
  }
};

}  // namespace

Result<httpResponse> limitedHttpClient::fetch(const httpRequest& request) {
  const httpCancel* outer = request.cancel;
  if (outer != nullptr && outer->cancelled()) return fail(std::string(kHttpCancelled));
  auto waiting = std::make_shared<pause>();
  const auto follows = outer == nullptr ? nullptr : outer->onCancel([waiting] { waiting->cancel(); });
  const httpBodySink held = [&](std::string_view chunk) -> Status {
    if (!waiting->until(limit_, limit_.reserve(static_cast<int64_t>(chunk.size()))))
      return fail(std::string(kHttpCancelled));
    return request.sink(chunk);
  };
  return inner_.fetch(
      httpRequest{.url = request.url, .range = request.range, .onHead = request.onHead, .sink = held, .cancel = outer});
}

progressLimits limitsUnderCap(progressLimits limits, int64_t bytesPerSecond, int transfers) {
  const double window = std::chrono::duration<double>(limits.window).count();
  const auto share = static_cast<int64_t>(static_cast<double>(bytesPerSecond) * window / (2.0 * std::max(transfers, 1)));
  limits.minBytes = std::max<int64_t>(std::min(share, limits.minBytes), 1);
  return limits;
}

}  // namespace qvn::platform
