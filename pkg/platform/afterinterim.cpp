/*
 * Parses an HTTP/1 response from bytes handed over in pieces of any size, skips interim answers
 * and passes the final body to sink_. feed runs a state machine: takeHead picks how the body is
 * delimited, and takeLine steps through chunk sizes, chunk ends and trailers. pending_ carries an
 * unfinished head or line from one feed to the next, and left_ counts the bytes still due in a
 * sized body or chunk. Call finish when the connection closes; it tells a complete answer from one
 * cut short.
 */
#include "platform/afterinterim.h"

#include <algorithm>
#include <cctype>
#include <limits>

#include "platform/http.h"
#include "platform/httperrors.h"

namespace qvn::platform {

namespace {

// Bounds pending_ while a line is gathered, so a peer that sends no line feed cannot make it grow
// without limit.
constexpr size_t kMaxChunkLine = 1024;

Error malformed(const std::string& what) { return Error("receive: malformed response after an interim answer (" + what + ")"); }

std::string lower(std::string_view s) {
  std::string out(s);
  // std::tolower is undefined for negative values other than EOF, hence the cast to unsigned char.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Digits of the given base only, without overflow.
bool parseNumber(std::string_view s, int base, uint64_t& out) {
  if (s.empty()) return false;
  uint64_t v = 0;
  for (char c : s) {
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return false;
    // Tests v * base + d against the maximum without computing it. In base 10, digit 5 allows v up
    // to 1844674407370955161 and digit 6 one less.
    if (v > (std::numeric_limits<uint64_t>::max() - static_cast<uint64_t>(d)) / static_cast<uint64_t>(base)) return false;
    v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
  }
  out = v;
  return true;
}

}  // namespace

Status afterInterim::feed(std::string_view bytes) {
  // Bytes after the end of the answer are ignored without an error.
  while (!bytes.empty() && state_ != state::done) {
    switch (state_) {
      case state::head: {
        // A head ends with a blank line; bare line feeds are taken as well.
        const size_t before = pending_.size();
        pending_.append(bytes);
        size_t end = std::string::npos, endLength = 0;
        // The blank line may be split between two feeds, so the search starts up to three bytes
        // before the new ones. With "\r\n\r" pending and "\n" arriving, before is 3 and the match
        // is found at 0.
        for (size_t i = before > 3 ? before - 3 : 0; i < pending_.size(); ++i) {
          if (pending_.compare(i, 4, "\r\n\r\n") == 0) { end = i; endLength = 4; break; }
          if (pending_.compare(i, 2, "\n\n") == 0) { end = i; endLength = 2; break; }
        }
        if (end == std::string::npos) {
          // headBytes_ already counts the interim heads, so the limit covers all heads together
          // and not each one alone.
          if (headBytes_ + pending_.size() > kMaxResponseHeaderBytes) return fail(std::string(kHttpHeadersTooLarge));
          bytes = {};
          break;
        }
        // Only what this call added is taken off bytes: with 10 bytes pending and a head of 25 in
        // all, 15 are used and the rest stays for the next state.
        const size_t used = end + endLength - before;
        headBytes_ += end + endLength;
        if (headBytes_ > kMaxResponseHeaderBytes) return fail(std::string(kHttpHeadersTooLarge));
        const std::string head = pending_.substr(0, end);
        pending_.clear();
        bytes.remove_prefix(used);
        if (auto s = takeHead(head); !s) return s;
        break;
      }
      case state::lengthBody:
      case state::chunkData:
      case state::untilClose: {
        // left_ has 64 bits and may exceed size_t; taking the minimum with bytes.size() first
        // makes the cast exact.
        const size_t n = state_ == state::untilClose ? bytes.size()
                                                      : static_cast<size_t>(std::min<uint64_t>(left_, bytes.size()));
        if (auto s = body(bytes.substr(0, n)); !s) return s;
        bytes.remove_prefix(n);
        if (state_ == state::untilClose) break;
        left_ -= n;
        if (left_ == 0) state_ = state_ == state::lengthBody ? state::done : state::chunkEnd;
        break;
      }
      case state::chunkSize:
      case state::chunkEnd:
      case state::trailers: {
        const size_t eol = bytes.find('\n');
        pending_.append(bytes.substr(0, eol == std::string_view::npos ? bytes.size() : eol));
        if (pending_.size() > kMaxChunkLine) return fail(malformed("chunk line too long"));
        if (eol == std::string_view::npos) {
          bytes = {};
          break;
        }
        bytes.remove_prefix(eol + 1);
        std::string line = std::move(pending_);
        // A moved-from string has an unspecified value, so it is cleared before the next line
        // gathers in it.
        pending_.clear();
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (auto s = takeLine(line); !s) return s;
        break;
      }
      case state::done:
        break;
    }
  }
  return {};
}

Status afterInterim::takeHead(std::string_view head) {
  // "HTTP/1.x NNN reason"
  const size_t space = head.find(' ');
  uint64_t code = 0;
  if (!head.starts_with("HTTP/") || space == std::string_view::npos || head.size() < space + 4 ||
      !parseNumber(head.substr(space + 1, 3), 10, code) || (head.size() > space + 4 && head[space + 4] != ' ' &&
                                                           head[space + 4] != '\r' && head[space + 4] != '\n')) {
    return fail(malformed("status line"));
  }
  if (code < 100 || code > 999) return fail(malformed("status line"));
  // state_ stays at head, so feed goes on to look for another head in the remaining bytes.
  if (code < 200 && code != 101) return {};  // another interim answer: the next head follows
  if (code == 101) return fail(malformed("a protocol switch nobody asked for"));
  status_ = static_cast<int>(code);

  bool chunked = false, hasLength = false;
  uint64_t length = 0;
  size_t pos = head.find('\n');
  while (pos != std::string_view::npos && pos + 1 < head.size()) {
    const size_t next = head.find('\n', pos + 1);
    const std::string_view line = head.substr(pos + 1, next == std::string_view::npos ? std::string_view::npos : next - pos - 1);
    pos = next;
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string name = lower(trim(line.substr(0, colon)));
    const std::string_view value = trim(line.substr(colon + 1));
    if (name == "transfer-encoding") {
      chunked = lower(value).find("chunked") != std::string::npos;
    } else if (name == "content-length") {
      uint64_t n = 0;
      // A repeated Content-Length is accepted only when it gives the same number, as two lengths
      // would leave the end of the body ambiguous.
      if (!parseNumber(value, 10, n) || (hasLength && n != length)) return fail(malformed("Content-Length"));
      hasLength = true;
      length = n;
    } else if (name == "content-range") {
      contentRange_ = std::string(value);
    }
  }
  // The status is reported before any body bytes reach sink_, and an error returned here ends the
  // feed.
  if (auto s = onStatus_(status_); !s) return s;
  // The order matters: 204 and 304 have no body whatever their headers say, and chunked coding
  // outranks Content-Length. With neither, the body runs until the connection closes.
  if (status_ == 204 || status_ == 304) {
    state_ = state::done;
  } else if (chunked) {
    state_ = state::chunkSize;
  } else if (hasLength) {
    left_ = length;
    state_ = length == 0 ? state::done : state::lengthBody;
  } else {
    state_ = state::untilClose;
  }
  return {};
}

Status afterInterim::takeLine(std::string_view line) {
  switch (state_) {
    case state::chunkSize: {
      // A chunk extension after ';' is ignored: "1A;x=1" sets left_ to 26. Without a ';', find
      // gives npos and the whole line is used.
      const std::string_view size = trim(line.substr(0, line.find(';')));
      if (!parseNumber(size, 16, left_)) return fail(malformed("chunk size"));
      state_ = left_ == 0 ? state::trailers : state::chunkData;
      return {};
    }
    case state::chunkEnd:
      // The line break after the chunk's data reads as an empty line; any other text means the
      // data and its stated size disagree.
      if (!line.empty()) return fail(malformed("chunk end"));
      state_ = state::chunkSize;
      return {};
    case state::trailers:
      // Trailer fields are read and dropped until the blank line that ends the answer.
      if (line.empty()) state_ = state::done;
      return {};
    default:
      return {};
  }
}

Status afterInterim::body(std::string_view bytes) {
  if (bytes.empty()) return {};
  return sink_(bytes);
}

Status afterInterim::finish() {
  // For a body without a stated length the close is the normal end; in the states below, something
  // is still due.
  if (state_ == state::done || state_ == state::untilClose) return {};
  if (state_ == state::head) return fail(Error("receive: the connection closed before the final answer"));
  return fail(Error("read: connection closed before the end of the body"));
}

}  // namespace qvn::platform
