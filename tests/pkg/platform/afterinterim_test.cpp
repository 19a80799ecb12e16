// What follows an interim answer that the HTTP library took for the final
// one, read byte by byte and whole: the final status, its body by its framing.
#include <gtest/gtest.h>

#include <string>

#include "platform/afterinterim.h"
#include "platform/http.h"
#include "platform/httperrors.h"

namespace qvn {
namespace {

// What one run of the reader produced. After a failed feed the run stops, so complete and finished
// keep their false defaults; status 0 means that onStatus never ran.
struct readBack {
  bool fed = true;      // every feed succeeded
  bool complete = false;
  bool finished = false;
  int status = 0;       // as onStatus saw it
  std::string contentRange;  // as known when onStatus was called
  std::string body;
  std::string error;
};

// Feeds rest in pieces of `piece` bytes (all at once for 0), then finishes.
readBack readAfterInterim(const std::string& rest, size_t piece) {
  readBack r;
  // The first callback uses the reader it is being passed to, by reference, so this relies on the
  // constructor not calling it. Both callbacks write into r, which is declared first and so
  // outlives the reader.
  platform::afterInterim after(
      [&](int status) -> Status {
        EXPECT_EQ(r.body, "") << "the status comes before the body";
        r.status = status;
        // Copied inside the callback on purpose: a range that became known only later would be
        // recorded as empty and fail the 206 case.
        r.contentRange = after.contentRange();
        return {};
      },
      [&](std::string_view bytes) -> Status {
        r.body.append(bytes);
        return {};
      });
  // Stops as soon as the framing ends the answer. In the case with surplus bytes, single-byte
  // pieces stop after "hello", while feeding all at once hands the reader the surplus too, which
  // it must leave out of the body.
  for (size_t at = 0; at < rest.size() && !after.complete();) {
    const size_t n = piece == 0 ? rest.size() : std::min(piece, rest.size() - at);
    if (auto s = after.feed(std::string_view(rest).substr(at, n)); !s) {
      r.fed = false;
      r.error = s.error().text();
      return r;
    }
    at += n;
  }
  // Read before finish, so it tells whether the framing alone ended the answer. A body that runs
  // until the close leaves it false and still finishes well.
  r.complete = after.complete();
  // Stands for the end of the connection. For an empty text the loop never runs, and this call
  // alone decides the result.
  const Status end = after.finish();
  r.finished = static_cast<bool>(end);
  if (!end) r.error = end.error().text();
  return r;
}

const std::string kHints = "HTTP/1.1 103 Early Hints\r\nLink: </a.css>; rel=preload\r\n\r\n";

TEST(AfterInterim, ReadsTheFinalAnswerByItsFraming) {
  // In the chunked row, size A is hexadecimal for the ten bytes of ", patch!!!". The extension
  // after the first size and the trailer line must not reach the body.
  struct {
    const char* name;
    std::string rest;
    int status;
    std::string body;
    bool complete;  // ended by its framing, before the connection's end
  } const cases[] = {
      {"length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", 200, "hello", true},
      {"length, then more bytes", "HTTP/1.1 200 OK\r\ncontent-length: 5\r\n\r\nhelloHTTP/1.1 200", 200, "hello", true},
      {"empty length", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", 200, "", true},
      {"another interim first", kHints + "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 206 Partial\r\nContent-Length: 2\r\nContent-Range: bytes 7-8/9\r\n\r\nhi",
       206, "hi", true},
      {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;x=y\r\nhello\r\nA\r\n, patch!!!\r\n0\r\nT: 1\r\n\r\n",
       200, "hello, patch!!!", true},
      {"until the close", "HTTP/1.0 200 OK\r\nServer: old\r\n\r\nall of it", 200, "all of it", false},
      {"no content", "HTTP/1.1 204 No Content\r\n\r\n", 204, "", true},
      {"bare line feeds", "HTTP/1.1 404 Not Found\nContent-Length: 4\n\ngone", 404, "gone", true},
  };
  for (const auto& c : cases) {
    // Single bytes put a break at every position, even between CR and LF; pieces of three can join
    // the end of one line to the start of the next.
    for (size_t piece : {size_t{0}, size_t{1}, size_t{3}}) {
      SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
      const readBack r = readAfterInterim(c.rest, piece);
      EXPECT_TRUE(r.fed) << r.error;
      EXPECT_TRUE(r.finished) << r.error;
      EXPECT_EQ(r.complete, c.complete);
      EXPECT_EQ(r.status, c.status);
      EXPECT_EQ(r.contentRange, c.status == 206 ? "bytes 7-8/9" : "") << "a range is told with its status";
      EXPECT_EQ(r.body, c.body);
    }
  }
}

TEST(AfterInterim, AFinalAnswerThatIsCutOrMalformedFails) {
  struct {
    const char* name;
    std::string rest;
  } const cases[] = {
      {"nothing", ""},
      {"only interim answers", kHints},
      {"head cut", "HTTP/1.1 200 OK\r\nContent-Len"},
      {"length body cut", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhello"},
      {"chunk cut", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhel"},
      {"last chunk missing", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n"},
      {"trailers cut", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0\r\nT: 1\r\n"},
      {"not a status line", "hello\r\n\r\n"},
      {"status of two digits", "HTTP/1.1 20 OK\r\n\r\n"},
      {"a protocol switch", "HTTP/1.1 101 Switching\r\n\r\n"},
      {"bad length", "HTTP/1.1 200 OK\r\nContent-Length: 5x\r\n\r\nhello"},
      {"two lengths", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\nhello!"},
      {"length past 64 bits", "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\nx"},
      {"bad chunk size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nhello\r\n0\r\n\r\n"},
      {"chunk size past 64 bits", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1ffffffffffffffff\r\nx"},
      {"chunk without its line end", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nhixx\r\n0\r\n\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const readBack r = readAfterInterim(c.rest, 0);
    // Either step may report the failure. A cut text can look fine until finish, as with 5 of 10
    // promised bytes, while a malformed one can already fail in feed.
    EXPECT_FALSE(r.fed && r.finished);
  }
}

TEST(AfterInterim, HeadsPastTheCapFail) {
  // Interim answers without end, and one final head past the cap.
  std::string endless;
  while (endless.size() <= platform::kMaxResponseHeaderBytes) endless += kHints;
  // The filler alone is as long as the cap, so the status line and header name push this head over
  // it.
  const std::string longHead =
      "HTTP/1.1 200 OK\r\nX-Filler: " + std::string(platform::kMaxResponseHeaderBytes, 'f') + "\r\n\r\n";
  // Each interim head in the first text is short and only their sum passes the cap, so a count
  // restarted for each head would miss it. The valid 200 after them would then be reported, which
  // the check for status 0 rules out.
  for (const std::string& rest : {endless + "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", longHead}) {
    for (size_t piece : {size_t{0}, size_t{4096}}) {
      const readBack r = readAfterInterim(rest, piece);
      EXPECT_FALSE(r.fed);
      EXPECT_EQ(r.error, platform::kHttpHeadersTooLarge);
      EXPECT_EQ(r.status, 0);
    }
  }
}

TEST(AfterInterim, ACallbackErrorEndsTheRead) {
  platform::afterInterim refusesStatus([](int) -> Status { return fail(Error("not this status")); },
                                       [](std::string_view) -> Status { return {}; });
  // Head and body arrive in one call, so this feed must return the error of whichever callback
  // refuses, with its text unchanged.
  const Status fed = refusesStatus.feed("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhi");
  ASSERT_FALSE(fed);
  EXPECT_EQ(fed.error().text(), "not this status");

  // Here the status is accepted, so the error can only come from the body callback, after the head
  // has been read.
  platform::afterInterim refusesBody([](int) -> Status { return {}; },
                                     [](std::string_view) -> Status { return fail(Error("disk full")); });
  const Status written = refusesBody.feed("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhi");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().text(), "disk full");
}

}  // namespace
}  // namespace qvn
