// The kinds of GET, each one httpClient::fetch: what they ask for and what
// they accept is decided here once, for every implementation.
#include "platform/http.h"

namespace qvn::platform {

namespace {

// Tells the head once: before the body when the implementation could, at
// the end of the request otherwise.
struct headOnce {
  const std::function<Status(const httpHead&)>& to;
  bool told = false;

  Status operator()(const httpHead& head) {
    told = true;
    return to(head);
  }
  Result<httpResponse> finish(Result<httpResponse> got) {
    if (!got || told) return got;
    if (auto s = (*this)(httpHead{got->status, ""}); !s) return std::unexpected(std::move(s.error()));
    return got;
  }
};

}  // namespace

Result<httpResponse> httpClient::get(const std::string& url, const httpBodySink& sink, const httpCancel* cancel) {
  return fetch(httpRequest{.url = url, .range = std::nullopt, .onHead = nullptr, .sink = sink, .cancel = cancel});
}

Result<httpResponse> httpClient::getFrom(const std::string& url, int64_t from, const httpStatusSink& onStatus,
                                         const httpBodySink& sink, const httpCancel* cancel) {
  const httpHeadSink toStatus = [&](const httpHead& head) { return onStatus(head.status); };
  headOnce head{toStatus};
  const httpHeadSink onHead = [&](const httpHead& h) { return head(h); };
  return head.finish(fetch(httpRequest{.url = url, .range = byteRange{from, -1}, .onHead = &onHead, .sink = sink,
                                       .cancel = cancel}));
}

}  // namespace qvn::platform
