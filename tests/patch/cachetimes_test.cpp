// File times outside what the cache file can hold: their entries are left
// out, and the others survive the next load.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "base/zonedtime.h"
#include "patch/cache.h"
#include "testsupport.h"

namespace qvn {
namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

// The range applies to the local time that gets written, not to the instant: 10000-01-01 in UTC
// still fits at offset -60, where the year is 9999. With kMax and an offset of 1439 minutes,
// adding 86340 seconds would overflow int64_t, so the check has to refuse such values without that
// sum.
TEST(CacheTimes, OnlyTimesOfTheYears0000To9999HaveATextForm) {
  struct timeCase {
    ZonedTime t;
    bool want;
  };
  const timeCase cases[] = {
      {{{-62167219200, 0}, 0}, true},              // 0000-01-01T00:00:00Z
      {{{-62167219201, 999999999}, 0}, false},     // a moment earlier
      {{{253402300799, 999999999}, 0}, true},      // 9999-12-31T23:59:59.999999999Z
      {{{253402300800, 0}, 0}, false},             // 10000-01-01
      {{{253402300800, 0}, -60}, true},            // 9999-12-31T23:00:00-01:00
      {{{-62167219200, 0}, -60}, false},           // -0001-12-31T23:00:00-01:00
      {{{kMax, 0}, 0}, false},
      {{{kMax, 0}, 1439}, false},
      {{{kMin, 0}, -1439}, false},
      {{{0, 0}, 24 * 60}, false},
  };
  for (const timeCase& c : cases) {
    EXPECT_EQ(hasRFC3339Form(c.t), c.want) << c.t.instant.seconds << " " << c.t.utcOffsetMinutes;
    // A time said to have a text form must also come back from it unchanged, offset included.
    if (c.want) {
      const auto back = parseRFC3339(formatRFC3339(c.t));
      ASSERT_TRUE(back) << formatRFC3339(c.t);
      EXPECT_EQ(*back, c.t);
    }
  }
}

// Since one undecodable entry discards the whole cache on loading, such times must be dropped when
// saving. The good entries sort before and after the dropped ones, so the JSON must also stay well
// formed around the gap.
TEST(CacheTimes, AnEntryWithAnOddTimeIsLeftOutAndTheOthersKept) {
  test::TempDir install;
  const fileCacheEntry good{5, {{1700000000, 0}, 60}, "0123456789abcdef"};
  fileCache cache({
      {"a.pak", good},
      {"future.pak", {5, {{253402300800, 0}, 0}, "1111111111111111"}},
      {"past.pak", {5, {{-62167219201, 0}, 0}, "2222222222222222"}},
      {"far.pak", {5, {{kMax, 0}, 120}, "3333333333333333"}},
      {"z.pak", good},
  });
  cache.saveFileCache(install.str());

  const fileCache loaded = loadFileCache(install.str());
  EXPECT_EQ(loaded.Entries, (std::map<std::string, fileCacheEntry>{{"a.pak", good}, {"z.pak", good}}));
}

}  // namespace
}  // namespace qvn
