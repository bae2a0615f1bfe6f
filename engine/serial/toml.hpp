#pragma once
// TOML driver for described types (the settings file and the locale files).
//
//   auto r = tw::serial::toml::from_str<Settings>(text);   // r.error().message is the display form
//   auto s = tw::serial::toml::to_string(settings);
//
// Reading: a record is a table (any TOML form) whose keys are taken in ascending byte order, or an array of
// its members in declaration order; unknown keys are skipped; absent members are examined in declaration
// order (required -> "missing field `x`", std::optional -> empty, defaulted -> the value of T{}). Errors
// collect the keys from the root and the span of the innermost value that held them.
//
// Writing: plain values are lines of their table, records and tagged records become sub-tables that follow
// their parent depth-first, flattened members put their keys in the parent's table.

#include <array>
#include <cfloat>
#include <cmath>
#include <concepts>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "serial/result.hpp"
#include "serial/schema.hpp"
#include "serial/schema_text.hpp"
#include "serial/toml_value.hpp"

namespace tw::serial::toml {

namespace detail {

using NK = Node::Kind;

struct Ctx {
  ReadError err;
};

inline bool fail(Ctx& c, Error e) {
  c.err = ReadError{};
  c.err.kind = e.kind;
  c.err.message = std::move(e.message);
  return false;
}
inline bool fail(Ctx& c, ErrorKind k, std::string msg) { return fail(c, Error(k, std::move(msg))); }

inline bool type_error(Ctx& c, const Node& n, std::string_view expected) {
  return fail(c, ErrorKind::InvalidType, "invalid type: " + describe(n) + ", expected " + std::string(expected));
}

// A 64-bit float rounded to 32 bits; beyond the 32-bit range it becomes an infinity.
inline float to_f32(double d) {
  if (std::isfinite(d) && std::fabs(d) >= 0x1.ffffffp127) return d < 0 ? -INFINITY : INFINITY;
  return static_cast<float>(d);
}

struct Entry {
  std::string_view key;
  const Node* value;
};

inline std::vector<Entry> entries_of(const Node& table) {
  std::vector<Entry> e;
  e.reserve(table.keys.size());
  for (std::size_t k = 0; k < table.keys.size(); ++k) e.push_back({table.keys[k], &table.items[k]});
  return e;
}

template <class T>
bool read(const Node& n, T& out, Ctx& c);
template <class T>
bool read_inner(const Node& n, T& out, Ctx& c);

inline void add_key(Ctx& c, std::string_view key) { c.err.keys.insert(c.err.keys.begin(), std::string(key)); }

template <class T>
bool read(const Node& n, T& out, Ctx& c) {
  if (read_inner(n, out, c)) return true;
  if (!c.err.span && n.has_span) c.err.span = n.span;
  return false;
}

template <class T>
bool read_fields(const std::vector<Entry>& entries, T& out, Ctx& c, bool ignore_unknown = false) {
  constexpr auto& d = desc_v<T>;
  const std::size_t n = d.field_count();
  std::array<bool, std::decay_t<decltype(d)>::declared_count + 1> seen{};  // no allocation per record
  std::vector<Entry> kept;
  for (const Entry& e : entries) {
    const std::size_t idx = field_index(d, e.key.data(), e.key.size());
    if (idx >= n) {
      if constexpr (d.has_flatten()) kept.push_back(e);
      if (d.deny_unknown_fields && !d.has_flatten() && !ignore_unknown) {
        fail(c, unknown_field(d, e.key));
        if (e.value->has_span) c.err.span = e.value->span;
        add_key(c, e.key);
        return false;
      }
      continue;
    }
    seen[idx] = true;
    bool ok = true;
    visit_field(d, idx, [&](const auto& fd) { ok = read(*e.value, fd.get(out), c); });
    if (!ok) {
      add_key(c, e.key);
      return false;
    }
  }
  bool ok = true;
  for_each_field(d, [&](const auto& fd, std::size_t pos) {
    using M = typename std::decay_t<decltype(fd)>::member_type;
    if (!ok || seen[pos] || fd.is_flattened()) return;
    if (::tw::serial::detail::is_optional<M>::value || fd.is_defaulted()) return;
    ok = fail(c, missing_field(fd.name));
  });
  if (!ok) return false;
  // Flattened members read the keys the record itself did not take.
  for_each_field(d, [&](const auto& fd, std::size_t) {
    using M = typename std::decay_t<decltype(fd)>::member_type;
    if constexpr (shape_of<M>() == Shape::Record) {
      if (ok && fd.is_flattened()) ok = read_fields(kept, fd.get(out), c, true);
    }
  });
  return ok;
}

// The array form of a record: members in declaration order.
template <class T>
bool read_fields_array(const Node& arr, T& out, Ctx& c) {
  constexpr auto& d = desc_v<T>;
  if constexpr (d.has_flatten()) {
    return type_error(c, arr, expecting<T>());
  } else {
    bool ok = true;
    for_each_field(d, [&](const auto& fd, std::size_t pos) {
      using M = typename std::decay_t<decltype(fd)>::member_type;
      if (!ok) return;
      if (pos < arr.items.size()) {
        ok = read(arr.items[pos], fd.get(out), c);
      } else if (!(::tw::serial::detail::is_optional<M>::value || fd.is_defaulted())) {
        ok = fail(c, invalid_length(arr.items.size(), expecting_len<T>()));
      }
    });
    return ok;  // elements beyond the last member are ignored
  }
}

template <class I>
bool read_int(const Node& n, I& out, Ctx& c, std::string_view expected) {
  if (n.kind != NK::Integer) return type_error(c, n, expected);
  using L = std::numeric_limits<I>;
  const bool in_range = n.negative
                            ? (L::is_signed && n.mag <= static_cast<unsigned __int128>(-static_cast<__int128>(L::min())))
                            : n.mag <= static_cast<unsigned __int128>(L::max());
  if (!in_range)
    return fail(c, ErrorKind::InvalidValue, "invalid value: " + describe(n) + ", expected " + std::string(expected));
  out = n.negative ? static_cast<I>(-static_cast<__int128>(n.mag)) : static_cast<I>(n.mag);
  return true;
}

// The unit payload of an enumeration given as a one-entry table.
inline bool unit_payload(const Node& v, Ctx& c) {
  if (v.kind == NK::Table) return v.items.empty() || fail(c, ErrorKind::Custom, "expected empty table");
  if (v.kind == NK::Array) return v.items.empty() || fail(c, ErrorKind::Custom, "expected empty array");
  return fail(c, ErrorKind::Custom, "expected table, found " + kind_word(v));
}

template <class D>
bool variant_by_name(const D& d, std::string_view name, std::size_t& i, Ctx& c) {
  i = variant_index(d, name.data(), name.size());
  if (i >= D::variant_count) return fail(c, unknown_variant(d, name.data(), name.size()));
  return true;
}

// The variant identifier of a tagged record: a string only; integers are refused.
template <class D>
bool read_tag(const D& d, const Node& n, std::size_t& i, Ctx& c) {
  if (n.kind == NK::String) return variant_by_name(d, n.text, i, c);
  if (n.kind == NK::Integer) {
    const bool fits64 = n.negative ? n.mag <= (static_cast<unsigned __int128>(1) << 63)
                                   : n.mag <= (static_cast<unsigned __int128>(1) << 63) - 1;
    if (!fits64)
      return fail(c, ErrorKind::InvalidValue,
                  "invalid value: " + describe(n) + ", expected " + variant_range_text(D::variant_count));
  }
  return type_error(c, n, "variant identifier");
}

template <class T, std::size_t I>
bool read_payload(const Node* table, const std::vector<Entry>* entries, const Node* positional, std::size_t first,
                  T& out, Ctx& c) {
  constexpr auto& d = desc_v<T>;
  using P = std::variant_alternative_t<I, typename std::decay_t<decltype(d)>::variant_type>;
  P payload{};
  if constexpr (d.variants[I].kind != VariantKind::Unit) {
    if constexpr (shape_of<P>() == Shape::Record) {
      if (entries) {
        if (!read_fields(*entries, payload, c, true)) return false;
      } else if (positional) {
        Node rest;
        rest.kind = NK::Array;
        rest.items.assign(positional->items.begin() + static_cast<std::ptrdiff_t>(first), positional->items.end());
        if (!read_fields_array(rest, payload, c)) return false;
      } else if (table && !read(*table, payload, c)) {
        return false;
      }
    } else if (table) {
      if (!read(*table, payload, c)) return false;
    } else if (positional && first < positional->items.size()) {
      if (!read(positional->items[first], payload, c)) return false;
    } else {
      return fail(c, invalid_length(0, "newtype variant"));
    }
  }
  d.get(out).template emplace<I>(std::move(payload));
  return true;
}

template <class T>
bool read_data_enum(const Node& n, T& out, Ctx& c) {
  constexpr auto& d = desc_v<T>;
  if constexpr (d.tagging == Tagging::Internal) {
    const std::string expect = "internally tagged enum " + std::string(d.name);
    if (n.kind == NK::Table) {
      const Node* tag = n.find(d.tag);
      if (!tag) return fail(c, missing_field(d.tag));
      std::size_t i = 0;
      if (!read_tag(d, *tag, i, c)) {
        if (tag->has_span) c.err.span = tag->span;
        add_key(c, d.tag);
        return false;
      }
      const std::vector<Entry> entries = entries_of(n);
      bool ok = false;
      with_index<d.variant_count>(i, [&](auto I) { ok = read_payload<T, decltype(I)::value>(nullptr, &entries, nullptr, 0, out, c); });
      return ok;
    }
    if (n.kind == NK::Array) {
      if (n.items.empty()) return fail(c, missing_field(d.tag));
      std::size_t i = 0;
      if (!read_tag(d, n.items[0], i, c)) {
        if (n.items[0].has_span) c.err.span = n.items[0].span;
        return false;
      }
      bool ok = false;
      with_index<d.variant_count>(i, [&](auto I) { ok = read_payload<T, decltype(I)::value>(nullptr, nullptr, &n, 1, out, c); });
      return ok;
    }
    return type_error(c, n, expect);
  } else if constexpr (d.tagging == Tagging::Adjacent) {
    if (n.kind != NK::Table) return type_error(c, n, "adjacently tagged enum " + std::string(d.name));
    const Node* tag = n.find(d.tag);
    if (!tag) return fail(c, missing_field(d.tag));
    std::size_t i = 0;
    if (!read_tag(d, *tag, i, c)) {
      if (tag->has_span) c.err.span = tag->span;
      add_key(c, d.tag);
      return false;
    }
    const Node* content = n.find(d.content);
    bool ok = false;
    with_index<d.variant_count>(i, [&](auto I) {
      constexpr std::size_t idx = decltype(I)::value;
      if constexpr (d.variants[idx].kind == VariantKind::Unit) {
        ok = read_payload<T, idx>(nullptr, nullptr, nullptr, 0, out, c);
      } else if (!content) {
        ok = fail(c, missing_field(d.content));
      } else {
        ok = read_payload<T, idx>(content, nullptr, nullptr, 0, out, c);
        if (!ok) add_key(c, d.content);
      }
    });
    return ok;
  } else {
    std::size_t i = 0;
    if (n.kind == NK::String) {
      if (!variant_by_name(d, n.text, i, c)) return false;
      bool ok = false;
      with_index<d.variant_count>(i, [&](auto I) {
        constexpr std::size_t idx = decltype(I)::value;
        if constexpr (d.variants[idx].kind == VariantKind::Unit)
          ok = read_payload<T, idx>(nullptr, nullptr, nullptr, 0, out, c);
        else
          ok = fail(c, ErrorKind::InvalidType, "invalid type: unit variant, expected newtype variant");
      });
      return ok;
    }
    if (n.kind == NK::Table) {
      if (n.items.empty()) return fail(c, ErrorKind::Custom, "wanted exactly 1 element, found 0 elements");
      if (n.items.size() > 1) return fail(c, ErrorKind::Custom, "wanted exactly 1 element, more than 1 element");
      if (!variant_by_name(d, n.keys[0], i, c)) return false;
      bool ok = false;
      with_index<d.variant_count>(i, [&](auto I) {
        constexpr std::size_t idx = decltype(I)::value;
        if constexpr (d.variants[idx].kind == VariantKind::Unit) {
          ok = unit_payload(n.items[0], c) && read_payload<T, idx>(nullptr, nullptr, nullptr, 0, out, c);
        } else {
          ok = read_payload<T, idx>(&n.items[0], nullptr, nullptr, 0, out, c);
        }
      });
      if (!ok) {
        if (!c.err.span && n.items[0].has_span) c.err.span = n.items[0].span;
        add_key(c, n.keys[0]);
      }
      return ok;
    }
    return fail(c, ErrorKind::Custom, "wanted string or table");
  }
}

template <class K>
bool read_key(std::string_view key, K& out, Ctx& c) {
  if constexpr (std::is_same_v<K, std::string>) {
    out = std::string(key);
    return true;
  } else if constexpr (shape_of<K>() == Shape::UnitEnum) {
    std::size_t i = 0;
    if (!variant_by_name(desc_v<K>, key, i, c)) return false;
    out = desc_v<K>.variants[i].value;
    return true;
  } else {
    static_assert(std::is_same_v<K, std::string>, "TOML map keys are texts or unit enumerations");
    return false;
  }
}

// A type whose TOML value has forms of its own (names in any letter case, extra spellings, a string or an
// array instead of a table) declares, beside its description:
//   bool tw_toml_read(tw::serial::Tag<T>, const tw::serial::toml::Node& n, T& out,
//                     tw::serial::toml::ReadError& err);
// setting err.kind and err.message on failure (keys and position are added on the way out). It may call
// tw::serial::toml::read_described(n, out, err) for the described forms.
template <class T>
concept HasTomlReader = requires(const Node& n, T& out, ReadError& err) {
  { tw_toml_read(Tag<T>{}, n, out, err) } -> std::same_as<bool>;
};

template <class T>
bool read_described(const Node& n, T& out, Ctx& c);

template <class T>
bool read_inner(const Node& n, T& out, Ctx& c) {
  if constexpr (HasTomlReader<T>) {
    ReadError e;
    if (tw_toml_read(Tag<T>{}, n, out, e)) return true;
    c.err = std::move(e);
    return false;
  } else {
    return read_described(n, out, c);
  }
}

template <class T>
bool read_described(const Node& n, T& out, Ctx& c) {
  constexpr Shape s = shape_of<T>();
  static_assert(s != Shape::Unsupported, "type has no serialization description");
  if constexpr (s == Shape::Bool) {
    if (n.kind != NK::Boolean) return type_error(c, n, "a boolean");
    out = n.b;
    return true;
  } else if constexpr (s == Shape::U8 || s == Shape::U16 || s == Shape::U32 || s == Shape::U64 || s == Shape::I8 ||
                       s == Shape::I16 || s == Shape::I32 || s == Shape::I64) {
    return read_int(n, out, c, expecting<T>());
  } else if constexpr (s == Shape::F32 || s == Shape::F64) {
    if (n.kind == NK::Float) {
      if constexpr (s == Shape::F32) out = to_f32(n.f);
      else out = n.f;
      return true;
    }
    if (n.kind == NK::Integer) {
      const T m = static_cast<T>(n.mag);  // nearest value of T
      out = n.negative ? -m : m;
      return true;
    }
    return type_error(c, n, expecting<T>());
  } else if constexpr (s == Shape::String) {
    if (n.kind != NK::String) return type_error(c, n, "a string");
    out = n.text;
    return true;
  } else if constexpr (s == Shape::Bytes) {
    if (n.kind != NK::String) return type_error(c, n, "byte array");
    out.data.assign(n.text.begin(), n.text.end());
    return true;
  } else if constexpr (s == Shape::Optional) {
    typename T::value_type inner{};
    if (!read_inner(n, inner, c)) return false;
    out = std::move(inner);
    return true;
  } else if constexpr (s == Shape::List || s == Shape::Set) {
    if (n.kind != NK::Array) return type_error(c, n, "a sequence");
    T result{};
    reserve_bounded(result, n.items.size(), reserve_cap<typename T::value_type>());
    for (const Node& e : n.items) {
      typename T::value_type el{};
      if (!read(e, el, c)) return false;
      container_add(result, std::move(el));
    }
    out = std::move(result);
    return true;
  } else if constexpr (s == Shape::Map) {
    if (n.kind != NK::Table) return type_error(c, n, "a map");
    T result{};
    for (std::size_t k = 0; k < n.keys.size(); ++k) {
      typename T::key_type key{};
      typename T::mapped_type val{};
      if (!read_key(n.keys[k], key, c) || !read(n.items[k], val, c)) {
        add_key(c, n.keys[k]);
        return false;
      }
      map_put(result, std::move(key), std::move(val));
    }
    out = std::move(result);
    return true;
  } else if constexpr (s == Shape::Array || s == Shape::Tuple) {
    constexpr std::size_t len = std::tuple_size_v<T>;
    if (n.kind != NK::Array) return type_error(c, n, expecting<T>());
    if (n.items.size() != len) return fail(c, invalid_length(n.items.size(), expecting<T>()));
    if constexpr (s == Shape::Array) {
      for (std::size_t k = 0; k < len; ++k)
        if (!read(n.items[k], out[k], c)) return false;
      return true;
    } else {
      bool ok = true;
      std::size_t k = 0;
      std::apply([&](auto&... e) { ((ok = ok && read(n.items[k++], e, c)), ...); }, out);
      return ok;
    }
  } else if constexpr (s == Shape::Record) {
    if (n.kind == NK::Table) return read_fields(entries_of(n), out, c);
    if (n.kind == NK::Array) return read_fields_array(n, out, c);
    return type_error(c, n, expecting<T>());
  } else if constexpr (s == Shape::TupleRecord) {
    constexpr auto& d = desc_v<T>;
    if (n.kind != NK::Array) return type_error(c, n, expecting<T>());
    if (n.items.size() != d.field_count()) return fail(c, invalid_length(n.items.size(), expecting_len<T>()));
    bool ok = true;
    for_each_field(d, [&](const auto& fd, std::size_t pos) {
      if (ok) ok = read(n.items[pos], fd.get(out), c);
    });
    return ok;
  } else if constexpr (s == Shape::Wrapper) {
    return read_inner(n, out.*(desc_v<T>.ptr), c);
  } else if constexpr (s == Shape::UnitRecord) {
    if ((n.kind == NK::Table || n.kind == NK::Array) && n.items.empty()) return true;
    return type_error(c, n, expecting<T>());
  } else if constexpr (s == Shape::UnitEnum) {
    constexpr auto& d = desc_v<T>;
    std::size_t i = 0;
    if (n.kind == NK::String) {
      if (!variant_by_name(d, n.text, i, c)) return false;
    } else if (n.kind == NK::Table) {
      if (n.items.empty()) return fail(c, ErrorKind::Custom, "wanted exactly 1 element, found 0 elements");
      if (n.items.size() > 1) return fail(c, ErrorKind::Custom, "wanted exactly 1 element, more than 1 element");
      if (!variant_by_name(d, n.keys[0], i, c)) return false;
      if (!unit_payload(n.items[0], c)) {
        if (n.items[0].has_span) c.err.span = n.items[0].span;
        add_key(c, n.keys[0]);
        return false;
      }
    } else {
      return fail(c, ErrorKind::Custom, "wanted string or table");
    }
    out = d.variants[i].value;
    return true;
  } else if constexpr (s == Shape::DataEnum) {
    return read_data_enum(n, out, c);
  } else if constexpr (s == Shape::Entity) {
    std::uint64_t bits = 0;
    if (!read_int(n, bits, c, "u64")) return false;
    if ((bits & 0xFFFFFFFFull) == 0) return fail(c, invalid_entity());
    out = desc_v<T>.from_bits(bits);
    return true;
  } else if constexpr (s == Shape::TextValue) {
    constexpr auto& d = desc_v<T>;
    if (n.kind != NK::String && n.kind != NK::Datetime) return type_error(c, n, d.expecting);
    if (!d.from_text(n.text, out))
      return fail(c, ErrorKind::InvalidValue,
                  "invalid value: string " + quote_string(n.text) + ", expected " + std::string(d.expecting));
    return true;
  }
}

// ---------------------------------------------------------------------------------------------------------
// Writing

struct Table {
  std::vector<std::string> path;
  std::string body;
  std::size_t subtables = 0;
};

struct WCtx {
  std::vector<Table> tables;
  bool failed = false;
  std::size_t depth = 0;  // guards the stack for values of types that contain themselves
  Error err;
  bool fail(std::string msg) {
    if (!failed) err = Error(ErrorKind::Output, std::move(msg));
    failed = true;
    return false;
  }
};

template <class T>
bool inline_value(const T& v, std::string& out, WCtx& c);

template <class T>
bool inline_fields(const T& v, std::string& out, bool& first, WCtx& c) {
  bool ok = true;
  for_each_field(desc_v<T>, [&](const auto& fd, std::size_t) {
    using M = typename std::decay_t<decltype(fd)>::member_type;
    if (!ok) return;
    if constexpr (shape_of<M>() == Shape::Record) {
      if (fd.is_flattened()) {
        ok = inline_fields(fd.get(v), out, first, c);
        return;
      }
    }
    if constexpr (::tw::serial::detail::is_optional<M>::value) {
      if (!fd.get(v)) return;
    }
    out += first ? " " : ", ";
    first = false;
    out += write_key(fd.name) + " = ";
    ok = inline_value(fd.get(v), out, c);
  });
  return ok;
}

struct DepthGuard {
  std::size_t& d;
  explicit DepthGuard(std::size_t& x) : d(++x) {}
  ~DepthGuard() { --d; }
};

template <class T>
bool inline_value(const T& v, std::string& out, WCtx& c) {
  constexpr Shape s = shape_of<T>();
  DepthGuard guard(c.depth);
  if (c.depth > kMaxDepth + 1) return c.fail("an error occurred when writing a value");
  if constexpr (s == Shape::Bool) {
    out += v ? "true" : "false";
  } else if constexpr (s == Shape::U8 || s == Shape::U16 || s == Shape::U32 || s == Shape::U64 || s == Shape::I8 ||
                       s == Shape::I16 || s == Shape::I32 || s == Shape::I64) {
    out += std::to_string(v);
  } else if constexpr (s == Shape::F32) {
    out += write_float(v, true);
  } else if constexpr (s == Shape::F64) {
    out += write_float(v, false);
  } else if constexpr (s == Shape::String) {
    out += write_string(v);
  } else if constexpr (s == Shape::Bytes) {
    out += write_string(std::string(v.data.begin(), v.data.end()));
  } else if constexpr (s == Shape::Optional) {
    if (!v) return c.fail("an error occurred when writing a value");  // TOML has no empty value
    return inline_value(*v, out, c);
  } else if constexpr (s == Shape::List || s == Shape::Set || s == Shape::Array) {
    out += '[';
    bool first = true;
    for (const auto& e : v) {
      if (!first) out += ", ";
      first = false;
      if (!inline_value(e, out, c)) return false;
    }
    out += ']';
  } else if constexpr (s == Shape::Tuple) {
    out += '[';
    bool ok = true, first = true;
    std::apply([&](const auto&... e) {
      ((ok = ok && (out += (first ? "" : ", "), first = false, inline_value(e, out, c))), ...);
    }, v);
    out += ']';
    return ok;
  } else if constexpr (s == Shape::Map) {
    out += '{';
    bool first = true;
    for (const auto& [k, val] : v) {
      out += first ? " " : ", ";
      first = false;
      if constexpr (std::is_same_v<std::decay_t<decltype(k)>, std::string>) {
        out += write_key(k);
      } else {
        out += write_key(desc_v<std::decay_t<decltype(k)>>.serialized_name(desc_v<std::decay_t<decltype(k)>>.index_of(k)));
      }
      out += " = ";
      if (!inline_value(val, out, c)) return false;
    }
    out += first ? "}" : " }";
  } else if constexpr (s == Shape::Record) {
    out += '{';
    bool first = true;
    if (!inline_fields(v, out, first, c)) return false;
    out += first ? "}" : " }";
  } else if constexpr (s == Shape::TupleRecord) {
    out += '[';
    bool ok = true;
    for_each_field(desc_v<T>, [&](const auto& fd, std::size_t pos) {
      if (!ok) return;
      if (pos > 0) out += ", ";
      ok = inline_value(fd.get(v), out, c);
    });
    out += ']';
    return ok;
  } else if constexpr (s == Shape::Wrapper) {
    return inline_value(v.*(desc_v<T>.ptr), out, c);
  } else if constexpr (s == Shape::UnitRecord) {
    out += "{}";
  } else if constexpr (s == Shape::UnitEnum) {
    const std::size_t i = desc_v<T>.index_of(v);
    if (i >= desc_v<T>.variant_count) return c.fail("an error occurred when writing a value");
    out += write_string(desc_v<T>.serialized_name(i));
  } else if constexpr (s == Shape::DataEnum) {
    constexpr auto& d = desc_v<T>;
    const auto& var = d.get(v);
    if (var.valueless_by_exception()) return c.fail("an error occurred when writing a value");
    bool ok = true;
    with_index<d.variant_count>(var.index(), [&](auto I) {
      constexpr std::size_t idx = decltype(I)::value;
      constexpr AltDesc alt = d.variants[idx];
      const auto& payload = std::get<idx>(var);
      using P = std::decay_t<decltype(payload)>;
      if constexpr (d.tagging == Tagging::External) {
        if constexpr (alt.kind == VariantKind::Unit) {
          out += write_string(alt.serialized);
        } else {
          out += "{ " + write_key(alt.serialized) + " = ";
          ok = inline_value(payload, out, c);
          out += " }";
        }
      } else {
        out += "{ " + write_key(d.tag) + " = " + write_string(alt.serialized);
        if constexpr (alt.kind != VariantKind::Unit) {
          if constexpr (d.tagging == Tagging::Internal && shape_of<P>() == Shape::Record) {
            bool first = false;
            ok = inline_fields(payload, out, first, c);
          } else {
            out += ", " + write_key(d.content) + " = ";
            ok = inline_value(payload, out, c);
          }
        }
        out += " }";
      }
    });
    return ok;
  } else if constexpr (s == Shape::Entity) {
    out += std::to_string(desc_v<T>.to_bits(v));
  } else if constexpr (s == Shape::TextValue) {
    std::string text;
    if (!desc_v<T>.to_text(v, text)) return c.fail("an error occurred when writing a value");
    out += write_string(text);
  }
  return true;
}

template <class T>
bool write_table(const T& v, std::size_t table, WCtx& c);

// A member of the table at index `table`: a line, or a sub-table appended after the current ones.
template <class M>
bool write_member(std::string_view key, const M& v, std::size_t table, WCtx& c) {
  DepthGuard guard(c.depth);
  if (c.depth > kMaxDepth + 1) return c.fail("an error occurred when writing a value");
  constexpr Shape s = shape_of<M>();
  constexpr bool sub = s == Shape::Record || s == Shape::Map ||
                       (s == Shape::DataEnum && [] {
                         if constexpr (s == Shape::DataEnum) return desc_v<M>.tagging != Tagging::External;
                         else return false;
                       }());
  if constexpr (s == Shape::Optional) {
    if (!v) return true;  // an absent value has no line
    return write_member(key, *v, table, c);
  } else if constexpr (sub) {
    Table t;
    t.path = c.tables[table].path;
    t.path.emplace_back(key);
    c.tables[table].subtables++;
    c.tables.push_back(std::move(t));
    return write_table(v, c.tables.size() - 1, c);
  } else {
    std::string line = write_key(key) + " = ";
    if (!inline_value(v, line, c)) return false;
    c.tables[table].body += line + "\n";
    return true;
  }
}

template <class T>
bool write_fields(const T& v, std::size_t table, WCtx& c) {
  bool ok = true;
  for_each_field(desc_v<T>, [&](const auto& fd, std::size_t) {
    using M = typename std::decay_t<decltype(fd)>::member_type;
    if (!ok) return;
    if constexpr (shape_of<M>() == Shape::Record) {
      if (fd.is_flattened()) {
        ok = write_fields(fd.get(v), table, c);
        return;
      }
    }
    ok = write_member(fd.name, fd.get(v), table, c);
  });
  return ok;
}

template <class T>
bool write_table(const T& v, std::size_t table, WCtx& c) {
  constexpr Shape s = shape_of<T>();
  if constexpr (s == Shape::Record) {
    return write_fields(v, table, c);
  } else if constexpr (s == Shape::Map) {
    for (const auto& [k, val] : v) {
      std::string key;
      if constexpr (std::is_same_v<std::decay_t<decltype(k)>, std::string>) key = k;
      else key = std::string(desc_v<std::decay_t<decltype(k)>>.serialized_name(desc_v<std::decay_t<decltype(k)>>.index_of(k)));
      if (!write_member(key, val, table, c)) return false;
    }
    return true;
  } else if constexpr (s == Shape::DataEnum) {
    // A tagged record: `kind` first, then the variant's members.
    constexpr auto& d = desc_v<T>;
    const auto& var = d.get(v);
    if (var.valueless_by_exception()) return c.fail("an error occurred when writing a value");
    bool ok = true;
    with_index<d.variant_count>(var.index(), [&](auto I) {
      constexpr std::size_t idx = decltype(I)::value;
      constexpr AltDesc alt = d.variants[idx];
      const auto& payload = std::get<idx>(var);
      using P = std::decay_t<decltype(payload)>;
      c.tables[table].body += write_key(d.tag) + " = " + write_string(alt.serialized) + "\n";
      if constexpr (alt.kind != VariantKind::Unit) {
        if constexpr (d.tagging == Tagging::Internal && shape_of<P>() == Shape::Record)
          ok = write_fields(payload, table, c);
        else
          ok = write_member(d.content, payload, table, c);
      }
    });
    return ok;
  } else {
    return c.fail("an error occurred when writing a value");
  }
}

inline std::string join_tables(const std::vector<Table>& tables) {
  std::string out;
  bool first = true;
  for (const Table& t : tables) {
    const bool root = t.path.empty();
    const bool written = root ? !t.body.empty() : (!t.body.empty() || t.subtables == 0);
    if (!written) continue;
    if (!first) out += '\n';
    first = false;
    if (!root) {
      out += '[';
      for (std::size_t k = 0; k < t.path.size(); ++k) {
        if (k > 0) out += '.';
        out += write_key(t.path[k]);
      }
      out += "]\n";
    }
    out += t.body;
  }
  return out;
}

}  // namespace detail

// Reads T (a record, map or tagged record: the root table) from TOML text. The error's message is the
// display form (with the caret excerpt when the failing value's position is known); `detail` receives the
// message, keys and span separately.
template <class T>
Result<T> from_str(std::string_view text, ReadError* detail = nullptr) {
  Node root;
  ReadError perr;
  if (!parse(text, root, perr)) {
    if (detail) *detail = perr;
    return Error(perr.kind, perr.display(text));
  }
  detail::Ctx c;
  T out{};
  if (!detail::read_inner(root, out, c)) {
    if (detail) *detail = c.err;
    return Error(c.err.kind, c.err.display(text));
  }
  return out;
}

// The described forms of T, without its own tw_toml_read (for use inside that reader).
template <class T>
bool read_described(const Node& n, T& out, ReadError& err) {
  detail::Ctx c;
  if (detail::read_described(n, out, c)) return true;
  err = std::move(c.err);
  return false;
}

// Any value by the rules above, custom readers included (for members read by a custom reader).
template <class T>
bool read_value(const Node& n, T& out, ReadError& err) {
  detail::Ctx c;
  if (detail::read(n, out, c)) return true;
  err = std::move(c.err);
  return false;
}

// Reads T from an already parsed document (the root table).
template <class T>
bool from_node(const Node& root, T& out, ReadError& err) {
  detail::Ctx c;
  if (!detail::read_inner(root, out, c)) {
    err = c.err;
    return false;
  }
  return true;
}

// The settings-file layout of T (a record or map at the root).
template <class T>
Result<std::string> to_string(const T& v) {
  detail::WCtx c;
  c.tables.push_back(detail::Table{});
  if (!detail::write_table(v, 0, c)) return c.err;
  return detail::join_tables(c.tables);
}

}  // namespace tw::serial::toml
