#pragma once
// Texts shared by every reader: expected descriptions, the rendering of what was found, the schema error
// messages, and UTF-8 checks.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "serial/result.hpp"
#include "serial/schema.hpp"

namespace tw::serial {

// ---------------------------------------------------------------------------------------------------------
// UTF-8

struct Utf8Check {
  bool ok = true;
  std::size_t valid_up_to = 0;  // index of the first bad sequence
  std::size_t error_len = 0;    // length of the bad sequence; 0 = incomplete sequence at the end of input
};

Utf8Check check_utf8(const void* data, std::size_t len);
inline bool is_utf8(std::string_view s) { return check_utf8(s.data(), s.size()).ok; }

// The bytes as text, each invalid sequence replaced by U+FFFD.
std::string utf8_lossy(const void* data, std::size_t len);

// "invalid utf-8 sequence of {} bytes from index {}" or "incomplete utf-8 byte sequence from index {}".
std::string utf8_error_text(const Utf8Check& c);

// ---------------------------------------------------------------------------------------------------------
// What was found, as schema error messages show it ("integer `23`", "string \"abc\"", "sequence", ...)

struct Found {
  enum class What : std::uint8_t {
    Unit,
    Bool,
    Unsigned,
    Signed,
    Float,
    Char,
    Str,
    Bytes,
    Seq,
    Map,
    Newtype,
    Option,
    UnitVariant,
    NewtypeVariant,
    StructVariant,
    TupleVariant,
    Enum,
    Other,
  };
  What what = What::Other;
  bool b = false;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0;
  std::string_view text{};  // Str (the text), Other (the description)

  static Found unit() { return {What::Unit}; }
  static Found boolean(bool v) {
    Found x{What::Bool};
    x.b = v;
    return x;
  }
  static Found unsigned_int(std::uint64_t v) {
    Found x{What::Unsigned};
    x.u = v;
    return x;
  }
  static Found signed_int(std::int64_t v) {
    Found x{What::Signed};
    x.i = v;
    return x;
  }
  static Found floating(double v) {
    Found x{What::Float};
    x.f = v;
    return x;
  }
  static Found str(std::string_view s) {
    Found x{What::Str};
    x.text = s;
    return x;
  }
  static Found bytes() { return {What::Bytes}; }
  static Found seq() { return {What::Seq}; }
  static Found map() { return {What::Map}; }
  static Found newtype() { return {What::Newtype}; }
  static Found other(std::string_view s) {
    Found x{What::Other};
    x.text = s;
    return x;
  }
  static Found of(What w) { return {w}; }

  std::string to_string() const;
};

// Shortest decimal form that reads back to the same double, ".0" appended to integral finite values.
std::string format_float(double v);
// The text between double quotes with escapes, as error messages quote strings.
std::string quote_string(std::string_view s);

// "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
template <class It>
std::string expected_names(It begin, It end) {
  std::string out;
  const std::size_t n = static_cast<std::size_t>(end - begin);
  if (n >= 3) out += "one of ";
  std::size_t k = 0;
  for (It it = begin; it != end; ++it, ++k) {
    if (k > 0) out += (n == 2 ? " or " : ", ");
    out += '`';
    out += std::string_view(*it);
    out += '`';
  }
  return out;
}

// ---------------------------------------------------------------------------------------------------------
// Schema error messages (the MessagePack save reader's wording; other readers may wrap them)

std::string invalid_type_text(const Found& found, std::string_view expected);
std::string invalid_value_text(const Found& found, std::string_view expected);
std::string invalid_length_text(std::size_t len, std::string_view expected);
std::string missing_field_text(std::string_view field);
std::string duplicate_field_text(std::string_view field);
std::string unknown_field_text(std::string_view field, std::string_view expected_list);   // list may be empty
std::string unknown_variant_text(std::string_view name, std::string_view expected_list);  // list may be empty
inline constexpr std::string_view kInvalidEntityText = "Attempting to deserialize an invalid entity.";

inline Error invalid_type(const Found& f, std::string_view expected) {
  return Error(ErrorKind::InvalidType, invalid_type_text(f, expected));
}
inline Error invalid_value(const Found& f, std::string_view expected) {
  return Error(ErrorKind::InvalidValue, invalid_value_text(f, expected));
}
inline Error invalid_length(std::size_t len, std::string_view expected) {
  return Error(ErrorKind::InvalidLength, invalid_length_text(len, expected));
}
inline Error missing_field(std::string_view f) { return Error(ErrorKind::MissingField, missing_field_text(f)); }
inline Error duplicate_field(std::string_view f) { return Error(ErrorKind::DuplicateField, duplicate_field_text(f)); }
inline Error invalid_entity() { return Error(ErrorKind::InvalidEntity, std::string(kInvalidEntityText)); }

// Unknown-variant error for descriptor d (UnitEnumDesc or DataEnumDesc); the name is given as raw bytes
// and shown with invalid UTF-8 replaced.
template <class D>
Error unknown_variant(const D& d, const void* name, std::size_t len) {
  std::string list;
  if constexpr (D::variant_count > 0) {
    std::array<std::string_view, D::variant_count> names{};
    for (std::size_t i = 0; i < D::variant_count; ++i) names[i] = d.serialized_name(i);
    list = expected_names(names.begin(), names.end());
  }
  return Error(ErrorKind::UnknownVariant, unknown_variant_text(utf8_lossy(name, len), list));
}

template <class D>
Error unknown_field(const D& d, std::string_view name) {
  std::vector<std::string_view> names;
  for_each_field(d, [&](const auto& f, std::size_t) { names.push_back(f.name); });
  return Error(ErrorKind::UnknownField, unknown_field_text(name, expected_names(names.begin(), names.end())));
}

// "variant index 0 <= i < N"
std::string variant_range_text(std::size_t n);

// ---------------------------------------------------------------------------------------------------------
// Expected descriptions of a type

namespace detail {
std::string with_elements(std::string_view base, std::size_t n);
}

// "struct X", "tuple struct X", "unit struct X", "enum X", "u32", "a string", "a sequence", ...
template <class T>
std::string expecting() {
  constexpr Shape s = shape_of<T>();
  if constexpr (std::is_same_v<std::remove_cv_t<T>, Usize>)
    return "usize";
  else if constexpr (s == Shape::Record)
    return "struct " + std::string(desc_v<T>.name);
  else if constexpr (s == Shape::TupleRecord) {
    if (!desc_v<T>.expecting_override.empty()) return std::string(desc_v<T>.expecting_override);
    return "tuple struct " + std::string(desc_v<T>.name);
  } else if constexpr (s == Shape::Wrapper)
    return "tuple struct " + std::string(desc_v<T>.name);
  else if constexpr (s == Shape::UnitRecord)
    return "unit struct " + std::string(desc_v<T>.name);
  else if constexpr (s == Shape::UnitEnum || s == Shape::DataEnum)
    return "enum " + std::string(desc_v<T>.name);
  else if constexpr (s == Shape::Entity)
    return "u64";
  else if constexpr (s == Shape::TextValue)
    return std::string(desc_v<T>.expecting);
  else if constexpr (s == Shape::Bool)
    return "a boolean";
  else if constexpr (s == Shape::U8)
    return "u8";
  else if constexpr (s == Shape::U16)
    return "u16";
  else if constexpr (s == Shape::U32)
    return "u32";
  else if constexpr (s == Shape::U64)
    return "u64";
  else if constexpr (s == Shape::I8)
    return "i8";
  else if constexpr (s == Shape::I16)
    return "i16";
  else if constexpr (s == Shape::I32)
    return "i32";
  else if constexpr (s == Shape::I64)
    return "i64";
  else if constexpr (s == Shape::F32)
    return "f32";
  else if constexpr (s == Shape::F64)
    return "f64";
  else if constexpr (s == Shape::String)
    return "a string";
  else if constexpr (s == Shape::Bytes)
    return "byte array";
  else if constexpr (s == Shape::Optional)
    return "option";
  else if constexpr (s == Shape::List || s == Shape::Set)
    return "a sequence";
  else if constexpr (s == Shape::Map)
    return "a map";
  else if constexpr (s == Shape::Array)
    return "an array of length " + std::to_string(std::tuple_size_v<T>);
  else if constexpr (s == Shape::Tuple)
    return "a tuple of size " + std::to_string(std::tuple_size_v<T>);
  else
    return "a value";
}

// The invalid-length description: "struct X with N elements" ("with 1 element"); tuples and arrays use
// their plain description.
template <class T>
std::string expecting_len() {
  constexpr Shape s = shape_of<T>();
  if constexpr (s == Shape::Record || s == Shape::Wrapper)
    return detail::with_elements(expecting<T>(), desc_v<T>.field_count());
  else if constexpr (s == Shape::TupleRecord) {
    if (!desc_v<T>.expecting_override.empty()) return expecting<T>();
    return detail::with_elements(expecting<T>(), desc_v<T>.field_count());
  } else
    return expecting<T>();
}

}  // namespace tw::serial
