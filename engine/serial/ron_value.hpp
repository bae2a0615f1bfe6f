#pragma once
// RON text as a value tree: the parser's output, the buffered form of content read before its tag, and the
// pretty writer's input. Every node keeps the line and column where it starts so decoding errors can point
// at the text.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "serial/result.hpp"

namespace tw::serial::ron {

// 1-based; the column counts characters (UTF-8 sequences), not bytes.
struct Pos {
  std::uint32_t line = 1;
  std::uint32_t column = 1;
  friend bool operator==(const Pos&, const Pos&) = default;
};

// Extensions a file may enable in its header (`#![enable(implicit_some)]`); none by default.
struct Extensions {
  bool implicit_some = false;            // a bare value where an option is expected reads as Some(value)
  bool unwrap_newtypes = false;          // a wrapper may be written as its inner value
  bool unwrap_variant_newtypes = false;  // `V(a: 1)` for a newtype variant whose payload is a record
  bool explicit_struct_names = false;    // records must carry their type name
};

struct Value {
  enum class Kind : std::uint8_t {
    Bool,
    Int,     // negative + magnitude (up to 128 bits)
    Float,   // f (with f32 set when the writer should print the shortest 32-bit form)
    Char,    // text holds the UTF-8 of the character
    String,  // text
    Bytes,   // text holds the raw bytes
    Unit,    // ()
    None,
    Some,    // items[0]
    List,    // items
    Map,     // items: key, value, key, value, ...
    Struct,  // optional name; field_names[i] with items[i]
    Tuple,   // optional name; items  (a named one-item tuple is a newtype variant or wrapper)
    Ident,   // a bare identifier (unit variant, unit struct)
  };

  Kind kind = Kind::Unit;
  bool b = false;
  bool negative = false;
  bool f32 = false;
  unsigned __int128 mag = 0;
  double f = 0;
  std::string text;  // String/Char/Bytes content, Ident name, Struct/Tuple name (empty: none)
  std::vector<Value> items;
  std::vector<std::pair<std::string, Pos>> field_names;  // Struct only
  Pos pos{};

  // Builders (mostly for the writer and tests).
  static Value boolean(bool v);
  static Value uint(unsigned __int128 v);
  static Value sint(__int128 v);
  static Value real(double v, bool is_f32 = false);
  static Value str(std::string s);
  static Value chr(std::string utf8);
  static Value bytes(std::string raw);
  static Value unit();
  static Value none();
  static Value some(Value inner);
  static Value list(std::vector<Value> items = {});
  static Value map(std::vector<Value> kv = {});
  static Value record(std::string name = {});  // add fields with add_field
  static Value tuple(std::vector<Value> items = {}, std::string name = {});
  static Value ident(std::string name);

  Value& add_field(std::string name, Value v);

  // The value of field `name` of a Struct, or nullptr.
  const Value* field(std::string_view name) const;
};

// A parse failure: where and why. `display()` is the text the loaders log.
struct ParseError {
  ErrorKind kind = ErrorKind::Syntax;
  Pos pos{};
  std::string cause;

  // "Could not parse RON: 3:14: <cause>"
  std::string display() const;
  Error to_error() const { return Error(kind, display()); }
};

inline constexpr std::size_t kDefaultDepthLimit = 128;

struct ParseOptions {
  std::size_t depth_limit = kDefaultDepthLimit;  // nested records, lists, maps, options and variants
};

struct Document {
  Value root;
  Extensions extensions;
};

// Parses a whole RON text: an optional extension header, one value, then only white space and comments.
// Total over any input: a Document or a ParseError, never more nesting than the depth limit.
Result<Document> parse(std::string_view text, const ParseOptions& opts = {}, ParseError* detail = nullptr);

// True for `[A-Za-z_][A-Za-z0-9_]*`.
bool is_identifier(std::string_view s);

// How a value is named in error messages ("integer `5`", "sequence", "map", ...).
std::string describe(const Value& v);

// Decimal text of a 128-bit integer.
std::string int_text(bool negative, unsigned __int128 mag);

}  // namespace tw::serial::ron
