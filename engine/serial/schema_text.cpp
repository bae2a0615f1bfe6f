/*
 * Turns raw bytes, numbers and decoding failures into the wording shown in schema error messages.
 * check_utf8 is the base for text handling: utf8_lossy calls it repeatedly to step over damage,
 * and utf8_error_text words its result. Found::to_string renders the offending value through
 * format_float and quote_string, and the invalid type and value builders place that text before
 * the expected description. The functions share no mutable state, so they need no setup or call
 * order.
 */
#include "serial/schema_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace tw::serial {

const char* error_kind_name(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::InvalidType:
      return "invalid-type";
    case ErrorKind::InvalidValue:
      return "invalid-value";
    case ErrorKind::InvalidLength:
      return "invalid-length";
    case ErrorKind::UnknownVariant:
      return "unknown-variant";
    case ErrorKind::MissingField:
      return "missing-field";
    case ErrorKind::DuplicateField:
      return "duplicate-field";
    case ErrorKind::UnknownField:
      return "unknown-field";
    case ErrorKind::InvalidEntity:
      return "invalid-entity";
    case ErrorKind::Custom:
      return "custom";
    case ErrorKind::EndOfInput:
      return "end-of-input";
    case ErrorKind::BadVarint:
      return "bad-varint";
    case ErrorKind::BadBool:
      return "bad-bool";
    case ErrorKind::BadOption:
      return "bad-option";
    case ErrorKind::BadUtf8:
      return "bad-UTF-8";
    case ErrorKind::TextWriting:
      return "text-writing";
    case ErrorKind::MarkerRead:
      return "marker-read";
    case ErrorKind::DataRead:
      return "data-read";
    case ErrorKind::WrongMarker:
      return "wrong-marker";
    case ErrorKind::NumberOutOfRange:
      return "number-out-of-range";
    case ErrorKind::CountMismatch:
      return "count-mismatch";
    case ErrorKind::OtherText:
      return "other";
    case ErrorKind::InvalidUtf8:
      return "invalid-utf8";
    case ErrorKind::TooDeep:
      return "depth";
    case ErrorKind::Syntax:
      return "syntax";
    case ErrorKind::Output:
      return "output";
  }
  // Reached only when kind holds a number that matches no enumerator. With no default label in the
  // switch, compilers can warn when a new kind lacks a name.
  return "unknown";
}

// Scans one sequence per pass and stops at the first bad one. On failure valid_up_to is where that
// sequence starts, and error_len is how many bytes to skip, or 0 if the input ended inside a
// sequence that was valid so far. Empty input is valid.
Utf8Check check_utf8(const void* data, std::size_t len) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  std::size_t i = 0;
  auto cont = [](std::uint8_t b) { return (b & 0xC0) == 0x80; };
  while (i < len) {
    const std::uint8_t b = p[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    auto bad = [&](std::size_t n) { return Utf8Check{false, start, n}; };
    int width = 0;
    // Lead bytes C0 and C1 could only begin overlong forms, and F5 and above would pass U+10FFFF.
    // They keep width 0, as do stray continuation bytes 80 to BF.
    if (b >= 0xC2 && b <= 0xDF)
      width = 2;
    else if (b >= 0xE0 && b <= 0xEF)
      width = 3;
    else if (b >= 0xF0 && b <= 0xF4)
      width = 4;
    if (width == 0) return bad(1);
    if (i + 1 >= len) return bad(0);
    const std::uint8_t b1 = p[i + 1];
    if (width == 2) {
      if (!cont(b1)) return bad(1);
      i += 2;
      continue;
    }
    bool second_ok;
    if (width == 3) {
      // The second byte has a narrower range after some leads: E0 needs A0 or more to exclude
      // overlong forms, and ED stops at 9F to exclude surrogates D800 to DFFF. Below, F0 and F4
      // are limited likewise, for overlong forms and the U+10FFFF ceiling.
      second_ok = (b == 0xE0 && b1 >= 0xA0 && b1 <= 0xBF) || (b >= 0xE1 && b <= 0xEC && cont(b1)) ||
                  (b == 0xED && b1 >= 0x80 && b1 <= 0x9F) || (b >= 0xEE && b <= 0xEF && cont(b1));
    } else {
      second_ok = (b == 0xF0 && b1 >= 0x90 && b1 <= 0xBF) || (b >= 0xF1 && b <= 0xF3 && cont(b1)) ||
                  (b == 0xF4 && b1 >= 0x80 && b1 <= 0x8F);
    }
    // Only the lead is counted as bad, so a caller that resumes after it looks at b1 again, which
    // may itself start a valid character.
    if (!second_ok) return bad(1);
    if (i + 2 >= len) return bad(0);
    if (!cont(p[i + 2])) return bad(2);
    if (width == 3) {
      i += 3;
      continue;
    }
    if (i + 3 >= len) return bad(0);
    if (!cont(p[i + 3])) return bad(3);
    i += 4;
  }
  return Utf8Check{true, len, 0};
}

// Each pass copies the valid prefix, adds one U+FFFD and rechecks the remainder. For bytes 61 FF
// 62, the first check gives valid_up_to 1 and error_len 1, so pos becomes 2 and the result is "a",
// U+FFFD, "b".
std::string utf8_lossy(const void* data, std::size_t len) {
  const auto* p = static_cast<const char*>(data);
  std::string out;
  out.reserve(len);
  std::size_t pos = 0;
  while (pos < len) {
    const Utf8Check c = check_utf8(p + pos, len - pos);
    if (c.ok) {
      out.append(p + pos, len - pos);
      break;
    }
    out.append(p + pos, c.valid_up_to);
    out += "\xEF\xBF\xBD";
    // An incomplete sequence at the end is one replacement for the rest.
    pos += c.valid_up_to + (c.error_len == 0 ? (len - pos - c.valid_up_to) : c.error_len);
  }
  return out;
}

// Meant for a failed check: a successful one also has error_len 0 and would read as incomplete.
std::string utf8_error_text(const Utf8Check& c) {
  if (c.error_len == 0) return "incomplete utf-8 byte sequence from index " + std::to_string(c.valid_up_to);
  return "invalid utf-8 sequence of " + std::to_string(c.error_len) + " bytes from index " +
         std::to_string(c.valid_up_to);
}

std::string format_float(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  // Shortest round-trip digits, written out without an exponent (zeros padded, never the exact binary
  // expansion of a large value).
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  // to_chars writes no terminating null, so the string must be bounded by r.ptr.
  const std::string sci(buf, r.ptr);
  const std::size_t e = sci.find('e');
  std::string mant = sci.substr(0, e);
  const int exp = std::stoi(sci.substr(e + 1));
  std::string sign;
  if (!mant.empty() && mant[0] == '-') {
    sign = "-";
    mant.erase(0, 1);
  }
  std::string digits;
  for (char c : mant)
    if (c != '.') digits += c;
  // value = 0.d1d2d3... * 10^(exp + 1)
  const int point = exp + 1;
  std::string out;
  if (point <= 0) {
    // 0.05 is 5e-02, so point is -1 and one zero goes between "0." and the digit.
    out = "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
  } else if (static_cast<std::size_t>(point) >= digits.size()) {
    // 1e21 has the single digit "1" and point 22, so 21 zeros follow it.
    out = digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0');
  } else {
    out = digits.substr(0, static_cast<std::size_t>(point)) + "." + digits.substr(static_cast<std::size_t>(point));
  }
  out = sign + out;
  // Zero comes through as digit "0" with point 1 and becomes "0.0"; negative zero keeps its sign
  // as "-0.0".
  if (out.find('.') == std::string::npos) out += ".0";
  return out;
}

std::string quote_string(std::string_view s) {
  std::string out = "\"";
  for (char ch : s) {
    // Where char is signed, bytes from 80 up would be negative and pass the c < 0x20 test below.
    // Unsigned, they reach the output unchanged, which keeps multibyte UTF-8 intact.
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case 0:
        out += "\\0";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buf[16];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          out += ch;
        }
    }
  }
  out += '"';
  return out;
}

// what decides which member is read; the others are ignored. text is a view, so its characters
// must still be alive when this runs.
std::string Found::to_string() const {
  switch (what) {
    case What::Unit:
      return "unit value";
    case What::Bool:
      return std::string("boolean `") + (b ? "true" : "false") + "`";
    case What::Unsigned:
      return "integer `" + std::to_string(u) + "`";
    case What::Signed:
      return "integer `" + std::to_string(i) + "`";
    case What::Float:
      return "floating point `" + format_float(f) + "`";
    case What::Char:
      return "character `" + std::string(text) + "`";
    case What::Str:
      return "string " + quote_string(text);
    case What::Bytes:
      return "byte array";
    case What::Seq:
      return "sequence";
    case What::Map:
      return "map";
    case What::Newtype:
      return "newtype struct";
    case What::Option:
      return "Option value";
    case What::UnitVariant:
      return "unit variant";
    case What::NewtypeVariant:
      return "newtype variant";
    case What::StructVariant:
      return "struct variant";
    case What::TupleVariant:
      return "tuple variant";
    case What::Enum:
      return "enum";
    case What::Other:
      return std::string(text);
  }
  return std::string(text);
}

// Found::unsigned_int(23) with "a string" gives "invalid type: integer `23`, expected a string".
std::string invalid_type_text(const Found& found, std::string_view expected) {
  return "invalid type: " + found.to_string() + ", expected " + std::string(expected);
}
std::string invalid_value_text(const Found& found, std::string_view expected) {
  return "invalid value: " + found.to_string() + ", expected " + std::string(expected);
}
std::string invalid_length_text(std::size_t len, std::string_view expected) {
  return "invalid length " + std::to_string(len) + ", expected " + std::string(expected);
}
std::string missing_field_text(std::string_view field) { return "missing field `" + std::string(field) + "`"; }
std::string duplicate_field_text(std::string_view field) { return "duplicate field `" + std::string(field) + "`"; }
std::string unknown_field_text(std::string_view field, std::string_view expected_list) {
  // expected_names returns an empty string for an empty range, which is how a type without fields
  // ends up here.
  if (expected_list.empty()) return "unknown field `" + std::string(field) + "`, there are no fields";
  return "unknown field `" + std::string(field) + "`, expected " + std::string(expected_list);
}
// The name is inserted as given, so unknown_variant passes it through utf8_lossy first.
std::string unknown_variant_text(std::string_view name, std::string_view expected_list) {
  if (expected_list.empty()) return "unknown variant `" + std::string(name) + "`, there are no variants";
  return "unknown variant `" + std::string(name) + "`, expected " + std::string(expected_list);
}
// n is the exclusive bound: 3 variants allow indexes 0 to 2.
std::string variant_range_text(std::size_t n) { return "variant index 0 <= i < " + std::to_string(n); }

namespace detail {
// Only exactly 1 takes the singular; 0 reads "with 0 elements".
std::string with_elements(std::string_view base, std::size_t n) {
  return std::string(base) + " with " + std::to_string(n) + (n == 1 ? " element" : " elements");
}
}  // namespace detail

}  // namespace tw::serial
