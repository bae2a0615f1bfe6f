/*
 * Converts between a count of seconds and nanoseconds since 1970 in UTC and RFC 3339 text. Both
 * directions go through a day number: parsing checks the fields, builds the day number and
 * subtracts the zone offset, while formatting splits the seconds into day and time of day and
 * turns the day back into a date. Nanoseconds count forward from the second, also before 1970, so
 * divisions of negative times are corrected to round down. Failure is reported by an empty
 * optional, or by false in the text hooks at the end.
 */
#include "core_game/mekframes/components/utc_time.hpp"

#include <chrono>
#include <cstdio>

namespace tarn {

namespace {

// Days since the epoch of a proleptic Gregorian date (H. Hinnant's civil algorithms).
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, which puts the leap day last; January and February belong to the
  // year before.
  y -= m <= 2;
  // Rounds down for negative years, as plain division would round towards zero: year -1 gives era
  // -1.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era of 400 years has 146097 days, and 719468 moves day 0 from 0000-03-01 to 1970-01-01. For
  // 1970-01-01 the era is 4, yoe 369 and doy 306, so doe is 135080 and the sum is 0.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct Civil {
  std::int64_t year;
  unsigned month, day;
};
// The inverse of days_from_civil, with the same March-based years and eras.
Civil civil_from_days(std::int64_t z) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes the leap days out before dividing by 365. On the era's last day, 146096, this is 145999
  // / 365 = 399; without the final term it would be 400, a year too far.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  // Here the January and February shift is undone by adding one to the year.
  return {static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2), m, d};
}

bool is_leap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
// The month must already be 1 to 12, since it indexes the table.
unsigned days_in_month(std::int64_t y, unsigned m) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && is_leap(y) ? 29 : kDays[m - 1];
}

// Reads exactly n decimal digits at s[pos].
bool digits(std::string_view s, std::size_t& pos, std::size_t n, unsigned& out) {
  // On failure neither pos nor out changes; both are written after all n digits have passed.
  if (pos + n > s.size()) return false;
  unsigned v = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const char c = s[pos + i];
    if (c < '0' || c > '9') return false;
    v = v * 10 + unsigned(c - '0');
  }
  out = v;
  pos += n;
  return true;
}

bool expect(std::string_view s, std::size_t& pos, char c) {
  if (pos >= s.size() || s[pos] != c) return false;
  ++pos;
  return true;
}

}  // namespace

UtcDateTime UtcDateTime::now() {
  const auto ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  std::int64_t secs = ns / 1000000000;
  std::int64_t rest = ns % 1000000000;
  // Before 1970 the remainder is negative: -1 ns becomes second -1 with 999999999 ns.
  if (rest < 0) {
    rest += 1000000000;
    --secs;
  }
  return {secs, static_cast<std::uint32_t>(rest)};
}

// Does not check its fields; parse_rfc3339 does so before calling.
UtcDateTime UtcDateTime::from_civil(int year, unsigned month, unsigned day, unsigned hour, unsigned minute,
                                    unsigned second, std::uint32_t nanos) {
  return {days_from_civil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second, nanos};
}

// Gives nothing for years outside 0 to 9999, which don't fit four digits, or for a nanosecond part
// of a full second or more.
std::optional<std::string> format_rfc3339(const UtcDateTime& t) {
  std::int64_t days = t.seconds / 86400;
  std::int64_t sod = t.seconds % 86400;
  // Second -1 gives day 0 and -1, corrected to day -1 and 86399, so it prints as
  // 1969-12-31T23:59:59Z.
  if (sod < 0) {
    sod += 86400;
    --days;
  }
  const Civil c = civil_from_days(days);
  if (c.year < 0 || c.year > 9999 || t.nanos >= 1000000000u) return std::nullopt;
  char buf[48];
  int n = std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02u:%02u:%02u", int(c.year), c.month, c.day,
                        unsigned(sod / 3600), unsigned(sod / 60 % 60), unsigned(sod % 60));
  std::string out(buf, std::size_t(n));
  // Uses the shortest of 3, 6 or 9 digits that loses nothing: 500000000 prints .500, 250000 prints
  // .000250 and 1500 prints .000001500.
  if (t.nanos != 0) {
    if (t.nanos % 1000000 == 0)
      n = std::snprintf(buf, sizeof buf, ".%03u", t.nanos / 1000000);
    else if (t.nanos % 1000 == 0)
      n = std::snprintf(buf, sizeof buf, ".%06u", t.nanos / 1000);
    else
      n = std::snprintf(buf, sizeof buf, ".%09u", t.nanos);
    out.append(buf, std::size_t(n));
  }
  out.push_back('Z');
  return out;
}

// Reads strictly from left to right with p as the cursor; the zone is required and nothing may
// follow it.
std::optional<UtcDateTime> parse_rfc3339(std::string_view s) {
  std::size_t p = 0;
  unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!digits(s, p, 4, year) || !expect(s, p, '-') || !digits(s, p, 2, month) || !expect(s, p, '-') ||
      !digits(s, p, 2, day))
    return std::nullopt;
  if (p >= s.size() || (s[p] != 'T' && s[p] != 't' && s[p] != ' ')) return std::nullopt;
  ++p;
  if (!digits(s, p, 2, hour) || !expect(s, p, ':') || !digits(s, p, 2, minute) || !expect(s, p, ':') ||
      !digits(s, p, 2, second))
    return std::nullopt;
  // The month is tested first because days_in_month relies on it. Second 60 is let through for any
  // minute.
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hour > 23 || minute > 59 || second > 60)
    return std::nullopt;
  std::uint32_t nanos = 0;
  if (p < s.size() && s[p] == '.') {
    ++p;
    std::size_t n = 0;
    while (p < s.size() && s[p] >= '0' && s[p] <= '9') {
      // Digits past the ninth are read but dropped, so the fraction is cut, not rounded.
      if (n < 9) nanos = nanos * 10 + std::uint32_t(s[p] - '0');
      ++n;
      ++p;
    }
    if (n == 0) return std::nullopt;
    // Scales a short fraction up to nanoseconds: .5 is read as 5 and multiplied by ten eight
    // times.
    for (; n < 9; ++n) nanos *= 10;
  }
  std::int64_t offset = 0;
  if (p < s.size() && (s[p] == 'Z' || s[p] == 'z')) {
    ++p;
  } else if (p < s.size() && (s[p] == '+' || s[p] == '-')) {
    const int sign = s[p] == '-' ? -1 : 1;
    ++p;
    unsigned oh = 0, om = 0;
    if (!digits(s, p, 2, oh)) return std::nullopt;
    // The colon in the offset is optional, so +0200 and +02:00 read alike.
    if (p < s.size() && s[p] == ':') ++p;
    if (!digits(s, p, 2, om) || oh > 23 || om > 59) return std::nullopt;
    offset = sign * std::int64_t(oh * 3600 + om * 60);
  } else {
    return std::nullopt;
  }
  if (p != s.size()) return std::nullopt;
  // A leap second reads as the last second of its minute.
  if (second == 60) second = 59;
  UtcDateTime t = UtcDateTime::from_civil(int(year), month, day, hour, minute, second, nanos);
  // Local time is ahead of UTC for a positive offset, hence the subtraction: 12:00+02:00 is 10:00
  // UTC.
  t.seconds -= offset;
  return t;
}

namespace detail {
// Leaves out untouched when the time can't be written, as utc_from_text does with unreadable text.
bool utc_to_text(const UtcDateTime& t, std::string& out) {
  auto s = format_rfc3339(t);
  if (!s) return false;
  out = std::move(*s);
  return true;
}
bool utc_from_text(std::string_view s, UtcDateTime& out) {
  auto t = parse_rfc3339(s);
  if (!t) return false;
  out = *t;
  return true;
}
}  // namespace detail

}  // namespace tarn
