// HTTP GET for the patcher: libcurl natively, WinHTTP on Windows.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace qvn::platform {

// Lets another thread abort requests in flight and keeps new ones from
// starting. Shared by every request of one batch (for example the download
// workers of one patch run); cancel() wakes each request it reaches within a
// short time, wherever it is waiting (connect, headers, body).
class httpCancel {
 public:
  httpCancel();
  ~httpCancel();
  httpCancel(const httpCancel&) = delete;
  httpCancel& operator=(const httpCancel&) = delete;

  void cancel();
  bool cancelled() const;

  // For the implementations: run onCancel (at once when already cancelled)
  // while a request is in flight; the returned handle unregisters it. An
  // abort that cancel() has already taken may still run after that, so it
  // must own what it touches.
  class registration;
  [[nodiscard]] std::unique_ptr<registration> onCancel(std::function<void()> abort) const;

 private:
  struct state;
  std::shared_ptr<state> state_;
};

class httpCancel::registration {
 public:
  ~registration();
  registration(const registration&) = delete;
  registration& operator=(const registration&) = delete;

 private:
  friend class httpCancel;
  registration(std::shared_ptr<state> s, uint64_t id) : state_(std::move(s)), id_(id) {}
  std::shared_ptr<state> state_;
  uint64_t id_;
};

struct httpResponse {
  int status = 0;  // the final response's status code, after redirects
};

// The bytes first to last of a resource, both included; last < 0: up to its
// end.
struct byteRange {
  int64_t first = 0;
  int64_t last = -1;
};

// What the final response says before its body.
struct httpHead {
  int status = 0;
  std::string contentRange;  // the Content-Range header's value, "" without one
};

// Receives the body in order, chunk by chunk; an error stops the transfer and
// becomes the request's error.
using httpBodySink = std::function<Status(std::string_view chunk)>;
// Receives the final response's head before the first byte of its body (at
// the latest at the end of a body-less answer); an error stops the transfer
// and becomes the request's error.
using httpHeadSink = std::function<Status(const httpHead& head)>;
// The status of a range request, told as the head is.
using httpStatusSink = std::function<Status(int status)>;

// One GET as a client implementation carries it out.
struct httpRequest {
  const std::string& url;
  std::optional<byteRange> range;  // sent as "Range: bytes=first-last" (or "first-")
  const httpHeadSink* onHead = nullptr;
  const httpBodySink& sink;
  const httpCancel* cancel = nullptr;
};

// Why a bounded range request failed. Every kind but transfer is a server
// that does not serve ranges as asked, which a caller answers by fetching
// the whole file instead.
enum class rangeFailure {
  transfer,     // connection, time limit, cancel, or the body sink's own error
  notPartial,   // any answer but 206: a 200 with the whole file, a 416, a 404
  wrongRange,   // a 206 whose Content-Range is not exactly the bytes asked for
  wrongLength,  // a 206 whose body is longer or shorter than the bytes asked for
};
struct rangeError {
  rangeFailure kind;
  Error error;
};
using rangeResult = std::expected<void, rangeError>;

class httpClient {
 public:
  virtual ~httpClient() = default;

  // GET url, following redirects and skipping interim (1xx) answers. The body
  // goes to sink as it arrives (for any status; the caller decides what a
  // status means). The request succeeds only when the whole body arrived: a
  // chunked body up to its last chunk, a body with a length up to that
  // length. Fails on a transport error, on headers that broke off or passed
  // kMaxResponseHeaderBytes, on the sink's error, when connecting or waiting
  // for the next piece of the body takes longer than the client's stall
  // limit, when the headers take longer than its headers limit, and when
  // cancel is cancelled. A body that keeps arriving may take as long as it
  // needs.
  // HTTPS certificates are verified. Connections are reused across requests.
  // Safe to call from several threads at once.
  [[nodiscard]] Result<httpResponse> get(const std::string& url, const httpBodySink& sink,
                                         const httpCancel* cancel = nullptr);

  // As get, asking only for the bytes from `from` on (an HTTP range request,
  // to finish a download the network cut off). Before the first byte of the
  // body reaches sink, onStatus gets the status: 206 when the body holds
  // only the bytes asked for, 200 when it is the whole file (a server that
  // ignores ranges), or another.
  [[nodiscard]] Result<httpResponse> getFrom(const std::string& url, int64_t from, const httpStatusSink& onStatus,
                               const httpBodySink& sink, const httpCancel* cancel = nullptr);

  // As get, for exactly the bytes range.first to range.last (last >= first)
  // and nothing else: succeeds only on a 206 whose Content-Range names those
  // bytes ("bytes first-last/N" or ".../*") and whose body holds that many.
  // Any other answer is refused before its body reaches sink; a body that
  // runs past the range ends the transfer before the byte past it.
  [[nodiscard]] rangeResult getRange(const std::string& url, byteRange range, const httpBodySink& sink,
                       const httpCancel* cancel = nullptr);

  // The one request every GET above is made of; the head goes to onHead
  // before the body where the implementation can tell it (get and the range
  // requests tell it at the end otherwise).
  [[nodiscard]] virtual Result<httpResponse> fetch(const httpRequest& request) = 0;
};

// Whether a Content-Range value names exactly the bytes first to last.
[[nodiscard]] bool contentRangeIs(std::string_view value, int64_t first, int64_t last);

// The most bytes of response headers a request takes, interim answers
// included (Windows' WinHTTP takes as many); a server that sends more fails
// the request.
inline constexpr size_t kMaxResponseHeaderBytes = 64 * 1024;
// The longest a request waits for its response's headers to end, from
// sending the request: a server that keeps sending header lines is cut off
// here rather than at the stall limit, which only a silence reaches.
inline constexpr std::chrono::seconds kHttpHeadersLimit{30};

// The stall limit bounds each wait of a request, not the whole request: a
// large file on a slow link can take longer than any fixed bound, while a
// server that stops sending is noticed within the limit. The headers limit
// bounds the whole wait for the headers (and is the stall limit when that is
// shorter). Tests pass shorter ones.
std::unique_ptr<httpClient> newHttpClient(std::chrono::milliseconds stallLimit = std::chrono::seconds(300),
                                          std::chrono::milliseconds headersLimit = kHttpHeadersLimit);

}  // namespace qvn::platform
