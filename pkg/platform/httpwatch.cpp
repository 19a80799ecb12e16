#include "platform/httpwatch.h"

#include <vector>

#include "platform/httperrors.h"

namespace qvn::platform {

using clock = progressLimits::clock;

struct progressWatch::entry {
  std::function<void()> cut;
  clock::time_point started;
  int64_t bytes = 0;
  // The current window, once the grace is over.
  std::optional<clock::time_point> windowStart;
  int64_t bytesAtWindowStart = 0;
  bool cutOff = false;
};

namespace {

std::string amount(int64_t bytes) {
  if (bytes % 1024 == 0) return std::to_string(bytes / 1024) + " KiB";
  return std::to_string(bytes) + " bytes";
}

std::string duration(std::chrono::milliseconds d) {
  if (d.count() % 1000 == 0) return std::to_string(d.count() / 1000) + " s";
  return std::to_string(d.count()) + " ms";
}

}  // namespace

std::string tooSlowMessage(const progressLimits& limits) {
  return "source too slow: under " + amount(limits.minBytes) + " in " + duration(limits.window);
}

progressWatch::progressWatch(progressLimits limits) : limits_(std::move(limits)), thread_([this] { run(); }) {}

progressWatch::~progressWatch() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

clock::time_point progressWatch::now() const { return limits_.now ? limits_.now() : clock::now(); }

std::unique_ptr<progressWatch::transfer> progressWatch::watch(std::function<void()> cut) {
  std::list<entry>::iterator e;
  {
    std::lock_guard lock(mu_);
    e = entries_.insert(entries_.end(), entry{std::move(cut), now()});
  }
  wake_.notify_all();  // its first check may come before the thread's next one
  return std::unique_ptr<transfer>(new transfer(*this, e));
}

progressWatch::transfer::~transfer() {
  std::lock_guard lock(watch_.mu_);
  watch_.entries_.erase(entry_);
}

bool progressWatch::transfer::moved(int64_t bytes) {
  const auto at = watch_.now();
  std::lock_guard lock(watch_.mu_);
  entry_->bytes += bytes;
  if (watch_.judge(*entry_, at)) entry_->cutOff = true;
  return !entry_->cutOff;
}

bool progressWatch::transfer::cutOff() const {
  std::lock_guard lock(watch_.mu_);
  return entry_->cutOff;
}

bool progressWatch::judge(entry& e, clock::time_point at) {
  if (e.cutOff || at < e.started + limits_.grace) return false;
  if (!e.windowStart) {
    e.windowStart = at;
    e.bytesAtWindowStart = e.bytes;
    return false;
  }
  if (at - *e.windowStart < limits_.window) return false;
  if (e.bytes - e.bytesAtWindowStart < limits_.minBytes) return true;
  e.windowStart = at;
  e.bytesAtWindowStart = e.bytes;
  return false;
}

void progressWatch::run() {
  std::unique_lock lock(mu_);
  while (!stopping_) {
    const auto at = now();
    std::vector<std::function<void()>> cuts;
    std::optional<clock::time_point> next;
    for (entry& e : entries_) {
      if (judge(e, at)) {
        e.cutOff = true;
        cuts.push_back(e.cut);
      } else if (!e.cutOff) {
        const auto due = e.windowStart ? *e.windowStart + limits_.window : e.started + limits_.grace;
        if (!next || due < *next) next = due;
      }
    }
    if (!cuts.empty()) {
      // Outside the lock: a cut wakes the transfer, which may end and
      // unregister meanwhile.
      lock.unlock();
      for (const auto& cut : cuts) cut();
      lock.lock();
      continue;
    }
    // The wait runs on the real clock for the distance the watch's clock
    // still has to go: a test's clock that jumps is seen within one window.
    if (next) {
      wake_.wait_for(lock, *next - at);
    } else {
      wake_.wait(lock);
    }
  }
}

Result<httpResponse> watchedHttpClient::fetch(const httpRequest& request) {
  const httpCancel* outer = request.cancel;
  if (outer != nullptr && outer->cancelled()) return fail(std::string(kHttpCancelled));
  // The request runs under a cancel of its own, which the caller's cancel
  // and the watch both reach.
  auto own = std::make_shared<httpCancel>();
  const auto follows = outer == nullptr ? nullptr : outer->onCancel([own] { own->cancel(); });
  const auto watched = watch_.watch([own] { own->cancel(); });
  const httpBodySink counted = [&](std::string_view chunk) -> Status {
    if (!watched->moved(static_cast<int64_t>(chunk.size()))) return fail(tooSlowMessage(watch_.limits()));
    return request.sink(chunk);
  };
  auto got = inner_.fetch(
      httpRequest{.url = request.url, .range = request.range, .onHead = request.onHead, .sink = counted, .cancel = own.get()});
  if (watched->cutOff() && !(outer != nullptr && outer->cancelled())) return fail(tooSlowMessage(watch_.limits()));
  return got;
}

}  // namespace qvn::platform
