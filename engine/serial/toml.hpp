/*
 * Converts between described C++ values and TOML text, in both directions. Reading parses the text
 * into a Node tree and decodes it recursively: each nested value goes through detail::read, then
 * read_inner, which picks either the type's own tw_toml_read or the shared shape walk, and that
 * walk calls back into Format. A failure travels up as false while one ReadError in Ctx gathers
 * keys and a span; fail resets that error, so both must be added after it. Writing fills a flat
 * list of Table entries, addressed by index, with inline_value rendering whatever fits on a line.
 * join_tables then turns the list into text.
 */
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
#include "serial/text_decode.hpp"
#include "serial/toml_value.hpp"

namespace tw::serial::toml {

namespace detail {

using NK = Node::Kind;

struct Ctx {
  // Meaningful only after a read has returned false.
  ReadError err;
};

inline bool fail(Ctx& c, Error e) {
  // Starting from a fresh ReadError drops the keys and span of any earlier failure. Callers that
  // set a span or call add_key must therefore do so after fail, not before.
  c.err = ReadError{};
  c.err.kind = e.kind;
  c.err.message = std::move(e.message);
  return false;
}
inline bool fail(Ctx& c, ErrorKind k, std::string msg) { return fail(c, Error(k, std::move(msg))); }

inline bool type_error(Ctx& c, const Node& n, std::string_view expected) {
  return fail(c, ErrorKind::InvalidType, "invalid type: " + describe(n) + ", expected " + std::string(expected));
}

// These templates call each other in a cycle, and Format names detail::read and
// detail::read_data_enum with a qualifier. Such a lookup finds only what is declared above it, so
// the declarations have to stay ahead of Format.
template <class T>
bool read(const Node& n, T& out, Ctx& c);
template <class T>
bool read_inner(const Node& n, T& out, Ctx& c);
template <class T>
bool read_data_enum(const Node& n, T& out, Ctx& c);
template <class K>
bool read_key(std::string_view key, K& out, Ctx& c);

// Keys arrive from the inside out as the recursion unwinds, so each goes to the front. For a
// failure at a.b.c the calls bring c, then b, then a, and the list ends as a, b, c.
inline void add_key(Ctx& c, std::string_view key) { c.err.keys.insert(c.err.keys.begin(), std::string(key)); }

template <class T>
bool read(const Node& n, T& out, Ctx& c) {
  if (read_inner(n, out, c)) return true;
  // The innermost read to fail returns first and sets the span; the outer ones find it set and
  // leave it. A node without a span leaves the choice to the nearest enclosing one that has it.
  if (!c.err.span && n.has_span) c.err.span = n.span;
  return false;
}

// The unit payload of an enumeration given as a one-entry table.
inline bool unit_payload(const Node& v, Ctx& c) {
  // fail returns false, so the expression is true for an empty payload and otherwise records the
  // error and yields false. No span or key is set here; both callers add them.
  if (v.kind == NK::Table) return v.items.empty() || fail(c, ErrorKind::Custom, "expected empty table");
  if (v.kind == NK::Array) return v.items.empty() || fail(c, ErrorKind::Custom, "expected empty array");
  return fail(c, ErrorKind::Custom, "expected table, found " + kind_word(v));
}

template <class D>
bool variant_by_name(const D& d, std::string_view name, std::size_t& i, Ctx& c) {
  // On success i is a valid index into the variants. On failure it is out of range and must not be
  // used.
  if (!text::find_variant(d, name, i)) return fail(c, unknown_variant(d, name.data(), name.size()));
  return true;
}

// TOML's view of its tree for the shared decode walk. A record is a table (keys in ascending byte order) or
// an array of its members in declaration order, surplus elements ignored; there is no empty value, so an
// option read is always present; errors collect the keys on the way out and the span of the innermost
// value that held them.
struct Format : text::KeyedTreeView<Node, NK::Boolean, NK::Integer, NK::Float, NK::String, NK::Array, NK::Table> {
  using Ctx = detail::Ctx;
  // Every flattened member of a record is given the same list of left-over entries, which can hold
  // keys meant for another one. Refusing unknown keys there would make two flattened members
  // reject each other's fields.
  static constexpr bool kFlattenIgnoresUnknown = true;

  template <class T>
  static bool read(const Node& n, T& out, Ctx& c) {
    return detail::read(n, out, c);
  }
  // Inside Format this name hides the namespace-level fail overloads, which is why the members
  // below spell out detail::fail when they have no node to pass.
  static bool fail(Ctx& c, const Node&, Error e) { return detail::fail(c, std::move(e)); }
  static std::string describe(const Node& n) { return toml::describe(n); }

  static const std::string* as_text_value(const Node& n) {
    // An unquoted date-time is accepted as well as a string, but only for types decoded from text.
    // A plain string member goes through as_string, which refuses a date-time.
    return n.kind == NK::String || n.kind == NK::Datetime ? &n.text : nullptr;
  }

  static bool is_none(const Node&) { return false; }
  // The node stands for its own content, so the result is never null and the shared walk's
  // "option" type error cannot arise for TOML.
  static const Node* some_inner(Ctx&, const Node& n) { return &n; }

  template <class K>
  static bool read_map_key(Ctx& c, const Node& n, std::size_t k, K& key) {
    // Adds no key on failure: the map branch of the shared walk calls entry_failed, which does so
    // for a bad key and a bad value alike.
    return read_key(n.keys[k], key, c);
  }

  static bool fail_at_key(Ctx& c, const Node& n, std::size_t e, Error err) {
    // Must come first, because it resets the error that the next two steps complete. The span is
    // that of the entry's value.
    detail::fail(c, std::move(err));
    if (n.items[e].has_span) c.err.span = n.items[e].span;
    add_key(c, n.keys[e]);
    return false;
  }
  static void entry_failed(Ctx& c, const Node& n, std::size_t e) { add_key(c, n.keys[e]); }
  static Error missing_error(std::string_view field, std::string_view) { return missing_field(field); }
  static Error duplicate_error(std::string_view key, std::string_view) { return duplicate_field(key); }

  static bool read_bytes(const Node& n, Bytes& out, Ctx& c) {
    if (n.kind != NK::String) return type_error(c, n, "byte array");
    // The bytes are the characters of the string, copied one for one without any decoding. An
    // array of numbers is not accepted.
    out.data.assign(n.text.begin(), n.text.end());
    return true;
  }

  // The array form of a record: members in declaration order, from element `first` on.
  template <class T>
  static bool read_positional(const Node& arr, std::size_t first, T& out, Ctx& c, std::string_view expect_len = {}) {
    // Flattened members are matched by the keys left over, and array elements have no keys, so
    // such a record can only be read from a table.
    if constexpr (desc_v<T>.has_flatten()) {
      return type_error(c, arr, expecting<T>());
    } else {
      const std::span<const Node> items(arr.items);
      // The min keeps subspan within its precondition, as an offset beyond the end is undefined.
      // With first = 1 and the array ["A", 5], the span holds just 5. The true argument lets
      // surplus elements pass.
      return text::decode_positional_fields<Format>(arr, items.subspan(std::min(first, items.size())), out, c, true,
                                                    expect_len);
    }
  }
  template <class T>
  static bool read_record(const Node& n, T& out, Ctx& c) {
    // With the default mode, unknown keys are skipped unless the record's description denies them
    // and it has no flattened member.
    if (n.kind == NK::Table) return text::decode_fields<Format>(n, out, c);
    if (n.kind == NK::Array) return read_positional(n, 0, out, c);
    return type_error(c, n, expecting<T>());
  }
  template <class T>
  static bool read_wrapper(const Node& n, T& out, Ctx& c) {
    // The wrapper leaves no trace in the document: its member is read from the same node and no
    // key is added. Going through read_inner still honours a custom reader of the member's type.
    return read_inner(n, out.*(desc_v<T>.ptr), c);
  }
  static bool is_unit_record(const Node& n, std::string_view) {
    // Both {} and [] stand for a value without content; a table or array holding anything is
    // refused.
    return (n.kind == NK::Table || n.kind == NK::Array) && n.items.empty();
  }

  template <class T>
  static bool read_unit_enum(const Node& n, T& out, Ctx& c) {
    constexpr auto& d = desc_v<T>;
    std::size_t i = 0;
    // Two spellings are accepted: the bare name "A", or a one-entry table { A = {} } whose key is
    // the name and whose value must be empty.
    if (n.kind == NK::String) {
      if (!variant_by_name(d, n.text, i, c)) return false;
    } else if (n.kind == NK::Table) {
      if (n.items.empty()) return detail::fail(c, ErrorKind::Custom, "wanted exactly 1 element, found 0 elements");
      if (n.items.size() > 1)
        return detail::fail(c, ErrorKind::Custom, "wanted exactly 1 element, more than 1 element");
      if (!variant_by_name(d, n.keys[0], i, c)) return false;
      if (!unit_payload(n.items[0], c)) {
        // unit_payload does not go through read, so the position and key of the offending value
        // are filled in by hand.
        if (n.items[0].has_span) c.err.span = n.items[0].span;
        add_key(c, n.keys[0]);
        return false;
      }
    } else {
      return detail::fail(c, ErrorKind::Custom, "wanted string or table");
    }
    out = d.variants[i].value;
    return true;
  }
  template <class T>
  static bool read_data_enum(const Node& n, T& out, Ctx& c) {
    return detail::read_data_enum(n, out, c);
  }
};

// The variant identifier of a tagged record: a string only; integers are refused.
template <class D>
bool read_tag(const D& d, const Node& n, std::size_t& i, Ctx& c) {
  if (n.kind == NK::String) return variant_by_name(d, n.text, i, c);
  if (n.kind == NK::Integer) {
    // Integers are refused either way; the range only selects the error. The negative side reaches
    // one further: -9223372036854775808 has magnitude 2^63 and falls through to the type error,
    // while +9223372036854775808 is reported as an invalid value.
    const bool fits64 = n.negative ? n.mag <= (static_cast<unsigned __int128>(1) << 63)
                                   : n.mag <= (static_cast<unsigned __int128>(1) << 63) - 1;
    if (!fits64)
      return fail(c, ErrorKind::InvalidValue,
                  "invalid value: " + describe(n) + ", expected " + variant_range_text(D::variant_count));
  }
  return type_error(c, n, "variant identifier");
}

// Payload of variant I: from a value (`table`), from the keys beside the tag (`entries`), or from the
// elements after the tag (`positional`, from `first`).
template <class T, std::size_t I>
bool read_payload(const Node* table, const Node* entries, const Node* positional, std::size_t first, T& out, Ctx& c) {
  constexpr auto& d = desc_v<T>;
  using P = std::variant_alternative_t<I, typename std::decay_t<decltype(d)>::variant_type>;
  // The payload is built apart and moved into the variant only once it has been read completely,
  // so a failure here leaves the alternative held by out as it was.
  P payload{};
  if constexpr (d.variants[I].kind != VariantKind::Unit) {
    if constexpr (shape_of<P>() == Shape::Record) {
      if (entries) {
        // The tag is still among these entries and is no field of the payload. Ignoring unknown
        // keys lets it pass even when the payload's record denies them.
        if (!text::decode_fields<Format>(*entries, payload, c, text::FieldsMode{{}, true, nullptr})) return false;
      } else if (positional) {
        std::string expect_len;
        // Makes a message about too few elements name the enumeration and variant, instead of the
        // payload's own type.
        if constexpr (d.variants[I].kind == VariantKind::Struct)
          expect_len = ::tw::serial::detail::with_elements(
              "struct variant " + std::string(d.name) + "::" + std::string(d.variants[I].name),
              desc_v<P>.field_count());
        if (!Format::read_positional(*positional, first, payload, c, expect_len)) return false;
      } else if (table && !read(*table, payload, c)) {
        return false;
      }
    } else if (table) {
      // A payload that is not a record is one value: the given node itself, or the single element
      // at first. From ["A", 5] with first = 1 it reads 5; from ["A"] nothing is left and the
      // length error reports 0.
      if (!read(*table, payload, c)) return false;
    } else if (positional && first < positional->items.size()) {
      if (!read(positional->items[first], payload, c)) return false;
    } else {
      return fail(c, invalid_length(0, "newtype variant"));
    }
  }
  // Emplacing by index rather than by type keeps variants that share a payload type apart.
  d.get(out).template emplace<I>(std::move(payload));
  return true;
}

template <class T>
bool read_data_enum(const Node& n, T& out, Ctx& c) {
  constexpr auto& d = desc_v<T>;
  if constexpr (d.tagging == Tagging::Internal) {
    const std::string expect = "internally tagged enum " + std::string(d.name);
    if (n.kind == NK::Table) {
      // Looking the tag up by key before anything is decoded makes its place in the table
      // irrelevant.
      const Node* tag = n.find(d.tag);
      if (!tag) return fail(c, missing_field(d.tag));
      std::size_t i = 0;
      if (!read_tag(d, *tag, i, c)) {
        // The tag is not read through read, so its span is set here. Without it, the enclosing
        // read would point at the whole table.
        if (tag->has_span) c.err.span = tag->span;
        add_key(c, d.tag);
        return false;
      }
      bool ok = false;
      // with_index turns the run-time index into a compile-time constant, which read_payload needs
      // to choose the payload type. The result comes back through ok.
      with_index<d.variant_count>(
          i, [&](auto I) { ok = read_payload<T, decltype(I)::value>(nullptr, &n, nullptr, 0, out, c); });
      return ok;
    }
    if (n.kind == NK::Array) {
      // The first element takes the role of the tag, so an empty array is reported as a missing
      // tag field.
      if (n.items.empty()) return fail(c, missing_field(d.tag));
      std::size_t i = 0;
      if (!read_tag(d, n.items[0], i, c)) {
        if (n.items[0].has_span) c.err.span = n.items[0].span;
        return false;
      }
      bool ok = false;
      // The payload starts at element 1, just after the tag.
      with_index<d.variant_count>(
          i, [&](auto I) { ok = read_payload<T, decltype(I)::value>(nullptr, nullptr, &n, 1, out, c); });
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
      // A unit variant needs no content key, and one that is present is not looked at.
      if constexpr (d.variants[idx].kind == VariantKind::Unit) {
        ok = read_payload<T, idx>(nullptr, nullptr, nullptr, 0, out, c);
      } else if (!content) {
        ok = fail(c, missing_field(d.content));
      } else {
        ok = read_payload<T, idx>(content, nullptr, nullptr, 0, out, c);
        // Goes in front of any keys gathered inside the content, so a bad field x is listed after
        // the content key. The missing-content error above gets no such key, since there is no
        // entry to name.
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
        // A bare string can name only a variant without payload. One that carries a payload needs
        // the one-entry table form below.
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
          // The value beside a unit variant's name must be an empty table or array. It is checked
          // before the variant is stored in out.
          ok = unit_payload(n.items[0], c) && read_payload<T, idx>(nullptr, nullptr, nullptr, 0, out, c);
        } else {
          ok = read_payload<T, idx>(&n.items[0], nullptr, nullptr, 0, out, c);
        }
      });
      if (!ok) {
        // A payload read through read has already set a more precise span where it could.
        // unit_payload sets none, and then the entry's value is used.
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
    // The condition depends on K, so the assertion fires only if a map with another key type is
    // instantiated; the return below it never runs.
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
    // The whole error is taken over, so keys and a span that the reader obtained from read_value
    // or read_described are kept, and the callers put their own keys in front.
    c.err = std::move(e);
    return false;
  } else {
    return read_described(n, out, c);
  }
}

template <class T>
bool read_described(const Node& n, T& out, Ctx& c) {
  // Passes over the custom reader for this one value only. Nested values come back through
  // Format::read and use their own readers.
  return text::decode_shape<Format>(n, out, c);
}

// ---------------------------------------------------------------------------------------------------------
// Writing

struct Table {
  // Keys from the root down to this table; empty for the root itself.
  std::vector<std::string> path;
  std::string body;
  // Counts direct sub-tables only. join_tables uses it to decide whether an empty table still
  // needs a header.
  std::size_t subtables = 0;
};

struct WCtx {
  // Kept in output order. Functions refer to a table by index, because appending may reallocate
  // the vector and invalidate references.
  std::vector<Table> tables;
  bool failed = false;
  std::size_t depth = 0;  // guards the stack for values of types that contain themselves
  Error err;
  bool fail(std::string msg) {
    // Only the first failure is kept. The constant false result lets callers return it directly.
    if (!failed) err = Error(ErrorKind::Output, std::move(msg));
    failed = true;
    return false;
  }
};

template <class T>
bool inline_value(const T& v, std::string& out, WCtx& c);

template <class T>
bool inline_fields(const T& v, std::string& out, bool& first, WCtx& c) {
  // The caller owns first, so flattened members and a tag written beforehand share one run of
  // separators.
  bool ok = true;
  for_each_field(desc_v<T>, [&](const auto& fd, std::size_t) {
    using M = typename std::decay_t<decltype(fd)>::member_type;
    if (!ok) return;
    // The compile-time shape test has to enclose the run-time flag; otherwise inline_fields would
    // be instantiated for member types that have no fields.
    if constexpr (shape_of<M>() == Shape::Record) {
      if (fd.is_flattened()) {
        ok = inline_fields(fd.get(v), out, first, c);
        return;
      }
    }
    if constexpr (::tw::serial::detail::is_optional<M>::value) {
      // Skipped before the separator is written. With a = 1, b empty and c = 3, the text becomes a
      // = 1, c = 3 without a stray comma.
      if (!fd.get(v)) return;
    }
    out += first ? " " : ", ";
    first = false;
    out += write_key(fd.name) + " = ";
    ok = inline_value(fd.get(v), out, c);
  });
  return ok;
}

template <class T>
bool inline_value(const T& v, std::string& out, WCtx& c) {
  constexpr Shape s = shape_of<T>();
  DepthGuard guard(c.depth);
  // Stops a deeply nested value with an error before the recursion can exhaust the stack.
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
    // Reached by an empty optional that cannot be left out, such as a list element or a map value;
    // it fails the whole write. Record members are dropped earlier, in inline_fields.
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
    std::apply(
        [&](const auto&... e) {
          ((ok = ok && (out += (first ? "" : ", "), first = false, inline_value(e, out, c))), ...);
        },
        v);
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
        // A key that is not a string is an enumeration value and is written under its serialized
        // name, the counterpart of read_key.
        out +=
            write_key(desc_v<std::decay_t<decltype(k)>>.serialized_name(desc_v<std::decay_t<decltype(k)>>.index_of(k)));
      }
      out += " = ";
      if (!inline_value(val, out, c)) return false;
    }
    // An empty map closes as {}, without the space that follows a last entry.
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
    // An enumeration object can hold a number that matches no described variant; there is no name
    // to write for it.
    if (i >= desc_v<T>.variant_count) return c.fail("an error occurred when writing a value");
    out += write_string(desc_v<T>.serialized_name(i));
  } else if constexpr (s == Shape::DataEnum) {
    constexpr auto& d = desc_v<T>;
    const auto& var = d.get(v);
    // Such a variant holds no alternative: its index is variant_npos, which selects no payload.
    if (var.valueless_by_exception()) return c.fail("an error occurred when writing a value");
    bool ok = true;
    with_index<d.variant_count>(var.index(), [&](auto I) {
      constexpr std::size_t idx = decltype(I)::value;
      constexpr AltDesc alt = d.variants[idx];
      const auto& payload = std::get<idx>(var);
      using P = std::decay_t<decltype(payload)>;
      if constexpr (d.tagging == Tagging::External) {
        // Mirrors what read_data_enum accepts: "A" for a unit variant, { A = payload } for the
        // others.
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
            // The tag is already written, so the first payload field needs a comma: { tag = "A", x
            // = 1 }.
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
  // Decides between a sub-table and a line. Lists, tuples, wrappers and externally tagged
  // enumerations stay on a line, so a list of records becomes an array of inline tables. The
  // lambda is needed because desc_v<M>.tagging must not be instantiated for types that are not
  // data enumerations, which a plain && would not prevent.
  constexpr bool sub = s == Shape::Record || s == Shape::Map || (s == Shape::DataEnum && [] {
                         if constexpr (s == Shape::DataEnum)
                           return desc_v<M>.tagging != Tagging::External;
                         else
                           return false;
                       }());
  if constexpr (s == Shape::Optional) {
    if (!v) return true;  // an absent value has no line
    // Calling itself with the contained value applies the choice to the inner type, so an optional
    // record still becomes a sub-table.
    return write_member(key, *v, table, c);
  } else if constexpr (sub) {
    Table t;
    // The path is copied before the push_back below, which may move every table in the list.
    t.path = c.tables[table].path;
    t.path.emplace_back(key);
    c.tables[table].subtables++;
    c.tables.push_back(std::move(t));
    return write_table(v, c.tables.size() - 1, c);
  } else {
    std::string line = write_key(key) + " = ";
    if (!inline_value(v, line, c)) return false;
    // Lines collect in their own table's body even after sub-tables were appended. If a record sub
    // is declared before x, x = 1 is still printed ahead of [sub] and stays in the parent. The
    // line is added only once its value has been written in full.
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
        // The same table index is passed on, so these members add no header and no path part.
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
      if constexpr (std::is_same_v<std::decay_t<decltype(k)>, std::string>)
        key = k;
      else
        key = std::string(
            desc_v<std::decay_t<decltype(k)>>.serialized_name(desc_v<std::decay_t<decltype(k)>>.index_of(k)));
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
      // Written before any payload member, so the tag is the first line of its table.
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
    // Other shapes have no keys and so cannot form a table, which makes this the result for a
    // number or a list at the root.
    return c.fail("an error occurred when writing a value");
  }
}

inline std::string join_tables(const std::vector<Table>& tables) {
  std::string out;
  bool first = true;
  for (const Table& t : tables) {
    const bool root = t.path.empty();
    // A table with sub-tables but no lines needs no header, as theirs imply it: with only x inside
    // a.b, [a.b] is printed and [a] is not. A table with neither is still printed, or an empty
    // record would read back as a missing one. The root has no header to print.
    const bool written = root ? !t.body.empty() : (!t.body.empty() || t.subtables == 0);
    if (!written) continue;
    // Puts one blank line between printed tables; skipped tables leave none.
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
    // Copied rather than moved, because display still needs the error on the next line.
    if (detail) *detail = perr;
    return Error(perr.kind, perr.display(text));
  }
  // The parameter called detail does not get in the way here: lookup of a name before :: ignores
  // variables.
  detail::Ctx c;
  T out{};
  // read_inner, unlike read, does not fall back to the root's span, so a field missing at the top
  // level is reported without a position.
  if (!detail::read_inner(root, out, c)) {
    if (detail) *detail = c.err;
    return Error(c.err.kind, c.err.display(text));
  }
  return out;
}

// The described forms of T, without its own tw_toml_read (for use inside that reader).
template <class T>
bool read_described(const Node& n, T& out, ReadError& err) {
  // Starts with an empty context, so the keys in err are relative to n; the enclosing read adds
  // the outer ones.
  detail::Ctx c;
  if (detail::read_described(n, out, c)) return true;
  err = std::move(c.err);
  return false;
}

// Any value by the rules above, custom readers included (for members read by a custom reader).
template <class T>
bool read_value(const Node& n, T& out, ReadError& err) {
  // Unlike read_described, this consults T's own reader first. A tw_toml_read for T that calls it
  // on its own node with the same T would recurse without end.
  detail::Ctx c;
  if (detail::read(n, out, c)) return true;
  err = std::move(c.err);
  return false;
}

// Reads T from an already parsed document (the root table).
template <class T>
bool from_node(const Node& root, T& out, ReadError& err) {
  // Absent optional and defaulted members are left untouched, so out should be freshly constructed
  // if it is to get the values of T{}. After a failure it may be partly filled.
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
  // The root must be entry 0 and have an empty path, since write_table starts at index 0 and
  // join_tables recognises the root by that path.
  c.tables.push_back(detail::Table{});
  if (!detail::write_table(v, 0, c)) return c.err;
  return detail::join_tables(c.tables);
}

}  // namespace tw::serial::toml
