/*
 * Decodes described types from a parsed JSON tree and writes them to an nlohmann tree, with the
 * code for each type chosen at compile time from its shape. Reading runs from from_node through
 * detail::read into the shared decode walk, which calls back into Format wherever JSON has its own
 * form; Format recurses through detail::read again. Writing is the recursive detail::write, helped
 * by write_fields and write_key. Both directions return false on failure and leave the error in a
 * context object that the public functions turn into a Result, so a half-filled value never
 * reaches the caller.
 */
#pragma once
// JSON bridge for described types: self-describing input and output in the shape of each kind (the type
// registry's and editor link's format).
//
// Output: named records as objects with their fields in declaration order, tuple records and tuples as
// arrays, wrappers as their inner value, unit records as null, unit variants as their serialized name,
// data variants as {"Name": payload} (or their tagged layout), options as null or the value.
// Input: records from objects (keys matched by name, in any order, unknown keys skipped, repeated keys
// refused) or from arrays (fields by position); the other kinds as written.

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "serial/json_value.hpp"
#include "serial/result.hpp"
#include "serial/schema.hpp"
#include "serial/schema_text.hpp"
#include "serial/text_decode.hpp"

namespace tw::serial::json {

using Json = nlohmann::ordered_json;

namespace detail {

using K = Node::Kind;

// Carries the error out of the recursion, so the readers return just a bool; `err` has a meaning
// only after one of them returned false.
struct Ctx {
  Error err;
};

// Returns false so that a reader can report and leave in one statement. A later call replaces the
// earlier error, unlike WCtx::fail, which keeps the first.
inline bool fail(Ctx& c, Error e) {
  c.err = std::move(e);
  return false;
}
inline bool type_error(Ctx& c, const Node& n, std::string_view expected) {
  return fail(c, Error(ErrorKind::InvalidType, "invalid type: " + describe(n) + ", expected " + std::string(expected)));
}

// Declared ahead because Format and these functions call each other.
template <class T>
bool read(const Node& n, T& out, Ctx& c);
template <class T>
bool read_data_enum(const Node& n, T& out, Ctx& c);
template <class Key>
bool read_key(const std::string& s, Key& out, Ctx& c);
template <class D>
bool variant_from(const D& d, const Node& n, std::size_t& i, Ctx& c);

// JSON's view of its tree for the shared decode walk. A record is an object (keys in input order, repeats
// refused) or an array of exactly its fields by position; options are null or the value; unit records null.
struct Format : text::KeyedTreeView<Node, K::Bool, K::Int, K::Float, K::String, K::Array, K::Object> {
  using Ctx = detail::Ctx;
  static constexpr bool kFlattenIgnoresUnknown = false;

  template <class T>
  static bool read(const Node& n, T& out, Ctx& c) {
    return detail::read(n, out, c);
  }
  static bool fail(Ctx& c, const Node&, Error e) { return detail::fail(c, std::move(e)); }
  static std::string describe(const Node& n) { return json::describe(n); }

  static const std::string* as_text_value(const Node& n) { return as_string(n); }

  static bool is_none(const Node& n) { return n.kind == K::Null; }
  // A present option has no wrapping in JSON, so the node itself is the inner value.
  static const Node* some_inner(Ctx&, const Node& n) { return &n; }

  template <class Key>
  static bool read_map_key(Ctx& c, const Node& n, std::size_t k, Key& key) {
    // `keys` and `items` run in parallel: keys[k] names the value in items[k].
    return read_key(n.keys[k], key, c);
  }

  static bool fail_at_key(Ctx& c, const Node&, std::size_t, Error err) { return detail::fail(c, std::move(err)); }
  static void entry_failed(Ctx&, const Node&, std::size_t) {}
  static Error missing_error(std::string_view field, std::string_view) { return missing_field(field); }
  static Error duplicate_error(std::string_view key, std::string_view) { return duplicate_field(key); }

  // Accepts a string, whose bytes are taken as they stand, or an array of numbers that each fit a
  // u8. The writer produces only the array form. On a bad element `out` keeps the bytes read so
  // far.
  static bool read_bytes(const Node& n, Bytes& out, Ctx& c) {
    if (n.kind == K::String) {
      out.data.assign(n.text.begin(), n.text.end());
      return true;
    }
    if (n.kind != K::Array) return type_error(c, n, "byte array");
    out.data.clear();
    for (const Node& e : n.items) {
      std::uint8_t b = 0;
      if (!text::read_int<Format>(c, e, b, "u8")) return false;
      out.data.push_back(b);
    }
    return true;
  }

  // `expected` is used only when the node is neither an object nor an array. It lets read_payload
  // name the enum variant in the message, where the overload below uses the type's own text.
  template <class T>
  static bool read_record(const Node& n, T& out, Ctx& c, std::string_view expected) {
    if (n.kind == K::Object) return text::decode_fields<Format>(n, out, c);
    if (n.kind == K::Array) return text::decode_positional_fields<Format>(n, n.items, out, c, false);
    return type_error(c, n, expected);
  }
  template <class T>
  static bool read_record(const Node& n, T& out, Ctx& c) {
    return read_record(n, out, c, expecting<T>());
  }
  template <class T>
  static bool read_wrapper(const Node& n, T& out, Ctx& c) {
    return detail::read(n, out.*(desc_v<T>.ptr), c);
  }
  static bool is_unit_record(const Node& n, std::string_view) { return n.kind == K::Null; }

  // Takes the name as a string or as the single key of an object with a null value: "merger" or
  // {"merger": null}. A number is refused here, although variant_from would accept one.
  template <class T>
  static bool read_unit_enum(const Node& n, T& out, Ctx& c) {
    constexpr auto& d = desc_v<T>;
    std::size_t i = 0;
    if (n.kind == K::String) {
      if (!variant_from(d, n, i, c)) return false;
    } else if (n.kind == K::Object) {
      // Must come before keys[0] and items[0] are touched, since the object may be empty.
      if (n.keys.size() != 1)
        return detail::fail(c, Error(ErrorKind::InvalidValue, "invalid value: map, expected map with a single key"));
      // Wrapping the key in a string node lets variant_from treat both forms alike, with the same
      // error for an unknown name.
      Node key;
      key.kind = K::String;
      key.text = n.keys[0];
      if (!variant_from(d, key, i, c)) return false;
      if (n.items[0].kind != K::Null) return type_error(c, n.items[0], "unit");
    } else {
      return type_error(c, n, expecting<T>());
    }
    out = d.variants[i].value;
    return true;
  }
  template <class T>
  static bool read_data_enum(const Node& n, T& out, Ctx& c) {
    return detail::read_data_enum(n, out, c);
  }
};

template <class T, std::size_t I>
bool read_payload(const Node* payload_node, const Node* whole, std::string_view tag_key, T& out, Ctx& c) {
  constexpr auto& d = desc_v<T>;
  using P = std::variant_alternative_t<I, typename std::decay_t<decltype(d)>::variant_type>;
  constexpr AltDesc alt = d.variants[I];
  // Built apart from `out` and moved in at the end, so a failed payload does not change which
  // variant `out` holds.
  P payload{};
  if constexpr (alt.kind == VariantKind::Unit) {
    // A unit variant accepts a missing payload as well as an explicit null.
    if (payload_node && payload_node->kind != K::Null) return type_error(c, *payload_node, "unit");
  } else if (whole) {
    // Internally tagged: the payload's fields stand beside the tag.
    if constexpr (shape_of<P>() == Shape::Record) {
      // The tag's key is handed along because the tag sits in the same object as the payload's
      // fields.
      if (!text::decode_fields<Format>(*whole, payload, c, text::FieldsMode{tag_key, false, nullptr})) return false;
    } else {
      // Only a record has named fields that can stand beside a tag, so other payloads are refused
      // in this layout.
      return type_error(c, *whole, "struct variant");
    }
  } else if (!payload_node) {
    // Reached when a bare name was given for a variant that needs data.
    return fail(c, Error(ErrorKind::InvalidType, std::string("invalid type: unit variant, expected ") +
                                                     (alt.kind == VariantKind::Struct  ? "struct variant"
                                                      : alt.kind == VariantKind::Tuple ? "tuple variant"
                                                                                       : "newtype variant")));
  } else if constexpr (alt.kind == VariantKind::Struct && shape_of<P>() == Shape::Record) {
    const std::string e = "struct variant " + std::string(d.name) + "::" + std::string(alt.name);
    if (!Format::read_record(*payload_node, payload, c, e)) return false;
  } else {
    if (!read(*payload_node, payload, c)) return false;
  }
  d.get(out).template emplace<I>(std::move(payload));
  return true;
}

// Turns the run-time index into the compile-time one that read_payload needs. `i` must be below
// variant_count, which variant_from ensures whenever it returns true.
template <class T>
bool read_payload_at(std::size_t i, const Node* payload_node, const Node* whole, std::string_view tag_key, T& out,
                     Ctx& c) {
  bool ok = false;
  with_index<desc_v<T>.variant_count>(
      i, [&](auto I) { ok = read_payload<T, decltype(I)::value>(payload_node, whole, tag_key, out, c); });
  return ok;
}

// Finds a variant by serialized name or by ordinal and sets `i` only to a valid index on success.
// With three variants the numbers 0 to 2 pass and 3 is an invalid value; a negative number is a
// type error. In this code a number can arrive only as the tag of an adjacently or internally
// tagged enum.
template <class D>
bool variant_from(const D& d, const Node& n, std::size_t& i, Ctx& c) {
  if (n.kind == K::String) {
    i = variant_index(d, n.text.data(), n.text.size());
    if (i >= D::variant_count) return fail(c, unknown_variant(d, n.text.data(), n.text.size()));
    return true;
  }
  if (n.kind == K::Int && !n.negative) {
    if (n.mag >= D::variant_count)
      return fail(c, invalid_value(Found::unsigned_int(n.mag), variant_range_text(D::variant_count)));
    i = static_cast<std::size_t>(n.mag);
    return true;
  }
  return type_error(c, n, "variant identifier");
}

// Adjacent tagging reads {tag: name, content: payload}, internal tagging reads {tag: name,
// fields...}, and external tagging reads "Name" or {"Name": payload}. The variant is settled first
// in each case, because it decides the type the payload is decoded into.
template <class T>
bool read_data_enum(const Node& n, T& out, Ctx& c) {
  constexpr auto& d = desc_v<T>;
  std::size_t i = 0;
  if constexpr (d.tagging == Tagging::Adjacent || d.tagging == Tagging::Internal) {
    if (n.kind != K::Object)
      return type_error(c, n,
                        std::string(d.tagging == Tagging::Adjacent ? "adjacently" : "internally") + " tagged enum " +
                            std::string(d.name));
    const Node* tag = nullptr;
    const Node* content = nullptr;
    // The whole object is scanned before anything is decoded, as the content may stand before the
    // tag. Other keys are passed over here.
    for (std::size_t e = 0; e < n.keys.size(); ++e) {
      if (n.keys[e] == d.tag) {
        if (tag) return fail(c, duplicate_field(d.tag));
        tag = &n.items[e];
      } else if (d.tagging == Tagging::Adjacent && n.keys[e] == d.content) {
        if (content) return fail(c, duplicate_field(d.content));
        content = &n.items[e];
      }
    }
    if (!tag) return fail(c, missing_field(d.tag));
    if (!variant_from(d, *tag, i, c)) return false;
    // The object itself goes on as `whole`, since the payload has no node of its own.
    if constexpr (d.tagging == Tagging::Internal) return read_payload_at(i, nullptr, &n, d.tag, out, c);
    bool unit = false;
    with_index<d.variant_count>(i, [&](auto I) { unit = d.variants[decltype(I)::value].kind == VariantKind::Unit; });
    // Only a unit variant may leave out its content, which matches the writer: it emits no content
    // key for one.
    if (!content && !unit) return fail(c, missing_field(d.content));
    return read_payload_at(i, content, nullptr, {}, out, c);
  } else {
    if (n.kind == K::String) {
      if (!variant_from(d, n, i, c)) return false;
      return read_payload_at(i, nullptr, nullptr, {}, out, c);
    }
    if (n.kind == K::Object) {
      if (n.keys.size() != 1)
        return fail(c, Error(ErrorKind::InvalidValue, "invalid value: map, expected map with a single key"));
      Node key;
      key.kind = K::String;
      key.text = n.keys[0];
      if (!variant_from(d, key, i, c)) return false;
      return read_payload_at(i, &n.items[0], nullptr, {}, out, c);
    }
    return type_error(c, n, expecting<T>());
  }
}

// Object keys are always text, so enums and integers are rebuilt as a node and sent through the
// ordinary readers, which keeps their checks and messages the same as for values. Wrappers and
// options are peeled until one of those types is reached.
template <class Key>
bool read_key(const std::string& s, Key& out, Ctx& c) {
  if constexpr (std::is_same_v<Key, std::string>) {
    out = s;
    return true;
  } else if constexpr (shape_of<Key>() == Shape::UnitEnum) {
    Node n;
    n.kind = K::String;
    n.text = s;
    return read(n, out, c);
  } else if constexpr (std::is_integral_v<Key> && !std::is_same_v<Key, bool>) {
    Node n;
    n.kind = K::Int;
    std::size_t k = 0;
    if (!s.empty() && s[0] == '-') {
      n.negative = true;
      k = 1;
    }
    // Catches the empty key and a lone "-". The loop below then refuses anything but digits, so
    // "+5", " 5" and "1.5" are no integers.
    if (k >= s.size()) return fail(c, invalid_type(Found::str(s), expecting<Key>()));
    for (; k < s.size(); ++k) {
      if (s[k] < '0' || s[k] > '9') return fail(c, invalid_type(Found::str(s), expecting<Key>()));
      // The test below asks whether mag * 10 + digit still fits without computing it. After
      // 1844674407370955161 the digit 5 is accepted, giving the largest u64, while 6 lowers the
      // bound to 1844674407370955160 and the key is refused.
      const auto digit = static_cast<std::uint64_t>(s[k] - '0');
      // Up to the largest u64 (the server's client id keys the crafting sessions).
      if (n.mag > (UINT64_MAX - digit) / 10) return fail(c, invalid_type(Found::str(s), expecting<Key>()));
      n.mag = n.mag * 10 + digit;
    }
    // Only sign and magnitude are settled so far; fitting them into Key is left to read_int.
    return text::read_int<Format>(c, n, out, expecting<Key>());
  } else if constexpr (shape_of<Key>() == Shape::Wrapper) {
    return read_key(s, out.*(desc_v<Key>.ptr), c);
  } else if constexpr (shape_of<Key>() == Shape::Optional) {
    return read_key(s, out.emplace(), c);  // a key is always a present value
  } else {
    static_assert(std::is_same_v<Key, std::string>, "JSON object keys are texts, unit enumerations or integers");
    return false;
  }
}

template <class T>
bool read(const Node& n, T& out, Ctx& c) {
  return text::decode_shape<Format>(n, out, c);
}

// ---------------------------------------------------------------------------------------------------------
// Writing

struct WCtx {
  Error err;
  bool failed = false;
  std::size_t depth = 0;  // guards the stack for values of types that contain themselves
  // Keeps the first message, which lies closest to the cause, and returns false for direct use in
  // a return statement.
  bool fail(std::string msg) {
    if (!failed) err = Error(ErrorKind::Output, std::move(msg));
    failed = true;
    return false;
  }
};

template <class T>
bool write(const T& v, Json& out, WCtx& c);

// Adds the fields to an object the caller has already made. That is what lets a flattened record
// put its fields at its parent's level: a flattened {x, y} beside `name` gives {"name", "x", "y"},
// not a nested object.
template <class T>
bool write_fields(const T& v, Json& obj, WCtx& c) {
  bool ok = true;
  for_each_field(desc_v<T>, [&](const auto& fd, std::size_t) {
    using M = typename std::decay_t<decltype(fd)>::member_type;
    // The walk over the fields cannot be left early, so after a failure the remaining fields are
    // skipped one by one.
    if (!ok) return;
    if constexpr (shape_of<M>() == Shape::Record) {
      // Stands inside the shape test because write_fields compiles only for records, while the
      // flattened flag is a value of the field's description.
      if (fd.is_flattened()) {
        ok = write_fields(fd.get(v), obj, c);
        return;
      }
    }
    Json fv;
    ok = write(fd.get(v), fv, c);
    obj[std::string(fd.name)] = std::move(fv);
  });
  return ok;
}

// Counterpart of read_key: the integer 7 becomes "7", an enum its serialized name, and a wrapper
// or present option the key of its inner value. A new key type has to be added to both functions.
template <class K2>
bool write_key(const K2& k, std::string& out, WCtx& c) {
  if constexpr (std::is_same_v<K2, std::string>) {
    out = k;
  } else if constexpr (shape_of<K2>() == Shape::UnitEnum) {
    const std::size_t i = desc_v<K2>.index_of(k);
    // index_of answers with an index outside the variants when the value matches none, so this
    // must be checked before the name is fetched.
    if (i >= desc_v<K2>.variant_count) return c.fail("invalid value of enum " + std::string(desc_v<K2>.name));
    out = std::string(desc_v<K2>.serialized_name(i));
  } else if constexpr (std::is_integral_v<K2> && !std::is_same_v<K2, bool>) {
    out = std::to_string(k);
  } else if constexpr (shape_of<K2>() == Shape::Wrapper) {
    return write_key(k.*(desc_v<K2>.ptr), out, c);
  } else if constexpr (shape_of<K2>() == Shape::Optional) {
    // A present key is written as its value, the form the reader takes; an absent one has no JSON form.
    if (!k) return c.fail("an absent map key has no JSON form");
    return write_key(*k, out, c);
  } else {
    static_assert(std::is_same_v<K2, std::string>, "JSON object keys are texts, unit enumerations or integers");
  }
  return true;
}

// Fills `out` according to the shape of T. On false, `out` may hold a partly built tree, which
// to_json discards.
template <class T>
bool write(const T& v, Json& out, WCtx& c) {
  constexpr Shape s = shape_of<T>();
  static_assert(s != Shape::Unsupported, "type has no serialization description");
  DepthGuard guard(c.depth);
  // Lists, maps, records and variants write their parts through this function, so one check here
  // bounds the recursion for them all.
  if (c.depth > kDepthLimit + 1) return c.fail("nesting deeper than 128 levels");
  if constexpr (s == Shape::F32) {
    // The double nearest to the float's shortest decimal form, so 0.1f is written 0.1, not 0.10000000149.
    if (std::isfinite(v)) {
      // to_chars adds no terminator but strtod needs one, hence the byte kept free at the end. The
      // shortest form of a float, such as "-1.17549435e-38", fits with room to spare.
      char buf[32];
      const auto r = std::to_chars(buf, buf + sizeof buf - 1, v);
      *r.ptr = '\0';
      out = std::strtod(buf, nullptr);
    } else {
      // NaN and the infinities have no JSON number; nlohmann writes them as null when the tree is
      // dumped.
      out = v;
    }
  } else if constexpr (s == Shape::Bool || s == Shape::U8 || s == Shape::U16 || s == Shape::U32 || s == Shape::U64 ||
                       s == Shape::I8 || s == Shape::I16 || s == Shape::I32 || s == Shape::I64 || s == Shape::F64 ||
                       s == Shape::String) {
    out = v;
  } else if constexpr (s == Shape::Bytes) {
    out = Json::array();
    for (std::uint8_t b : v.data) out.push_back(b);
  } else if constexpr (s == Shape::Optional) {
    if (!v)
      out = nullptr;
    else
      return write(*v, out, c);
  } else if constexpr (s == Shape::List || s == Shape::Set || s == Shape::Array) {
    out = Json::array();
    for (const auto& e : v) {
      Json ev;
      if (!write(e, ev, c)) return false;
      out.push_back(std::move(ev));
    }
  } else if constexpr (s == Shape::Tuple) {
    out = Json::array();
    bool ok = true;
    // The fold visits the elements in order, and `ok &&` stops writing after the first failure.
    std::apply(
        [&](const auto&... e) {
          ((ok = ok &&
                 [&] {
                   Json ev;
                   bool r = write(e, ev, c);
                   out.push_back(std::move(ev));
                   return r;
                 }()),
           ...);
        },
        v);
    return ok;
  } else if constexpr (s == Shape::Map) {
    out = Json::object();
    for (const auto& [k, val] : v) {
      std::string key;
      if (!write_key(k, key, c)) return false;
      Json jv;
      if (!write(val, jv, c)) return false;
      // Two keys that turn into the same text share one member, and the later value stays.
      out[key] = std::move(jv);
    }
  } else if constexpr (s == Shape::Record) {
    out = Json::object();
    return write_fields(v, out, c);
  } else if constexpr (s == Shape::TupleRecord) {
    out = Json::array();
    bool ok = true;
    for_each_field(desc_v<T>, [&](const auto& fd, std::size_t) {
      if (!ok) return;
      Json ev;
      ok = write(fd.get(v), ev, c);
      out.push_back(std::move(ev));
    });
    return ok;
  } else if constexpr (s == Shape::Wrapper) {
    return write(v.*(desc_v<T>.ptr), out, c);
  } else if constexpr (s == Shape::UnitRecord) {
    out = nullptr;
  } else if constexpr (s == Shape::UnitEnum) {
    const std::size_t i = desc_v<T>.index_of(v);
    if (i >= desc_v<T>.variant_count) return c.fail("invalid value of enum " + std::string(desc_v<T>.name));
    out = std::string(desc_v<T>.serialized_name(i));
  } else if constexpr (s == Shape::DataEnum) {
    constexpr auto& d = desc_v<T>;
    const auto& var = d.get(v);
    // A variant can lose its value when an assignment throws; its index would then name no
    // alternative, so this comes before with_index.
    if (var.valueless_by_exception()) return c.fail("invalid value of enum " + std::string(d.name));
    bool ok = true;
    with_index<d.variant_count>(var.index(), [&](auto I) {
      constexpr std::size_t idx = decltype(I)::value;
      constexpr AltDesc alt = d.variants[idx];
      const auto& payload = std::get<idx>(var);
      using P = std::decay_t<decltype(payload)>;
      const std::string name(alt.serialized);
      Json pv;
      // The payload is written once, ahead of the choice of layout; the branches below only decide
      // where `pv` goes.
      if constexpr (alt.kind != VariantKind::Unit) ok = write(payload, pv, c);
      if (!ok) return;
      if constexpr (d.tagging == Tagging::External) {
        if constexpr (alt.kind == VariantKind::Unit) {
          out = name;
        } else {
          out = Json::object();
          out[name] = std::move(pv);
        }
      } else if constexpr (d.tagging == Tagging::Adjacent) {
        out = Json::object();
        out[std::string(d.tag)] = name;
        if constexpr (alt.kind != VariantKind::Unit) out[std::string(d.content)] = std::move(pv);
      } else {
        out = Json::object();
        out[std::string(d.tag)] = name;
        if constexpr (alt.kind != VariantKind::Unit && shape_of<P>() == Shape::Record) {
          // The record was written as an object of its own, and its members are now lifted up
          // beside the tag, for example {"kind": "move", "x": 1} when the tag key is "kind".
          for (auto it = pv.begin(); it != pv.end(); ++it) out[it.key()] = *it;
        }
      }
    });
    return ok;
  } else if constexpr (s == Shape::Entity) {
    out = desc_v<T>.to_bits(v);
  } else if constexpr (s == Shape::TextValue) {
    std::string text;
    // The type's own conversion can refuse a value, which then fails the whole write.
    if (!desc_v<T>.to_text(v, text)) return c.fail("an error occurred when writing a value");
    out = text;
  }
  return true;
}

}  // namespace detail

// Decodes T from a parsed tree.
template <class T>
Result<T> from_node(const Node& n) {
  // `out` starts value-initialised, so T needs a default constructor. On failure only the error is
  // returned.
  detail::Ctx c;
  T out{};
  if (!detail::read(n, out, c)) return c.err;
  return out;
}

// Decodes T from JSON text.
template <class T>
Result<T> from_str(std::string_view text) {
  auto tree = parse(text);
  if (!tree) return std::move(tree).error();
  return from_node<T>(*tree);
}

// Decodes T from an nlohmann value (repeated keys cannot occur there).
template <class T>
Result<T> from_json(const nlohmann::json& j) {
  // Goes through the same Node tree as parsed text, so both inputs follow the same decoding rules.
  auto tree = from_nlohmann(j);
  if (!tree) return std::move(tree).error();
  return from_node<T>(*tree);
}

// The value as JSON, object members in declaration order.
template <class T>
Result<Json> to_json(const T& v) {
  detail::WCtx c;
  Json out;
  if (!detail::write(v, out, c)) return c.err;
  return out;
}

// JSON text; `indent` < 0 writes one line.
template <class T>
Result<std::string> to_string(const T& v, int indent = -1) {
  auto j = to_json(v);
  if (!j) return std::move(j).error();
  return j->dump(indent, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace tw::serial::json
