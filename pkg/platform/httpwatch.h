// A watch over the progress of HTTP transfers: a source that keeps a
// transfer alive with a byte now and then never reaches the stall limit, yet
// would pin a download for hours. The watch cuts such a transfer off, so
// that the caller can ask the next source. Built over the body callback and
// httpCancel, it holds the same for every client implementation.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/http.h"

namespace qvn::platform {

struct progressLimits {
  using clock = std::chrono::steady_clock;
  // Nothing is judged this early in a transfer: connecting, the headers and
  // TCP's slow start.
  std::chrono::milliseconds grace{15000};
  // After the grace, every window of this length must bring minBytes.
  std::chrono::milliseconds window{15000};
  int64_t minBytes = 16 * 1024;
  // The time the limits are measured in; empty: the steady clock. Tests pass
  // a clock they move themselves.
  std::function<clock::time_point()> now;
};

// "source too slow: under 16 KiB in 15 s": the error of a transfer the watch
// cut off.
[[nodiscard]] std::string tooSlowMessage(const progressLimits& limits);

// Watches transfers from one thread of its own, which also cuts off a
// transfer that went silent: no byte has to arrive for the watch to act.
class progressWatch {
 public:
  explicit progressWatch(progressLimits limits = {});
  ~progressWatch();
  progressWatch(const progressWatch&) = delete;
  progressWatch& operator=(const progressWatch&) = delete;

  const progressLimits& limits() const { return limits_; }

  struct entry;
  // One watched transfer, for as long as the handle lives.
  class transfer {
   public:
    ~transfer();
    transfer(const transfer&) = delete;
    transfer& operator=(const transfer&) = delete;
    // Counts bytes that arrived; false once the transfer is cut off.
    [[nodiscard]] bool moved(int64_t bytes);
    [[nodiscard]] bool cutOff() const;

   private:
    friend class progressWatch;
    transfer(progressWatch& w, std::list<entry>::iterator e) : watch_(w), entry_(e) {}
    progressWatch& watch_;
    std::list<entry>::iterator entry_;
  };

  // Starts watching a transfer; cut is called (from the watch's thread, or
  // from moved) when it makes too little progress. cut may run after the
  // handle is gone, so it must own what it touches.
  [[nodiscard]] std::unique_ptr<transfer> watch(std::function<void()> cut);

 private:
  // Judges e at now under the lock; true when it is to be cut off now.
  bool judge(entry& e, progressLimits::clock::time_point now);
  progressLimits::clock::time_point now() const;
  void run();

  const progressLimits limits_;
  std::mutex mu_;
  std::condition_variable wake_;
  std::list<entry> entries_;
  bool stopping_ = false;
  std::thread thread_;  // started last, once the members it uses exist
};

// Every request of inner, watched: one that makes too little progress fails
// with tooSlowMessage. A cancel of the request's own httpCancel still reaches it.
class watchedHttpClient : public httpClient {
 public:
  watchedHttpClient(httpClient& inner, progressWatch& watch) : inner_(inner), watch_(watch) {}
  [[nodiscard]] Result<httpResponse> fetch(const httpRequest& request) override;

 private:
  httpClient& inner_;
  progressWatch& watch_;
};

}  // namespace qvn::platform
