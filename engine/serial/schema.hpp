#pragma once
// One description per type; every format driver is a generic visitor over it.
//
// A type describes itself by a `tw_describe(tw::serial::Tag<T>)` function found by argument-dependent lookup
// (declare it in T's namespace, or in tw::serial for third-party types such as glm vectors). It returns one of
// the constexpr descriptors below. Plain C++ types (integers, floats, bool, std::string, Bytes, std::optional,
// std::vector/std::deque, std::set/std::unordered_set, std::map/std::unordered_map, std::array, std::pair,
// std::tuple) need no description: `shape_of<T>()` classifies them.
//
//   struct ItemStack { ItemType item{}; std::uint32_t quantity = 0; };
//   TW_RECORD(ItemStack, item, quantity)                    // named record, fields in declaration order
//
//   enum class ItemType : std::uint8_t { IronOre, CopperOre };
//   TW_ENUM_RENAMED(ItemType, (IronOre, "iron_ore"), (CopperOre, "copper_ore"))
//
// Hand-written descriptors allow field flags:
//   constexpr auto tw_describe(tw::serial::Tag<Telemetry>) {
//     using namespace tw::serial;
//     return record<Telemetry>("Telemetry", field("window_secs", &Telemetry::window_secs).defaulted(), ...);
//   }
// Defaults are the values of a value-initialised `T{}` (use default member initialisers).

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

namespace tw::serial {

template <class T>
struct Tag {
  using type = T;
};

// A byte string (MessagePack bin). A std::vector<std::uint8_t> is a list of integers instead.
struct Bytes {
  std::vector<std::uint8_t> data;
  friend bool operator==(const Bytes&, const Bytes&) = default;
};

// An unsigned index or count. Serialized exactly like std::uint64_t; only its expected description differs
// ("usize"), since std::size_t and std::uint64_t are the same type here.
struct Usize {
  std::uint64_t value = 0;
  constexpr Usize() = default;
  constexpr Usize(std::uint64_t v) : value(v) {}
  constexpr operator std::uint64_t() const { return value; }
  friend constexpr bool operator==(Usize, Usize) = default;
  friend constexpr auto operator<=>(Usize, Usize) = default;
};

// ---------------------------------------------------------------------------------------------------------
// Descriptor kinds

enum class Kind : std::uint8_t {
  Record,       // named fields in declaration order            "struct X"
  TupleRecord,  // fields by position                           "tuple struct X"
  Wrapper,      // tuple record of exactly one field            "tuple struct X"
  UnitRecord,   // no fields                                    "unit struct X"
  UnitEnum,     // variants without data                        "enum X"
  DataEnum,     // at least one variant with a payload          "enum X"
  Entity,       // 64-bit entity identifier, low half never 0
  TextValue,    // a value that writes and parses itself as text (timestamps)
};

// Field flags.
inline constexpr std::uint8_t kFieldDefaulted = 1;    // missing on input -> keeps the value of T{}
inline constexpr std::uint8_t kFieldSkip = 2;         // never written nor read; always the value of T{}
inline constexpr std::uint8_t kFieldFlatten = 4;      // member record's fields are written inline (map form)
inline constexpr std::uint8_t kFieldUnreflected = 8;  // serialized as usual, but invisible to reflection

template <class Owner, class M>
struct FieldDesc {
  using owner_type = Owner;
  using member_type = M;

  std::string_view name;
  M Owner::*ptr;
  std::uint8_t flags = 0;

  constexpr FieldDesc defaulted() const {
    FieldDesc c = *this;
    c.flags |= kFieldDefaulted;
    return c;
  }
  constexpr FieldDesc skip() const {
    FieldDesc c = *this;
    c.flags |= kFieldSkip | kFieldDefaulted;
    return c;
  }
  constexpr FieldDesc flatten() const {
    FieldDesc c = *this;
    c.flags |= kFieldFlatten;
    return c;
  }
  // Reflection neither lists, copies, compares nor encodes it; values built from reflection keep T{}'s.
  constexpr FieldDesc unreflected() const {
    FieldDesc c = *this;
    c.flags |= kFieldUnreflected;
    return c;
  }
  constexpr FieldDesc rename(std::string_view n) const {
    FieldDesc c = *this;
    c.name = n;
    return c;
  }
  constexpr bool is_defaulted() const { return (flags & kFieldDefaulted) != 0; }
  constexpr bool is_skipped() const { return (flags & kFieldSkip) != 0; }
  constexpr bool is_flattened() const { return (flags & kFieldFlatten) != 0; }
  constexpr bool is_reflected() const { return (flags & (kFieldSkip | kFieldUnreflected)) == 0; }

  constexpr const M& get(const Owner& o) const { return o.*ptr; }
  constexpr M& get(Owner& o) const { return o.*ptr; }
};

template <class Owner, class M>
constexpr FieldDesc<Owner, M> field(std::string_view name, M Owner::*ptr) {
  return FieldDesc<Owner, M>{name, ptr, 0};
}

template <class T, class... F>
struct RecordDesc {
  static constexpr Kind kind = Kind::Record;
  using type = T;
  std::string_view name;
  std::tuple<F...> fields;
  bool deny_unknown_fields = false;

  static constexpr std::size_t declared_count = sizeof...(F);

  // Number of fields that are written (skipped fields excluded); the N of "struct X with N elements".
  constexpr std::size_t field_count() const {
    std::size_t n = 0;
    std::apply([&](const auto&... f) { ((n += f.is_skipped() ? 0 : 1), ...); }, fields);
    return n;
  }
  constexpr bool has_flatten() const {
    bool any = false;
    std::apply([&](const auto&... f) { ((any = any || f.is_flattened()), ...); }, fields);
    return any;
  }
  // Refuse map keys that name no field ("unknown field" error) instead of skipping them.
  constexpr RecordDesc deny_unknown() const {
    RecordDesc c = *this;
    c.deny_unknown_fields = true;
    return c;
  }
};

template <class T, class... F>
constexpr RecordDesc<T, F...> record(std::string_view name, F... fields) {
  return RecordDesc<T, F...>{name, std::tuple<F...>{fields...}, false};
}

// Positional fields. `expecting` overrides the description used in messages (e.g. "a sequence of 3 f32
// values" for vectors); empty means "tuple struct <name>".
template <class T, class... F>
struct TupleRecordDesc {
  static constexpr Kind kind = Kind::TupleRecord;
  using type = T;
  std::string_view name;
  std::tuple<F...> fields;
  std::string_view expecting_override{};
  static constexpr std::size_t declared_count = sizeof...(F);
  constexpr std::size_t field_count() const { return sizeof...(F); }
  constexpr TupleRecordDesc expecting(std::string_view e) const {
    TupleRecordDesc c = *this;
    c.expecting_override = e;
    return c;
  }
};

template <class T, class... M>
constexpr auto tuple_record(std::string_view name, M T::*... members) {
  return TupleRecordDesc<T, FieldDesc<T, M>...>{
      name, std::tuple<FieldDesc<T, M>...>{FieldDesc<T, M>{{}, members, 0}...}, {}};
}

template <class T, class M>
struct WrapperDesc {
  static constexpr Kind kind = Kind::Wrapper;
  using type = T;
  using inner_type = M;
  std::string_view name;
  M T::*ptr;
  constexpr std::size_t field_count() const { return 1; }
};

template <class T, class M>
constexpr WrapperDesc<T, M> wrapper(std::string_view name, M T::*ptr) {
  return WrapperDesc<T, M>{name, ptr};
}

template <class T>
struct UnitRecordDesc {
  static constexpr Kind kind = Kind::UnitRecord;
  using type = T;
  std::string_view name;
};

template <class T>
constexpr UnitRecordDesc<T> unit_record(std::string_view name) {
  return UnitRecordDesc<T>{name};
}

// Unit-only enumeration over a C++ enum. The variant index is the position in `variants`. An entry that repeats
// an earlier entry's value is a further accepted spelling of that variant (readers take it, unknown-variant
// messages list it in place); the index forms (wire, by-index identifiers) then number the distinct values in
// the order of their first entries, so the extra spellings do not shift them.
template <class E>
struct VariantName {
  E value;
  std::string_view name;        // the C++/schema variant name
  std::string_view serialized;  // the name written by the self-describing formats
};

template <class E, std::size_t N>
struct UnitEnumDesc {
  static constexpr Kind kind = Kind::UnitEnum;
  using type = E;
  static constexpr std::size_t variant_count = N;
  std::string_view name;
  std::array<VariantName<E>, N> variants;

  // Index of a value, or N for a value that is no variant (a corrupted enum value).
  constexpr std::size_t index_of(E v) const {
    const auto raw = static_cast<std::size_t>(static_cast<std::underlying_type_t<E>>(v));
    if (raw < N && variants[raw].value == v) return raw;
    for (std::size_t i = 0; i < N; ++i)
      if (variants[i].value == v) return i;
    return N;
  }
  constexpr std::string_view serialized_name(std::size_t i) const { return variants[i].serialized; }

  // Entries whose value an earlier entry already has.
  constexpr bool has_spellings() const {
    for (std::size_t i = 1; i < N; ++i)
      if (first_entry(variants[i].value) != i) return true;
    return false;
  }
  // Number of distinct values: the range of the index forms.
  constexpr std::size_t ordinal_count() const {
    std::size_t n = 0;
    for (std::size_t i = 0; i < N; ++i) n += first_entry(variants[i].value) == i;
    return n;
  }
  // Index form of a value (its rank among the distinct values), or ordinal_count() for no variant.
  constexpr std::size_t ordinal_of(E v) const {
    if (!has_spellings()) return index_of(v);
    const std::size_t entry = first_entry(v);
    if (entry == N) return ordinal_count();
    std::size_t n = 0;
    for (std::size_t i = 0; i < entry; ++i) n += first_entry(variants[i].value) == i;
    return n;
  }
  // Position in `variants` of the value with index form `ordinal` (< ordinal_count()).
  constexpr std::size_t entry_of_ordinal(std::size_t ordinal) const {
    if (!has_spellings()) return ordinal;
    std::size_t n = 0;
    for (std::size_t i = 0; i < N; ++i) {
      if (first_entry(variants[i].value) != i) continue;
      if (n++ == ordinal) return i;
    }
    return N;
  }

 private:
  constexpr std::size_t first_entry(E v) const {
    for (std::size_t i = 0; i < N; ++i)
      if (variants[i].value == v) return i;
    return N;
  }
};

template <class E, class... V>
constexpr auto unit_enum(std::string_view name, V... variants) {
  return UnitEnumDesc<E, sizeof...(V)>{name, {VariantName<E>{variants.value, variants.name, variants.serialized}...}};
}

// Data enumeration over a std::variant member (or T itself being a std::variant). Alternative i of the
// variant is the payload of variant i. A unit variant's alternative is an empty type (std::monostate or a
// tag struct); a newtype variant's alternative is written as that type; a struct variant's alternative must
// be a record and is described as "struct variant E::V".
enum class VariantKind : std::uint8_t { Unit, Newtype, Struct, Tuple };

struct AltDesc {
  std::string_view name;
  std::string_view serialized;
  VariantKind kind;
};

constexpr AltDesc unit_variant(std::string_view name, std::string_view serialized = {}) {
  return AltDesc{name, serialized.empty() ? name : serialized, VariantKind::Unit};
}
constexpr AltDesc newtype_variant(std::string_view name, std::string_view serialized = {}) {
  return AltDesc{name, serialized.empty() ? name : serialized, VariantKind::Newtype};
}
constexpr AltDesc struct_variant(std::string_view name, std::string_view serialized = {}) {
  return AltDesc{name, serialized.empty() ? name : serialized, VariantKind::Struct};
}
constexpr AltDesc tuple_variant(std::string_view name, std::string_view serialized = {}) {
  return AltDesc{name, serialized.empty() ? name : serialized, VariantKind::Tuple};
}

// How a data enumeration is laid out in self-describing formats.
enum class Tagging : std::uint8_t {
  External,  // { "Variant": payload }   (unit variants: "Variant")
  Adjacent,  // { tag: "Variant", content: payload }
  Internal,  // { tag: "Variant", ...payload fields }
};

template <class T, class V, std::size_t N>
struct DataEnumDesc {
  static constexpr Kind kind = Kind::DataEnum;
  using type = T;
  using variant_type = V;
  static constexpr std::size_t variant_count = N;
  std::string_view name;
  V T::*ptr;  // nullptr when T is the variant itself
  std::array<AltDesc, N> variants;
  Tagging tagging = Tagging::External;
  std::string_view tag{};
  std::string_view content{};

  constexpr DataEnumDesc adjacently_tagged(std::string_view t, std::string_view c) const {
    DataEnumDesc d = *this;
    d.tagging = Tagging::Adjacent;
    d.tag = t;
    d.content = c;
    return d;
  }
  constexpr DataEnumDesc internally_tagged(std::string_view t) const {
    DataEnumDesc d = *this;
    d.tagging = Tagging::Internal;
    d.tag = t;
    return d;
  }
  constexpr std::string_view serialized_name(std::size_t i) const { return variants[i].serialized; }

  const V& get(const T& t) const {
    if constexpr (std::is_same_v<T, V>)
      return t;
    else
      return t.*ptr;
  }
  V& get(T& t) const {
    if constexpr (std::is_same_v<T, V>)
      return t;
    else
      return t.*ptr;
  }
};

template <class T, class V, class... A>
constexpr auto data_enum(std::string_view name, V T::*ptr, A... alts) {
  static_assert(std::variant_size_v<V> == sizeof...(A), "one AltDesc per variant alternative");
  return DataEnumDesc<T, V, sizeof...(A)>{name, ptr, {alts...}};
}
// T is itself a std::variant.
template <class T, class... A>
constexpr auto data_enum(std::string_view name, A... alts) {
  static_assert(std::variant_size_v<T> == sizeof...(A), "one AltDesc per variant alternative");
  return DataEnumDesc<T, T, sizeof...(A)>{name, nullptr, {alts...}};
}

// Entity reference: a 64-bit identifier whose low 32 bits are never 0 for a real entity.
template <class T>
struct EntityDesc {
  static constexpr Kind kind = Kind::Entity;
  using type = T;
  std::uint64_t (*to_bits)(const T&);
  T (*from_bits)(std::uint64_t);
};
template <class T>
constexpr EntityDesc<T> entity(std::uint64_t (*to_bits)(const T&), T (*from_bits)(std::uint64_t)) {
  return EntityDesc<T>{to_bits, from_bits};
}

// A value that writes itself through a text formatter and parses itself from text.
template <class T>
struct TextValueDesc {
  static constexpr Kind kind = Kind::TextValue;
  using type = T;
  std::string_view expecting;                   // e.g. "an RFC 3339 formatted date and time string"
  bool (*to_text)(const T&, std::string& out);  // false: the text-writing error
  bool (*from_text)(std::string_view, T& out);  // false: the invalid-value error
};
template <class T>
constexpr TextValueDesc<T> text_value(std::string_view expecting, bool (*to_text)(const T&, std::string&),
                                      bool (*from_text)(std::string_view, T&)) {
  return TextValueDesc<T>{expecting, to_text, from_text};
}

// ---------------------------------------------------------------------------------------------------------
// Lookup and shapes

template <class T>
concept Described = requires {
  tw_describe(Tag<T>{});
};

template <class T>
constexpr auto describe() {
  return tw_describe(Tag<T>{});
}

// The descriptor of T as a constant (usable as `desc_v<T>.name` in constant expressions).
template <Described T>
inline constexpr auto desc_v = tw_describe(Tag<T>{});

namespace detail {
template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
template <class T>
struct is_list : std::false_type {};
template <class T, class A>
struct is_list<std::vector<T, A>> : std::true_type {};
template <class T, class A>
struct is_list<std::deque<T, A>> : std::true_type {};
template <class T>
struct is_set : std::false_type {};
template <class T, class C, class A>
struct is_set<std::set<T, C, A>> : std::true_type {};
template <class T, class H, class E, class A>
struct is_set<std::unordered_set<T, H, E, A>> : std::true_type {};
template <class T>
struct is_map : std::false_type {};
template <class K, class V, class C, class A>
struct is_map<std::map<K, V, C, A>> : std::true_type {};
template <class K, class V, class H, class E, class A>
struct is_map<std::unordered_map<K, V, H, E, A>> : std::true_type {};
template <class T>
struct is_array : std::false_type {};
template <class T, std::size_t N>
struct is_array<std::array<T, N>> : std::true_type {};
template <class T>
struct is_tuple : std::false_type {};
template <class A, class B>
struct is_tuple<std::pair<A, B>> : std::true_type {};
template <class... A>
struct is_tuple<std::tuple<A...>> : std::true_type {};
}  // namespace detail

enum class Shape : std::uint8_t {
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
  String,
  Bytes,
  Optional,
  List,
  Set,
  Map,
  Array,
  Tuple,
  Record,
  TupleRecord,
  Wrapper,
  UnitRecord,
  UnitEnum,
  DataEnum,
  Entity,
  TextValue,
  Unsupported,
};

template <class T>
constexpr Shape shape_of() {
  using U = std::remove_cv_t<T>;
  if constexpr (Described<U>) {
    constexpr Kind k = decltype(tw_describe(Tag<U>{}))::kind;
    if constexpr (k == Kind::Record)
      return Shape::Record;
    else if constexpr (k == Kind::TupleRecord)
      return Shape::TupleRecord;
    else if constexpr (k == Kind::Wrapper)
      return Shape::Wrapper;
    else if constexpr (k == Kind::UnitRecord)
      return Shape::UnitRecord;
    else if constexpr (k == Kind::UnitEnum)
      return Shape::UnitEnum;
    else if constexpr (k == Kind::DataEnum)
      return Shape::DataEnum;
    else if constexpr (k == Kind::Entity)
      return Shape::Entity;
    else
      return Shape::TextValue;
  } else if constexpr (std::is_same_v<U, bool>)
    return Shape::Bool;
  else if constexpr (std::is_same_v<U, Usize>)
    return Shape::U64;
  else if constexpr (std::is_integral_v<U> && std::is_unsigned_v<U>) {
    // Classified by width, so std::size_t and unsigned long long work alike.
    if constexpr (sizeof(U) == 1)
      return Shape::U8;
    else if constexpr (sizeof(U) == 2)
      return Shape::U16;
    else if constexpr (sizeof(U) == 4)
      return Shape::U32;
    else if constexpr (sizeof(U) == 8)
      return Shape::U64;
    else
      return Shape::Unsupported;
  } else if constexpr (std::is_integral_v<U> && std::is_signed_v<U>) {
    if constexpr (sizeof(U) == 1)
      return Shape::I8;
    else if constexpr (sizeof(U) == 2)
      return Shape::I16;
    else if constexpr (sizeof(U) == 4)
      return Shape::I32;
    else if constexpr (sizeof(U) == 8)
      return Shape::I64;
    else
      return Shape::Unsupported;
  } else if constexpr (std::is_same_v<U, float>)
    return Shape::F32;
  else if constexpr (std::is_same_v<U, double>)
    return Shape::F64;
  else if constexpr (std::is_same_v<U, std::string>)
    return Shape::String;
  else if constexpr (std::is_same_v<U, Bytes>)
    return Shape::Bytes;
  else if constexpr (detail::is_optional<U>::value)
    return Shape::Optional;
  else if constexpr (detail::is_list<U>::value)
    return Shape::List;
  else if constexpr (detail::is_set<U>::value)
    return Shape::Set;
  else if constexpr (detail::is_map<U>::value)
    return Shape::Map;
  else if constexpr (detail::is_array<U>::value)
    return Shape::Array;
  else if constexpr (detail::is_tuple<U>::value)
    return Shape::Tuple;
  else
    return Shape::Unsupported;
}

template <class T>
inline constexpr Shape shape_v = shape_of<T>();

template <class T>
concept Serializable = (shape_of<T>() != Shape::Unsupported);

// ---------------------------------------------------------------------------------------------------------
// Container helpers shared by the drivers

// Element cap for reservations from an announced count: at most 1 MiB worth of elements.
inline constexpr std::size_t kReserveBudgetBytes = 1024 * 1024;
template <class E>
constexpr std::size_t reserve_cap() {
  constexpr std::size_t s = sizeof(E) == 0 ? 1 : sizeof(E);
  return kReserveBudgetBytes / s;
}

// Reserve room for min(count, cap) elements where the container supports it.
template <class C>
void reserve_bounded(C& c, std::uint64_t count, std::size_t cap) {
  if constexpr (requires { c.reserve(std::size_t{}); }) {
    c.reserve(static_cast<std::size_t>(count < cap ? count : cap));
  }
}

// Append one element; sets keep one element per value, maps let a repeated key replace the earlier value.
template <class C, class E>
void container_add(C& c, E&& e) {
  if constexpr (detail::is_list<C>::value)
    c.push_back(std::forward<E>(e));
  else
    c.insert(std::forward<E>(e));
}
template <class M, class K, class V>
void map_put(M& m, K&& k, V&& v) {
  m.insert_or_assign(std::forward<K>(k), std::forward<V>(v));
}

// ---------------------------------------------------------------------------------------------------------
// Name matching: exact, byte for byte, case-sensitive; the length is compared first.

inline bool name_equals(std::string_view a, const void* bytes, std::size_t len) {
  return a.size() == len && (len == 0 || std::memcmp(a.data(), bytes, len) == 0);
}

// Field position (counting written fields only, in declaration order) of a key, or field_count() for the
// ignored field.
template <class D>
std::size_t field_index(const D& d, const void* bytes, std::size_t len) {
  std::size_t pos = 0, found = d.field_count();
  bool done = false;
  std::apply(
      [&](const auto&... f) {
        (([&] {
           if (done || f.is_skipped()) return;
           if (name_equals(f.name, bytes, len)) {
             found = pos;
             done = true;
           }
           ++pos;
         }()),
         ...);
      },
      d.fields);
  return found;
}

// Variant index of a serialized name, or variant_count when no name matches.
template <class D>
std::size_t variant_index(const D& d, const void* bytes, std::size_t len) {
  for (std::size_t i = 0; i < D::variant_count; ++i)
    if (name_equals(d.serialized_name(i), bytes, len)) return i;
  return D::variant_count;
}

// Calls f(field_desc, position) for each written field (position counts written fields only).
template <class D, class F>
constexpr void for_each_field(const D& d, F&& f) {
  std::size_t pos = 0;
  std::apply(
      [&](const auto&... fd) {
        (([&] {
           if (!fd.is_skipped()) f(fd, pos++);
         }()),
         ...);
      },
      d.fields);
}

// The written field at position `pos`: calls f(field_desc) and returns true, or returns false.
template <class D, class F>
bool visit_field(const D& d, std::size_t pos, F&& f) {
  std::size_t p = 0;
  bool hit = false;
  std::apply(
      [&](const auto&... fd) {
        (([&] {
           if (hit || fd.is_skipped()) return;
           if (p == pos) {
             f(fd);
             hit = true;
           }
           ++p;
         }()),
         ...);
      },
      d.fields);
  return hit;
}

// Calls f(std::integral_constant<size_t, I>) for the runtime index i of a std::variant alternative.
template <std::size_t N, class F>
void with_index(std::size_t i, F&& f) {
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    ((i == I ? (f(std::integral_constant<std::size_t, I>{}), true) : false) || ...);
  }
  (std::make_index_sequence<N>{});
}

}  // namespace tw::serial

// ---------------------------------------------------------------------------------------------------------
// Macros: describe a type once at namespace scope (in the type's own namespace).

#define TW_SERIAL_EXPAND(x) x
#define TW_SERIAL_NARGS_(_1, _2, _3, _4, _5, _6, _7, _8, _9, _10, _11, _12, _13, _14, _15, _16, _17, _18, _19, _20, \
                         _21, _22, _23, _24, _25, _26, _27, _28, _29, _30, _31, _32, _33, _34, _35, _36, _37, _38,  \
                         _39, _40, N, ...)                                                                          \
  N
#define TW_SERIAL_NARGS(...)                                                                                           \
  TW_SERIAL_EXPAND(TW_SERIAL_NARGS_(__VA_ARGS__, 40, 39, 38, 37, 36, 35, 34, 33, 32, 31, 30, 29, 28, 27, 26, 25, 24,   \
                                    23, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, \
                                    0))
#define TW_SERIAL_CAT_(a, b) a##b
#define TW_SERIAL_CAT(a, b) TW_SERIAL_CAT_(a, b)

// TW_SERIAL_MAP(m, ctx, a, b, c) -> m(ctx, a), m(ctx, b), m(ctx, c)
#define TW_SERIAL_MAP(m, ctx, ...) \
  TW_SERIAL_EXPAND(TW_SERIAL_CAT(TW_SERIAL_MAP_, TW_SERIAL_NARGS(__VA_ARGS__))(m, ctx, __VA_ARGS__))
#define TW_SERIAL_MAP_1(m, c, a) m(c, a)
#define TW_SERIAL_MAP_2(m, c, a, ...) m(c, a), TW_SERIAL_EXPAND(TW_SERIAL_MAP_1(m, c, __VA_ARGS__))
#define TW_SERIAL_MAP_3(m, c, a, ...) m(c, a), TW_SERIAL_EXPAND(TW_SERIAL_MAP_2(m, c, __VA_ARGS__))
#define TW_SERIAL_MAP_4(m, c, a, ...) m(c, a), TW_SERIAL_EXPAND(TW_SERIAL_MAP_3(m, c, __VA_ARGS__))
#define TW_SERIAL_MAP_5(m, c, a, ...) m(c, a), TW_SERIAL_EXPAND(TW_SERIAL_MAP_4(m, c, __VA_ARGS__))
#define TW_SERIAL_MAP_6(m, c, a, ...) m(c, a), TW_SERIAL_EXPAND(TW_SERIAL_MAP_5(m, c, __VA_ARGS__))
#define TW_SERIAL_MAP_7(m, c, a, ...) m(c, a), TW_SERIAL_EXPAND(TW_SERIAL_MAP_6(m, c, __VA_ARGS__))
#define TW_SERIAL_MAP_8(m, c, a, ...) m(c, a), TW_SERIAL_EXPAND(TW_SERIAL_MAP_7(m, c, __VA_ARGS__))
#define TW_SERIAL_MAP_9(m, c, a, ...) m(c, a), TW_SERIAL_EXPAND(TW_SERIAL_MAP_8(m, c, __VA_ARGS__))
#define TW_SERIAL_MAP_10(m, c, a, ...) m(c, a), TW_SERIAL_EXPAND(TW_SERIAL_MAP_9(m, c, __VA_ARGS__))
#define TW_SERIAL_MAP_11(m, c, a, ...) m(c, a), TW_SERIAL_EXPAND(TW_SERIAL_MAP_10(m, c, __VA_ARGS__))
#define TW_SERIAL_MAP_12(m, c, a, ...) m(c, a), TW_SERIAL_EXPAND(TW_SERIAL_MAP_11(m, c, __VA_ARGS__))
#define TW_SERIAL_MAP_13(m, c, a, ...) m(c, a), TW_SERIAL_EXPAND(TW_SERIAL_MAP_12(m, c, __VA_ARGS__))
#define TW_SERIAL_MAP_14(m, c, a, ...) m(c, a), TW_SERIAL_EXPAND(TW_SERIAL_MAP_13(m, c, __VA_ARGS__))
#define TW_SERIAL_MAP_15(m, c, a, ...) m(c, a), TW_SERIAL_EXPAND(TW_SERIAL_MAP_14(m, c, __VA_ARGS__))
#define TW_SERIAL_MAP_16(m, c, a, ...) m(c, a), TW_SERIAL_EXPAND(TW_SERIAL_MAP_15(m, c, __VA_ARGS__))
#define TW_SERIAL_MAP_17(m, c, a, ...) m(c, a), TW_SERIAL_EXPAND(TW_SERIAL_MAP_16(m, c, __VA_ARGS__))
#define TW_SERIAL_MAP_18(m, c, a, ...) m(c, a), TW_SERIAL_EXPAND(TW_SERIAL_MAP_17(m, c, __VA_ARGS__))
#define TW_SERIAL_MAP_19(m, c, a, ...) m(c, a), TW_SERIAL_EXPAND(TW_SERIAL_MAP_18(m, c, __VA_ARGS__))
#define TW_SERIAL_MAP_20(m, c, a, ...) m(c, a), TW_SERIAL_EXPAND(TW_SERIAL_MAP_19(m, c, __VA_ARGS__))
#define TW_SERIAL_MAP_21(m, c, a, ...) m(c, a), TW_SERIAL_EXPAND(TW_SERIAL_MAP_20(m, c, __VA_ARGS__))
#define TW_SERIAL_MAP_22(m, c, a, ...) m(c, a), TW_SERIAL_EXPAND(TW_SERIAL_MAP_21(m, c, __VA_ARGS__))
#define TW_SERIAL_MAP_23(m, c, a, ...) m(c, a), TW_SERIAL_EXPAND(TW_SERIAL_MAP_22(m, c, __VA_ARGS__))
#define TW_SERIAL_MAP_24(m, c, a, ...) m(c, a), TW_SERIAL_EXPAND(TW_SERIAL_MAP_23(m, c, __VA_ARGS__))
#define TW_SERIAL_MAP_25(m, c, a, ...) m(c, a), TW_SERIAL_EXPAND(TW_SERIAL_MAP_24(m, c, __VA_ARGS__))
#define TW_SERIAL_MAP_26(m, c, a, ...) m(c, a), TW_SERIAL_EXPAND(TW_SERIAL_MAP_25(m, c, __VA_ARGS__))
#define TW_SERIAL_MAP_27(m, c, a, ...) m(c, a), TW_SERIAL_EXPAND(TW_SERIAL_MAP_26(m, c, __VA_ARGS__))
#define TW_SERIAL_MAP_28(m, c, a, ...) m(c, a), TW_SERIAL_EXPAND(TW_SERIAL_MAP_27(m, c, __VA_ARGS__))
#define TW_SERIAL_MAP_29(m, c, a, ...) m(c, a), TW_SERIAL_EXPAND(TW_SERIAL_MAP_28(m, c, __VA_ARGS__))
#define TW_SERIAL_MAP_30(m, c, a, ...) m(c, a), TW_SERIAL_EXPAND(TW_SERIAL_MAP_29(m, c, __VA_ARGS__))
#define TW_SERIAL_MAP_31(m, c, a, ...) m(c, a), TW_SERIAL_EXPAND(TW_SERIAL_MAP_30(m, c, __VA_ARGS__))
#define TW_SERIAL_MAP_32(m, c, a, ...) m(c, a), TW_SERIAL_EXPAND(TW_SERIAL_MAP_31(m, c, __VA_ARGS__))
#define TW_SERIAL_MAP_33(m, c, a, ...) m(c, a), TW_SERIAL_EXPAND(TW_SERIAL_MAP_32(m, c, __VA_ARGS__))
#define TW_SERIAL_MAP_34(m, c, a, ...) m(c, a), TW_SERIAL_EXPAND(TW_SERIAL_MAP_33(m, c, __VA_ARGS__))
#define TW_SERIAL_MAP_35(m, c, a, ...) m(c, a), TW_SERIAL_EXPAND(TW_SERIAL_MAP_34(m, c, __VA_ARGS__))
#define TW_SERIAL_MAP_36(m, c, a, ...) m(c, a), TW_SERIAL_EXPAND(TW_SERIAL_MAP_35(m, c, __VA_ARGS__))
#define TW_SERIAL_MAP_37(m, c, a, ...) m(c, a), TW_SERIAL_EXPAND(TW_SERIAL_MAP_36(m, c, __VA_ARGS__))
#define TW_SERIAL_MAP_38(m, c, a, ...) m(c, a), TW_SERIAL_EXPAND(TW_SERIAL_MAP_37(m, c, __VA_ARGS__))
#define TW_SERIAL_MAP_39(m, c, a, ...) m(c, a), TW_SERIAL_EXPAND(TW_SERIAL_MAP_38(m, c, __VA_ARGS__))
#define TW_SERIAL_MAP_40(m, c, a, ...) m(c, a), TW_SERIAL_EXPAND(TW_SERIAL_MAP_39(m, c, __VA_ARGS__))

#define TW_SERIAL_FIELD_(Type, f) ::tw::serial::field(#f, &Type::f)
#define TW_SERIAL_MEMBER_(Type, f) &Type::f
#define TW_SERIAL_VARIANT_(Type, v) \
  ::tw::serial::VariantName<Type> { Type::v, #v, #v }
#define TW_SERIAL_UNPAREN_(...) __VA_ARGS__
#define TW_SERIAL_RENAMED_2_X_(Type, ...) TW_SERIAL_EXPAND(TW_SERIAL_RENAMED_3_(Type, __VA_ARGS__))
#define TW_SERIAL_RENAMED_3_(Type, v, s) \
  ::tw::serial::VariantName<Type> { Type::v, #v, s }

// Named record: TW_RECORD(ItemStack, item, quantity)
#define TW_RECORD(Type, ...)                                                                      \
  [[maybe_unused]] constexpr auto tw_describe(::tw::serial::Tag<Type>) {                          \
    return ::tw::serial::record<Type>(#Type, TW_SERIAL_MAP(TW_SERIAL_FIELD_, Type, __VA_ARGS__)); \
  }

// Named record described under another name than its C++ one (the name shows in error texts and text formats):
// TW_RECORD_NAMED(MekframeTexts, "Mekframe", build_menu, info_ui)
#define TW_RECORD_NAMED(Type, name, ...)                                                         \
  [[maybe_unused]] constexpr auto tw_describe(::tw::serial::Tag<Type>) {                         \
    return ::tw::serial::record<Type>(name, TW_SERIAL_MAP(TW_SERIAL_FIELD_, Type, __VA_ARGS__)); \
  }

// Tuple record: TW_TUPLE_RECORD(IVec3, x, y, z)
#define TW_TUPLE_RECORD(Type, ...)                                                                       \
  [[maybe_unused]] constexpr auto tw_describe(::tw::serial::Tag<Type>) {                                 \
    return ::tw::serial::tuple_record<Type>(#Type, TW_SERIAL_MAP(TW_SERIAL_MEMBER_, Type, __VA_ARGS__)); \
  }

// Wrapper (tuple record of one field): TW_WRAPPER(GridAnchor, value)
#define TW_WRAPPER(Type, member)                                         \
  [[maybe_unused]] constexpr auto tw_describe(::tw::serial::Tag<Type>) { \
    return ::tw::serial::wrapper(#Type, &Type::member);                  \
  }

// Unit record (marker): TW_UNIT_RECORD(Fabricator)
#define TW_UNIT_RECORD(Type)                                             \
  [[maybe_unused]] constexpr auto tw_describe(::tw::serial::Tag<Type>) { \
    return ::tw::serial::unit_record<Type>(#Type);                       \
  }

// Unit-only enumeration whose serialized names are the variant names: TW_ENUM(BeltDirection, Front, Back)
#define TW_ENUM(Type, ...)                                                                             \
  [[maybe_unused]] constexpr auto tw_describe(::tw::serial::Tag<Type>) {                               \
    return ::tw::serial::unit_enum<Type>(#Type, TW_SERIAL_MAP(TW_SERIAL_VARIANT_, Type, __VA_ARGS__)); \
  }

// Unit-only enumeration with serialized names: TW_ENUM_RENAMED(ItemType, (IronOre, "iron_ore"), ...)
#define TW_SERIAL_RENAMED_X_(Type, pair) TW_SERIAL_RENAMED_2_X_(Type, TW_SERIAL_UNPAREN_ pair)
#define TW_ENUM_RENAMED(Type, ...)                                                                       \
  [[maybe_unused]] constexpr auto tw_describe(::tw::serial::Tag<Type>) {                                 \
    return ::tw::serial::unit_enum<Type>(#Type, TW_SERIAL_MAP(TW_SERIAL_RENAMED_X_, Type, __VA_ARGS__)); \
  }
