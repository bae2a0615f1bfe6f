#pragma once
// TOML documents as a small value tree with byte spans, and the settings read error with its caret display.
// The syntax is parsed by toml++; integers beyond the signed 64-bit range (which it cannot hold) are read
// here, up to 128 bits.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "serial/result.hpp"

namespace tw::serial::toml {

// Byte range [begin, end) in the file text.
struct Span {
  std::size_t begin = 0;
  std::size_t end = 0;
  friend bool operator==(const Span&, const Span&) = default;
};

struct Node {
  enum class Kind : std::uint8_t { String, Integer, Float, Boolean, Datetime, Array, Table };
  Kind kind = Kind::Table;
  bool b = false;
  bool negative = false;  // Integer: sign and magnitude, up to 128 bits
  unsigned __int128 mag = 0;
  double f = 0;
  std::string text;               // String: the text; Datetime: its TOML text
  std::vector<Node> items;        // Array elements; Table values (parallel to keys)
  std::vector<std::string> keys;  // Table keys, in ascending byte order
  Span span{};
  bool has_span = false;

  const Node* find(std::string_view key) const;
};

// A failed read: message, keys from the root to the failing value, and its position when known.
struct ReadError {
  ErrorKind kind = ErrorKind::Custom;
  std::string message;
  std::vector<std::string> keys;
  std::optional<Span> span;

  // "TOML parse error at line L, column C" with the caret display when there is a position; otherwise the
  // message, followed by "in `a.b`" when there are keys.
  std::string display(std::string_view text) const;
};

// Nesting of tables and arrays (including dotted keys) accepted by the reader.
inline constexpr std::size_t kMaxDepth = 128;

// Parses TOML text into a root table. Syntax errors carry the TOML reader's own message and position;
// integer literals beyond 128 bits give "integer number overflowed" and finite float literals that overflow
// give "floating-point number overflowed".
bool parse(std::string_view text, Node& root, ReadError& err);

// Same keys and values, spans ignored (two readings of a file compared as plain tables).
bool equal_values(const Node& a, const Node& b);

// Line (from 1) and column (from 1, in characters) of a byte offset.
std::pair<std::size_t, std::size_t> line_column(std::string_view text, std::size_t offset);

// Value writers of the settings file.
std::string write_string(std::string_view s);  // basic string, or another form that reads back the same
std::string write_float(double v, bool f32);   // "nan", "inf", "-inf", "0.0", "300.0", "0.002"
std::string write_key(std::string_view k);     // bare when it can be, else quoted

// How a node is named in "invalid type" messages: "boolean `true`", "integer `5`", "floating point `2.0`",
// "string \"x\"", "sequence", "map".
std::string describe(const Node& n);
// The TOML kind word for "expected table, found {}": string, integer, float, boolean, datetime, array, table.
std::string kind_word(const Node& n);

}  // namespace tw::serial::toml
