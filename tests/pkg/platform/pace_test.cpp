// The download limit's bucket, the pace the player is told, and the rate as
// qvnctl patch --limit-rate takes it; every clock here is one the test moves.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "fakehttp.h"
#include "patch/ratemeter.h"
#include "platform/ratelimit.h"
#include "ratearg.h"

namespace qvn {
namespace {

using namespace std::chrono_literals;
using clock = std::chrono::steady_clock;

// A clock that stands still until moved; safe to read from several threads.
struct movedClock {
  std::atomic<int64_t> ns{0};
  clock::time_point now() const { return clock::time_point(std::chrono::nanoseconds(ns.load())); }
  void to(clock::time_point at) { ns = std::max<int64_t>(ns.load(), at.time_since_epoch().count()); }
  void advance(clock::duration d) { ns += std::chrono::duration_cast<std::chrono::nanoseconds>(d).count(); }
  std::function<clock::time_point()> fn() {
    return [this] { return now(); };
  }
};

double seconds(clock::duration d) { return std::chrono::duration<double>(d).count(); }

TEST(RateLimit, OneTransferPassesAtTheRateAfterItsBurst) {
  struct Case {
    int64_t rate, burst, chunk, total;
  } cases[] = {
      {100'000, 10'000, 1'000, 1'000'000},
      {100'000, 10'000, 16'384, 1'000'000},  // chunks larger than the burst still pass at the rate
      {1'000, 0, 1'500, 30'000},             // no burst at all
      {50 << 20, 5 << 20, 16'384, 200 << 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    movedClock t;
    platform::rateLimit limit(c.rate, c.burst, t.fn());
    const auto start = t.now();
    for (int64_t sent = 0; sent < c.total; sent += c.chunk) t.to(limit.reserve(c.chunk));
    // The last chunk passes once the rate has paid for all but the burst.
    const double want = static_cast<double>((c.total + c.chunk - 1) / c.chunk * c.chunk - c.burst) / c.rate;
    EXPECT_NEAR(seconds(t.now() - start), want, 1e-6);
  }
}

TEST(RateLimit, APauseEarnsOneBurstAtMost) {
  movedClock t;
  platform::rateLimit limit(1000, 4000, t.fn());
  t.advance(60s);  // a minute idle is worth no more than the burst
  EXPECT_EQ(limit.reserve(4000), t.now());
  const auto after = limit.reserve(500);
  EXPECT_NEAR(seconds(after - t.now()), 0.5, 1e-6);
  // Once the debt is paid, a short pause earns its bytes, not the whole burst.
  t.to(after);
  t.advance(1s);
  EXPECT_EQ(limit.reserve(1000), t.now());
  EXPECT_GT(limit.reserve(1), t.now());
}

// Many workers share one cap, each taking its next chunk once the last one
// passed (as a worker blocked in the bucket does): the bytes let through by
// any instant stay within the burst plus the rate times the time, and every
// worker gets its share.
TEST(RateLimit, ManyWorkersShareOneCap) {
  constexpr int64_t kRate = 80'000, kBurst = 8'000, kChunk = 2'000;
  for (const int workers : {2, 8, 16}) {
    SCOPED_TRACE(workers);
    movedClock t;
    platform::rateLimit limit(kRate, kBurst, t.fn());
    std::vector<clock::time_point> ready(workers, t.now());
    std::vector<int64_t> got(workers, 0);
    int64_t passed = 0;
    while (t.now() < clock::time_point(10s)) {
      const auto w = static_cast<size_t>(std::min_element(ready.begin(), ready.end()) - ready.begin());
      t.to(ready[w]);
      ready[w] = limit.reserve(kChunk);
      got[w] += kChunk;
      passed += kChunk;
      EXPECT_LE(static_cast<double>(passed), kBurst + kRate * seconds(ready[w] - clock::time_point{}) + 1e-3);
    }
    // Ten seconds' worth went, give or take one round of chunks.
    EXPECT_NEAR(static_cast<double>(passed), kBurst + kRate * 10.0, static_cast<double>(workers * kChunk));
    // Whoever comes first may take the burst; beyond it, turn and turn about.
    for (const int64_t g : got)
      EXPECT_NEAR(static_cast<double>(g), static_cast<double>(passed) / workers, kBurst + kChunk);
  }
}

// The same from real threads at once: the bucket's books stay right.
TEST(RateLimit, ThreadsReservingAtOnceAreEachCounted) {
  constexpr int64_t kRate = 80'000, kBurst = 8'000, kChunk = 2'000;
  movedClock t;
  platform::rateLimit limit(kRate, kBurst, t.fn());
  std::vector<clock::time_point> last(8);
  {
    std::vector<std::jthread> threads;
    for (size_t w = 0; w < last.size(); ++w) {
      threads.emplace_back([&, w] {
        for (int i = 0; i < 100; ++i) last[w] = limit.reserve(kChunk);
      });
    }
  }
  const double want = static_cast<double>(8 * 100 * kChunk - kBurst) / kRate;
  EXPECT_NEAR(seconds(*std::max_element(last.begin(), last.end()) - clock::time_point{}), want, 1e-6);
}

// A request held by the cap ends at once when its batch is cancelled; its
// held chunk never reaches the caller.
TEST(LimitedHttpClient, ACancelEndsTheWaitForTheBucket) {
  test::fakeHttpClient server;
  server.serve("http://update.test/big", {.body = std::string(4096, 'x')});
  // A clock that stands still: the chunk would wait for an hour.
  std::atomic<int> reads{0};
  platform::rateLimit limit(1, 0, [&] {
    ++reads;
    return clock::time_point{};
  });
  platform::limitedHttpClient client(server, limit);
  platform::httpCancel cancel;
  std::string got;
  Result<platform::httpResponse> result = platform::httpResponse{};
  std::jthread request([&] {
    result = client.get("http://update.test/big", [&](std::string_view chunk) -> Status {
      got.append(chunk);
      return {};
    }, &cancel);
  });
  // The bucket was asked (its clock read beyond the constructor's one look).
  while (reads.load() < 2) std::this_thread::yield();
  cancel.cancel();
  request.join();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(), "request cancelled");
  EXPECT_EQ(got, "");
}

// A body under a cap arrives whole and in order.
TEST(LimitedHttpClient, PassesTheBodyThrough) {
  test::fakeHttpClient server;
  std::string body;
  for (int i = 0; i < 5000; ++i) body += static_cast<char>('a' + i % 26);
  test::fakeClock paced;
  server.useClock(paced);
  server.serve("http://update.test/file", {.body = body, .pieceBytes = 300});
  platform::rateLimit limit(1 << 30, platform::burstFor(1 << 30));
  platform::limitedHttpClient client(server, limit);
  std::string got;
  const auto result = client.get("http://update.test/file", [&](std::string_view chunk) -> Status {
    got.append(chunk);
    return {};
  });
  ASSERT_TRUE(result) << result.error().text();
  EXPECT_EQ(got, body);
}

// A watch over transfers under a cap asks of each no more than half its share.
TEST(RateLimit, TheProgressWatchIsLoosenedToTheCapsShare) {
  const platform::progressLimits base{.grace = 15s, .window = 10s, .minBytes = 16384};
  struct Case {
    int64_t rate;
    int transfers;
    int64_t want;
  } cases[] = {{1 << 20, 8, 16384}, {16000, 8, 10000}, {1000, 1, 5000}, {1, 8, 1}};
  for (const Case& c : cases) EXPECT_EQ(platform::limitsUnderCap(base, c.rate, c.transfers).minBytes, c.want) << c.rate;
}

TEST(RateMeter, TheRateIsTheLastFewSeconds) {
  movedClock t;
  rateMeter meter(t.fn());
  EXPECT_EQ(meter.rate(), std::nullopt);
  meter.record(0);
  t.advance(500ms);
  meter.record(500'000);
  EXPECT_EQ(meter.rate(), std::nullopt) << "no rate before a second has passed";
  // 1 MB/s for 10 s, then 4 MB/s: the meter follows within its window.
  int64_t total = 500'000;
  for (int i = 0; i < 38; ++i) {
    t.advance(250ms);
    meter.record(total += 250'000);
  }
  ASSERT_TRUE(meter.rate());
  EXPECT_NEAR(*meter.rate(), 1'000'000, 1);
  for (int i = 0; i < 24; ++i) {
    t.advance(250ms);
    meter.record(total += 1'000'000);
  }
  EXPECT_NEAR(*meter.rate(), 4'000'000, 1);
  // Between samples the figure holds still, so that the status does too.
  t.advance(100ms);
  meter.record(total + 9'000'000);
  EXPECT_NEAR(*meter.rate(), 4'000'000, 1);
}

TEST(RateMeter, TimeLeftAsAPersonSaysIt) {
  struct Case {
    int64_t seconds;
    const char* want;
  } cases[] = {
      {0, "about 5 s left"},         {1, "about 5 s left"},          {12, "about 10 s left"},
      {13, "about 15 s left"},       {57, "about 55 s left"},        {58, "about 1 min left"},
      {89, "about 1 min left"},      {90, "about 2 min left"},       {150, "about 3 min left"},
      {3569, "about 59 min left"},   {3570, "about 1 h left"},       {4800, "about 1 h 20 min left"},
      {7199, "about 2 h left"},      {30 * 3600 + 1700, "about 30 h 30 min left"},
  };
  for (const Case& c : cases) EXPECT_EQ(timeLeftText(std::chrono::seconds(c.seconds)), c.want) << c.seconds;
}

TEST(RateMeter, PaceText) {
  constexpr double MB = 1 << 20;
  struct Case {
    std::optional<double> rate;
    int64_t remaining;
    const char* want;
  } cases[] = {
      {std::nullopt, 1000, ""},  // before a rate is known the status reads as before
      {0.0, 1000, ""},
      {12.3 * MB, static_cast<int64_t>(738 * MB), " - 12.3 MB/s, about 1 min left"},
      {850 * 1024.0, 10 * 850 * 1024, " - 850 KB/s, about 10 s left"},
      {1023.6 * 1024, 0, " - 1.0 MB/s, about 5 s left"},
      {200.0, int64_t{1} << 40, " - 1 KB/s, about 27777 h 50 min left"},  // clamped, not overflowed
  };
  for (const Case& c : cases) EXPECT_EQ(paceText(c.rate, c.remaining), c.want);
}

TEST(RateArgument, CurlsForms) {
  struct Case {
    const char* text;
    int64_t want;  // -1: refused
  } cases[] = {
      {"0", 0},         {"1500", 1500},  {"500K", 512000}, {"500k", 512000}, {"2M", 2 << 20},
      {"1G", 1 << 30},  {"", -1},        {"K", -1},        {"5KB", -1},      {"1.5M", -1},
      {"-1", -1},       {"5T", -1},      {" 5", -1},       {"99999999999999999999", -1},
      {"4294967296G", int64_t{1} << 62}, {"4294967297G", -1},
  };
  for (const Case& c : cases) {
    const auto got = ctl::parseRate(c.text);
    if (c.want < 0) {
      EXPECT_FALSE(got) << c.text;
    } else {
      ASSERT_TRUE(got) << c.text;
      EXPECT_EQ(*got, c.want) << c.text;
    }
  }
}

}  // namespace
}  // namespace qvn
