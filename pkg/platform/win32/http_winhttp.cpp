// HTTP GET on WinHTTP, in asynchronous mode. The requesting thread issues
// each step (send, receive, read) and waits for its completion, for the
// cancel event and for the request's deadline at once; on a cancel or the
// deadline it closes the request handle itself, which aborts whatever
// WinHTTP is doing for it. Nothing is ever closed from another thread, so no
// handle can be closed twice or used after its close. The completion state
// lives on the heap and is freed by the callback when WinHTTP reports the
// request handle closing, as a late completion may still touch it.
#include <winsock2.h>
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/afterinterim.h"
#include "platform/files.h"
#include "platform/http.h"
#include "platform/httperrors.h"
#include "platform/httpproxy.h"
#include "platform/win32/userproxy.h"
#include "platform/win32/wide.h"

namespace qvn::platform {

namespace {

constexpr DWORD kBufferSize = 512 * 1024;
// Handle values searched for a request's socket (see shutDownConnection).
constexpr uintptr_t kHandlesSearched = 0x10000;

struct closeInternet {
  void operator()(HINTERNET h) const { WinHttpCloseHandle(h); }
};
using internetHandle = std::unique_ptr<void, closeInternet>;

struct closeEvent {
  void operator()(HANDLE h) const { CloseHandle(h); }
};
using eventHandle = std::unique_ptr<void, closeEvent>;

// What the callback reports of the step in progress.
struct completion {
  eventHandle done{CreateEventW(nullptr, FALSE, FALSE, nullptr)};
  DWORD status = 0;      // WINHTTP_CALLBACK_STATUS_* of the step's end
  DWORD bytesRead = 0;   // of a READ_COMPLETE
  DWORD available = 0;   // of a DATA_AVAILABLE
  DWORD error = 0;       // of a REQUEST_ERROR
  // Receives from the connection that found it closed (RESPONSE_RECEIVED
  // with no byte), counted while the body is read.
  DWORD closedReceives = 0;
  std::vector<char> buffer = std::vector<char>(kBufferSize);
};

void CALLBACK onStatus(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD length) {
  auto* c = reinterpret_cast<completion*>(context);
  if (c == nullptr) return;  // the connection handle's notices
  switch (status) {
    case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING:
      delete c;
      return;
    case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
      c->bytesRead = length;
      break;
    case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE:
      c->available = *static_cast<DWORD*>(info);
      break;
    case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
      c->error = static_cast<WINHTTP_ASYNC_RESULT*>(info)->dwError;
      break;
    case WINHTTP_CALLBACK_STATUS_RESPONSE_RECEIVED:
      // A notice within a step, not its end.
      if (info != nullptr && length >= sizeof(DWORD) && *static_cast<DWORD*>(info) == 0) ++c->closedReceives;
      return;
    case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
    case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
      break;
    default:
      return;
  }
  c->status = status;
  SetEvent(c->done.get());
}

// WinHTTP's own error codes have their texts in winhttp.dll.
Error winHttpError(DWORD code) {
  if (code == ERROR_WINHTTP_TIMEOUT) return Error(std::string(kHttpTimedOut), static_cast<int>(code));
  wchar_t* buf = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS,
                           GetModuleHandleW(L"winhttp.dll"), code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  if (n == 0 || buf == nullptr) return systemError(static_cast<int>(code));
  while (n > 0 && (buf[n - 1] == L'\r' || buf[n - 1] == L'\n')) --n;
  std::string text = win32::narrow(std::wstring_view(buf, n));
  LocalFree(buf);
  return Error(std::move(text), static_cast<int>(code));
}

Error lastWinHttpError(const char* step) { return wrap(step, winHttpError(GetLastError())); }

struct crackedUrl {
  std::wstring host;
  INTERNET_PORT port = 0;
  std::wstring target;  // path and query
  bool secure = false;
};

Result<crackedUrl> crack(const std::wstring& url) {
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts)) return fail(lastWinHttpError("url"));
  if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) {
    return fail(Error("url: not http or https"));
  }
  crackedUrl u;
  u.host.assign(parts.lpszHostName, parts.dwHostNameLength);
  u.port = parts.nPort;
  u.target.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
  u.target.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (u.target.empty()) u.target = L"/";
  u.secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
  return u;
}

// One request's run: its handles, its completion state, its cancel event and
// its stall limit.
class exchange {
 public:
  exchange(HANDLE cancelEvent, std::chrono::milliseconds stallLimit, std::chrono::milliseconds headersLimit)
      : cancelEvent_(cancelEvent), stallLimit_(stallLimit), headersLimit_(headersLimit) {}

  // version: the request's HTTP version, "HTTP/1.0"; null for WinHTTP's own (1.1).
  Status open(HINTERNET session, const crackedUrl& url, const wchar_t* version) {
    connection_.reset(WinHttpConnect(session, url.host.c_str(), url.port, 0));
    if (!connection_) return fail(lastWinHttpError("connect"));
    request_.reset(WinHttpOpenRequest(connection_.get(), L"GET", url.target.c_str(), version, WINHTTP_NO_REFERER,
                                      WINHTTP_DEFAULT_ACCEPT_TYPES, url.secure ? WINHTTP_FLAG_SECURE : 0));
    if (!request_) return fail(lastWinHttpError("open request"));
    // Windows stops reading headers past the cap itself; Wine does not, and
    // readHeaders checks them once they are in.
    DWORD cap = static_cast<DWORD>(kMaxResponseHeaderBytes);
    (void)WinHttpSetOption(request_.get(), WINHTTP_OPTION_MAX_RESPONSE_HEADER_SIZE, &cap, sizeof cap);
    auto c = std::make_unique<completion>();
    if (!c->done) return fail(lastSystemError());
    DWORD_PTR context = reinterpret_cast<DWORD_PTR>(c.get());
    if (!WinHttpSetOption(request_.get(), WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context)) {
      return fail(lastWinHttpError("open request"));
    }
    c_ = c.release();  // from here the callback frees it
    return {};
  }

  // headers: extra request headers ("Range: bytes=A-B\r\n"), or empty.
  Result<int> sendAndReceive(const std::wstring& headers) {
    if (!WinHttpSendRequest(request_.get(), headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(),
                            static_cast<DWORD>(headers.size()), WINHTTP_NO_REQUEST_DATA, 0, 0,
                            reinterpret_cast<DWORD_PTR>(c_))) {
      return fail(lastWinHttpError("send"));
    }
    // The headers must end within the headers limit of sending the request:
    // header lines that keep coming end no wait of the stall limit. (Wine
    // reads them before it reports the request sent.)
    const auto headersDeadline = std::chrono::steady_clock::now() + headersLimit_;
    if (auto s = await("send", remaining(headersDeadline)); !s) return fail(s.error());
    if (!WinHttpReceiveResponse(request_.get(), nullptr)) return fail(lastWinHttpError("receive"));
    if (auto s = await("receive", remaining(headersDeadline)); !s) {
      statusLineRefused_ = s.error().systemCode() == static_cast<int>(ERROR_WINHTTP_INVALID_SERVER_RESPONSE);
      return fail(s.error());
    }
    if (auto s = checkHeaders(); !s) return fail(s.error());
    DWORD status = 0, size = sizeof status;
    if (!WinHttpQueryHeaders(request_.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
      return fail(lastWinHttpError("status"));
    }
    return static_cast<int>(status);
  }

  // Streams the body to sink. A body that ends before its announced length,
  // or a chunked one whose connection closed before the last chunk, is an
  // error: the connection closed in the middle. (Wine's WinHTTP ends a cut
  // chunked body as if it were whole; only its closed receive tells.)
  // finished: whether the caller has all it reads; nothing more is asked for then.
  Status readBody(const httpBodySink& sink, const std::function<bool()>& finished = {}) {
    const long long announced = contentLength();
    const bool chunked = isChunked();
    c_->closedReceives = 0;
    long long received = 0;
    while (!finished || !finished()) {
      // Asked first what has arrived, so that a read never waits to fill the
      // whole buffer: each piece that arrives ends a wait of the stall limit.
      if (!WinHttpQueryDataAvailable(request_.get(), nullptr)) return fail(lastWinHttpError("read"));
      if (auto s = await("read", stallLimit_); !s) return fail(s.error());
      if (c_->available == 0) break;
      const DWORD want = std::min<DWORD>(c_->available, kBufferSize);
      if (!WinHttpReadData(request_.get(), c_->buffer.data(), want, nullptr)) {
        return fail(lastWinHttpError("read"));
      }
      if (auto s = await("read", stallLimit_); !s) return fail(s.error());
      if (c_->bytesRead == 0) break;
      received += c_->bytesRead;
      if (auto s = sink(std::string_view(c_->buffer.data(), c_->bytesRead)); !s) return s;
    }
    if ((announced >= 0 && received < announced) || (chunked && c_->closedReceives > 0)) {
      return fail(Error("read: connection closed before the end of the body"));
    }
    return {};
  }

  // Whether the request failed because WinHTTP could not read the answer's
  // status line. Wine's WinHTTP fails so when an answer opens with a
  // "100 Continue": it reads the blank line that ends the 100 as the next
  // status line. Nothing of the answer has reached the caller then.
  bool statusLineRefused() const { return statusLineRefused_; }

  // The Content-Range header's value, "" without one.
  std::string contentRange() {
    wchar_t text[128];
    DWORD size = sizeof text;
    if (!WinHttpQueryHeaders(request_.get(), WINHTTP_QUERY_CONTENT_RANGE, WINHTTP_HEADER_NAME_BY_INDEX, text, &size,
                             WINHTTP_NO_HEADER_INDEX)) {
      return "";
    }
    return win32::narrow(std::wstring_view(text, size / sizeof(wchar_t)));
  }

 private:
  // Waits for the step in progress (connecting and sending, the headers, one
  // piece of the body); on a cancel, or when the step takes longer than the
  // stall limit, the request is closed here, which ends the step. A body
  // that keeps arriving may take as long as it needs.
  Status await(const char* step, std::chrono::milliseconds limit) {
    const HANDLE handles[2] = {c_->done.get(), cancelEvent_};
    const DWORD count = cancelEvent_ != nullptr ? 2 : 1;
    const DWORD woke = WaitForMultipleObjects(count, handles, FALSE, static_cast<DWORD>(limit.count()));
    if (woke == WAIT_OBJECT_0) {
      if (c_->status == WINHTTP_CALLBACK_STATUS_REQUEST_ERROR) return fail(wrap(step, winHttpError(c_->error)));
      return {};
    }
    if (woke == WAIT_TIMEOUT) shutDownConnection();
    request_.reset();  // the completion state is the callback's from here on
    c_ = nullptr;
    if (woke == WAIT_OBJECT_0 + 1) return fail(std::string(kHttpCancelled));
    if (woke == WAIT_TIMEOUT) return fail(std::string(kHttpTimedOut));
    return fail(lastSystemError());
  }

  // Wine's WinHTTP goes on reading what the server sends for a request whose
  // handle was closed, until the server ends the connection: header lines
  // without end would fill the memory. The request's own socket, found by the
  // connection's two addresses among the process's handles, is shut down
  // instead, which ends that read. (Windows ends it with the handle.)
  void shutDownConnection() {
    WINHTTP_CONNECTION_INFO info{};
    info.cbSize = sizeof info;
    DWORD size = sizeof info;
    if (!WinHttpQueryOption(request_.get(), WINHTTP_OPTION_CONNECTION_INFO, &info, &size)) return;
    const auto same = [](const sockaddr_storage& a, const SOCKADDR_STORAGE& b) {
      return a.ss_family == b.ss_family && std::memcmp(&a, &b, sizeof(sockaddr_in)) == 0;
    };
    if (info.LocalAddress.ss_family != AF_INET) return;
    for (uintptr_t h = 4; h < kHandlesSearched; h += 4) {
      const auto s = static_cast<SOCKET>(h);
      sockaddr_storage local{}, peer{};
      int localSize = sizeof local, peerSize = sizeof peer;
      if (getsockname(s, reinterpret_cast<sockaddr*>(&local), &localSize) != 0 || !same(local, info.LocalAddress)) {
        continue;
      }
      if (getpeername(s, reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0 || !same(peer, info.RemoteAddress)) {
        continue;
      }
      shutdown(s, SD_BOTH);
      return;
    }
  }

  // Headers end with a blank line. Wine's WinHTTP reports headers that a
  // reset or a close broke off as if they had arrived, and reading the body
  // after them may fault inside it: such a response is refused before any
  // body is read. Wine reads headers past the cap too.
  Status checkHeaders() {
    DWORD size = 0;
    if (WinHttpQueryHeaders(request_.get(), WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                            WINHTTP_NO_OUTPUT_BUFFER, &size, WINHTTP_NO_HEADER_INDEX) ||
        GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
      return fail(lastWinHttpError("headers"));
    }
    const size_t chars = size / sizeof(wchar_t);
    if (chars > kMaxResponseHeaderBytes) return fail(std::string(kHttpHeadersTooLarge));
    std::wstring raw(chars, L'\0');
    if (!WinHttpQueryHeaders(request_.get(), WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, raw.data(),
                             &size, WINHTTP_NO_HEADER_INDEX)) {
      return fail(lastWinHttpError("headers"));
    }
    raw.resize(size / sizeof(wchar_t));
    if (!raw.ends_with(L"\r\n\r\n")) return fail(Error("receive: the connection closed inside the headers"));
    return {};
  }

  bool isChunked() {
    wchar_t text[64];
    DWORD size = sizeof text;
    if (!WinHttpQueryHeaders(request_.get(), WINHTTP_QUERY_TRANSFER_ENCODING, WINHTTP_HEADER_NAME_BY_INDEX, text, &size,
                             WINHTTP_NO_HEADER_INDEX)) {
      return false;
    }
    return _wcsicmp(text, L"chunked") == 0;
  }

  static std::chrono::milliseconds remaining(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return std::max(left, std::chrono::milliseconds(0));
  }

  long long contentLength() {
    wchar_t text[32];
    DWORD size = sizeof text;
    if (!WinHttpQueryHeaders(request_.get(), WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX, text, &size,
                             WINHTTP_NO_HEADER_INDEX)) {
      return -1;
    }
    return _wtoi64(text);
  }

  HANDLE cancelEvent_;
  std::chrono::milliseconds stallLimit_;
  std::chrono::milliseconds headersLimit_;
  internetHandle connection_;
  internetHandle request_;  // closed before the connection
  completion* c_ = nullptr;
  bool statusLineRefused_ = false;
};

class winHttpClient final : public httpClient {
 public:
  winHttpClient(std::chrono::milliseconds stallLimit, std::chrono::milliseconds headersLimit)
      : stallLimit_(stallLimit), headersLimit_(std::min(headersLimit, stallLimit)) {
    auto direct = openSession(L"");
    if (!direct) {
      sessionError_ = std::move(direct.error());
      return;
    }
    session_ = std::move(*direct);
  }

  Result<httpResponse> fetch(const httpRequest& r) override {
    if (!session_) return fail(*sessionError_);
    const httpCancel* cancel = r.cancel;
    if (cancel != nullptr && cancel->cancelled()) return fail(std::string(kHttpCancelled));
    const std::wstring url = win32::widen(r.url);
    auto parts = crack(url);
    if (!parts) return fail(parts.error());
    const std::string proxy = proxy_.forUrl(url, parts->secure ? "https" : "http", win32::narrow(parts->host));
    auto session = sessionFor(win32::widen(proxy));
    if (!session) return fail(session.error());
    auto result = fetchThrough(*session, r, *parts);
    if (!result && !proxy.empty()) {
      const int code = result.error().systemCode();
      if (code == static_cast<int>(ERROR_WINHTTP_CANNOT_CONNECT)) {
        return fail(proxyError(proxy, proxyFailure::refused));
      }
      if (code == static_cast<int>(ERROR_WINHTTP_NAME_NOT_RESOLVED)) {
        return fail(proxyError(proxy, proxyFailure::notFound));
      }
    }
    if (result && result->status == 407 && !proxy.empty()) return fail(proxyError(proxy, proxyFailure::needsLogin));
    return result;
  }

 private:
  // A session per proxy, each opened with its proxy as WinHTTP's own: a
  // request's proxy option is not honoured by Wine's WinHTTP. The direct one
  // is opened at the start; the others when a request first needs them.
  Result<internetHandle> openSession(const std::wstring& proxy) {
    internetHandle session(WinHttpOpen(L"Quorvane Launcher",
                                       proxy.empty() ? WINHTTP_ACCESS_TYPE_NO_PROXY : WINHTTP_ACCESS_TYPE_NAMED_PROXY,
                                       proxy.empty() ? WINHTTP_NO_PROXY_NAME : proxy.c_str(), WINHTTP_NO_PROXY_BYPASS,
                                       WINHTTP_FLAG_ASYNC));
    if (!session) return fail(lastWinHttpError("winhttp session"));
    WinHttpSetStatusCallback(session.get(), onStatus,
                             WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES |
                                 WINHTTP_CALLBACK_FLAG_RECEIVE_RESPONSE,
                             0);
    // Only the stall limit ends a slow step; WinHTTP's own per-step limits
    // would otherwise end it sooner (30 seconds without data, for example).
    const int ms = static_cast<int>(stallLimit_.count());
    WinHttpSetTimeouts(session.get(), ms, ms, ms, ms);
    return session;
  }

  Result<HINTERNET> sessionFor(const std::wstring& proxy) {
    if (proxy.empty()) return session_.get();
    std::lock_guard lock(mu_);
    if (auto known = proxied_.find(proxy); known != proxied_.end()) return known->second.get();
    auto opened = openSession(proxy);
    if (!opened) return fail(opened.error());
    return proxied_.emplace(proxy, std::move(*opened)).first->second.get();
  }

  Result<httpResponse> fetchThrough(HINTERNET session, const httpRequest& r, const crackedUrl& parts) {
    const httpCancel* cancel = r.cancel;

    // The abort may run after this request has returned: it owns the event.
    std::shared_ptr<void> cancelEvent;
    std::unique_ptr<httpCancel::registration> registration;
    if (cancel != nullptr) {
      cancelEvent.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr), CloseHandle);
      if (!cancelEvent) return fail(lastSystemError());
      registration = cancel->onCancel([cancelEvent] { SetEvent(cancelEvent.get()); });
    }
    std::optional<exchange> x;
    x.emplace(cancelEvent.get(), stallLimit_, headersLimit_);
    if (auto s = x->open(session, parts, nullptr); !s) return fail(s.error());
    auto status = x->sendAndReceive(rangeHeader(r.range));
    // A server sends no interim answer to an HTTP/1.0 request, so asking
    // once more as 1.0 gets past a "100 Continue" that Wine's WinHTTP cannot
    // read. Only on that failure, and only once: an ordinary answer is never
    // asked for twice, and a server that answers 1.0 as badly fails as before.
    if (!status && x->statusLineRefused() && (cancel == nullptr || !cancel->cancelled())) {
      x.emplace(cancelEvent.get(), stallLimit_, headersLimit_);
      if (auto s = x->open(session, parts, L"HTTP/1.0"); !s) return fail(s.error());
      status = x->sendAndReceive(rangeHeader(r.range));
    }
    if (!status) return fail(status.error());
    if (*status >= 100 && *status < 200) return throughInterim(*x, r);
    // The proxy's login page is no answer of the server's: it reaches no
    // sink. (Only a proxy answers 407; a server asks for a login with a 401.)
    if (*status == 407 && session != session_.get()) return httpResponse{*status};
    if (r.onHead != nullptr) {
      if (auto s = (*r.onHead)(httpHead{*status, x->contentRange()}); !s) return fail(s.error());
    }
    if (auto s = x->readBody(r.sink); !s) return fail(s.error());
    return httpResponse{*status};
  }

  // Wine's WinHTTP reports an interim answer such as a 103 as the final one
  // and hands the rest of the stream on as its body, up to the connection's
  // end: the final answer is read from there. (At a 100 that comes first it
  // fails itself: see fetch.)
  static Result<httpResponse> throughInterim(exchange& x, const httpRequest& r) {
    afterInterim rest(
        [&](int status) {
          return r.onHead != nullptr ? (*r.onHead)(httpHead{status, rest.contentRange()}) : Status{};
        },
        r.sink);
    if (auto s = x.readBody([&](std::string_view bytes) { return rest.feed(bytes); }, [&] { return rest.complete(); });
        !s) {
      return fail(s.error());
    }
    if (auto s = rest.finish(); !s) return fail(s.error());
    return httpResponse{rest.status()};
  }

  // "Range: bytes=first-last\r\n", or "first-" up to the end; nothing without a range.
  static std::wstring rangeHeader(const std::optional<byteRange>& range) {
    if (!range) return L"";
    return L"Range: bytes=" + std::to_wstring(range->first) + L"-" +
           (range->last >= 0 ? std::to_wstring(range->last) : L"") + L"\r\n";
  }

  internetHandle session_;  // the direct one
  std::optional<Error> sessionError_;
  win32::userProxy proxy_;
  std::mutex mu_;
  std::map<std::wstring, internetHandle> proxied_;
  std::chrono::milliseconds stallLimit_;
  std::chrono::milliseconds headersLimit_;
};

}  // namespace

std::unique_ptr<httpClient> newHttpClient(std::chrono::milliseconds stallLimit, std::chrono::milliseconds headersLimit) {
  return std::make_unique<winHttpClient>(stallLimit, headersLimit);
}

}  // namespace qvn::platform
