/*
 * Turns a RON value tree into described C++ values and back, with one recursive template walk in
 * each direction. For reading, `from_str` parses, `from_value` sets up a `Ctx`, and `decode` hands
 * the node to the shared shape walk, which calls back into `Format`; from there records, wrappers
 * and enums recurse through `decode` again. Decoders return false after filling `Ctx::err`, so a
 * caller must stop at the first false and pass it up. For writing, `to_value` runs `encode` under
 * an `EncCtx` to build the tree, and `to_string_pretty` prints it.
 */
#pragma once
// RON driver for described types: reads the definition-file dialect (optional record names, any field order,
// unknown fields skipped, missing or repeated fields an error, `None`/`Some`, tag-and-content records in
// either order) and writes the pretty save twin.
//
//   auto r = tw::serial::ron::from_str<RecipesData>(text);   // error message "Could not parse RON: L:C: ..."
//   auto s = tw::serial::ron::to_string_pretty(save_data);
//
// The text is parsed into a value tree first (bounded depth), then decoded; content that comes before its
// tag is simply the already-parsed subtree, decoded once the tag is known.

#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "serial/result.hpp"
#include "serial/ron_value.hpp"
#include "serial/ron_write.hpp"
#include "serial/schema.hpp"
#include "serial/schema_text.hpp"
#include "serial/text_decode.hpp"

namespace tw::serial::ron {

namespace detail {

using K = Value::Kind;

// State shared by one whole decode: the extensions steer which spellings are accepted, and `err`
// has meaning only after a decoder has returned false.
struct Ctx {
  Extensions ext;
  ParseError err;
};

// Takes the position from the offending node and returns false, so a decoder can end with `return
// fail(...)`. It overwrites whatever error is stored, so decoding on after a failure could replace
// the real cause.
inline bool fail(Ctx& c, const Value& at, Error e) {
  c.err.kind = e.kind;
  c.err.pos = at.pos;
  c.err.cause = std::move(e.message);
  return false;
}
// For errors whose place is not the start of a value node, such as a repeated key, whose position
// is kept beside the field name.
inline bool fail_at(Ctx& c, Pos p, ErrorKind k, std::string msg) {
  c.err.kind = k;
  c.err.pos = p;
  c.err.cause = std::move(msg);
  return false;
}

inline Error type_error(const Value& v, std::string_view expected) {
  return Error(ErrorKind::InvalidType, "invalid type: " + describe(v) + ", expected " + std::string(expected));
}

inline std::string missing_text(std::string_view field, std::string_view owner) {
  return "Unexpected missing field named `" + std::string(field) + "` in `" + std::string(owner) + "`";
}
inline std::string duplicate_text(std::string_view field, std::string_view owner) {
  return "Unexpected duplicate field named `" + std::string(field) + "` in `" + std::string(owner) + "`";
}

// Lists the serialized names, the same spelling `encode` writes, so the message shows what the
// text may contain. The zero-variant case gets its own wording because there is no list to print.
template <class D>
Error unknown_variant_error(const D& d, std::string_view name) {
  std::string msg = "Unexpected variant named `" + std::string(name) + "` in enum `" + std::string(d.name) + "`";
  if constexpr (D::variant_count == 0) {
    msg += ", there are no variants";
  } else {
    std::array<std::string_view, D::variant_count> names{};
    for (std::size_t i = 0; i < D::variant_count; ++i) names[i] = d.serialized_name(i);
    msg += ", expected " + expected_names(names.begin(), names.end());
  }
  return Error(ErrorKind::UnknownVariant, std::move(msg));
}

// Declared ahead because the templates are mutually recursive: `Format` calls `decode` and
// `decode_data_enum`, while `decode` is itself instantiated with `Format`.
template <class T>
bool decode(const Value& v, T& out, Ctx& c);
template <class T>
bool decode_data_enum(const Value& v, T& out, Ctx& c);

// Record options: the name before the parenthesis is not compared (content of a tagged or struct
// variant), and a braced map with text keys is accepted (tagged content).
struct RecordMode {
  // Set when the text before the parenthesis is a variant's name, already matched by the caller,
  // and so would not equal the payload type's name.
  bool ignore_name = false;
  bool allow_map = false;
  // This is a view, so the string behind it must outlive the `decode_record` call;
  // `decode_payload` keeps it in a local for that reason.
  std::string_view expecting{};  // overrides "struct X" in the invalid-type error
};

template <class T>
bool decode_record(const Value& v, T& out, Ctx& c, RecordMode mode = {});

// An unnamed tuple passes for any record, since names are optional; only a name that is present
// and different fails.
inline bool check_tuple_name(const Value& v, Ctx& c, std::string_view name) {
  if (!v.text.empty() && v.text != name)
    return fail(
        c, v, Error(ErrorKind::InvalidType, "Expected struct `" + std::string(name) + "` but found `" + v.text + "`"));
  return true;
}

// RON's view of its tree for the shared decode walk. Records are a Struct (named fields) or a Map with text
// keys; positional values are an unnamed Tuple; options are None, Some(..) or, with implicit_some, bare.
struct Format {
  using Node = Value;
  using Ctx = detail::Ctx;
  static constexpr bool kFlattenIgnoresUnknown = false;

  template <class T>
  static bool read(const Value& v, T& out, Ctx& c) {
    return decode(v, out, c);
  }
  static bool fail(Ctx& c, const Value& at, Error e) { return detail::fail(c, at, std::move(e)); }
  static std::string describe(const Value& v) { return ron::describe(v); }

  // The `as_` accessors answer null (or false) for a node of another kind and record no error,
  // leaving the caller free to try another form. The pointers refer into the tree and are valid
  // only as long as it is.
  static const bool* as_bool(const Value& v) { return v.kind == K::Bool ? &v.b : nullptr; }
  // Sign and magnitude are handed over separately and no range is checked here, so whether the
  // number fits the target type must be decided by the receiver.
  static bool as_int(const Value& v, text::IntView& out) {
    if (v.kind != K::Int) return false;
    out = {v.negative, v.mag};
    return true;
  }
  static const double* as_float(const Value& v) { return v.kind == K::Float ? &v.f : nullptr; }
  // A character literal also fills a string, so `'a'` reads like `"a"`; `as_text_value` below is
  // stricter and takes only a quoted string.
  static const std::string* as_string(const Value& v) {
    return v.kind == K::String || v.kind == K::Char ? &v.text : nullptr;
  }
  static const std::string* as_text_value(const Value& v) { return v.kind == K::String ? &v.text : nullptr; }
  static const std::vector<Value>* as_seq(const Value& v) { return v.kind == K::List ? &v.items : nullptr; }
  // A named tuple such as `P(1, 2)` is refused here, because its name marks it as a record or
  // variant and not as plain positional data.
  static const std::vector<Value>* as_tuple(const Value& v) {
    return v.kind == K::Tuple && v.text.empty() ? &v.items : nullptr;
  }
  // Null has two meanings: with `failed` true the name was wrong and the error is already stored,
  // otherwise the node is no tuple and nothing was recorded. `failed` is left untouched in the
  // second case, so the caller must start it at false.
  static const std::vector<Value>* as_tuple_record(Ctx& c, const Value& v, std::string_view name, bool& failed) {
    if (v.kind != K::Tuple) return nullptr;
    failed = !check_tuple_name(v, c, name);
    return failed ? nullptr : &v.items;
  }

  static bool is_none(const Value& v) { return v.kind == K::None; }
  // With `implicit_some` the node itself is the inner value, so a bare `5` reads like `Some(5)`. A
  // None node would be returned the same way, so `is_none` has to be asked first. An explicit
  // `Some(..)` is unwrapped in either mode.
  static const Value* some_inner(Ctx& c, const Value& v) {
    if (v.kind == K::Some) return v.items.empty() ? nullptr : &v.items[0];
    return c.ext.implicit_some ? &v : nullptr;
  }

  // A map keeps its keys and values alternating in one vector: six items are three entries, and
  // entry 1 has its key at index 2 and its value at index 3. `read_map_key`, `map_value` and
  // `entry` rely on this layout, and `encode` produces it.
  static bool map_size(const Value& v, std::size_t& n) {
    if (v.kind != K::Map) return false;
    n = v.items.size() / 2;
    return true;
  }
  template <class K2>
  static bool read_map_key(Ctx& c, const Value& v, std::size_t k, K2& key) {
    return decode(v.items[2 * k], key, c);
  }
  static const Value& map_value(const Value& v, std::size_t k) { return v.items[2 * k + 1]; }

  // Gives the number of named entries for both record forms. An empty `Name()` tuple counts zero,
  // so `entry` is never asked to index its missing field names.
  static std::size_t entry_count(const Value& v) { return v.kind == K::Map ? v.items.size() / 2 : v.items.size(); }
  // Puts both record forms behind one interface: a struct's names sit in `field_names`, parallel
  // to `items`, while a map's keys are nodes themselves. A map key that is not a string, as in
  // `{1: 2}`, fails at the key's own position. The returned key is a view into the tree.
  static bool entry(Ctx& c, const Value& v, std::size_t e, std::string_view& key, const Value*& val) {
    if (v.kind == K::Map) {
      const Value& k = v.items[2 * e];
      if (k.kind != K::String) return fail(c, k, type_error(k, "field identifier"));
      key = k.text;
      val = &v.items[2 * e + 1];
    } else {
      key = v.field_names[e].first;
      val = &v.items[e];
    }
    return true;
  }
  // Points the error at the key instead of its value, which is where a reader of the file has to
  // look for a repeated or unwelcome field.
  static bool fail_at_key(Ctx& c, const Value& v, std::size_t e, Error err) {
    const Pos p = v.kind == K::Map ? v.items[2 * e].pos : v.field_names[e].second;
    return fail_at(c, p, err.kind, std::move(err.message));
  }
  static void entry_failed(Ctx&, const Value&, std::size_t) {}
  static Error missing_error(std::string_view field, std::string_view owner) {
    return Error(ErrorKind::MissingField, missing_text(field, owner));
  }
  static Error duplicate_error(std::string_view key, std::string_view owner) {
    return Error(ErrorKind::DuplicateField, duplicate_text(key, owner));
  }

  // Copies the node's text byte for byte with no further decoding, so `"ab"` gives the two bytes
  // 97 and 98.
  static bool read_bytes(const Value& v, Bytes& out, Ctx& c) {
    if (v.kind != K::Bytes && v.kind != K::String) return fail(c, v, type_error(v, "byte array"));
    out.data.assign(v.text.begin(), v.text.end());
    return true;
  }
  template <class T>
  static bool read_record(const Value& v, T& out, Ctx& c) {
    return decode_record(v, out, c);
  }

  // Without `unwrap_newtypes` a wrapper must be written with parentheses around exactly one value,
  // as in `(5)` or `Name(5)`. With it, the inner value may also stand bare.
  template <class T>
  static bool read_wrapper(const Value& v, T& out, Ctx& c) {
    constexpr auto& d = desc_v<T>;
    if (v.kind == K::Tuple) {
      if (!check_tuple_name(v, c, d.name)) return false;
      // A single item is taken as the wrapped value in both modes. With any other count,
      // `unwrap_newtypes` lets the whole tuple fall through to be read as the inner value, so `(1,
      // 2)` can fill a wrapper around a pair; without it, this is a length error reporting 2.
      if (v.items.size() == 1) return decode(v.items[0], out.*(d.ptr), c);
      if (!c.ext.unwrap_newtypes) return fail(c, v, invalid_length(v.items.size(), expecting_len<T>()));
    }
    if (c.ext.unwrap_newtypes) return decode(v, out.*(d.ptr), c);
    // `()` is reported as a wrapper with zero values instead of a wrong type, matching the length
    // error given for `(1, 2)`.
    if (v.kind == K::Unit) return fail(c, v, invalid_length(0, expecting_len<T>()));
    return fail(c, v, type_error(v, expecting<T>()));
  }
  static bool is_unit_record(const Value& v, std::string_view name) {
    return v.kind == K::Unit || (v.kind == K::Ident && v.text == name);
  }

  // Accepts a bare identifier only. `out` is written solely on a match, so a failed read leaves
  // the old value in place.
  template <class T>
  static bool read_unit_enum(const Value& v, T& out, Ctx& c) {
    constexpr auto& d = desc_v<T>;
    std::size_t i = 0;
    if (v.kind == K::Ident) {
      if (!text::find_variant(d, v.text, i)) return fail(c, v, unknown_variant_error(d, v.text));
      out = d.variants[i].value;
      return true;
    }
    if (v.kind == K::Tuple && !v.text.empty()) {
      // The name is looked up before the value is complained about, so a misspelt `Rde(1)` is
      // reported as an unknown variant and a correct `Red(1)` as a unit variant that carries a
      // value.
      if (!text::find_variant(d, v.text, i)) return fail(c, v, unknown_variant_error(d, v.text));
      return fail(c, v, Error(ErrorKind::InvalidType, "Expected the unit variant `" + v.text + "` without a value"));
    }
    if (v.kind == K::String) return fail(c, v, Error(ErrorKind::InvalidType, "Expected identifier"));
    return fail(c, v, type_error(v, expecting<T>()));
  }
  template <class T>
  static bool read_data_enum(const Value& v, T& out, Ctx& c) {
    return decode_data_enum(v, out, c);
  }
};

template <class T>
bool decode(const Value& v, T& out, Ctx& c) {
  return text::decode_shape<Format>(v, out, c);
}

// Accepts named fields, a text-keyed map if the mode allows it, or an empty record if the mode
// does not. Each accepted form ends in the same field walk, so the handling of missing, repeated
// and unknown fields does not depend on the spelling.
template <class T>
bool decode_record(const Value& v, T& out, Ctx& c, RecordMode mode) {
  constexpr auto& d = desc_v<T>;
  if (v.kind == K::Struct) {
    // A wrong name fails in either setting, while a missing one fails only if the document asks
    // for explicit struct names.
    if (!mode.ignore_name) {
      if (!v.text.empty() && v.text != d.name)
        return fail(
            c, v,
            Error(ErrorKind::InvalidType, "Expected struct `" + std::string(d.name) + "` but found `" + v.text + "`"));
      if (v.text.empty() && c.ext.explicit_struct_names)
        return fail(c, v, Error(ErrorKind::InvalidType, "Expected the struct name `" + std::string(d.name) + "`"));
    }
    return text::decode_fields<Format>(v, out, c);
  }
  if (v.kind == K::Map && mode.allow_map) return text::decode_fields<Format>(v, out, c);
  // `()` and `Name()` are records without entries (fine when every field is optional or defaulted); tagged
  // content must name its fields.
  if (!mode.allow_map && (v.kind == K::Unit || (v.kind == K::Tuple && v.items.empty()))) {
    if (!mode.ignore_name && !v.text.empty() && v.text != d.name)
      return fail(
          c, v,
          Error(ErrorKind::InvalidType, "Expected struct `" + std::string(d.name) + "` but found `" + v.text + "`"));
    // An empty record goes through the normal walk so that a required field is reported by name as
    // missing, not as a type mismatch on the whole record.
    return text::decode_fields<Format>(v, out, c);
  }
  return fail(c, v, type_error(v, mode.expecting.empty() ? expecting<T>() : std::string(mode.expecting)));
}

// Payload of variant I from `v` (the value inside `V(...)`, or the content of a tagged record).
template <class T, std::size_t I>
bool decode_payload(const Value& v, T& out, Ctx& c, bool tagged) {
  constexpr auto& d = desc_v<T>;
  using Var = typename std::decay_t<decltype(d)>::variant_type;
  using P = std::variant_alternative_t<I, Var>;
  // The descriptor entry is a compile-time constant, so only the branch for this variant's kind is
  // instantiated; the payload type need not support the others.
  constexpr AltDesc alt = d.variants[I];
  // The payload is built apart from `out` and moved in only after it decoded fully, so a failure
  // in here leaves the enum's previous alternative intact.
  P payload{};
  if constexpr (alt.kind == VariantKind::Unit) {
    // Content given for a unit variant must be empty: `()` and `{}` pass, anything else is a type
    // error.
    const bool empty = v.kind == K::Unit || (v.kind == K::Map && v.items.empty());
    if (!empty) return fail(c, v, type_error(v, "unit"));
  } else if constexpr (alt.kind == VariantKind::Struct && shape_of<P>() == Shape::Record) {
    const std::string e = "struct variant " + std::string(d.name) + "::" + std::string(alt.name);
    // The name is ignored because in `V(a: 1)` the node's text is the variant's name. `tagged`
    // doubles as `allow_map`, so `{"a": 1}` is accepted as tagged content but not in the plain
    // form.
    if (!decode_record(v, payload, c, RecordMode{true, tagged, e})) return false;
  } else if constexpr (alt.kind == VariantKind::Tuple) {
    // `V(1, 2)` is a tuple node named `V`, which the payload's own decoder would refuse as a
    // foreign name. Decoding a copy with the name cleared makes it read as `(1, 2)`; the copy is
    // needed because the tree is const.
    if (v.kind == K::Tuple && !v.text.empty()) {
      Value copy = v;
      copy.text.clear();
      if (!decode(copy, payload, c)) return false;
    } else if (!decode(v, payload, c)) {
      return false;
    }
  } else {
    if (!decode(v, payload, c)) return false;
  }
  // Emplaces by index, not by type, so two variants that carry the same payload type stay
  // distinct.
  d.get(out).template emplace<I>(std::move(payload));
  return true;
}

// Turns a run-time variant index into the compile-time one `decode_payload` needs. `i` must be
// below `variant_count`, which the callers ensure by passing an index that `find` accepted.
template <class T>
bool decode_payload_at(std::size_t i, const Value& v, T& out, Ctx& c, bool tagged) {
  bool ok = false;
  with_index<desc_v<T>.variant_count>(i,
                                      [&](auto I) { ok = decode_payload<T, decltype(I)::value>(v, out, c, tagged); });
  return ok;
}

// The descriptor's tagging picks the spelling at compile time. With tag key `t` and content key
// `c`, variant `A` holding field `x` is `(t: A, c: (x: 5))` when adjacent, `(t: A, x: 5)` when
// internal, and `A(x: 5)` otherwise.
template <class T>
bool decode_data_enum(const Value& v, T& out, Ctx& c) {
  constexpr auto& d = desc_v<T>;
  // An index at or past `variant_count` means the name is unknown; the error is then placed at the
  // node that held the name.
  auto find = [&](const std::string& name, const Value& at, std::size_t& i) {
    i = variant_index(d, name.data(), name.size());
    if (i >= d.variant_count) return fail(c, at, unknown_variant_error(d, name));
    return true;
  };
  if constexpr (d.tagging == Tagging::Adjacent) {
    // An empty record (`()`, `Name()`) has neither tag nor content.
    const bool empty = v.kind == K::Unit || (v.kind == K::Tuple && v.items.empty());
    if (v.kind != K::Struct && !empty)
      return fail(c, v, type_error(v, "adjacently tagged enum " + std::string(d.name)));
    if (!v.text.empty() && v.text != d.name)
      return fail(
          c, v,
          Error(ErrorKind::InvalidType, "Expected struct `" + std::string(d.name) + "` but found `" + v.text + "`"));
    // `variant_count` is no valid index, so it stands for "tag not seen yet"; the duplicate check
    // and both decoding orders below test against it.
    std::size_t tag = d.variant_count;
    const Value* content = nullptr;
    bool content_done = false;
    for (std::size_t e = 0; e < v.items.size(); ++e) {
      const auto& [key, kpos] = v.field_names[e];
      const Value& val = v.items[e];
      if (key == d.tag) {
        if (tag < d.variant_count) return fail_at(c, kpos, ErrorKind::DuplicateField, duplicate_text(d.tag, d.name));
        if (val.kind != K::Ident) return fail(c, val, Error(ErrorKind::InvalidType, "Expected identifier"));
        if (!find(val.text, val, tag)) return false;
        if (content) {
          // Content came first: decode the kept subtree now that the variant is known.
          if (!decode_payload_at(tag, *content, out, c, true)) return false;
          content_done = true;
        }
      } else if (key == d.content) {
        if (content) return fail_at(c, kpos, ErrorKind::DuplicateField, duplicate_text(d.content, d.name));
        content = &val;
        // With the tag already known the content is decoded at once; otherwise only the pointer is
        // kept. For `(c: 5, t: A)` the first pass stores the node for 5, and the second finds `A`
        // and decodes that node.
        if (tag < d.variant_count) {
          if (!decode_payload_at(tag, val, out, c, true)) return false;
          content_done = true;
        }
      }
      // any other key: skipped
    }
    if (tag >= d.variant_count) return fail_at(c, v.pos, ErrorKind::MissingField, missing_text(d.tag, d.name));
    // Content that was present has been decoded by now, since the tag is known too, so this point
    // means the content key was absent. Only a unit variant may leave it out, and it gets a
    // default payload.
    if (!content_done) {
      bool unit = false;
      with_index<d.variant_count>(tag,
                                  [&](auto I) { unit = d.variants[decltype(I)::value].kind == VariantKind::Unit; });
      if (!unit) return fail_at(c, v.pos, ErrorKind::MissingField, missing_text(d.content, d.name));
      with_index<d.variant_count>(tag, [&](auto I) {
        using P = std::variant_alternative_t<decltype(I)::value, typename std::decay_t<decltype(d)>::variant_type>;
        d.get(out).template emplace<decltype(I)::value>(P{});
      });
    }
    return true;
  } else if constexpr (d.tagging == Tagging::Internal) {
    if (v.kind != K::Struct && v.kind != K::Map)
      return fail(c, v, type_error(v, "internally tagged enum " + std::string(d.name)));
    const Value* tagv = nullptr;
    if (v.kind == K::Struct) {
      tagv = v.field(d.tag);
    } else {
      for (std::size_t k = 0; k + 1 < v.items.size(); k += 2)
        if (v.items[k].kind == K::String && v.items[k].text == d.tag) tagv = &v.items[k + 1];
    }
    if (!tagv) return fail_at(c, v.pos, ErrorKind::MissingField, missing_text(d.tag, d.name));
    // The tag may be a bare or a quoted name, since in the map form the value is often text, as in
    // `{"t": "A"}`. The adjacent form above takes a bare identifier only.
    if (tagv->kind != K::Ident && tagv->kind != K::String)
      return fail(c, *tagv, type_error(*tagv, "variant identifier"));
    std::size_t i = 0;
    if (!find(tagv->text, *tagv, i)) return false;
    bool unit = false;
    with_index<d.variant_count>(i, [&](auto I) { unit = d.variants[decltype(I)::value].kind == VariantKind::Unit; });
    // A unit variant has no payload to read, so it is set directly and the remaining entries are
    // not looked at.
    if (unit) {
      with_index<d.variant_count>(i, [&](auto I) {
        using P = std::variant_alternative_t<decltype(I)::value, typename std::decay_t<decltype(d)>::variant_type>;
        d.get(out).template emplace<decltype(I)::value>(P{});
      });
      return true;
    }
    return decode_payload_at(i, v, out, c, true);  // the tag key is no field of the payload: skipped
  } else {
    std::size_t i = 0;
    switch (v.kind) {
      case K::Ident: {
        if (!find(v.text, v, i)) return false;
        bool ok = true;
        // The lambda's outcome travels through `ok`, because its body runs for an index chosen at
        // run time and returns nothing itself.
        with_index<d.variant_count>(i, [&](auto I) {
          constexpr std::size_t idx = decltype(I)::value;
          using P = std::variant_alternative_t<idx, typename std::decay_t<decltype(d)>::variant_type>;
          // Only a unit variant is complete as a bare name; for the others the error says which
          // form was expected.
          if constexpr (d.variants[idx].kind == VariantKind::Unit) {
            d.get(out).template emplace<idx>(P{});
          } else {
            ok = fail(c, v,
                      Error(ErrorKind::InvalidType,
                            "invalid type: unit variant, expected " +
                                std::string(d.variants[idx].kind == VariantKind::Struct  ? "struct variant"
                                            : d.variants[idx].kind == VariantKind::Tuple ? "tuple variant"
                                                                                         : "newtype variant")));
          }
        });
        return ok;
      }
      case K::Tuple: {
        // An unnamed tuple names no variant, so it leaves the switch and gets the general type
        // error at the end.
        if (v.text.empty()) break;
        if (!find(v.text, v, i)) return false;
        bool ok = true;
        with_index<d.variant_count>(i, [&](auto I) {
          constexpr std::size_t idx = decltype(I)::value;
          constexpr VariantKind vk = d.variants[idx].kind;
          if constexpr (vk == VariantKind::Tuple) {
            // A tuple variant passes the whole node, since its values are the node's own items,
            // while a newtype passes just `items[0]`. So `V(1, 2)` yields the pair and `N(5)`
            // yields 5, and `N(1, 2)` is a length error reporting 2.
            ok = decode_payload<T, idx>(v, out, c, false);
          } else if constexpr (vk == VariantKind::Unit) {
            ok =
                fail(c, v, Error(ErrorKind::InvalidType, "Expected the unit variant `" + v.text + "` without a value"));
          } else if constexpr (vk == VariantKind::Struct) {
            // A struct variant's fields follow its name directly: `V(a: 1)`, never `V((a: 1))`.
            ok =
                fail(c, v,
                     Error(ErrorKind::InvalidType, "invalid type: sequence, expected struct variant " +
                                                       std::string(d.name) + "::" + std::string(d.variants[idx].name)));
          } else if (v.items.size() != 1) {
            ok = fail(c, v, invalid_length(v.items.size(), "newtype variant"));
          } else {
            ok = decode_payload<T, idx>(v.items[0], out, c, false);
          }
        });
        return ok;
      }
      case K::Struct: {
        if (v.text.empty()) break;
        if (!find(v.text, v, i)) return false;
        bool ok = true;
        with_index<d.variant_count>(i, [&](auto I) {
          constexpr std::size_t idx = decltype(I)::value;
          constexpr VariantKind vk = d.variants[idx].kind;
          if constexpr (vk == VariantKind::Struct) {
            ok = decode_payload<T, idx>(v, out, c, false);
          } else if constexpr (vk == VariantKind::Newtype) {
            // With this extension `N(a: 1)` stands for `N((a: 1))`. The parser has stored `N` as
            // the struct's name, so it is cleared on a copy; otherwise the inner record would
            // compare `N` with its own name and fail.
            if (c.ext.unwrap_variant_newtypes) {
              Value copy = v;
              copy.text.clear();
              ok = decode_payload<T, idx>(copy, out, c, false);
            } else {
              ok = fail(c, v, type_error(v, "newtype variant"));
            }
          } else {
            ok = fail(c, v, type_error(v, vk == VariantKind::Unit ? "unit variant" : "tuple variant"));
          }
        });
        return ok;
      }
      case K::String:
        return fail(c, v, Error(ErrorKind::InvalidType, "Expected identifier"));
      default:
        break;
    }
    return fail(c, v, type_error(v, expecting<T>()));
  }
}

// ---------------------------------------------------------------------------------------------------------
// Encoding into the tree

struct EncCtx {
  // Meaningful only while `failed` is true.
  Error err;
  bool failed = false;
  std::size_t depth = 0;  // guards the stack for values of types that contain themselves
  // Keeps the first message, so a later failure on the way out cannot hide the original cause.
  bool fail(std::string msg) {
    if (!failed) err = Error(ErrorKind::Output, std::move(msg));
    failed = true;
    return false;
  }
  // Names come from the type descriptions, and one that is not an identifier could not be written
  // bare in the text, so it stops the write instead.
  bool check_name(std::string_view n) {
    if (is_identifier(n)) return true;
    return fail("Invalid identifier `" + std::string(n) + "`");
  }
};

template <class T>
bool encode(const T& v, Value& out, EncCtx& c);

// Appends the fields to an existing record, which is what makes flattening work: a record with `a`
// and a flattened member holding `b` and `c` comes out as `a`, `b`, `c` on one level.
template <class T>
bool encode_fields(const T& v, Value& rec, EncCtx& c) {
  bool ok = true;
  for_each_field(desc_v<T>, [&](const auto& fd, std::size_t) {
    // The field loop cannot be broken off from inside the lambda, so after a failure the remaining
    // fields are skipped here.
    if (!ok) return;
    using M = typename std::decay_t<decltype(fd)>::member_type;
    // Flattening is a run-time property of the field, but `encode_fields` compiles only for
    // records, so the shape is tested at compile time first.
    if constexpr (shape_of<M>() == Shape::Record) {
      if (fd.is_flattened()) {
        ok = encode_fields(fd.get(v), rec, c);
        return;
      }
    }
    Value fv;
    ok = encode(fd.get(v), fv, c);
    rec.add_field(std::string(fd.name), std::move(fv));
  });
  return ok;
}

// Builds the node for `v` in `out`, choosing the branch by shape at compile time. On false, `out`
// may be half built and must be dropped.
template <class T>
bool encode(const T& v, Value& out, EncCtx& c) {
  constexpr Shape s = shape_of<T>();
  static_assert(s != Shape::Unsupported, "type has no serialization description");
  DepthGuard guard(c.depth);
  // The outermost call already counts as depth 1, so with a limit of N, N + 1 nested calls pass
  // and the next one fails. The guard lowers the count again on each return path.
  if (c.depth > kDefaultDepthLimit + 1) return c.fail("Exceeded recursion limit");
  if constexpr (s == Shape::Bool) {
    out = Value::boolean(v);
  } else if constexpr (s == Shape::U8 || s == Shape::U16 || s == Shape::U32 || s == Shape::U64) {
    out = Value::uint(v);
  } else if constexpr (s == Shape::I8 || s == Shape::I16 || s == Shape::I32 || s == Shape::I64) {
    out = Value::sint(v);
  } else if constexpr (s == Shape::F32) {
    // The flag keeps the 32-bit origin known. Once widened to double, 0.1f is about 0.10000000149
    // and could not be told from a value that was a double all along.
    out = Value::real(v, true);
  } else if constexpr (s == Shape::F64) {
    out = Value::real(v, false);
  } else if constexpr (s == Shape::String) {
    out = Value::str(v);
  } else if constexpr (s == Shape::Bytes) {
    out = Value::bytes(std::string(v.data.begin(), v.data.end()));
  } else if constexpr (s == Shape::Optional) {
    if (!v) {
      out = Value::none();
    } else {
      // Wrapping the inner node in `Some` keeps nested optionals apart: an outer value holding an
      // empty inner one becomes `Some(None)`, not `None`.
      Value inner;
      if (!encode(*v, inner, c)) return false;
      out = Value::some(std::move(inner));
    }
  } else if constexpr (s == Shape::List || s == Shape::Set) {
    out = Value::list();
    out.items.reserve(v.size());
    for (const auto& e : v) {
      // The slot is added first and filled in place; the reference stays valid because the nested
      // call adds items only to its own node.
      out.items.emplace_back();
      if (!encode(e, out.items.back(), c)) return false;
    }
  } else if constexpr (s == Shape::Map) {
    out = Value::map();
    // Pushes key, then value, giving the alternating layout the reader indexes with `2 * k` and `2
    // * k + 1`.
    for (const auto& [k, val] : v) {
      out.items.emplace_back();
      if (!encode(k, out.items.back(), c)) return false;
      out.items.emplace_back();
      if (!encode(val, out.items.back(), c)) return false;
    }
  } else if constexpr (s == Shape::Array) {
    out = Value::tuple();
    for (const auto& e : v) {
      out.items.emplace_back();
      if (!encode(e, out.items.back(), c)) return false;
    }
  } else if constexpr (s == Shape::Tuple) {
    out = Value::tuple();
    bool ok = true;
    // The comma fold runs left to right, and `ok &&` stops it from adding or encoding further
    // elements once one has failed.
    std::apply(
        [&](const auto&... e) { ((ok = ok && (out.items.emplace_back(), encode(e, out.items.back(), c))), ...); }, v);
    return ok;
  } else if constexpr (s == Shape::Record) {
    // The name is checked although the tree does not carry it, so a badly named type fails here
    // even though its name would not be printed.
    if (!c.check_name(desc_v<T>.name)) return false;
    out = Value::record();
    return encode_fields(v, out, c);
  } else if constexpr (s == Shape::TupleRecord) {
    if (!c.check_name(desc_v<T>.name)) return false;
    out = Value::tuple();
    bool ok = true;
    for_each_field(desc_v<T>, [&](const auto& fd, std::size_t) {
      if (!ok) return;
      out.items.emplace_back();
      ok = encode(fd.get(v), out.items.back(), c);
    });
    return ok;
  } else if constexpr (s == Shape::Wrapper) {
    if (!c.check_name(desc_v<T>.name)) return false;
    out = Value::tuple();
    out.items.emplace_back();
    return encode(v.*(desc_v<T>.ptr), out.items.back(), c);
  } else if constexpr (s == Shape::UnitRecord) {
    if (!c.check_name(desc_v<T>.name)) return false;
    out = Value::unit();
  } else if constexpr (s == Shape::UnitEnum) {
    constexpr auto& d = desc_v<T>;
    if (!c.check_name(d.name)) return false;
    // A value cast from an integer that matches no described enumerator gives an index out of
    // range and is refused, since there is no name to write for it.
    const std::size_t i = d.index_of(v);
    if (i >= d.variant_count) return c.fail("Invalid value of enum `" + std::string(d.name) + "`");
    out = Value::ident(std::string(d.serialized_name(i)));
  } else if constexpr (s == Shape::DataEnum) {
    constexpr auto& d = desc_v<T>;
    if (!c.check_name(d.name)) return false;
    const auto& var = d.get(v);
    // Has to come before the dispatch: a valueless variant has the index `variant_npos`, which
    // selects no alternative.
    if (var.valueless_by_exception()) return c.fail("Invalid value of enum `" + std::string(d.name) + "`");
    bool ok = true;
    with_index<d.variant_count>(var.index(), [&](auto I) {
      constexpr std::size_t idx = decltype(I)::value;
      constexpr AltDesc alt = d.variants[idx];
      const auto& payload = std::get<idx>(var);
      const std::string vname(alt.serialized);
      Value pv;
      if constexpr (alt.kind != VariantKind::Unit) {
        // A struct payload goes straight to `encode_fields`, so its own type name is not checked;
        // the variant's name is the one that gets written.
        if constexpr (alt.kind == VariantKind::Struct && shape_of<std::decay_t<decltype(payload)>>() == Shape::Record) {
          pv = Value::record();
          ok = encode_fields(payload, pv, c);
        } else {
          ok = encode(payload, pv, c);
        }
        if (!ok) return;
      }
      if constexpr (d.tagging == Tagging::Adjacent) {
        out = Value::record();
        // The tag goes in before the content, so the decoder above knows the variant when it
        // reaches the content and need not hold it back.
        out.add_field(std::string(d.tag), Value::ident(vname));
        if constexpr (alt.kind != VariantKind::Unit) out.add_field(std::string(d.content), std::move(pv));
      } else if constexpr (d.tagging == Tagging::Internal) {
        out = Value::record();
        out.add_field(std::string(d.tag), Value::ident(vname));
        if constexpr (alt.kind != VariantKind::Unit) {
          // Lifts the payload's fields to the tag's level: a payload `(x: 5)` of variant `A` under
          // tag `t` becomes `(t: A, x: 5)`.
          for (std::size_t k = 0; k < pv.items.size() && k < pv.field_names.size(); ++k)
            out.add_field(pv.field_names[k].first, std::move(pv.items[k]));
        }
      } else if constexpr (alt.kind == VariantKind::Unit) {
        out = Value::ident(vname);
      } else if constexpr (alt.kind == VariantKind::Struct) {
        out = std::move(pv);
        out.text = vname;
      } else if constexpr (alt.kind == VariantKind::Tuple) {
        out = std::move(pv);
        // The payload's items become the variant's own, so `(1, 2)` under the name `V` is written
        // `V(1, 2)` and not `V((1, 2))`.
        out.kind = K::Tuple;
        out.text = vname;
      } else {
        // A newtype keeps its payload as one nested item, so a record payload is written `N((a:
        // 1))`, matching the single item the decoder demands.
        out = Value::tuple({}, vname);
        out.items.push_back(std::move(pv));
      }
      // Payload failures have already returned from the lambda, so at this point the name check
      // alone decides the result.
      ok = c.check_name(vname);
    });
    return ok;
  } else if constexpr (s == Shape::Entity) {
    // An entity is stored as the plain unsigned integer its descriptor derives from it.
    out = Value::uint(desc_v<T>.to_bits(v));
  } else if constexpr (s == Shape::TextValue) {
    std::string text;
    if (!desc_v<T>.to_text(v, text)) return c.fail("an error occurred when writing a value");
    out = Value::str(std::move(text));
  }
  // Reached by the branches that cannot fail or have already returned on failure.
  return true;
}

}  // namespace detail

// Decodes a described type from a parsed tree (for example buffered content).
template <class T>
Result<T> from_value(const Value& v, const Extensions& ext = {}, ParseError* detail = nullptr) {
  detail::Ctx c;
  c.ext = ext;
  // The target starts as a default value, so T must be default constructible; on failure it is
  // discarded and only the error leaves.
  T out{};
  // `detail::` still names the namespace although a parameter has the same name, because lookup
  // before `::` ignores variables.
  if (!detail::decode(v, out, c)) {
    // The caller's structure is filled only on failure here and keeps the kind, position and cause
    // apart, for callers that need more than the joined message.
    if (detail) *detail = c.err;
    return c.err.to_error();
  }
  return out;
}

// Parses RON text and decodes T from it. The error message is "Could not parse RON: L:C: cause".
template <class T>
Result<T> from_str(std::string_view text, ParseError* detail = nullptr, const ParseOptions& opts = {}) {
  auto doc = parse(text, opts, detail);
  if (!doc) return std::move(doc).error();
  // Decoding uses the extensions that came out of the parse, so settings such as `implicit_some`
  // apply to the values as well as the syntax.
  return from_value<T>(doc->root, doc->extensions, detail);
}

// The value as a tree: records without names, wrappers and tuples positional, unit variants bare.
template <class T>
Result<Value> to_value(const T& v) {
  detail::EncCtx c;
  Value out;
  // A failed encode returns the first recorded error, and the partly built tree is dropped.
  if (!detail::encode(v, out, c)) return c.err;
  return out;
}

// Pretty RON text (the save twin's form).
template <class T>
Result<std::string> to_string_pretty(const T& v, const WriteOptions& opts = {}) {
  auto tree = to_value(v);
  // An encoding error is passed on before anything is printed, so no partial text is returned for
  // it.
  if (!tree) return std::move(tree).error();
  return to_pretty(*tree, opts);
}

}  // namespace tw::serial::ron
