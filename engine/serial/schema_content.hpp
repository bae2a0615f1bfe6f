/*
 * Turns described values into content trees and back, branching at compile time on the shape that
 * shape_of gives for a type. Writing is a recursive walk that returns nodes by value and notes a
 * text failure in a flag, which the entry point checks at the end. Reading recurses with a node
 * and an output reference, hands records, enumerations and wrappers to helpers that call back into
 * the general read, and stops at the first error. One nesting counter bounds lists and maps over
 * the whole read. Field and variant keys share one identifier form.
 */
#pragma once
// A format-neutral value tree (the shapes every self-describing output receives) and the generic drivers
// between described types and it:
//   to_content(value)      the serialize entry: a record as a struct with its type name and named fields, a
//                          wrapper as a newtype, a unit record as a unit struct, a unit variant with the
//                          enumeration's name, index and serialized name, an optional as none/some, a list
//                          as a sequence, a fixed tuple as a tuple.
//   from_content<T>(c)     the deserialize entry: offers the content to the visitor of T's kind and accepts
//                          exactly what that kind accepts (records from sequences and maps, wrappers from
//                          newtypes and one-element sequences, unit records from unit, enumerations from a variant name
//                          or a one-entry map, identifiers from text, bytes, one character and unsigned integers of any
//                          width); everything else is the invalid-type error naming what was offered.
// It is also the buffered value a reader builds when a value must be collected before its type is known.

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "serial/result.hpp"
#include "serial/schema.hpp"
#include "serial/schema_text.hpp"

namespace tw::serial {

// One node of the tree. kind decides which members mean anything; the factories leave the others
// at their defaults, and equality relies on that because it compares them all. Some, Newtype and
// NewtypeVariant must hold one item, since the reader takes items.front() from them directly.
// std::vector may be declared over an incomplete element type, which lets a node contain nodes.
struct Content {
  enum class Kind : std::uint8_t {
    Bool,
    U8,
    U16,
    U32,
    U64,
    I8,
    I16,
    I32,
    I64,
    F32,
    F64,
    Char,
    String,
    Bytes,
    None,
    Some,
    Unit,
    UnitStruct,
    UnitVariant,
    Newtype,
    NewtypeVariant,
    Seq,
    Tuple,
    TupleStruct,
    TupleVariant,
    Map,
    Struct,
    StructVariant,
  };
  Kind kind = Kind::Unit;
  bool b = false;
  // When a variant node is read back, read_enum goes by text and does not consult this index.
  std::uint64_t u = 0;  // unsigned values; the variant index of variants
  std::int64_t i = 0;   // signed values
  double f = 0;         // F32 (exactly representable) and F64
  std::string text;     // String, Char (one UTF-8 character), the variant's serialized name
  std::string name;     // type name of UnitStruct, Newtype, TupleStruct, Struct; enum name of variants
  std::vector<std::uint8_t> bytes;
  std::vector<Content> items;                           // Some/Newtype/NewtypeVariant (1), Seq, Tuple*, TupleVariant
  std::vector<std::pair<Content, Content>> entries;     // Map
  std::vector<std::pair<std::string, Content>> fields;  // Struct, StructVariant

  static Content boolean(bool v) {
    Content c;
    c.kind = Kind::Bool;
    c.b = v;
    return c;
  }
  // k only labels the width; v is stored whole in 64 bits, so the caller picks a k that v fits.
  static Content unsigned_int(std::uint64_t v, Kind k = Kind::U64) {
    Content c;
    c.kind = k;
    c.u = v;
    return c;
  }
  static Content signed_int(std::int64_t v, Kind k = Kind::I64) {
    Content c;
    c.kind = k;
    c.i = v;
    return c;
  }
  static Content floating(double v, Kind k = Kind::F64) {
    Content c;
    c.kind = k;
    c.f = v;
    return c;
  }
  static Content string(std::string s) {
    Content c;
    c.kind = Kind::String;
    c.text = std::move(s);
    return c;
  }
  static Content byte_string(std::vector<std::uint8_t> b) {
    Content c;
    c.kind = Kind::Bytes;
    c.bytes = std::move(b);
    return c;
  }
  static Content none() {
    Content c;
    c.kind = Kind::None;
    return c;
  }
  static Content some(Content v) {
    Content c;
    c.kind = Kind::Some;
    c.items.push_back(std::move(v));
    return c;
  }
  // A default node already has kind Unit.
  static Content unit() { return Content{}; }
  static Content seq(std::vector<Content> v) {
    Content c;
    c.kind = Kind::Seq;
    c.items = std::move(v);
    return c;
  }
  static Content map(std::vector<std::pair<Content, Content>> e) {
    Content c;
    c.kind = Kind::Map;
    c.entries = std::move(e);
    return c;
  }

  // The kinds that lists, tuples, records and wrappers can be read from. TupleVariant also fills
  // items but is left out, so read_enum repacks it as a Seq first.
  bool is_seq_like() const { return kind == Kind::Seq || kind == Kind::Tuple || kind == Kind::TupleStruct; }
  bool is_map_like() const { return kind == Kind::Map || kind == Kind::Struct; }
  bool is_variant() const {
    return kind == Kind::UnitVariant || kind == Kind::NewtypeVariant || kind == Kind::TupleVariant ||
           kind == Kind::StructVariant;
  }
  // How messages show this content when it is refused ("integer `5`", "sequence", "Option value", ...).
  std::string found() const;

  // Memberwise, so kind and type names count: U8 5 differs from U64 5, map entries compare in
  // order, and a NaN node is unequal even to itself.
  friend bool operator==(const Content&, const Content&) = default;
};

// ---------------------------------------------------------------------------------------------------------
// Serialize entry

template <class T>
Result<Content> to_content(const T& v);

namespace detail {

// State for one serialize walk. put returns a plain node, so a failed text conversion cannot
// travel through its return value; it sets text_failed instead and the walk goes on.
struct ContentWriter {
  bool text_failed = false;

  template <class T>
  Content put(const T& v);

  // Appends the fields of v to out in declaration order. A flattened record adds its own fields in
  // place of a nested node: id plus a flattened record of x and y gives id, x, y. The recursion
  // handles flattened records inside flattened ones.
  template <class T>
  void put_fields(const T& v, std::vector<std::pair<std::string, Content>>& out) {
    for_each_field(desc_v<T>, [&](const auto& f, std::size_t) {
      using M = typename std::decay_t<decltype(f)>::member_type;
      // The shape is tested at compile time because put_fields needs a field description, which
      // only record members have. A member of another shape is written under its own name,
      // whatever its flattened mark says.
      if constexpr (shape_of<M>() == Shape::Record) {
        if (f.is_flattened()) {
          put_fields(f.get(v), out);
          return;
        }
      }
      out.emplace_back(std::string(f.name), put(f.get(v)));
    });
  }
};

// Scalar shapes return a finished node from their branch, while most compound shapes fill c and
// reach the shared return at the end. Children are built by calling put again.
template <class T>
Content ContentWriter::put(const T& v) {
  using K = Content::Kind;
  constexpr Shape s = shape_of<T>();
  static_assert(s != Shape::Unsupported, "type has no serialization description");
  Content c;
  if constexpr (s == Shape::Bool) {
    return Content::boolean(v);
  } else if constexpr (s == Shape::U8) {
    return Content::unsigned_int(v, K::U8);
  } else if constexpr (s == Shape::U16) {
    return Content::unsigned_int(v, K::U16);
  } else if constexpr (s == Shape::U32) {
    return Content::unsigned_int(v, K::U32);
  } else if constexpr (s == Shape::U64) {
    return Content::unsigned_int(static_cast<std::uint64_t>(v), K::U64);
  } else if constexpr (s == Shape::I8) {
    return Content::signed_int(v, K::I8);
  } else if constexpr (s == Shape::I16) {
    return Content::signed_int(v, K::I16);
  } else if constexpr (s == Shape::I32) {
    return Content::signed_int(v, K::I32);
  } else if constexpr (s == Shape::I64) {
    return Content::signed_int(v, K::I64);
  } else if constexpr (s == Shape::F32) {
    return Content::floating(v, K::F32);
  } else if constexpr (s == Shape::F64) {
    return Content::floating(v, K::F64);
  } else if constexpr (s == Shape::String) {
    return Content::string(v);
  } else if constexpr (s == Shape::Bytes) {
    return Content::byte_string(v.data);
  } else if constexpr (s == Shape::Optional) {
    // An inner none is still wrapped, so an optional of an optional keeps its two empty states
    // apart: an engaged outer with an empty inner becomes Some(None), an empty outer becomes None.
    return v ? Content::some(put(*v)) : Content::none();
  } else if constexpr (s == Shape::List || s == Shape::Set) {
    c.kind = K::Seq;
    c.items.reserve(v.size());
    for (const auto& e : v) c.items.push_back(put(e));
  } else if constexpr (s == Shape::Map) {
    c.kind = K::Map;
    for (const auto& [k, val] : v) c.entries.emplace_back(put(k), put(val));
  } else if constexpr (s == Shape::Array) {
    // The length of an array is part of its type, so it is written as a Tuple, while a list
    // becomes a Seq. The reader accepts either kind for both.
    c.kind = K::Tuple;
    for (const auto& e : v) c.items.push_back(put(e));
  } else if constexpr (s == Shape::Tuple) {
    c.kind = K::Tuple;
    std::apply([&](const auto&... e) { (c.items.push_back(put(e)), ...); }, v);
  } else if constexpr (s == Shape::Record) {
    c.kind = K::Struct;
    c.name = desc_v<T>.name;
    put_fields(v, c.fields);
  } else if constexpr (s == Shape::TupleRecord) {
    c.kind = K::TupleStruct;
    c.name = desc_v<T>.name;
    for_each_field(desc_v<T>, [&](const auto& f, std::size_t) { c.items.push_back(put(f.get(v))); });
  } else if constexpr (s == Shape::Wrapper) {
    c.kind = K::Newtype;
    c.name = desc_v<T>.name;
    c.items.push_back(put(v.*(desc_v<T>.ptr)));
  } else if constexpr (s == Shape::UnitRecord) {
    c.kind = K::UnitStruct;
    c.name = desc_v<T>.name;
  } else if constexpr (s == Shape::UnitEnum) {
    constexpr auto& d = desc_v<T>;
    const std::size_t i = d.index_of(v);
    c.kind = K::UnitVariant;
    c.name = d.name;
    c.u = i;
    // Guards the table: an index that is not below variant_count leaves text empty instead of
    // reading past the variants.
    if (i < d.variant_count) c.text = d.variants[i].serialized;
  } else if constexpr (s == Shape::DataEnum) {
    constexpr auto& d = desc_v<T>;
    const auto& var = d.get(v);
    // The alternatives of the variant must stand in the same order as d.variants, because the
    // active index selects the entry that supplies the serialized name and the kind.
    const std::size_t idx = var.index();
    c.name = d.name;
    c.u = idx;
    c.text = d.variants[idx].serialized;
    std::visit(
        [&](const auto& payload) {
          using P = std::decay_t<decltype(payload)>;
          // The described kind is looked up at run time while P is fixed for each instantiation,
          // so the cases test at compile time whether P can take their form. If it cannot, control
          // falls to the next: a Struct entry whose payload is not a Record is tried as a tuple
          // and ends as a newtype holding the whole payload.
          switch (d.variants[idx].kind) {
            case VariantKind::Unit:
              c.kind = K::UnitVariant;
              return;
            case VariantKind::Struct:
              if constexpr (shape_of<P>() == Shape::Record) {
                c.kind = K::StructVariant;
                put_fields(payload, c.fields);
                return;
              }
              [[fallthrough]];
            case VariantKind::Tuple:
              if constexpr (shape_of<P>() == Shape::TupleRecord || shape_of<P>() == Shape::Tuple) {
                c.kind = K::TupleVariant;
                // put yields a node with one item per element, and only those items move up. A
                // payload (1, 2) puts 1 and 2 directly under the variant, with no tuple node
                // between.
                Content inner = put(payload);
                c.items = std::move(inner.items);
                return;
              }
              [[fallthrough]];
            case VariantKind::Newtype:
              c.kind = K::NewtypeVariant;
              if constexpr (!std::is_same_v<P, std::monostate>)
                c.items.push_back(put(payload));
              else
                c.items.push_back(Content::unit());
              return;
          }
        },
        var);
  } else if constexpr (s == Shape::Entity) {
    return Content::unsigned_int(desc_v<T>.to_bits(v), K::U64);
  } else if constexpr (s == Shape::TextValue) {
    std::string text;
    if (!desc_v<T>.to_text(v, text)) text_failed = true;
    return Content::string(std::move(text));
  }
  return c;
}

}  // namespace detail

template <class T>
Result<Content> to_content(const T& v) {
  detail::ContentWriter w;
  Content c = w.put(v);
  // Checked after the walk because a value at any depth can set the flag. One failure discards the
  // whole tree.
  if (w.text_failed) return Error(ErrorKind::TextWriting, "a value failed to write itself as text");
  return c;
}

// ---------------------------------------------------------------------------------------------------------
// Deserialize entry

namespace detail {

// Identifier as the type registry takes it: text, bytes and one character by name, unsigned integers of any
// width by position.
struct ContentKey {
  bool by_name = false;
  // Borrowed from the node the key was made from, and valid as long as that node is unchanged. len
  // bounds it; for an empty byte string the pointer may be null.
  const std::uint8_t* name = nullptr;
  std::size_t len = 0;
  std::uint64_t index = 0;
};
Status content_identifier(const Content& c, std::string_view expected, ContentKey& out);

// State for one deserialize run. The methods write straight into out, so an error can leave it
// half filled, and an early return leaves depth raised. A reader whose read has failed must
// therefore not be used again; from_content makes a fresh one for each call.
struct ContentReader {
  // Lists and maps nest at most this deep (only a type that contains itself can get near it).
  static constexpr std::uint32_t kMaxDepth = 1024;
  // Counts the lists and maps open around the current node. The limit is tested before the
  // increment, so 1024 nested levels pass and the 1025th is TooDeep.
  std::uint32_t depth = 0;

  template <class T>
  Status read(const Content& c, T& out);

  template <class T>
  Status read_record(const Content& c, T& out);
  template <class T>
  Status read_record_entries(const std::vector<std::pair<const Content*, const Content*>>& entries, T& out,
                             std::vector<bool>* used);
  template <class T>
  Status read_fixed(const Content& c, T& out);
  // T supplies the wording of errors; M is the type of the member that receives the value.
  template <class T, class M>
  Status read_wrapped(const Content& c, M& inner);
  template <class T>
  Status read_enum(const Content& c, T& out);
  // index must already be below the variant count. payload is null when the content named a
  // variant and carried nothing else.
  template <class T>
  Status read_variant_payload(std::size_t index, const Content* payload, T& out);
};

// For a node of the wrong kind. A node of an accepted kind whose value does not fit is reported as
// InvalidValue by the callers instead.
inline Status refuse(const Content& c, std::string_view expected) {
  return Error(ErrorKind::InvalidType, "invalid type: " + c.found() + ", expected " + std::string(expected));
}

// The number from an integer or float content, by the primitive visitors' rules.
template <class T>
Status content_number(const Content& c, T& out) {
  using K = Content::Kind;
  constexpr Shape sh = shape_of<T>();
  const bool is_unsigned = c.kind == K::U8 || c.kind == K::U16 || c.kind == K::U32 || c.kind == K::U64;
  const bool is_signed = c.kind == K::I8 || c.kind == K::I16 || c.kind == K::I32 || c.kind == K::I64;
  const bool is_float = c.kind == K::F32 || c.kind == K::F64;
  if constexpr (sh == Shape::F32 || sh == Shape::F64) {
    // Integers are accepted for floating targets and may lose precision: 16777217 read into a
    // float becomes 16777216 under default rounding. The reverse is refused, so a float node does
    // not fill an integer, not even 5.0.
    if (is_unsigned)
      out = static_cast<T>(c.u);
    else if (is_signed)
      out = static_cast<T>(c.i);
    else if (is_float) {
      if constexpr (sh == Shape::F32) {
        // A NaN keeps its sign but not its payload. 0x1.ffffffp127 lies halfway between the
        // largest float, 0x1.fffffep127, and 2^128; from there on the value rounds to infinity,
        // which is set directly, and the cast is left with values that round to a finite float.
        // 1e39 becomes infinity, 3.4e38 stays finite.
        const double d = c.f;
        if (std::isnan(d))
          out = std::copysign(std::numeric_limits<float>::quiet_NaN(), std::signbit(d) ? -1.0f : 1.0f);
        else if (std::fabs(d) >= 0x1.ffffffp127)
          out = std::copysign(std::numeric_limits<float>::infinity(), static_cast<float>(d < 0 ? -1 : 1));
        else
          out = static_cast<float>(d);
      } else {
        out = c.f;
      }
    } else {
      return refuse(c, expecting<T>());
    }
    return {};
  } else {
    using L = std::numeric_limits<std::conditional_t<std::is_same_v<T, Usize>, std::uint64_t, T>>;
    // L uses the limits of std::uint64_t when T is Usize. Comparing in 64 bits before the cast
    // keeps the value from wrapping: 300 for a std::uint8_t fails against 255 instead of arriving
    // as 44.
    if (is_unsigned) {
      if (c.u > static_cast<std::uint64_t>(L::max()))
        return Error(ErrorKind::InvalidValue, invalid_value_text(Found::unsigned_int(c.u), expecting<T>()));
      out = static_cast<T>(c.u);
      return {};
    }
    if (is_signed) {
      // Separate branches avoid comparing signed with unsigned. For an unsigned target the
      // negative test has to be there: -1 converted to std::uint64_t is the largest value of that
      // type and would pass the limit of a 64-bit target.
      if constexpr (L::is_signed) {
        if (c.i < static_cast<std::int64_t>(L::min()) || c.i > static_cast<std::int64_t>(L::max()))
          return Error(ErrorKind::InvalidValue, invalid_value_text(Found::signed_int(c.i), expecting<T>()));
      } else {
        if (c.i < 0 || static_cast<std::uint64_t>(c.i) > static_cast<std::uint64_t>(L::max()))
          return Error(ErrorKind::InvalidValue, invalid_value_text(Found::signed_int(c.i), expecting<T>()));
      }
      out = static_cast<T>(c.i);
      return {};
    }
    return refuse(c, expecting<T>());
  }
}

}  // namespace detail

namespace detail {

// Only the branch for the shape of T is instantiated, which lets the other branches use members
// that T lacks. The kind of c is known only at run time, so the chosen branch tests it and refuses
// what it cannot take.
template <class T>
Status ContentReader::read(const Content& c, T& out) {
  using K = Content::Kind;
  constexpr Shape sh = shape_of<T>();
  static_assert(sh != Shape::Unsupported, "type has no serialization description");
  if constexpr (sh == Shape::Bool) {
    if (c.kind != K::Bool) return refuse(c, "a boolean");
    out = c.b;
    return {};
  } else if constexpr (sh == Shape::U8 || sh == Shape::U16 || sh == Shape::U32 || sh == Shape::U64 || sh == Shape::I8 ||
                       sh == Shape::I16 || sh == Shape::I32 || sh == Shape::I64 || sh == Shape::F32 ||
                       sh == Shape::F64) {
    return content_number(c, out);
  } else if constexpr (sh == Shape::Entity) {
    std::uint64_t bits = 0;
    TW_SERIAL_TRY(content_number(c, bits));
    // The low 32 bits must not be zero: 0x100000005 goes on to from_bits, while 0x100000000 is
    // refused although its high half is set.
    if ((bits & 0xFFFFFFFFu) == 0) return invalid_entity();
    out = desc_v<T>.from_bits(bits);
    return {};
  } else if constexpr (sh == Shape::String || sh == Shape::TextValue) {
    std::string text;
    if (c.kind == K::String || c.kind == K::Char) {
      text = c.text;
    } else if (c.kind == K::Bytes) {
      // Bad UTF-8 is InvalidValue and not InvalidType, because a byte node is itself an accepted
      // kind for text.
      if (!check_utf8(c.bytes.data(), c.bytes.size()).ok)
        return Error(ErrorKind::InvalidValue, invalid_value_text(Found::bytes(), expecting<T>()));
      text.assign(c.bytes.begin(), c.bytes.end());
    } else {
      return refuse(c, expecting<T>());
    }
    if constexpr (sh == Shape::String) {
      out = std::move(text);
    } else {
      if (!desc_v<T>.from_text(text, out))
        return Error(ErrorKind::InvalidValue, invalid_value_text(Found::str(text), expecting<T>()));
    }
    return {};
  } else if constexpr (sh == Shape::Bytes) {
    if (c.kind == K::Bytes)
      out.data = c.bytes;
    else if (c.kind == K::String)
      out.data.assign(c.text.begin(), c.text.end());
    else if (c.is_seq_like()) {
      // Items go through the std::uint8_t read, so a sequence may mix integer kinds, but an item
      // of 256 or -1 fails the range check.
      out.data.clear();
      for (const Content& e : c.items) {
        std::uint8_t b = 0;
        TW_SERIAL_TRY(read(e, b));
        out.data.push_back(b);
      }
    } else {
      return refuse(c, expecting<T>());
    }
    return {};
  } else if constexpr (sh == Shape::Optional) {
    if (c.kind == K::None || c.kind == K::Unit) {
      out.reset();
      return {};
    }
    // The option visitor takes none, unit or some; a bare value is not an implicit some.
    if (c.kind != K::Some) return refuse(c, "option");
    // emplace engages out with a default value and the inner read fills it in place. Some(None)
    // read into a nested optional thus gives an engaged outer and an empty inner.
    return read(c.items.front(), out.emplace());
  } else if constexpr (sh == Shape::List || sh == Shape::Set) {
    using E = typename T::value_type;
    if (!c.is_seq_like()) return refuse(c, expecting<T>());
    if (depth >= kMaxDepth) return Error(ErrorKind::TooDeep, "depth limit exceeded");
    // Earlier elements are dropped, so the content replaces out instead of adding to it.
    out.clear();
    reserve_bounded(out, c.items.size(), reserve_cap<E>());
    ++depth;
    for (const Content& e : c.items) {
      E v{};
      TW_SERIAL_TRY(read(e, v));
      container_add(out, std::move(v));
    }
    --depth;
    return {};
  } else if constexpr (sh == Shape::Map) {
    using Km = typename T::key_type;
    using V = typename T::mapped_type;
    // A Struct node is refused here although read_record takes both kinds, so a record written by
    // to_content can be read back as a record but not as a map.
    if (c.kind == K::Map) {
      if (depth >= kMaxDepth) return Error(ErrorKind::TooDeep, "depth limit exceeded");
      out.clear();
      ++depth;
      for (const auto& [k, v] : c.entries) {
        Km key{};
        V val{};
        TW_SERIAL_TRY(read(k, key));
        TW_SERIAL_TRY(read(v, val));
        map_put(out, std::move(key), std::move(val));
      }
      --depth;
      return {};
    }
    return refuse(c, expecting<T>());
  } else if constexpr (sh == Shape::Array || sh == Shape::Tuple || sh == Shape::TupleRecord) {
    // A tuple record declared with one field is read like a wrapper, so it takes a Newtype as well
    // as the one-item TupleStruct that put writes for it.
    if constexpr (sh == Shape::TupleRecord) {
      if constexpr (std::decay_t<decltype(desc_v<T>)>::declared_count == 1)
        return read_wrapped<T>(c, std::get<0>(desc_v<T>.fields).get(out));
    }
    return read_fixed(c, out);
  } else if constexpr (sh == Shape::Record) {
    return read_record(c, out);
  } else if constexpr (sh == Shape::Wrapper) {
    return read_wrapped<T>(c, out.*(desc_v<T>.ptr));
  } else if constexpr (sh == Shape::UnitRecord) {
    // The type name stored in a UnitStruct is not compared with the name of T.
    if (c.kind == K::Unit || c.kind == K::UnitStruct) return {};
    return refuse(c, expecting<T>());
  } else if constexpr (sh == Shape::UnitEnum || sh == Shape::DataEnum) {
    return read_enum(c, out);
  }
  return {};
}

// A wrapper is offered as a newtype (the inner value) or as a sequence of exactly one element.
template <class T, class M>
Status ContentReader::read_wrapped(const Content& c, M& inner) {
  using K = Content::Kind;
  if (c.kind == K::Newtype) return read(c.items.front(), inner);
  if (!c.is_seq_like()) return refuse(c, expecting<T>());
  if (c.items.empty()) return invalid_length(0, expecting_len<T>());
  // The first item is read before the count is judged, so two items with a bad first one give the
  // error of that item, not a length error.
  TW_SERIAL_TRY(read(c.items.front(), inner));
  if (c.items.size() > 1) return invalid_length(c.items.size(), "1 element in sequence");
  return {};
}

// Fills an array, tuple or tuple record from a sequence with exactly as many items as there are
// members; defaults play no part, unlike in read_record. The lambda keeps the first error in st
// and turns each later call into a no-op, since the fold and the field visitor run through all
// members regardless.
template <class T>
Status ContentReader::read_fixed(const Content& c, T& out) {
  constexpr Shape sh = shape_of<T>();
  if (!c.is_seq_like()) return refuse(c, expecting<T>());
  std::size_t k = 0;
  Status st;
  auto one = [&](auto& e) {
    if (!st.ok()) return;
    // With two items for three members, the third call finds k at 2 and reports length 2.
    if (k >= c.items.size()) {
      st = invalid_length(k, expecting_len<T>());
      return;
    }
    st = read(c.items[k], e);
    ++k;
  };
  if constexpr (sh == Shape::Array) {
    for (auto& e : out) one(e);
  } else if constexpr (sh == Shape::Tuple) {
    std::apply([&](auto&... e) { (one(e), ...); }, out);
  } else {
    for_each_field(desc_v<T>, [&](const auto& f, std::size_t) { one(f.get(out)); });
  }
  if (!st.ok()) return st;
  // With five items for three members, k has stopped at 3 and the error gives length 5 against "3
  // elements in sequence".
  if (k < c.items.size())
    return invalid_length(c.items.size(),
                          std::to_string(k) + (k == 1 ? " element in sequence" : " elements in sequence"));
  return {};
}

// Reads a record from key and value pointers in two passes. The first hands each entry to the
// field it names, in the order of the entries. The second descends into flattened records with the
// same list and checks that the required fields were seen. The nodes behind the pointers must stay
// in place for the whole call.
template <class T>
Status ContentReader::read_record_entries(const std::vector<std::pair<const Content*, const Content*>>& entries, T& out,
                                          std::vector<bool>* used) {
  constexpr auto& d = desc_v<T>;
  constexpr std::size_t n = d.field_count();
  // The extra slot keeps the array from having size zero for a record without fields. Position n
  // means no such field and is not used as an index.
  std::array<bool, n + 1> seen{};
  for (std::size_t e = 0; e < entries.size(); ++e) {
    if (used && (*used)[e]) continue;
    ContentKey key;
    TW_SERIAL_TRY(content_identifier(*entries[e].first, "field identifier", key));
    // A numeric key is compared in 64 bits before it becomes a position, and anything from n up
    // collapses to n: with 3 fields, key 7 becomes 3.
    std::size_t pos = key.by_name ? field_index(d, key.name, key.len) : (key.index < n ? key.index : n);
    bool flat = false;
    if (pos < n) visit_field(d, pos, [&](const auto& f) { flat = f.is_flattened(); });
    // The name of a flattened field is no key here, because its members sit at this level, so it
    // counts as unknown. Unknown keys are an error only when the record denies them and has no
    // flattened field they could belong to.
    if (pos >= n || flat) {
      if (!d.has_flatten() && d.deny_unknown_fields)
        return unknown_field(d, key.by_name ? utf8_lossy(key.name, key.len) : std::to_string(key.index));
      continue;
    }
    if (used) (*used)[e] = true;
    Status st;
    visit_field(d, pos, [&](const auto& f) {
      // A repeated field is an error and its second value is not read. This also catches one entry
      // that gives the field by name and another that gives it by position.
      if (seen[pos]) {
        st = duplicate_field(f.name);
        return;
      }
      seen[pos] = true;
      st = read(*entries[e].second, f.get(out));
    });
    if (!st.ok()) return st;
  }
  Status st;
  for_each_field(d, [&](const auto& f, std::size_t pos) {
    using M = typename std::decay_t<decltype(f)>::member_type;
    if (!st.ok()) return;
    if constexpr (shape_of<M>() == Shape::Record) {
      if (f.is_flattened()) {
        st = read_record_entries(entries, f.get(out), nullptr);
        return;
      }
    }
    // An absent field passes when it is defaulted or optional. out then keeps what it held, which
    // under from_content is the value of a value-initialized T.
    if (seen[pos] || f.is_defaulted() || shape_of<M>() == Shape::Optional) return;
    st = missing_field(f.name);
  });
  return st;
}

// Sequence kinds are read by position, maps and structs by key. The two differ for an absent
// optional field: by key it is accepted, by position it is an error unless the field is also
// defaulted.
template <class T>
Status ContentReader::read_record(const Content& c, T& out) {
  using K = Content::Kind;
  constexpr auto& d = desc_v<T>;
  if (c.is_seq_like()) {
    // Fields by position; missing defaulted fields take their defaults.
    std::size_t k = 0;
    Status st;
    for_each_field(d, [&](const auto& f, std::size_t pos) {
      if (!st.ok()) return;
      if (k >= c.items.size()) {
        // k stays at the end of the items while the loop goes on, so missing defaulted fields pass
        // one by one. The length reported is the position of the first missing field without a
        // default.
        if (!f.is_defaulted()) st = invalid_length(pos, expecting_len<T>());
        return;
      }
      st = read(c.items[k++], f.get(out));
    });
    if (!st.ok()) return st;
    if (k < c.items.size())
      return invalid_length(c.items.size(),
                            std::to_string(k) + (k == 1 ? " element in sequence" : " elements in sequence"));
    return {};
  }
  if (c.kind == K::Map || c.kind == K::Struct) {
    std::vector<std::pair<const Content*, const Content*>> entries;
    std::vector<Content> names;  // struct field names as keys
    if (c.kind == K::Map) {
      for (const auto& [k, v] : c.entries) entries.emplace_back(&k, &v);
    } else {
      names.reserve(c.fields.size());
      // All names are stored before the next loop takes their addresses, because a vector that
      // grows moves its elements and would leave earlier pointers dangling.
      for (const auto& [k, v] : c.fields) names.push_back(Content::string(k));
      for (std::size_t i = 0; i < c.fields.size(); ++i) entries.emplace_back(&names[i], &c.fields[i].second);
    }
    return read_record_entries(entries, out, nullptr);
  }
  return refuse(c, expecting<T>());
}

template <class T>
Status ContentReader::read_variant_payload(std::size_t index, const Content* payload, T& out) {
  using K = Content::Kind;
  constexpr auto& d = desc_v<T>;
  constexpr Shape sh = shape_of<T>();
  // A unit variant tolerates a payload that says nothing: null, Unit, or an empty map or struct,
  // but not an empty sequence. Since null passes, the refusals that dereference the payload have a
  // real node.
  auto unit_ok = [&](const Content* p) {
    return p == nullptr || p->kind == K::Unit || (p->kind == K::Map && p->entries.empty()) ||
           (p->kind == K::Struct && p->fields.empty());
  };
  if constexpr (sh == Shape::UnitEnum) {
    if (!unit_ok(payload)) return refuse(*payload, "unit");
    out = d.variants[index].value;
    return {};
  } else {
    using V = typename std::decay_t<decltype(d)>::variant_type;
    Status st;
    // with_index turns the run-time index into a compile-time constant, which emplace needs. The
    // alternative is emplaced before the payload is judged, so a failure still changes out.
    with_index<std::variant_size_v<V>>(index, [&](auto I) {
      auto& p = d.get(out).template emplace<I.value>();
      using P = std::decay_t<decltype(p)>;
      const VariantKind k = d.variants[I.value].kind;
      if (k == VariantKind::Unit) {
        if (!unit_ok(payload)) st = refuse(*payload, "unit");
        return;
      }
      // Reached when a variant that carries data was given by its name or number alone.
      if (payload == nullptr) {
        st = Error(ErrorKind::InvalidType, std::string("invalid type: unit variant, expected ") +
                                               (k == VariantKind::Newtype  ? "newtype variant"
                                                : k == VariantKind::Struct ? "struct variant"
                                                                           : "tuple variant"));
        return;
      }
      if constexpr (!std::is_same_v<P, std::monostate>) st = read(*payload, p);
    });
    return st;
  }
}

// Finds the variant first, then lets the payload be read into it. Data enumerations with a tagged
// layout return inside the compile-time block, so the forms after it serve unit enumerations and
// external tagging.
template <class T>
Status ContentReader::read_enum(const Content& c, T& out) {
  using K = Content::Kind;
  constexpr auto& d = desc_v<T>;
  constexpr std::size_t n = std::decay_t<decltype(d)>::variant_count;
  // Names and positions both end as an index below n. A number is checked in 64 bits before the
  // cast: with three variants, 2 is the last one accepted.
  auto resolve = [&](const Content& key, std::size_t& index) -> Status {
    ContentKey k;
    TW_SERIAL_TRY(content_identifier(key, "variant identifier", k));
    if (k.by_name) {
      index = variant_index(d, k.name, k.len);
      if (index >= n) return unknown_variant(d, k.name, k.len);
    } else {
      if (k.index >= n) return invalid_value(Found::unsigned_int(k.index), variant_range_text(n));
      index = static_cast<std::size_t>(k.index);
    }
    return {};
  };
  std::size_t index = 0;
  if constexpr (shape_of<T>() == Shape::DataEnum) {
    if constexpr (d.tagging != Tagging::External) {
      // Tagged layouts: a map or struct holding the tag (and for adjacent tagging the content).
      if (!c.is_map_like()) return refuse(c, expecting<T>());
      std::vector<std::pair<const Content*, const Content*>> entries;
      std::vector<Content> names;
      if (c.kind == K::Map) {
        for (const auto& [k, v] : c.entries) entries.emplace_back(&k, &v);
      } else {
        names.reserve(c.fields.size());
        for (const auto& [k, v] : c.fields) names.push_back(Content::string(k));
        for (std::size_t i = 0; i < c.fields.size(); ++i) entries.emplace_back(&names[i], &c.fields[i].second);
      }
      const Content* tag = nullptr;
      const Content* content = nullptr;
      for (const auto& [k, v] : entries) {
        // The tag and content entries are found by String keys alone; keys of other kinds are
        // passed over. If such a key occurs twice, the later entry wins.
        if (k->kind != K::String) continue;
        if (k->text == d.tag)
          tag = v;
        else if (d.tagging == Tagging::Adjacent && k->text == d.content)
          content = v;
      }
      if (!tag) return missing_field(d.tag);
      // The tag's value may itself be a variant node, such as put writes for a unit enumeration;
      // its serialized name then stands in for it. tag_name is declared at this level because
      // tag_value may point to it during resolve.
      const Content* tag_value = tag->is_variant() ? nullptr : tag;
      Content tag_name;
      if (tag->is_variant()) {
        tag_name = Content::string(tag->text);
        tag_value = &tag_name;
      }
      TW_SERIAL_TRY(resolve(*tag_value, index));
      if constexpr (d.tagging == Tagging::Adjacent) {
        // A unit variant may omit the content entry; the null pointer then goes on as no payload.
        if (d.variants[index].kind != VariantKind::Unit && !content) return missing_field(d.content);
        return read_variant_payload(index, content, out);
      } else {
        // The payload record reads the same entries; the tag names none of its fields.
        using V = typename std::decay_t<decltype(d)>::variant_type;
        Status st;
        with_index<std::variant_size_v<V>>(index, [&](auto I) {
          auto& p = d.get(out).template emplace<I.value>();
          using P = std::decay_t<decltype(p)>;
          if constexpr (shape_of<P>() == Shape::Record) st = read_record_entries(entries, p, nullptr);
        });
        return st;
      }
    }
  }
  if (c.is_variant()) {
    // Offered as an enumeration: the variant by its serialized name.
    TW_SERIAL_TRY(resolve(Content::string(c.text), index));
    // Declared outside the branches because p may point to it until the call below. Tuple and
    // struct variants are copied into Seq and Struct nodes, the kinds read_fixed and read_record
    // accept. A UnitVariant leaves p null.
    Content payload;
    const Content* p = nullptr;
    if (c.kind == K::NewtypeVariant) {
      p = &c.items.front();
    } else if (c.kind == K::TupleVariant) {
      payload = Content::seq(c.items);
      p = &payload;
    } else if (c.kind == K::StructVariant) {
      payload.kind = K::Struct;
      payload.fields = c.fields;
      p = &payload;
    }
    return read_variant_payload(index, p, out);
  }
  // A bare identifier selects a variant without a payload, so here only unit variants succeed; the
  // others fail in read_variant_payload.
  if (c.kind == K::String || c.kind == K::Bytes || c.kind == K::Char || c.kind == K::U8 || c.kind == K::U16 ||
      c.kind == K::U32 || c.kind == K::U64) {
    TW_SERIAL_TRY(resolve(c, index));
    return read_variant_payload(index, nullptr, out);
  }
  if (c.kind == K::Map) {
    // The one entry maps the variant key to its payload, by name or by position, as in a map from
    // 0 to 5. Any other count would not settle which variant is meant.
    if (c.entries.size() != 1)
      return Error(ErrorKind::InvalidValue, invalid_value_text(Found::map(), "map with a single key"));
    TW_SERIAL_TRY(resolve(c.entries.front().first, index));
    return read_variant_payload(index, &c.entries.front().second, out);
  }
  return refuse(c, expecting<T>());
}

}  // namespace detail

// T must be default constructible, because reading fills an existing value. v is returned only
// after the whole read has succeeded, so a half-filled value does not reach the caller.
template <class T>
Result<T> from_content(const Content& c) {
  detail::ContentReader r;
  T v{};
  Status s = r.read(c, v);
  if (!s.ok()) return std::move(s).error();
  return v;
}

}  // namespace tw::serial
