// The download's pace as the player reads it: the rate over the last few
// seconds and the time left, told the way a person would say it.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace qvn {

class rateMeter {
 public:
  using clock = std::chrono::steady_clock;
  // now: the steady clock when empty; tests pass a clock they move.
  explicit rateMeter(std::function<clock::time_point()> now = {});

  // The download's total reached `total` bytes. Safe from several threads.
  void record(int64_t total);
  // Bytes per second over the last few seconds, from one sample to the
  // next; none until a second has been seen, or while nothing moved in it.
  [[nodiscard]] std::optional<double> rate() const;

 private:
  struct sample {
    clock::time_point at;
    int64_t total;
  };
  clock::time_point now() const { return now_ ? now_() : clock::now(); }

  const std::function<clock::time_point()> now_;
  mutable std::mutex mu_;
  std::deque<sample> samples_;  // oldest first, one per step
};

// "850 KB/s", "12.3 MB/s" (units of 1024).
[[nodiscard]] std::string rateText(double bytesPerSecond);
// "about 10 s left", "about 2 min left", "about 1 h 20 min left".
[[nodiscard]] std::string timeLeftText(std::chrono::seconds left);
// " - 12.3 MB/s, about 1 min left" for the rest of a download at a rate;
// "" when the rate is not known, so that the status reads as before.
[[nodiscard]] std::string paceText(std::optional<double> bytesPerSecond, int64_t remaining);

}  // namespace qvn
