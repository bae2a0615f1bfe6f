#pragma once
// The decode walk shared by the self-describing text readers (RON, TOML, JSON): one dispatch over a
// described type's shape that reads a parsed value tree through the format's view of its nodes. The
// shapes every format reads alike (numbers, strings, lists, maps, tuples, tuple records, entities, text
// values, the matching of record fields) are decoded here; a format supplies only what differs.
//
// A format is a struct F of static members:
//   using Node = ...; using Ctx = ...;
//   read(n, out, c)                  decode any T at n: decode_shape<F>, or a custom reader first
//   fail(c, n, Error) -> false       record an error at n
//   describe(n)                      "integer `5`", "sequence", ... for invalid-type messages
//   as_bool / as_float / as_string / as_text_value(n) -> pointer or nullptr
//   as_int(n, IntView&) -> bool
//   as_seq(n) / as_tuple(n)          elements of a list (or set), of an array (or tuple), or nullptr
//   as_tuple_record(c, n, name, failed)  positional fields of a tuple record, or nullptr (failed: error set)
//   is_none(n), some_inner(c, n)     options: absent, or the node of the present value (nullptr: wrong type)
//   map_size(n, count), read_map_key(c, n, k, key), map_value(n, k)
//   entry_count(n), entry(c, n, e, key, value), fail_at_key(c, n, e, Error), entry_failed(c, n, e)
//   missing_error(field, owner), duplicate_error(key, owner), kFlattenIgnoresUnknown
//   read_bytes, read_record, read_wrapper, is_unit_record, read_unit_enum, read_data_enum
// and calls decode_fields / decode_positional_fields from its record forms.
//
//   template <class T> static bool read(const Node& n, T& out, Ctx& c) { return text::decode_shape<Fmt>(n, out, c); }

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "serial/result.hpp"
#include "serial/schema.hpp"
#include "serial/schema_text.hpp"

namespace tw::serial::text {

// An integer literal: sign and magnitude, up to 128 bits.
struct IntView {
  bool negative = false;
  unsigned __int128 mag = 0;
};

// A 64-bit float rounded to 32 bits; beyond the 32-bit range it becomes an infinity (the plain conversion is
// undefined there).
inline float to_f32(double d) {
  if (std::isfinite(d) && std::fabs(d) >= 0x1.ffffffp127) return d < 0 ? -INFINITY : INFINITY;
  return static_cast<float>(d);
}

template <class F>
bool type_error(typename F::Ctx& c, const typename F::Node& n, std::string_view expected) {
  return F::fail(
      c, n, Error(ErrorKind::InvalidType, "invalid type: " + F::describe(n) + ", expected " + std::string(expected)));
}

// The integer at n into I, checked against I's range.
template <class F, class I>
bool read_int(typename F::Ctx& c, const typename F::Node& n, I& out, std::string_view expected) {
  IntView v;
  if (!F::as_int(n, v)) return type_error<F>(c, n, expected);
  // Usize is a class: its range is that of the 64-bit integer it holds.
  using L = std::numeric_limits<std::conditional_t<std::is_same_v<I, Usize>, std::uint64_t, I>>;
  const bool in_range = v.negative
                            ? L::is_signed && v.mag <= static_cast<unsigned __int128>(-static_cast<__int128>(L::min()))
                            : v.mag <= static_cast<unsigned __int128>(L::max());
  if (!in_range)
    return F::fail(
        c, n,
        Error(ErrorKind::InvalidValue, "invalid value: " + F::describe(n) + ", expected " + std::string(expected)));
  out = v.negative ? static_cast<I>(-static_cast<__int128>(v.mag)) : static_cast<I>(v.mag);
  return true;
}

// The accessors of a tree whose nodes keep `kind`, `b`, `negative`, `mag`, `f`, `text`, `items` and a
// parallel `keys` for tables (JSON's and TOML's), given the kind of each: a format's view derives from it.
template <class N, auto kBool, auto kInt, auto kFloat, auto kString, auto kArray, auto kTable>
struct KeyedTreeView {
  using Node = N;
  static const bool* as_bool(const N& n) { return n.kind == kBool ? &n.b : nullptr; }
  static bool as_int(const N& n, IntView& out) {
    if (n.kind != kInt) return false;
    out = {n.negative, n.mag};
    return true;
  }
  static const double* as_float(const N& n) { return n.kind == kFloat ? &n.f : nullptr; }
  static const std::string* as_string(const N& n) { return n.kind == kString ? &n.text : nullptr; }
  static const std::vector<N>* as_seq(const N& n) { return n.kind == kArray ? &n.items : nullptr; }
  static const std::vector<N>* as_tuple(const N& n) { return as_seq(n); }
  template <class Ctx>
  static const std::vector<N>* as_tuple_record(Ctx&, const N& n, std::string_view, bool&) {
    return as_seq(n);
  }
  static bool map_size(const N& n, std::size_t& count) {
    if (n.kind != kTable) return false;
    count = n.keys.size();
    return true;
  }
  static const N& map_value(const N& n, std::size_t k) { return n.items[k]; }
  static std::size_t entry_count(const N& n) { return n.keys.size(); }
  template <class Ctx>
  static bool entry(Ctx&, const N& n, std::size_t e, std::string_view& key, const N*& val) {
    key = n.keys[e];
    val = &n.items[e];
    return true;
  }
};

// Named variant lookup; the unknown-variant error is the format's.
template <class D>
bool find_variant(const D& d, std::string_view name, std::size_t& i) {
  i = variant_index(d, name.data(), name.size());
  return i < D::variant_count;
}

// Which entries of a record node are read as fields.
struct FieldsMode {
  std::string_view skip{};                         // a key that is no field (the tag beside an internal payload)
  bool ignore_unknown = false;                     // unknown keys skipped even where the record denies them
  const std::vector<std::size_t>* only = nullptr;  // entry indices left to a flattened member
};

// The fields of a record given as keys and values (any order, unknown keys skipped or refused, repeated
// keys refused, absent fields checked in declaration order, flattened members taking the keys left over).
template <class F, class T>
bool decode_fields(const typename F::Node& owner, T& out, typename F::Ctx& c, FieldsMode mode = {}) {
  using Node = typename F::Node;
  constexpr auto& d = desc_v<T>;
  const std::size_t count = d.field_count();
  std::array<bool, std::decay_t<decltype(d)>::declared_count + 1> seen{};  // no allocation per record
  std::vector<std::size_t> kept;
  const std::size_t total = mode.only ? mode.only->size() : F::entry_count(owner);
  for (std::size_t j = 0; j < total; ++j) {
    const std::size_t e = mode.only ? (*mode.only)[j] : j;
    std::string_view key;
    const Node* val = nullptr;
    if (!F::entry(c, owner, e, key, val)) return false;
    if (!mode.skip.empty() && key == mode.skip) continue;
    const std::size_t idx = field_index(d, key.data(), key.size());
    if (idx >= count) {
      if constexpr (d.has_flatten())
        kept.push_back(e);
      else if (d.deny_unknown_fields && !mode.ignore_unknown)
        return F::fail_at_key(c, owner, e, unknown_field(d, key));
      continue;  // unknown field: its value was parsed and is dropped
    }
    if (seen[idx]) return F::fail_at_key(c, owner, e, F::duplicate_error(key, d.name));
    seen[idx] = true;
    bool ok = true;
    visit_field(d, idx, [&](const auto& fd) { ok = F::read(*val, fd.get(out), c); });
    if (!ok) {
      F::entry_failed(c, owner, e);
      return false;
    }
  }
  bool ok = true;
  for_each_field(d, [&](const auto& fd, std::size_t pos) {
    using M = typename std::decay_t<decltype(fd)>::member_type;
    if (!ok || seen[pos] || fd.is_flattened()) return;
    if (::tw::serial::detail::is_optional<M>::value || fd.is_defaulted()) return;  // None, or the value of T{}
    ok = F::fail(c, owner, F::missing_error(fd.name, d.name));
  });
  for_each_field(d, [&](const auto& fd, std::size_t) {
    using M = typename std::decay_t<decltype(fd)>::member_type;
    if constexpr (shape_of<M>() == Shape::Record) {
      if (ok && fd.is_flattened())
        ok = decode_fields<F>(owner, fd.get(out), c, FieldsMode{{}, F::kFlattenIgnoresUnknown, &kept});
    }
  });
  return ok;
}

// The fields of a record by position; absent trailing fields must be optional or defaulted; surplus
// elements are refused unless `allow_extra`. `expect_len` replaces the record's length text (a struct
// variant names itself: "struct variant E::V with N elements").
template <class F, class T>
bool decode_positional_fields(const typename F::Node& at, std::span<const typename F::Node> items, T& out,
                              typename F::Ctx& c, bool allow_extra, std::string_view expect_len = {}) {
  constexpr auto& d = desc_v<T>;
  const auto length_text = [&] { return expect_len.empty() ? expecting_len<T>() : std::string(expect_len); };
  bool ok = true;
  for_each_field(d, [&](const auto& fd, std::size_t pos) {
    using M = typename std::decay_t<decltype(fd)>::member_type;
    if (!ok) return;
    if (pos < items.size()) {
      ok = F::read(items[pos], fd.get(out), c);
    } else if (!(::tw::serial::detail::is_optional<M>::value || fd.is_defaulted())) {
      ok = F::fail(c, at, invalid_length(items.size(), length_text()));
    }
  });
  if (ok && !allow_extra && items.size() > d.field_count())
    return F::fail(c, at, invalid_length(items.size(), length_text()));
  return ok;
}

// Fixed-length positional values: std::array and std::tuple.
template <class F, class T>
bool decode_fixed(const typename F::Node& n, T& out, typename F::Ctx& c) {
  constexpr std::size_t len = std::tuple_size_v<T>;
  const auto* items = F::as_tuple(n);
  if (!items) return type_error<F>(c, n, expecting<T>());
  if (items->size() != len) return F::fail(c, n, invalid_length(items->size(), expecting<T>()));
  if constexpr (shape_of<T>() == Shape::Array) {
    for (std::size_t k = 0; k < len; ++k)
      if (!F::read((*items)[k], out[k], c)) return false;
    return true;
  } else {
    bool ok = true;
    std::size_t k = 0;
    std::apply([&](auto&... e) { ((ok = ok && F::read((*items)[k++], e, c)), ...); }, out);
    return ok;
  }
}

template <class F, class T>
bool decode_number(const typename F::Node& n, T& out, typename F::Ctx& c) {
  constexpr Shape s = shape_of<T>();
  if constexpr (s == Shape::F32 || s == Shape::F64) {
    if (const double* f = F::as_float(n)) {
      if constexpr (s == Shape::F32)
        out = to_f32(*f);
      else
        out = *f;
      return true;
    }
    IntView v;
    if (!F::as_int(n, v)) return type_error<F>(c, n, expecting<T>());
    const T m = static_cast<T>(v.mag);  // nearest value of T
    out = v.negative ? -m : m;
    return true;
  } else {
    return read_int<F>(c, n, out, expecting<T>());
  }
}

template <class F, class T>
bool decode_shape(const typename F::Node& n, T& out, typename F::Ctx& c) {
  using Node = typename F::Node;
  constexpr Shape s = shape_of<T>();
  static_assert(s != Shape::Unsupported, "type has no serialization description");
  if constexpr (s == Shape::Bool) {
    const bool* b = F::as_bool(n);
    if (!b) return type_error<F>(c, n, "a boolean");
    out = *b;
    return true;
  } else if constexpr (s == Shape::U8 || s == Shape::U16 || s == Shape::U32 || s == Shape::U64 || s == Shape::I8 ||
                       s == Shape::I16 || s == Shape::I32 || s == Shape::I64 || s == Shape::F32 || s == Shape::F64) {
    return decode_number<F>(n, out, c);
  } else if constexpr (s == Shape::String) {
    const std::string* t = F::as_string(n);
    if (!t) return type_error<F>(c, n, "a string");
    out = *t;
    return true;
  } else if constexpr (s == Shape::Bytes) {
    return F::read_bytes(n, out, c);
  } else if constexpr (s == Shape::Optional) {
    if (F::is_none(n)) {
      out.reset();
      return true;
    }
    const Node* inner_node = F::some_inner(c, n);
    if (!inner_node) return type_error<F>(c, n, "option");
    typename T::value_type inner{};
    if (!F::read(*inner_node, inner, c)) return false;
    out = std::move(inner);
    return true;
  } else if constexpr (s == Shape::List || s == Shape::Set) {
    const auto* items = F::as_seq(n);
    if (!items) return type_error<F>(c, n, "a sequence");
    T result{};
    reserve_bounded(result, items->size(), reserve_cap<typename T::value_type>());
    for (const Node& e : *items) {
      typename T::value_type el{};
      if (!F::read(e, el, c)) return false;
      container_add(result, std::move(el));
    }
    out = std::move(result);
    return true;
  } else if constexpr (s == Shape::Map) {
    std::size_t count = 0;
    if (!F::map_size(n, count)) return type_error<F>(c, n, "a map");
    T result{};
    for (std::size_t k = 0; k < count; ++k) {
      typename T::key_type key{};
      typename T::mapped_type val{};
      if (!F::read_map_key(c, n, k, key) || !F::read(F::map_value(n, k), val, c)) {
        F::entry_failed(c, n, k);
        return false;
      }
      map_put(result, std::move(key), std::move(val));
    }
    out = std::move(result);
    return true;
  } else if constexpr (s == Shape::Array || s == Shape::Tuple) {
    return decode_fixed<F>(n, out, c);
  } else if constexpr (s == Shape::Record) {
    return F::read_record(n, out, c);
  } else if constexpr (s == Shape::TupleRecord) {
    constexpr auto& d = desc_v<T>;
    bool failed = false;
    const auto* items = F::as_tuple_record(c, n, d.name, failed);
    if (!items) return failed ? false : type_error<F>(c, n, expecting<T>());
    if (items->size() != d.field_count()) return F::fail(c, n, invalid_length(items->size(), expecting_len<T>()));
    bool ok = true;
    for_each_field(d, [&](const auto& fd, std::size_t pos) {
      if (ok) ok = F::read((*items)[pos], fd.get(out), c);
    });
    return ok;
  } else if constexpr (s == Shape::Wrapper) {
    return F::read_wrapper(n, out, c);
  } else if constexpr (s == Shape::UnitRecord) {
    if (F::is_unit_record(n, desc_v<T>.name)) return true;
    return type_error<F>(c, n, expecting<T>());
  } else if constexpr (s == Shape::UnitEnum) {
    return F::read_unit_enum(n, out, c);
  } else if constexpr (s == Shape::DataEnum) {
    return F::read_data_enum(n, out, c);
  } else if constexpr (s == Shape::Entity) {
    std::uint64_t bits = 0;
    if (!read_int<F>(c, n, bits, "u64")) return false;
    if ((bits & 0xFFFFFFFFull) == 0) return F::fail(c, n, invalid_entity());
    out = desc_v<T>.from_bits(bits);
    return true;
  } else if constexpr (s == Shape::TextValue) {
    constexpr auto& d = desc_v<T>;
    const std::string* t = F::as_text_value(n);
    if (!t) return type_error<F>(c, n, d.expecting);
    if (!d.from_text(*t, out)) return F::fail(c, n, invalid_value(Found::str(*t), d.expecting));
    return true;
  }
}

}  // namespace tw::serial::text
