// HTTP GET on libcurl. Each request runs its easy handle in a multi handle of
// its own so that a cancel from another thread can wake the wait at once
// (curl_multi_wakeup) instead of at the next progress tick. Idle pairs are
// pooled: a pair keeps its connections open for the next request, and the
// pairs share DNS answers and TLS sessions.
#include <curl/curl.h>
#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <strings.h>
#include <string>
#include <utility>
#include <vector>

#include "platform/http.h"
#include "platform/httperrors.h"
#include "platform/httpproxy.h"

namespace qvn::platform {

namespace {

// libcurl is loaded when the first client is made rather than with the
// program: with the libraries it brings (TLS, Kerberos, LDAP, SSH and more) it
// is most of what a start would load, for every command, and the patch run
// reads its file cache meanwhile.
#define QVN_CURL_FUNCTIONS(X)                                                                                   \
  X(global_init) X(easy_init) X(easy_cleanup) X(easy_setopt) X(easy_getinfo) X(easy_strerror) X(multi_init) \
  X(multi_cleanup) X(multi_add_handle) X(multi_remove_handle) X(multi_perform) X(multi_info_read)            \
  X(multi_poll) X(multi_wakeup) X(share_init) X(share_cleanup) X(share_setopt)

struct curlLibrary {
  std::string failure;  // why it could not be loaded; empty when it was
#define QVN_CURL_POINTER(name) decltype(&::curl_##name) name = nullptr;
  QVN_CURL_FUNCTIONS(QVN_CURL_POINTER)
#undef QVN_CURL_POINTER
};

curlLibrary loadCurl() {
  curlLibrary lib;
  // Never closed: its functions serve until the process ends.
  void* const handle = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = ::dlerror();
    lib.failure = why != nullptr ? why : "libcurl.so.4 could not be loaded";
    return lib;
  }
#define QVN_CURL_BIND(name)                                                        \
  lib.name = reinterpret_cast<decltype(lib.name)>(::dlsym(handle, "curl_" #name)); \
  if (lib.name == nullptr) lib.failure = "libcurl.so.4 has no curl_" #name;
  QVN_CURL_FUNCTIONS(QVN_CURL_BIND)
#undef QVN_CURL_BIND
  if (lib.failure.empty() && lib.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) lib.failure = "curl_global_init failed";
  return lib;
}

// Loaded once; a task that asks while another loads it waits for it.
const curlLibrary& curl() {
  static const curlLibrary lib = loadCurl();
  return lib;
}

// Big reads keep the per-chunk cost (sink call, file write) small.
constexpr long kBufferSize = 512 * 1024;
// The longest a wait lasts; a wakeup or curl's own timers end it sooner.
constexpr int kPollMs = 1000;
constexpr std::string_view kContentRange = "content-range:";

struct shareLocks {
  std::array<std::mutex, CURL_LOCK_DATA_LAST> mu;
};

void lockShare(CURL*, curl_lock_data data, curl_lock_access, void* locks) {
  static_cast<shareLocks*>(locks)->mu[data].lock();
}

void unlockShare(CURL*, curl_lock_data data, void* locks) { static_cast<shareLocks*>(locks)->mu[data].unlock(); }

// An easy handle and the multi handle it runs in.
struct slot {
  CURL* easy = nullptr;
  CURLM* multi = nullptr;
  char errorText[CURL_ERROR_SIZE] = {};  // curl empties it at each transfer's start

  ~slot() {
    if (multi != nullptr) curl().multi_cleanup(multi);
    if (easy != nullptr) curl().easy_cleanup(easy);
  }
};

// Set by the cancel of one request. The abort holds it and the slot, not the
// request's frame: it may still run on the cancelling thread after the request
// has returned and its slot serves another one (which then only wakes once).
struct abortSignal {
  std::atomic<bool> aborted{false};
  std::shared_ptr<slot> s;
};

// One transfer's state, reached from curl's callbacks.
struct transfer {
  const httpBodySink* sink = nullptr;
  std::optional<Error> sinkError;
  const httpHeadSink* onHead = nullptr;  // told before the first byte, then cleared
  CURL* easy = nullptr;
  std::chrono::milliseconds stallLimit;
  std::chrono::milliseconds headersLimit;
  std::chrono::steady_clock::time_point lastMove = std::chrono::steady_clock::now();
  curl_off_t received = 0;
  bool stalled = false;
  // The headers of the response under way: since when they are awaited
  // (none between a response's blank line and the next response's first
  // line), and their bytes, interim answers included.
  std::optional<std::chrono::steady_clock::time_point> headersSince = lastMove;
  size_t headerBytes = 0;
  bool interim = false;  // the response under way is a 1xx one, which another follows
  bool headersTooLarge = false;
  std::string contentRange;  // of the response under way
  bool proxyUnchecked = false;  // through a proxy, whose 407 no sink may get: until the first byte
  bool proxyLogin = false;      // the proxy answered 407
};

// Counts the headers against the cap and tells where a response's headers end.
size_t onHeader(char* data, size_t, size_t size, void* userdata) {
  auto* t = static_cast<transfer*>(userdata);
  const std::string_view line(data, size);
  if (!t->headersSince) t->headersSince = std::chrono::steady_clock::now();
  t->headerBytes += size;
  if (t->headerBytes > kMaxResponseHeaderBytes) {
    t->headersTooLarge = true;
    return 0;
  }
  if (line.starts_with("HTTP/")) {
    t->contentRange.clear();
    const size_t code = line.find(' ');
    t->interim = code != std::string_view::npos && line.substr(code + 1).starts_with("1") &&
                 !line.substr(code + 1).starts_with("101");
  } else if (line.size() > kContentRange.size() && strncasecmp(line.data(), kContentRange.data(), kContentRange.size()) == 0) {
    std::string_view value = line.substr(kContentRange.size());
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' ')) value.remove_suffix(1);
    t->contentRange.assign(value);
  } else if (line == "\r\n" || line == "\n") {
    if (!t->interim) {
      t->headersSince.reset();
      t->headerBytes = 0;
    }
  }
  return size;
}

// Ends a transfer that has received nothing for longer than the limit, while
// one that keeps moving may take as long as it needs.
int watchForStall(void* userdata, curl_off_t, curl_off_t received, curl_off_t, curl_off_t) {
  auto* t = static_cast<transfer*>(userdata);
  const auto now = std::chrono::steady_clock::now();
  // Header lines that keep coming move nothing the stall watch sees, and must
  // not take longer than the headers limit either.
  if (t->headersSince && now - *t->headersSince >= t->headersLimit) {
    t->stalled = true;
    return 1;
  }
  if (received != t->received) {
    t->received = received;
    t->lastMove = now;
    return 0;
  }
  if (now - t->lastMove < t->stallLimit) return 0;
  t->stalled = true;
  return 1;
}

size_t writeBody(char* data, size_t, size_t size, void* userdata) {
  auto* t = static_cast<transfer*>(userdata);
  if (std::exchange(t->proxyUnchecked, false)) {
    long status = 0;
    curl().easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
    if (status == 407) {
      t->proxyLogin = true;
      return CURL_WRITEFUNC_ERROR;
    }
  }
  if (t->onHead != nullptr) {
    long status = 0;
    curl().easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
    const httpHeadSink* onHead = std::exchange(t->onHead, nullptr);
    if (auto s = (*onHead)(httpHead{static_cast<int>(status), t->contentRange}); !s) {
      t->sinkError = std::move(s.error());
      return CURL_WRITEFUNC_ERROR;
    }
  }
  if (auto s = (*t->sink)(std::string_view(data, size)); !s) {
    t->sinkError = std::move(s.error());
    return CURL_WRITEFUNC_ERROR;
  }
  return size;
}

Error curlError(CURLcode code, const char* detail) {
  if (code == CURLE_OPERATION_TIMEDOUT) return Error(std::string(kHttpTimedOut));
  return Error(*detail != '\0' ? std::string(detail) : std::string(curl().easy_strerror(code)), static_cast<int>(code));
}

class curlClient final : public httpClient {
 public:
  curlClient(std::chrono::milliseconds stallLimit, std::chrono::milliseconds headersLimit)
      : stallLimit_(stallLimit),
        headersLimit_(std::min(headersLimit, stallLimit)),
        proxy_([](const char* name) { return std::getenv(name); }) {
    share_ = curl().share_init();
    curl().share_setopt(share_, CURLSHOPT_LOCKFUNC, lockShare);
    curl().share_setopt(share_, CURLSHOPT_UNLOCKFUNC, unlockShare);
    curl().share_setopt(share_, CURLSHOPT_USERDATA, &locks_);
    curl().share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl().share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }

  ~curlClient() override {
    idle_.clear();
    curl().share_cleanup(share_);
  }

  Result<httpResponse> fetch(const httpRequest& r) override {
    if (r.cancel != nullptr && r.cancel->cancelled()) return fail(std::string(kHttpCancelled));
    auto s = takeSlot();
    if (!s) return fail(Error("out of memory"));
    const std::string range =
        r.range ? std::to_string(r.range->first) + "-" + (r.range->last >= 0 ? std::to_string(r.range->last) : "")
                : "";
    // Pooled handles keep their options: the range is set for this request only.
    curl().easy_setopt(s->easy, CURLOPT_RANGE, r.range ? range.c_str() : nullptr);
    // The proxy is chosen here by libcurl's own rules rather than by libcurl,
    // so that a failure names the proxy the request really went through; ""
    // (and the empty no_proxy list of newSlot) keeps libcurl from choosing
    // again.
    const std::string proxy = proxy_.forUrl(r.url);
    curl().easy_setopt(s->easy, CURLOPT_PROXY, proxy.c_str());
    auto result = run(s, r, proxy);
    curl().easy_setopt(s->easy, CURLOPT_RANGE, nullptr);
    giveBack(std::move(s));
    return result;
  }

 private:
  Result<httpResponse> run(const std::shared_ptr<slot>& s, const httpRequest& r, const std::string& proxy) {
    transfer t{&r.sink, std::nullopt, r.onHead, s->easy, stallLimit_, headersLimit_};
    t.proxyUnchecked = !proxy.empty();
    const httpCancel* cancel = r.cancel;
    curl().easy_setopt(s->easy, CURLOPT_URL, r.url.c_str());
    curl().easy_setopt(s->easy, CURLOPT_WRITEDATA, &t);
    curl().easy_setopt(s->easy, CURLOPT_XFERINFODATA, &t);
    curl().easy_setopt(s->easy, CURLOPT_HEADERDATA, &t);
    auto signal = std::make_shared<abortSignal>();
    signal->s = s;
    auto registration = cancel == nullptr ? nullptr : cancel->onCancel([signal] {
      signal->aborted = true;
      curl().multi_wakeup(signal->s->multi);
    });

    curl().multi_add_handle(s->multi, s->easy);
    const CURLcode code = perform(*s, signal->aborted, pollMs());
    curl().multi_remove_handle(s->multi, s->easy);
    registration.reset();

    if (t.sinkError) return fail(std::move(*t.sinkError));
    if (t.headersTooLarge) return fail(std::string(kHttpHeadersTooLarge));
    if (t.stalled) return fail(std::string(kHttpTimedOut));
    if (code == CURLE_ABORTED_BY_CALLBACK) return fail(std::string(kHttpCancelled));
    if (t.proxyLogin) return fail(proxyError(proxy, proxyFailure::needsLogin));
    if (!proxy.empty()) {
      if (auto failure = proxyFailed(s->easy, code)) return fail(proxyError(proxy, *failure));
    }
    if (code != CURLE_OK) return fail(curlError(code, s->errorText));
    long status = 0;
    curl().easy_getinfo(s->easy, CURLINFO_RESPONSE_CODE, &status);
    // libcurl ends a response whose head broke off after an interim answer
    // as if it had arrived, with the interim status.
    if (t.headersSince || status < 200) return fail(Error("receive: the connection closed inside the headers"));
    return httpResponse{static_cast<int>(status)};
  }

  // How the proxy failed the request, if it did: at connecting, in its
  // answer to the tunnel of an https request (CONNECT), or, for a plain http
  // request, with a 407 that only a proxy sends.
  static std::optional<proxyFailure> proxyFailed(CURL* easy, CURLcode code) {
    if (code == CURLE_COULDNT_CONNECT) return proxyFailure::refused;
    if (code == CURLE_COULDNT_RESOLVE_PROXY) return proxyFailure::notFound;
    long status = 0;
    if (code != CURLE_OK) {
      curl().easy_getinfo(easy, CURLINFO_HTTP_CONNECTCODE, &status);
      if (status == 403) return proxyFailure::denied;
    } else {
      curl().easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    }
    if (status == 407) return proxyFailure::needsLogin;
    return std::nullopt;
  }

  // Drives the transfer to its end; CURLE_ABORTED_BY_CALLBACK when cancelled.
  static CURLcode perform(slot& s, const std::atomic<bool>& aborted, int pollMs) {
    for (;;) {
      int running = 0;
      if (CURLMcode mc = curl().multi_perform(s.multi, &running); mc != CURLM_OK) return CURLE_FAILED_INIT;
      if (aborted) return CURLE_ABORTED_BY_CALLBACK;
      int queued = 0;
      while (CURLMsg* msg = curl().multi_info_read(s.multi, &queued)) {
        if (msg->msg == CURLMSG_DONE) return msg->data.result;
      }
      curl().multi_poll(s.multi, nullptr, 0, pollMs, nullptr);
      if (aborted) return CURLE_ABORTED_BY_CALLBACK;
    }
  }

  std::shared_ptr<slot> takeSlot() {
    {
      std::lock_guard lock(mu_);
      if (!idle_.empty()) {
        auto s = std::move(idle_.back());
        idle_.pop_back();
        return s;
      }
    }
    return newSlot();
  }

  void giveBack(std::shared_ptr<slot> s) {
    std::lock_guard lock(mu_);
    idle_.push_back(std::move(s));
  }

  std::shared_ptr<slot> newSlot() {
    auto s = std::make_shared<slot>();
    s->easy = curl().easy_init();
    s->multi = curl().multi_init();
    if (s->easy == nullptr || s->multi == nullptr) return nullptr;
    CURL* e = s->easy;
    curl().easy_setopt(e, CURLOPT_SHARE, share_);
    curl().easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl().easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl().easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl().easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl().easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
    curl().easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl().easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    curl().easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(stallLimit_.count()));
    curl().easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl().easy_setopt(e, CURLOPT_XFERINFOFUNCTION, watchForStall);
    curl().easy_setopt(e, CURLOPT_BUFFERSIZE, kBufferSize);
    curl().easy_setopt(e, CURLOPT_WRITEFUNCTION, writeBody);
    curl().easy_setopt(e, CURLOPT_HEADERFUNCTION, onHeader);
    curl().easy_setopt(e, CURLOPT_ERRORBUFFER, s->errorText);
    curl().easy_setopt(e, CURLOPT_NOPROXY, "");
    return s;
  }

  // The stall watch runs when the transfer wakes: often enough to see a
  // stall soon after the limit.
  int pollMs() const { return static_cast<int>(std::clamp<int64_t>(headersLimit_.count() / 4, 1, kPollMs)); }

  std::chrono::milliseconds stallLimit_;
  std::chrono::milliseconds headersLimit_;
  environmentProxy proxy_;  // the environment is read once, at the client's start
  shareLocks locks_;
  CURLSH* share_ = nullptr;
  std::mutex mu_;
  std::vector<std::shared_ptr<slot>> idle_;
};

// Every request fails with the reason libcurl could not be loaded.
class unloadedClient final : public httpClient {
 public:
  explicit unloadedClient(std::string failure) : failure_(std::move(failure)) {}
  Result<httpResponse> fetch(const httpRequest&) override { return fail("HTTP client unavailable: " + failure_); }

 private:
  std::string failure_;
};

}  // namespace

std::unique_ptr<httpClient> newHttpClient(std::chrono::milliseconds stallLimit, std::chrono::milliseconds headersLimit) {
  if (!curl().failure.empty()) return std::make_unique<unloadedClient>(curl().failure);
  return std::make_unique<curlClient>(stallLimit, headersLimit);
}

}  // namespace qvn::platform
