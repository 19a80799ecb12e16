/*
 * Converts between an instant with a UTC offset and its RFC 3339 text, using the calendar of
 * std::chrono. The parser is a chain of small readers sharing one position: each takes its piece
 * and advances, and the first to return false stops the chain. The text shows local time while
 * Instant counts from the UTC epoch, so formatting adds the offset and parsing subtracts it.
 * formatRFC3339 checks nothing itself and relies on hasRFC3339Form holding.
 */
#include "base/zonedtime.h"

#include <chrono>
#include <cstdio>

namespace qvn {

namespace {

namespace chr = std::chrono;

constexpr int64_t kSecondsPerDay = 86400;

// Plain division truncates toward zero and would put times before 1970 on the wrong day. For -1 /
// 86400 the quotient is 0, but the remainder is not zero and the signs differ, so the result is
// -1.
int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Reads exactly n digits at text[pos]; advances pos.
bool readDigits(std::string_view text, size_t& pos, size_t n, int& value) {
  // pos only moves past characters already read, so it never exceeds the size and the subtraction
  // cannot wrap.
  if (text.size() - pos < n) return false;
  value = 0;
  for (size_t i = 0; i < n; ++i) {
    const char c = text[pos + i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  pos += n;
  return true;
}

bool readChar(std::string_view text, size_t& pos, char expected) {
  if (pos >= text.size() || text[pos] != expected) return false;
  ++pos;
  return true;
}

// RFC 3339 allows the letters "T" and "Z" in lower case too.
bool readLetter(std::string_view text, size_t& pos, char upper) {
  return readChar(text, pos, upper) || readChar(text, pos, static_cast<char>(upper | 0x20));
}

// An optional "." and the digits after it, as nanoseconds.
bool readFraction(std::string_view text, size_t& pos, uint32_t& nanos) {
  nanos = 0;
  if (!readChar(text, pos, '.')) return true;
  const size_t start = pos;
  // The first digit is worth 100,000,000 ns and each later one a tenth of that, so ".5" gives
  // 500,000,000. After nine digits scale is 0, and further digits are consumed but add nothing.
  uint32_t scale = 100000000;
  while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
    nanos += static_cast<uint32_t>(text[pos] - '0') * scale;
    scale /= 10;
    ++pos;
  }
  return pos > start;
}

bool readOffset(std::string_view text, size_t& pos, int32_t& minutes) {
  if (readLetter(text, pos, 'Z')) {
    minutes = 0;
    return true;
  }
  if (pos >= text.size() || (text[pos] != '+' && text[pos] != '-')) return false;
  const int sign = text[pos++] == '-' ? -1 : 1;
  int hours = 0, mins = 0;
  if (!readDigits(text, pos, 2, hours) || !readChar(text, pos, ':') || !readDigits(text, pos, 2, mins)) return false;
  if (hours > 23 || mins > 59) return false;
  // The sign covers hours and minutes together: "-09:30" gives -(9 * 60 + 30) = -570.
  minutes = sign * (hours * 60 + mins);
  return true;
}

}  // namespace

bool hasRFC3339Form(const ZonedTime& t) {
  constexpr int64_t kFirst = -62167219200;  // 0000-01-01T00:00:00, local
  constexpr int64_t kLast = 253402300799;   // 9999-12-31T23:59:59, local
  if (t.utcOffsetMinutes <= -24 * 60 || t.utcOffsetMinutes >= 24 * 60 || t.instant.nanos > 999'999'999) return false;
  // Compared before the offset is added, so that no sum can overflow.
  if (t.instant.seconds < kFirst - kSecondsPerDay || t.instant.seconds > kLast + kSecondsPerDay) return false;
  const int64_t local = t.instant.seconds + int64_t{t.utcOffsetMinutes} * 60;
  return local >= kFirst && local <= kLast;
}

std::string formatRFC3339(const ZonedTime& t) {
  const int64_t local = t.instant.seconds + int64_t{t.utcOffsetMinutes} * 60;
  const int64_t days = floorDiv(local, kSecondsPerDay);
  // Because days was rounded down, this lies in 0 to 86399 for negative local times too: -1 gives
  // day -1, second 86399.
  const int64_t secondOfDay = local - days * kSecondsPerDay;
  const chr::year_month_day date{chr::sys_days{chr::days{days}}};

  char buf[64];
  int n = std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(date.year()),
                        static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                        static_cast<int>(secondOfDay / 3600), static_cast<int>(secondOfDay / 60 % 60),
                        static_cast<int>(secondOfDay % 60));
  std::string out(buf, static_cast<size_t>(n));

  if (t.instant.nanos != 0) {
    // Leading zeros carry the scale: 5,000,000 ns prints as ".005000000" and is cut to ".005". As
    // nanos is not zero here, a digit stops the cutting before the dot.
    n = std::snprintf(buf, sizeof buf, ".%09u", static_cast<unsigned>(t.instant.nanos));
    std::string_view fraction(buf, static_cast<size_t>(n));
    while (fraction.back() == '0') fraction.remove_suffix(1);
    out += fraction;
  }

  if (t.utcOffsetMinutes == 0) {
    out += 'Z';
  } else {
    // The sign is printed from the whole offset, because the hours of an offset under one hour are
    // 0: -30 gives "-00:30".
    const int32_t abs = t.utcOffsetMinutes < 0 ? -t.utcOffsetMinutes : t.utcOffsetMinutes;
    n = std::snprintf(buf, sizeof buf, "%c%02d:%02d", t.utcOffsetMinutes < 0 ? '-' : '+', static_cast<int>(abs / 60),
                      static_cast<int>(abs % 60));
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

Result<ZonedTime> parseRFC3339(std::string_view text) {
  size_t pos = 0;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  ZonedTime t;
  const bool wellFormed =
      readDigits(text, pos, 4, year) && readChar(text, pos, '-') && readDigits(text, pos, 2, month) &&
      readChar(text, pos, '-') && readDigits(text, pos, 2, day) && readLetter(text, pos, 'T') &&
      readDigits(text, pos, 2, hour) && readChar(text, pos, ':') && readDigits(text, pos, 2, minute) &&
      readChar(text, pos, ':') && readDigits(text, pos, 2, second) &&
      readFraction(text, pos, t.instant.nanos) &&
      readOffset(text, pos, t.utcOffsetMinutes) && pos == text.size();
  const chr::year_month_day date{chr::year{year}, chr::month{static_cast<unsigned>(month)},
                                 chr::day{static_cast<unsigned>(day)}};
  // wellFormed comes first, since date is built from partly read fields when reading failed.
  // date.ok() refuses days such as February 30, and a leap second written as 60 is refused too.
  if (!wellFormed || !date.ok() || hour > 23 || minute > 59 || second > 59) {
    return fail("invalid RFC 3339 time \"" + std::string(text) + "\"");
  }
  const int64_t days = chr::sys_days{date}.time_since_epoch().count();
  // 1970-01-01T01:00:00+01:00 gives 0 + 3600 - 3600 = 0, the epoch.
  t.instant.seconds = days * kSecondsPerDay + hour * 3600 + minute * 60 + second - int64_t{t.utcOffsetMinutes} * 60;
  return t;
}

}  // namespace qvn
