#pragma once
// A UTC instant with nanoseconds, written as RFC 3339 text: "2026-03-15T12:34:56.789Z". The fraction appears only
// when the nanoseconds are not zero, with 3, 6 or 9 digits (whole milliseconds, whole microseconds, otherwise).
// Reading accepts "Z" or a numeric offset ("+02:00", "-0530") and keeps only the UTC instant.
//
//   UtcDateTime t = UtcDateTime::now();
//   std::string text = format_rfc3339(t);
//   std::optional<UtcDateTime> back = parse_rfc3339(text);
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "serial/schema.hpp"

namespace tarn {

struct UtcDateTime {
  std::int64_t seconds = 0;  // since 1970-01-01T00:00:00Z
  std::uint32_t nanos = 0;   // below 1e9
  static UtcDateTime now();
  // From a civil UTC date and time; no range checks beyond what the fields allow.
  static UtcDateTime from_civil(int year, unsigned month, unsigned day, unsigned hour, unsigned minute, unsigned second,
                                std::uint32_t nanos = 0);
  friend bool operator==(const UtcDateTime&, const UtcDateTime&) = default;
  friend auto operator<=>(const UtcDateTime&, const UtcDateTime&) = default;
};

// Years outside 0..9999 cannot be written with four digits: none.
std::optional<std::string> format_rfc3339(const UtcDateTime& t);
std::optional<UtcDateTime> parse_rfc3339(std::string_view text);

namespace detail {
bool utc_to_text(const UtcDateTime& t, std::string& out);
bool utc_from_text(std::string_view s, UtcDateTime& out);
}  // namespace detail

constexpr auto tw_describe(tw::serial::Tag<UtcDateTime>) {
  return tw::serial::text_value<UtcDateTime>("an RFC 3339 formatted date and time string", detail::utc_to_text,
                                             detail::utc_from_text);
}

}  // namespace tarn
