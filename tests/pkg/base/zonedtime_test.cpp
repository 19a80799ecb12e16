/*
 * Checks RFC 3339 parsing and formatting against known epoch seconds, nanoseconds and offsets. One
 * table must survive the round trip unchanged, a second is checked for parsing only, and a third
 * must be refused.
 */
#include <gtest/gtest.h>

#include "base/zonedtime.h"

namespace qvn {
namespace {

// The nanoseconds count forward from the seconds even before 1970: half a second before the epoch
// is -1 and 500000000. Offsets east of UTC are positive, so -03:30 is -210.
struct TimeCase {
  const char* text;
  int64_t seconds;
  uint32_t nanos;
  int32_t offsetMinutes;
};

// Texts in the form the cache writes: parsing and writing back gives the same text.
const TimeCase kCanonical[] = {
    {"2023-11-14T22:13:20Z", 1700000000, 0, 0},
    {"2023-11-14T18:43:20.12-03:30", 1700000000, 120000000, -210},
    {"2023-11-15T03:58:20.000000001+05:45", 1700000000, 1, 345},
    {"1970-01-01T00:59:59.999999999+01:00", -1, 999999999, 60},
    {"1969-12-31T23:59:59.5Z", -1, 500000000, 0},
    {"2024-02-29T23:59:59+23:59", 1709251199 - 23 * 3600 - 59 * 60, 0, 23 * 60 + 59},
    {"0001-01-01T00:00:00Z", -62135596800, 0, 0},
    {"9999-12-31T23:59:59-23:59", 253402300799 + 23 * 3600 + 59 * 60, 0, -(23 * 60 + 59)},
};

TEST(ZonedTime, CanonicalTextsParseAndFormatBack) {
  for (const TimeCase& c : kCanonical) {
    SCOPED_TRACE(c.text);
    auto t = parseRFC3339(c.text);
    ASSERT_TRUE(t) << t.error().text();
    EXPECT_EQ(t->instant, (Instant{c.seconds, c.nanos}));
    EXPECT_EQ(t->utcOffsetMinutes, c.offsetMinutes);
    // The last row's instant lies 86340 seconds past the end of year 9999 in UTC, so the offset
    // has to be applied before the calendar fields are taken.
    EXPECT_EQ(formatRFC3339(*t), c.text);
  }
}

TEST(ZonedTime, AcceptsOtherRfc3339Spellings) {
  // With -00:30 the hour is zero and cannot carry the sign, yet the result must be -30. The long
  // fraction keeps nine digits; its tenth is 1, so cutting and rounding would agree here.
  const TimeCase cases[] = {
      {"2023-11-14t22:13:20z", 1700000000, 0, 0},
      {"2023-11-14T22:13:20+00:00", 1700000000, 0, 0},
      {"2023-11-14T22:13:20.500Z", 1700000000, 500000000, 0},
      {"2023-11-14T22:13:20.1234567891234Z", 1700000000, 123456789, 0},
      {"2023-11-14T21:43:20-00:30", 1700000000, 0, -30},
  };
  for (const TimeCase& c : cases) {
    SCOPED_TRACE(c.text);
    auto t = parseRFC3339(c.text);
    ASSERT_TRUE(t) << t.error().text();
    EXPECT_EQ(t->instant, (Instant{c.seconds, c.nanos}));
    EXPECT_EQ(t->utcOffsetMinutes, c.offsetMinutes);
  }
}

TEST(ZonedTime, RejectsMalformedTexts) {
  // Second 60 is refused although the RFC grammar has it for leap seconds.
  const char* cases[] = {
      "",
      "2023-11-14",
      "2023-11-14T22:13:20",        // no offset
      "2023-11-14 22:13:20Z",       // space for T
      "2023-11-14T22:13:20.Z",      // empty fraction
      "2023-11-14T22:13:20Zx",      // trailing text
      "2023-11-14T22:13:20+0530",   // offset without colon
      "2023-11-14T22:13:20+24:00",  // offset hours
      "2023-11-14T22:13:20+05:60",  // offset minutes
      "2023-13-01T00:00:00Z",
      "2023-00-01T00:00:00Z",
      "2023-02-29T00:00:00Z",  // not a leap year
      "2023-04-31T00:00:00Z",
      "2023-11-14T24:00:00Z",
      "2023-11-14T23:60:00Z",
      "2023-11-14T23:59:60Z",
      "+2023-11-14T22:13:20Z",
      "2023-11-14T22:13:20\rZ",
  };
  for (const char* text : cases) {
    EXPECT_FALSE(parseRFC3339(text)) << text;
  }
}

}  // namespace
}  // namespace qvn
