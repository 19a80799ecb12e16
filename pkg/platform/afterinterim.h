// The rest of a response stream after an interim (1xx) answer that the HTTP
// library took for the final one. Wine's WinHTTP does so with a 103 Early
// Hints: it reports the 103 with its headers and hands everything after them
// on as its body, up to the connection's end. What follows is read here:
// any further interim answers, then the final answer's head, then its body,
// framed by its Content-Length, its chunks or the connection's end.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace qvn::platform {

class afterInterim {
 public:
  // onStatus: the final status, once its head is in, before any body byte.
  // sink: the final answer's body, decoded from its chunks.
  afterInterim(std::function<Status(int)> onStatus, std::function<Status(std::string_view)> sink)
      : onStatus_(std::move(onStatus)), sink_(std::move(sink)) {}

  // The next bytes of the stream. An error for a head that is malformed or
  // passes the headers' cap, a malformed chunk, or the callbacks' errors.
  [[nodiscard]] Status feed(std::string_view bytes);
  // Whether the final body has ended by its framing: nothing more is read.
  bool complete() const { return state_ == state::done; }
  // At the connection's end: an error unless the final answer arrived whole.
  [[nodiscard]] Status finish();
  int status() const { return status_; }
  // The final answer's Content-Range header's value, "" without one; known
  // once onStatus has been called.
  const std::string& contentRange() const { return contentRange_; }

 private:
  enum class state { head, lengthBody, chunkSize, chunkData, chunkEnd, trailers, untilClose, done };

  Status takeHead(std::string_view head);
  Status takeLine(std::string_view line);
  Status body(std::string_view bytes);

  std::function<Status(int)> onStatus_;
  std::function<Status(std::string_view)> sink_;
  state state_ = state::head;
  std::string pending_;     // a head or a line not yet whole
  size_t headBytes_ = 0;    // of every head so far
  int status_ = 0;
  std::string contentRange_;
  uint64_t left_ = 0;       // of the body or the chunk
};

}  // namespace qvn::platform
