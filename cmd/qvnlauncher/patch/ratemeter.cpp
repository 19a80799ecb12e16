#include "patch/ratemeter.h"

#include <cmath>
#include <cstdio>

namespace qvn {

namespace {

// A sample at most every step, those of the last window kept: the rate
// follows the link within seconds without jumping at every chunk.
constexpr auto kStep = std::chrono::milliseconds(250);
constexpr auto kWindow = std::chrono::seconds(5);
// The rate is told only once it rests on this much time.
constexpr auto kFirstRate = std::chrono::seconds(1);

constexpr double kKilobyte = 1024;
constexpr double kMegabyte = 1024 * 1024;

}  // namespace

rateMeter::rateMeter(std::function<clock::time_point()> now) : now_(std::move(now)) {}

void rateMeter::record(int64_t total) {
  const auto at = now();
  std::lock_guard lock(mu_);
  // Between samples the rate, and so the status, stays as it is: a log
  // gets a few lines a second, not one per chunk.
  if (!samples_.empty() && at - samples_.back().at < kStep) return;
  samples_.push_back({at, total});
  // One sample older than the window stays: it is where the window starts.
  while (samples_.size() > 2 && at - samples_[1].at >= kWindow) samples_.pop_front();
}

std::optional<double> rateMeter::rate() const {
  std::lock_guard lock(mu_);
  if (samples_.size() < 2) return std::nullopt;
  const sample& first = samples_.front();
  const sample& last = samples_.back();
  const auto span = std::chrono::duration<double>(last.at - first.at);
  if (span < kFirstRate) return std::nullopt;
  const double moved = static_cast<double>(last.total - first.total);
  if (moved <= 0) return std::nullopt;
  return moved / span.count();
}

std::string rateText(double bytesPerSecond) {
  char out[32];
  // From 1023.5 KB/s on, which would round to "1024 KB/s".
  if (bytesPerSecond >= kMegabyte - kKilobyte / 2) {
    std::snprintf(out, sizeof out, "%.1f MB/s", bytesPerSecond / kMegabyte);
  } else {
    std::snprintf(out, sizeof out, "%.0f KB/s", std::max(1.0, std::round(bytesPerSecond / kKilobyte)));
  }
  return out;
}

std::string timeLeftText(std::chrono::seconds left) {
  const int64_t s = std::max<int64_t>(left.count(), 0);
  // Under a minute: to 5 s, never "0 s" while bytes are still to come.
  if (s < 58) return "about " + std::to_string(std::max<int64_t>((s + 2) / 5 * 5, 5)) + " s left";
  const int64_t minutes = (s + 30) / 60;
  if (minutes < 60) return "about " + std::to_string(minutes) + " min left";
  // An hour or more: to 10 minutes, as nobody counts hours to the minute.
  const int64_t tens = (s + 300) / 600;
  const int64_t hours = tens / 6, rest = tens % 6 * 10;
  // Appended piece by piece: GCC 12 warns (-Wrestrict, wrongly) about the
  // same as one expression.
  std::string out = "about " + std::to_string(hours) + " h";
  if (rest > 0) out.append(" ").append(std::to_string(rest)).append(" min");
  return out.append(" left");
}

std::string paceText(std::optional<double> bytesPerSecond, int64_t remaining) {
  if (!bytesPerSecond || *bytesPerSecond <= 0) return "";
  // Clamped: a rate of a byte a second over terabytes is no count of seconds.
  const double secs = std::min(static_cast<double>(std::max<int64_t>(remaining, 0)) / *bytesPerSecond, 1e8);
  return " - " + rateText(*bytesPerSecond) + ", " + timeLeftText(std::chrono::seconds(static_cast<int64_t>(std::ceil(secs))));
}

}  // namespace qvn
