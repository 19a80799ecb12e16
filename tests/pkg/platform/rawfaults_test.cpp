// The real HTTP client (libcurl natively, WinHTTP under Wine) against answers
// a broken or hostile server gives, byte for byte.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "patch/manifest.h"
#include "patch/manifestfetch.h"
#include "platform/files.h"
#include "platform/http.h"
#include "platform/httperrors.h"
#include "rawserver.h"
#include "testsupport.h"

namespace qvn::test {

namespace {

using namespace std::chrono_literals;

struct fetched {
  Result<platform::httpResponse> result;
  std::string body;
};

fetched fetch(platform::httpClient& client, const std::string& url) {
  fetched f{platform::httpResponse{}, {}};
  f.result = client.get(url, [&](std::string_view chunk) -> Status {
    f.body.append(chunk);
    return {};
  });
  return f;
}

// A few requests in a row, so that a reused connection or a fault that shows
// only on the next request is seen as well.
fetched fetchTwice(const std::vector<rawStep>& script) {
  rawServer server(script);
  auto client = platform::newHttpClient();
  fetched first = fetch(*client, server.url("file.bin"));
  fetched second = fetch(*client, server.url("file.bin"));
  EXPECT_EQ(static_cast<bool>(first.result), static_cast<bool>(second.result));
  return first;
}

const std::string kChunkedHead = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";

// Headers that break off: nothing of a body is read, whatever the client
// library made of them.
TEST(HttpClientFaults, HeadersThatBreakOffFailTheRequest) {
  struct {
    const char* name;
    std::vector<rawStep> script;
  } const cases[] = {
      {"reset after the status line", {sendBytes("HTTP/1.1 200 OK\r\n"), resetConnection()}},
      {"reset after a header", {sendBytes("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n"), resetConnection()}},
      {"reset inside a header", {sendBytes("HTTP/1.1 200 OK\r\nContent-Len"), resetConnection()}},
      {"closed after a header", {sendBytes("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n"), closeConnection()}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto f = fetchTwice(c.script);
    EXPECT_FALSE(f.result);
    EXPECT_EQ(f.body, "");
  }
}

TEST(HttpClientFaults, ABodyCutShortFailsTheRequest) {
  struct {
    const char* name;
    std::vector<rawStep> script;
  } const cases[] = {
      {"chunked, cut inside a chunk", {sendBytes(kChunkedHead + "10\r\nhello, pat"), closeConnection()}},
      {"chunked, cut after a chunk", {sendBytes(kChunkedHead + "5\r\nhello\r\n"), closeConnection()}},
      {"chunked, cut inside a size line", {sendBytes(kChunkedHead + "5\r\nhello\r\n1"), closeConnection()}},
      {"chunked, reset after a chunk", {sendBytes(kChunkedHead + "5\r\nhello\r\n"), resetConnection()}},
      {"length, cut", {sendBytes("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nhello"), closeConnection()}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(fetchTwice(c.script).result);
  }
}

// Answers to "Range: bytes=10-14" from a server that gets ranges wrong: each
// is refused with the kind that names the fault, so that the caller fetches
// the whole file instead; the right answer passes.
TEST(HttpClientFaults, ARangeIsTakenOnlyAsAskedFor) {
  using platform::rangeFailure;
  const auto partial = [](const std::string& contentRange, const std::string& body) {
    return "HTTP/1.1 206 Partial Content\r\n" + contentRange + "Content-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
  };
  struct {
    const char* name;
    std::string answer;
    std::optional<rangeFailure> refused;  // none: accepted
  } const cases[] = {
      {"the range asked for", partial("Content-Range: bytes 10-14/100\r\n", "hello"), std::nullopt},
      {"an unknown total", partial("Content-Range: bytes 10-14/*\r\n", "hello"), std::nullopt},
      {"the whole file with 200", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", rangeFailure::notPartial},
      {"416", "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Length: 0\r\n\r\n", rangeFailure::notPartial},
      {"another range", partial("Content-Range: bytes 11-15/100\r\n", "hello"), rangeFailure::wrongRange},
      {"a longer range", partial("Content-Range: bytes 10-15/100\r\n", "hello!"), rangeFailure::wrongRange},
      {"no Content-Range", partial("", "hello"), rangeFailure::wrongRange},
      {"a total inside the range", partial("Content-Range: bytes 10-14/12\r\n", "hello"), rangeFailure::wrongRange},
      {"a range in other units", partial("Content-Range: items 10-14/100\r\n", "hello"), rangeFailure::wrongRange},
      {"a body longer than the range", partial("Content-Range: bytes 10-14/100\r\n", "hello, patcher"),
       rangeFailure::wrongLength},
      {"a body shorter than the range", partial("Content-Range: bytes 10-14/100\r\n", "hel"),
       rangeFailure::wrongLength},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    rawServer server({sendBytes(c.answer)});
    auto client = platform::newHttpClient();
    std::string body;
    const auto got = client->getRange(server.url("file.bin"), {10, 14}, [&](std::string_view chunk) -> Status {
      body.append(chunk);
      return {};
    });
    if (!c.refused) {
      ASSERT_TRUE(got) << got.error().error.text();
      EXPECT_EQ(body, "hello");
      continue;
    }
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind, *c.refused) << got.error().error.text();
    // Never more than the bytes asked for reach the caller.
    EXPECT_LE(body.size(), 5u);
  }
}

TEST(HttpClientFaults, AWholeChunkedBodyArrives) {
  const auto f = fetchTwice({sendBytes(kChunkedHead + "5\r\nhello\r\n8\r\n, patch!\r\n0\r\n\r\n")});
  ASSERT_TRUE(f.result) << f.result.error().text();
  EXPECT_EQ(f.result->status, 200);
  EXPECT_EQ(f.body, "hello, patch!");
}

TEST(HttpClientFaults, InterimAnswersAreSkipped) {
  const std::string final = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello";
  const std::string hints = "HTTP/1.1 103 Early Hints\r\nLink: </style.css>; rel=preload\r\n\r\n";
  struct {
    const char* name;
    std::string answer;
    int status;
    std::string body;
  } const cases[] = {
      {"103", hints + final, 200, "hello"},
      {"two 103", hints + hints + final, 200, "hello"},
      {"103 and 100", hints + "HTTP/1.1 100 Continue\r\n\r\n" + final, 200, "hello"},
      {"103, then chunked", hints + kChunkedHead + "5\r\nhello\r\n3\r\n, p\r\n0\r\n\r\n", 200, "hello, p"},
      {"103, then a 404", hints + "HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\ngone", 404, "gone"},
      {"100", "HTTP/1.1 100 Continue\r\n\r\n" + final, 200, "hello"},
      {"100 and 103", "HTTP/1.1 100 Continue\r\n\r\n" + hints + final, 200, "hello"},
      {"100, then a body up to the close", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\n\r\nhello", 200, "hello"},
      {"100, then a 404", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\ngone", 404,
       "gone"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto f = fetchTwice({sendBytes(c.answer)});
    EXPECT_TRUE(f.result) << f.result.error().text();
    if (!f.result) continue;
    EXPECT_EQ(f.result->status, c.status);
    EXPECT_EQ(f.body, c.body);
  }
}

// A range asked for behind an interim answer that comes first: whatever
// requests the client makes to get past it, each asks for the range, and the
// body is the range.
TEST(HttpClientFaults, ARangeIsKeptPastAnInterimAnswer) {
  rawServer server({sendBytes("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 206 Partial Content\r\n"
                              "Content-Range: bytes 10-14/100\r\nContent-Length: 5\r\n\r\nhello")});
  auto client = platform::newHttpClient();
  std::string body;
  const auto got = client->getRange(server.url("file.bin"), {10, 14}, [&](std::string_view chunk) -> Status {
    body.append(chunk);
    return {};
  });
  ASSERT_TRUE(got) << got.error().error.text();
  EXPECT_EQ(body, "hello");
  const auto requests = server.requests();
  ASSERT_FALSE(requests.empty());
  for (const auto& head : requests) EXPECT_NE(head.find("\r\nRange: bytes=10-14\r\n"), std::string::npos) << head;
}

// Getting past an interim answer never costs an ordinary answer a second
// request, and a server whose status line no client can read is asked at
// most twice.
TEST(HttpClientFaults, AnAnswerIsAskedForAgainOnlyPastAnUnreadableStatusLine) {
  struct {
    const char* name;
    std::string answer;
    bool succeeds;
    size_t mostRequests;
  } const cases[] = {
      {"200", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", true, 1},
      {"404", "HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\ngone", true, 1},
      {"103 first", "HTTP/1.1 103 Early Hints\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", true, 1},
      {"no status line", "NONSENSE\r\n\r\n", false, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    rawServer server({sendBytes(c.answer)});
    auto client = platform::newHttpClient();
    const auto f = fetch(*client, server.url("file.bin"));
    EXPECT_EQ(static_cast<bool>(f.result), c.succeeds);
    // A later request marks the end of whatever the first one made.
    (void)fetch(*client, server.url("other.bin"));
    const auto requests = server.requests();
    size_t first = 0;
    for (const auto& head : requests) first += head.starts_with("GET /file.bin ") ? 1 : 0;
    EXPECT_GE(first, 1u);
    EXPECT_LE(first, c.mostRequests);
    EXPECT_TRUE(!requests.empty() && requests.back().starts_with("GET /other.bin ")) << requests.size();
  }
}

// After an interim answer, a final answer that breaks off fails the request
// as it would without one.
TEST(HttpClientFaults, AFinalAnswerCutAfterAnInterimOneFailsTheRequest) {
  const std::string hints = "HTTP/1.1 103 Early Hints\r\nLink: </a.css>; rel=preload\r\n\r\n";
  struct {
    const char* name;
    std::vector<rawStep> script;
  } const cases[] = {
      {"no final answer", {sendBytes(hints), closeConnection()}},
      {"final head cut", {sendBytes(hints + "HTTP/1.1 200 OK\r\nContent-Le"), closeConnection()}},
      {"length body cut", {sendBytes(hints + "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nhello"), closeConnection()}},
      {"chunked body cut", {sendBytes(hints + kChunkedHead + "5\r\nhello\r\n"), closeConnection()}},
      {"reset in the body", {sendBytes(hints + "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nhello"), resetConnection()}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(fetchTwice(c.script).result);
  }
}

// The server keeps sending header lines, fast or a few at a time: the
// request ends at the headers' cap or their limit, and the client stops
// reading them (the server sees it go).
TEST(HttpClientFaults, EndlessHeadersEndTheRequest) {
  struct {
    const char* name;
    rawStep lines;
  } const cases[] = {{"fast", endlessHeaders()}, {"slow", slowHeaders()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    rawServer server({sendBytes("HTTP/1.1 200 OK\r\n"), c.lines});
    auto client = platform::newHttpClient(600s, 300ms);
    const auto f = fetch(*client, server.url("file.bin"));
    ASSERT_FALSE(f.result);
    EXPECT_TRUE(server.waitForClientGone());
  }
}

std::string headerLines(size_t bytes) {
  std::string lines;
  for (int i = 0; lines.size() < bytes; ++i) lines += "X-Filler-" + std::to_string(i) + ": " + std::string(200, 'f') + "\r\n";
  return lines;
}

TEST(HttpClientFaults, HeadersPastTheCapFailTheRequest) {
  const std::string tail = "Content-Length: 5\r\n\r\nhello";
  const auto within = fetchTwice({sendBytes("HTTP/1.1 200 OK\r\n" + headerLines(32 * 1024) + tail)});
  ASSERT_TRUE(within.result) << within.result.error().text();
  EXPECT_EQ(within.body, "hello");

  const auto past = fetchTwice({sendBytes("HTTP/1.1 200 OK\r\n" + headerLines(platform::kMaxResponseHeaderBytes) + tail)});
  ASSERT_FALSE(past.result);
  EXPECT_EQ(past.body, "");
}

// The patch run's manifest, chunked as a server that makes it on the fly
// sends it: only a whole one is used and saved as the local copy.
TEST(ManifestOverTheWire, AManifestCutShortIsNeitherUsedNorSaved) {
  const std::string lines =
      "0123456789abcdef\tdata/a.pak\t4\n"
      "fedcba9876543210\tdata/b.pak\t4\n";
  const auto chunk = [](const std::string& text) {
    char size[16];
    std::snprintf(size, sizeof size, "%zx", text.size());
    return size + ("\r\n" + text + "\r\n");
  };
  const std::string firstChunk = chunk(lines.substr(0, 32));
  const std::string secondChunk = chunk(lines.substr(32));
  struct {
    const char* name;
    std::string body;
    size_t entries;  // 0: the run cannot use the server
  } const cases[] = {
      {"whole", firstChunk + secondChunk + "0\r\n\r\n", 2},
      {"cut after a chunk", firstChunk, 0},
      {"cut inside a chunk", firstChunk + secondChunk.substr(0, 20), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    rawServer server({sendBytes(kChunkedHead + c.body), closeConnection()});
    TempDir install;
    orThrow(platform::makeDirectories(install.file("data")), "data folder");
    std::string base = server.url("");
    base.pop_back();
    auto client = platform::newHttpClient();

    const auto manifest = downloadManifest(*client, manifestChannel{.updateURL = base}, install.str());
    // The fetch writes nothing; the run keeps a manifest read whole as its copy.
    EXPECT_FALSE(platform::fileStatus(install.file("data/manifest.txt")).has_value());
    if (c.entries == 0) {
      EXPECT_FALSE(manifest);
    } else {
      ASSERT_TRUE(manifest) << manifest.error().error.text();
      EXPECT_EQ(manifest->entries.size(), c.entries);
      EXPECT_TRUE(manifest->fresh);
    }
  }
}

}  // namespace

}  // namespace qvn::test
