// Points in time as file systems report them, and their RFC 3339 text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace qvn {

// A point in time, independent of any time zone.
struct Instant {
  int64_t seconds = 0;  // since 1970-01-01T00:00:00Z
  uint32_t nanos = 0;   // 0 to 999,999,999

  bool operator==(const Instant&) const = default;
};

// A point in time together with the offset of the local time it was seen in,
// so that it is written back the way it was read.
struct ZonedTime {
  Instant instant;
  int32_t utcOffsetMinutes = 0;  // local time minus UTC

  bool operator==(const ZonedTime&) const = default;
};

// Whether t has an RFC 3339 text that parseRFC3339 takes back: its local date
// lies in the years 0000 to 9999 (a file system can report times far outside
// them), its offset is under 24 hours and its fraction under one second.
bool hasRFC3339Form(const ZonedTime& t);

// "2006-01-02T15:04:05.123Z" or "...+09:30": local date and time, a fraction of
// up to nine digits without trailing zeros (none when it is zero), and "Z" for
// a zero offset. Only for a time that hasRFC3339Form.
std::string formatRFC3339(const ZonedTime& t);

// Accepts any RFC 3339 date-time: "T" and "Z" in either case, a fraction of
// any length (digits past the ninth are dropped) and any offset up to 23:59.
Result<ZonedTime> parseRFC3339(std::string_view text);

}  // namespace qvn
