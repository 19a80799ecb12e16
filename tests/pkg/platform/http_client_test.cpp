// The real HTTP client (libcurl natively, WinHTTP under Wine) against the dev
// update server on loopback.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/http.h"
#include "platform/httperrors.h"
#include "platform/httpwatch.h"
#include "testserver.h"

namespace qvn::test {

namespace {

using platform::httpCancel;
using platform::newHttpClient;

struct fetched {
  Result<platform::httpResponse> result;
  std::string body;
  int chunks = 0;
};

fetched fetch(platform::httpClient& client, const std::string& url, const httpCancel* cancel = nullptr) {
  fetched f{platform::httpResponse{}, {}, 0};
  f.result = client.get(
      url,
      [&](std::string_view chunk) -> Status {
        f.body.append(chunk);
        ++f.chunks;
        return {};
      },
      cancel);
  return f;
}

bool endsWith(const std::string& text, std::string_view tail) { return text.ends_with(tail); }

TEST(HttpClient, StreamsA200BodyInOrder) {
  auto client = newHttpClient();
  const auto f = fetch(*client, fileUrl("big.bin"));
  ASSERT_TRUE(f.result) << f.result.error().text();
  EXPECT_EQ(f.result->status, 200);
  EXPECT_EQ(f.body, bigContent());
  EXPECT_GT(f.chunks, 1);
}

TEST(HttpClient, ReturnsOtherStatusesWithTheirBody) {
  struct {
    const char* path;
    int status;
  } const cases[] = {{"gone.bin", 404}, {"busy.bin", 503}, {"no-such-file.bin", 404}};
  auto client = newHttpClient();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto f = fetch(*client, fileUrl(c.path));
    ASSERT_TRUE(f.result) << f.result.error().text();
    EXPECT_EQ(f.result->status, c.status);
  }
  EXPECT_EQ(fetch(*client, fileUrl("gone.bin")).body, "status 404\n");
}

TEST(HttpClient, FollowsARedirect) {
  auto client = newHttpClient();
  const auto f = fetch(*client, fileUrl("moved.bin"));
  ASSERT_TRUE(f.result) << f.result.error().text();
  EXPECT_EQ(f.result->status, 200);
  EXPECT_EQ(f.body, kSmall);
}

TEST(HttpClient, ReusesTheClientForManyRequests) {
  auto client = newHttpClient();
  for (int i = 0; i < 20; ++i) {
    const auto f = fetch(*client, fileUrl(i % 2 == 0 ? "small.txt" : "gone.bin"));
    ASSERT_TRUE(f.result) << f.result.error().text();
    EXPECT_EQ(f.result->status, i % 2 == 0 ? 200 : 404);
  }
}

// Headers and then nothing.
TEST(HttpClient, FailsARequestWhoseBodyStopsMoving) {
  auto client = newHttpClient(std::chrono::milliseconds(300));
  const auto f = fetch(*client, fileUrl("stall.bin"));
  ASSERT_FALSE(f.result);
  EXPECT_TRUE(endsWith(f.result.error().text(), platform::kHttpTimedOut)) << f.result.error().text();
}

// The server paces slow.bin over 2.5 seconds, a piece every 0.1 seconds: the
// whole request outlasts the limit, no wait comes near it.
TEST(HttpClient, ABodyThatKeepsMovingMayOutlastTheLimit) {
  auto client = newHttpClient(std::chrono::milliseconds(1000));
  const auto f = fetch(*client, fileUrl("slow.bin"));
  ASSERT_TRUE(f.result) << f.result.error().text();
  EXPECT_EQ(f.result->status, 200);
  EXPECT_EQ(f.body, slowContent());
}

// The progress watch over the real client: a trickle and a body that went
// silent halfway are cut off as too slow long before the stall limit, while
// slow.bin (100 bytes every 0.1 s) passes every window.
TEST(WatchedHttpClient, CutsOffATrickleAndASilenceButNotASlowSteadyBody) {
  const platform::progressLimits limits{.grace = std::chrono::milliseconds(500),
                                        .window = std::chrono::milliseconds(500),
                                        .minBytes = 64,
                                        .now = {}};
  struct Case {
    const char* path;
    bool cutOff;
  };
  for (const Case c : {Case{"trickle.bin", true}, Case{"silent.bin", true}, Case{"slow.bin", false}}) {
    SCOPED_TRACE(c.path);
    auto inner = newHttpClient();
    platform::progressWatch watch(limits);
    platform::watchedHttpClient client(*inner, watch);
    const auto f = fetch(client, fileUrl(c.path));
    if (c.cutOff) {
      ASSERT_FALSE(f.result);
      EXPECT_EQ(f.result.error().text(), "source too slow: under 64 bytes in 500 ms");
    } else {
      ASSERT_TRUE(f.result) << f.result.error().text();
      EXPECT_EQ(f.body, slowContent());
    }
  }
}

// The status comes before the body, so that a caller knows where the bytes
// belong before the first arrives.
TEST(HttpClient, ARangeRequestGetsTheRestOfTheFile) {
  auto client = newHttpClient();
  std::vector<std::string> events;
  std::string body;
  const auto got = client->getFrom(
      fileUrl("big.bin"), 1000,
      [&](int status) -> Status {
        events.push_back("status " + std::to_string(status));
        return {};
      },
      [&](std::string_view chunk) -> Status {
        if (body.empty()) events.push_back("body");
        body.append(chunk);
        return {};
      });
  ASSERT_TRUE(got) << got.error().text();
  EXPECT_EQ(got->status, 206);
  EXPECT_EQ(events, (std::vector<std::string>{"status 206", "body"}));
  EXPECT_TRUE(body == bigContent().substr(1000)) << body.size() << " bytes";
}

struct rangeFetched {
  platform::rangeResult result;
  std::string body;
};

rangeFetched fetchRange(platform::httpClient& client, const std::string& url, int64_t first, int64_t last) {
  rangeFetched f{{}, {}};
  f.result = client.getRange(url, platform::byteRange{first, last}, [&](std::string_view chunk) -> Status {
    f.body.append(chunk);
    return {};
  });
  return f;
}

// Bounded ranges from the edges and the middle of a file, one after another
// on the client's reused connections.
TEST(HttpClientRanges, ABoundedRangeGetsExactlyItsBytes) {
  auto client = newHttpClient();
  const std::string big = bigContent();
  const int64_t size = static_cast<int64_t>(big.size());
  const std::pair<int64_t, int64_t> ranges[] = {{0, 0}, {0, 9999}, {1000, 1000}, {12345, 678900}, {size - 1, size - 1},
                                                {size - 70000, size - 1}};
  for (const auto& [first, last] : ranges) {
    SCOPED_TRACE(std::to_string(first) + "-" + std::to_string(last));
    const auto f = fetchRange(*client, fileUrl("big.bin"), first, last);
    ASSERT_TRUE(f.result) << f.result.error().error.text();
    EXPECT_TRUE(f.body == big.substr(static_cast<size_t>(first), static_cast<size_t>(last - first + 1)))
        << f.body.size() << " bytes";
  }
}

// A whole file in answer to a range is refused at its head: none of it
// reaches the caller, who tells this apart from a network failure.
TEST(HttpClientRanges, AServerThatIgnoresRangesIsRefusedBeforeItsBody) {
  auto client = newHttpClient();
  const auto f = fetchRange(*client, fileUrl("noranges.bin"), 100, 199);
  ASSERT_FALSE(f.result);
  EXPECT_EQ(f.result.error().kind, platform::rangeFailure::notPartial) << f.result.error().error.text();
  EXPECT_EQ(f.body, "");
  // The connection it left is no trouble for the next request.
  const auto next = fetchRange(*client, fileUrl("big.bin"), 100, 199);
  ASSERT_TRUE(next.result) << next.result.error().error.text();
  EXPECT_TRUE(next.body == bigContent().substr(100, 100));
}

// The server breaks the connection half-way through the range.
TEST(HttpClientRanges, AResetMidRangeIsATransferFailure) {
  auto client = newHttpClient();
  const auto f = fetchRange(*client, fileUrl("reset.bin"), 200000, 999999);
  ASSERT_FALSE(f.result);
  EXPECT_EQ(f.result.error().kind, platform::rangeFailure::transfer) << f.result.error().error.text();
  EXPECT_LT(f.body.size(), 800000u);
  EXPECT_TRUE(bigContent().substr(200000, f.body.size()) == f.body);
}

TEST(HttpClient, CancelAbortsAStalledRequestAndKeepsLaterOnesFromStarting) {
  auto client = newHttpClient();
  httpCancel cancel;
  const int before = requestCount("stall.bin");
  bool inFlight = false;
  std::thread canceller([&] {
    // Cancel once the request is in flight (the server has it), or, in a
    // broken run, after the wait's limit so that the test ends.
    inFlight = waitForRequests("stall.bin", before + 1);
    cancel.cancel();
  });
  const auto stalled = fetch(*client, fileUrl("stall.bin"), &cancel);
  canceller.join();
  EXPECT_TRUE(inFlight);
  ASSERT_FALSE(stalled.result);
  EXPECT_TRUE(endsWith(stalled.result.error().text(), platform::kHttpCancelled)) << stalled.result.error().text();

  const auto next = fetch(*client, fileUrl("never.bin"), &cancel);
  ASSERT_FALSE(next.result);
  EXPECT_TRUE(endsWith(next.result.error().text(), platform::kHttpCancelled));
  EXPECT_EQ(requestCount("never.bin"), 0);

  // The client still serves requests without that cancel.
  const auto after = fetch(*client, fileUrl("small.txt"));
  ASSERT_TRUE(after.result) << after.result.error().text();
  EXPECT_EQ(after.body, kSmall);
}

TEST(HttpClient, CancelAbortsEveryRequestOfTheBatch) {
  auto client = newHttpClient();
  httpCancel cancel;
  const int before = requestCount("stall.bin");
  std::vector<fetched> results(3);
  std::vector<std::thread> workers;
  for (auto& r : results) workers.emplace_back([&] { r = fetch(*client, fileUrl("stall.bin"), &cancel); });
  const bool allInFlight = waitForRequests("stall.bin", before + 3);
  cancel.cancel();
  for (auto& w : workers) w.join();
  EXPECT_TRUE(allInFlight);
  for (const auto& r : results) {
    ASSERT_FALSE(r.result);
    EXPECT_TRUE(endsWith(r.result.error().text(), platform::kHttpCancelled)) << r.result.error().text();
  }
}

TEST(HttpClient, AConnectionClosedMidBodyIsAnError) {
  auto client = newHttpClient();
  const auto f = fetch(*client, fileUrl("reset.bin"));
  EXPECT_FALSE(f.result);
  EXPECT_LT(f.body.size(), bigContent().size());
}

TEST(HttpClient, TheSinksErrorStopsTheTransferAndIsReturned) {
  auto client = newHttpClient();
  int calls = 0;
  const auto got = client->get(fileUrl("big.bin"), [&](std::string_view) -> Status {
    ++calls;
    return fail("write file: disk full");
  });
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text(), "write file: disk full");
  EXPECT_EQ(calls, 1);
}

TEST(HttpClient, ARefusedConnectionIsAnError) {
  auto client = newHttpClient();
  const auto f = fetch(*client, refusingUrl("downloads/client/small.txt"));
  EXPECT_FALSE(f.result);
}

// HTTPS certificates are verified: a server whose certificate no trusted
// authority signed is refused before any of the body arrives.
TEST(HttpClient, RefusesASelfSignedCertificate) {
  auto client = newHttpClient();
  const auto f = fetch(*client, tlsFileUrl("small.txt"));
  EXPECT_FALSE(f.result);
  EXPECT_EQ(f.body, "");
}

TEST(HttpClient, ServesSeveralThreadsAtOnce) {
  auto client = newHttpClient();
  const std::string big = bigContent();
  std::atomic<int> good{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < 8; ++t) {
    workers.emplace_back([&, t] {
      for (int i = 0; i < 3; ++i) {
        const bool small = (t + i) % 2 == 0;
        const auto f = fetch(*client, fileUrl(small ? "small.txt" : "big.bin"));
        if (f.result && f.result->status == 200 && f.body == (small ? kSmall : big)) ++good;
      }
    });
  }
  for (auto& w : workers) w.join();
  EXPECT_EQ(good, 8 * 3);
}

}  // namespace

}  // namespace qvn::test
