#include "fakehttp.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <string_view>

namespace qvn::test {

namespace {

// Only reached when the code under test hangs; a passing run never waits it out.
constexpr auto kSafetyLimit = std::chrono::seconds(30);

// Small enough that every body of the tests arrives in several pieces.
constexpr size_t kChunkBytes = 4096;

Status sendBody(std::string_view body, const platform::httpBodySink& sink) {
  for (size_t at = 0; at < body.size(); at += kChunkBytes) {
    if (auto sent = sink(body.substr(at, kChunkBytes)); !sent) return sent;
  }
  return {};
}

}  // namespace

void fakeHttpClient::serve(const std::string& url, fakeRoute route) {
  std::lock_guard lock(mu_);
  routes_[url] = std::move(route);
}

void fakeHttpClient::goOffline() {
  std::lock_guard lock(mu_);
  offline_ = true;
}

Result<platform::httpResponse> fakeHttpClient::fetch(const platform::httpRequest& request) {
  const std::string& url = request.url;
  fakeRoute route;
  bool offline = false;
  {
    std::lock_guard lock(mu_);
    order_.push_back(url);
    if (request.range) {
      ranges_[url].push_back("bytes=" + std::to_string(request.range->first) + "-" +
                             (request.range->last >= 0 ? std::to_string(request.range->last) : ""));
    }
    threads_[url] = std::this_thread::get_id();
    maxInFlight_ = std::max(maxInFlight_, ++inFlight_);
    if (auto it = routes_.find(url); it != routes_.end()) route = it->second;
    else route = fakeRoute{.status = 404};
    offline = offline_;
  }
  changed_.notify_all();
  struct leave {
    fakeHttpClient& self;
    ~leave() {
      {
        std::lock_guard lock(self.mu_);
        --self.inFlight_;
      }
      self.changed_.notify_all();
    }
  } leaving{*this};

  if (request.cancel != nullptr && request.cancel->cancelled()) return fail("request cancelled");
  if (offline || route.transportError) return fail("connection refused");
  if (route.throwFault) throw std::runtime_error("fault in the client");
  return answer(route, request);
}

Result<platform::httpResponse> fakeHttpClient::answer(fakeRoute route, const platform::httpRequest& request) {
  const std::string& url = request.url;
  const platform::httpBodySink& sink = request.sink;
  const platform::httpCancel* cancel = request.cancel;
  std::string contentRange;
  if (request.range && route.servesRanges && route.status == 200) {
    const int64_t size = static_cast<int64_t>(route.body.size());
    const int64_t first = request.range->first;
    const int64_t last = std::min(request.range->last >= 0 ? request.range->last : size - 1, size - 1);
    if (first > last) {
      route.status = 416;
      route.body.clear();
    } else {
      route.status = 206;
      route.body = route.body.substr(static_cast<size_t>(first), static_cast<size_t>(last - first + 1));
      contentRange = "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(size);
      if (!route.lyingContentRange.empty()) contentRange = route.lyingContentRange;
    }
  }
  if (request.onHead != nullptr) {
    if (auto told = (*request.onHead)(platform::httpHead{route.status, contentRange}); !told) return fail(told.error());
  }
  std::string_view body = route.body;
  if (route.stallUntilCancelled) {
    if (auto sent = sendBody(body.substr(0, body.size() / 2), sink); !sent) return fail(sent.error());
    if (!waitForCancel(cancel, clock_ != nullptr ? route.silence : std::chrono::milliseconds(0))) {
      return fail("stalled request was never cancelled");
    }
    return fail("request cancelled");
  }
  if (route.cutMidBody) {
    if (auto sent = sendBody(body.substr(0, body.size() / 2), sink); !sent) return fail(sent.error());
    return fail("connection reset by peer");
  }
  if (route.hold && !waitForRelease(url)) return fail("held request was never released");
  if (route.finishAfterCancel && !waitForCancel(cancel)) return fail("request was never cancelled");
  if (route.pieceBytes > 0 && clock_ != nullptr) {
    for (size_t at = 0; at < body.size(); at += route.pieceBytes) {
      if (auto sent = sink(body.substr(at, route.pieceBytes)); !sent) return fail(sent.error());
      clock_->advance(route.pace);
    }
    return platform::httpResponse{route.status};
  }
  if (auto sent = sendBody(body, sink); !sent) return fail(sent.error());
  return platform::httpResponse{route.status};
}

bool fakeHttpClient::waitForCancel(const platform::httpCancel* cancel, std::chrono::milliseconds silence) {
  if (cancel == nullptr) return false;
  auto aborted = std::make_shared<bool>(false);
  const auto registration = cancel->onCancel([this, aborted] {
    {
      std::lock_guard lock(mu_);
      *aborted = true;
    }
    changed_.notify_all();
  });
  std::unique_lock lock(mu_);
  const auto giveUp = std::chrono::steady_clock::now() + kSafetyLimit;
  // Time passes on the clock while nothing arrives, a silence a step at a time.
  const auto step = silence.count() > 0 ? std::chrono::milliseconds(10) : kSafetyLimit;
  while (std::chrono::steady_clock::now() < giveUp) {
    if (changed_.wait_for(lock, step, [&] { return *aborted; })) return true;
    if (silence.count() > 0) clock_->advance(silence);
  }
  ++unendedWaits_;
  return false;
}

bool fakeHttpClient::waitForRelease(const std::string& url) {
  std::unique_lock lock(mu_);
  if (changed_.wait_for(lock, kSafetyLimit, [&] { return released_.contains(url); })) return true;
  ++unendedWaits_;
  return false;
}

void fakeHttpClient::release(const std::string& url) {
  {
    std::lock_guard lock(mu_);
    released_.insert(url);
  }
  changed_.notify_all();
}

bool fakeHttpClient::waitUntil(const std::function<bool(size_t started, size_t inFlight)>& pred) {
  std::unique_lock lock(mu_);
  return changed_.wait_for(lock, kSafetyLimit, [&] { return pred(order_.size(), inFlight_); });
}

int fakeHttpClient::requests(const std::string& url) const {
  std::lock_guard lock(mu_);
  return static_cast<int>(std::count(order_.begin(), order_.end(), url));
}

std::vector<std::string> fakeHttpClient::rangesAsked(const std::string& url) const {
  std::lock_guard lock(mu_);
  const auto it = ranges_.find(url);
  return it == ranges_.end() ? std::vector<std::string>{} : it->second;
}

std::vector<std::string> fakeHttpClient::requestOrder() const {
  std::lock_guard lock(mu_);
  return order_;
}

std::thread::id fakeHttpClient::threadOf(const std::string& url) const {
  std::lock_guard lock(mu_);
  auto it = threads_.find(url);
  return it == threads_.end() ? std::thread::id{} : it->second;
}

size_t fakeHttpClient::maxInFlight() const {
  std::lock_guard lock(mu_);
  return maxInFlight_;
}

int fakeHttpClient::unendedWaits() const {
  std::lock_guard lock(mu_);
  return unendedWaits_;
}

}  // namespace qvn::test
