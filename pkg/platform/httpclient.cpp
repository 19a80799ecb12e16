// The kinds of GET, each one httpClient::fetch: what they ask for and what
// they accept is decided here once, for every implementation.
#include <charconv>

#include "platform/http.h"

namespace qvn::platform {

namespace {

// Reads a decimal number at the front of s and moves past it.
bool number(std::string_view& s, int64_t& n) {
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  if (ec != std::errc() || end == s.data() || n < 0) return false;
  s.remove_prefix(static_cast<size_t>(end - s.data()));
  return true;
}

bool skip(std::string_view& s, std::string_view prefix) {
  if (!s.starts_with(prefix)) return false;
  s.remove_prefix(prefix.size());
  return true;
}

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

bool contentRangeIs(std::string_view value, int64_t first, int64_t last) {
  int64_t a = 0, b = 0, total = 0;
  if (!skip(value, "bytes ") || !number(value, a) || !skip(value, "-") || !number(value, b) || !skip(value, "/")) {
    return false;
  }
  if (a != first || b != last) return false;
  if (value == "*") return true;
  return number(value, total) && value.empty() && total > last;
}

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

rangeResult httpClient::getRange(const std::string& url, byteRange range, const httpBodySink& sink,
                                 const httpCancel* cancel) {
  if (range.first < 0 || range.last < range.first) {
    return std::unexpected(rangeError{rangeFailure::transfer, Error("no bytes in the range asked for")});
  }
  const int64_t want = range.last - range.first + 1;
  std::optional<rangeError> refused;
  const auto refuse = [&](rangeFailure kind, std::string text) -> Status {
    refused = rangeError{kind, Error(text)};
    return fail(std::move(text));
  };
  const httpHeadSink check = [&](const httpHead& head) -> Status {
    if (head.status != 206) {
      return refuse(rangeFailure::notPartial, "server answered " + std::to_string(head.status) + " to a range");
    }
    if (!contentRangeIs(head.contentRange, range.first, range.last)) {
      return refuse(rangeFailure::wrongRange, "server sent the range \"" + head.contentRange + "\" for bytes " +
                                                  std::to_string(range.first) + "-" + std::to_string(range.last));
    }
    return {};
  };
  headOnce head{check};
  const httpHeadSink onHead = [&](const httpHead& h) { return head(h); };
  int64_t got = 0;
  const httpBodySink counted = [&](std::string_view chunk) -> Status {
    if (static_cast<uint64_t>(chunk.size()) > static_cast<uint64_t>(want - got)) {
      return refuse(rangeFailure::wrongLength, "range body longer than the " + std::to_string(want) + " bytes asked");
    }
    got += static_cast<int64_t>(chunk.size());
    return sink(chunk);
  };
  auto response = head.finish(fetch(
      httpRequest{.url = url, .range = range, .onHead = &onHead, .sink = counted, .cancel = cancel}));
  if (refused) return std::unexpected(std::move(*refused));
  if (!response) return std::unexpected(rangeError{rangeFailure::transfer, std::move(response.error())});
  if (got != want) {
    return std::unexpected(rangeError{rangeFailure::wrongLength, Error("range body of " + std::to_string(got) +
                                                                        " bytes, " + std::to_string(want) + " asked")});
  }
  return {};
}

}  // namespace qvn::platform
