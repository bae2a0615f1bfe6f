#pragma once
// Reflected values: the run-time view of a described type that inspection tools work with.
//
// A `TypeInfo` (type_info.hpp) is built once per C++ type from its serialization descriptor; a `Value` is a
// dynamic copy of any reflected value (a struct's named fields, a tuple struct's positional fields, an enum's
// variant, a list, a map, an opaque scalar) that remembers the type it represents. The operations that read a
// value (equality, hash, debug text) work on Values; the ones that write (try-apply, from-reflect, set) go
// through the target type's TypeInfo.
//
//   Value patch = Value::structure({{"elapsed_secs", Value::of(0.0f)}});
//   if (auto err = try_apply(session, patch)) log(err->message());   // typed overloads: type_info.hpp
//   std::optional<Building> b = from_reflect<Building>(to_dynamic(other));
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace tw::reflect {

// Kind of a reflected value, in the order tools list them.
enum class Kind : std::uint8_t { Struct, TupleStruct, Tuple, List, Array, Map, Set, Enum, Opaque };
std::string_view kind_name(Kind k);  // "struct", "tuple struct", ..., "opaque"

enum class VariantKind : std::uint8_t { Struct, Tuple, Unit };

struct TypeInfo;

using Scalar = std::variant<std::monostate, bool, std::uint8_t, std::uint16_t, std::uint32_t, std::uint64_t,
                            std::int8_t, std::int16_t, std::int32_t, std::int64_t, float, double, std::string>;

template <class T>
const TypeInfo& type_info();

struct Value {
  Kind kind = Kind::Struct;
  const TypeInfo* type = nullptr;                // the represented type; null for a value put together by hand
  Scalar scalar;                                 // Opaque
  std::vector<std::string> names;                // Struct and struct variants: the name of each item
  std::vector<Value> items;                      // fields, elements or the variant's payload
  std::vector<std::pair<Value, Value>> entries;  // Map
  std::string variant;                           // Enum: variant name, index and kind
  std::size_t variant_index = 0;
  VariantKind variant_kind = VariantKind::Unit;

  static Value structure(std::vector<std::pair<std::string, Value>> fields, const TypeInfo* type = nullptr);
  static Value tuple_struct(std::vector<Value> fields, const TypeInfo* type = nullptr);
  static Value sequence(Kind kind, std::vector<Value> items, const TypeInfo* type = nullptr);
  static Value map(std::vector<std::pair<Value, Value>> entries, const TypeInfo* type = nullptr);
  static Value unit_variant(std::string name, std::size_t index = 0, const TypeInfo* type = nullptr);
  static Value tuple_variant(std::string name, std::size_t index, std::vector<Value> fields,
                             const TypeInfo* type = nullptr);
  // An opaque scalar of exactly T (bool, sized integers, f32, f64, std::string).
  template <class T>
  static Value of(T v) {
    Value out;
    out.kind = Kind::Opaque;
    out.type = &type_info<T>();
    out.scalar = std::move(v);
    return out;
  }

  // Field count: struct fields, tuple elements, list length, map size, the active variant's fields.
  std::size_t field_count() const { return kind == Kind::Map ? entries.size() : items.size(); }
  // A named field (structs and struct variants), compared byte for byte.
  const Value* field(std::string_view name) const;
  const Value* field_at(std::size_t i) const { return i < items.size() ? &items[i] : nullptr; }
  // The represented type's path, or the dynamic kind's own ("tw::reflect::DynamicStruct", ...).
  std::string_view type_path() const;

  friend bool operator==(const Value&, const Value&) = default;
};

// ---- errors

struct ApplyError {
  enum class Case : std::uint8_t { KindMismatch, MissingVariantField, TypeMismatch, SizeMismatch, UnknownVariant };
  Case what = Case::KindMismatch;
  Kind from_kind = Kind::Struct, to_kind = Kind::Struct;  // KindMismatch
  std::string first, second;               // variant + field, from type + to type, enum type + variant name
  std::size_t from_size = 0, to_size = 0;  // SizeMismatch

  static ApplyError kind_mismatch(Kind from, Kind to);
  static ApplyError missing_variant_field(std::string variant, std::string field);
  static ApplyError type_mismatch(std::string_view from, std::string_view to);
  static ApplyError size_mismatch(std::size_t from, std::size_t to);
  static ApplyError unknown_variant(std::string_view enum_path, std::string_view name);
  std::string message() const;
  friend bool operator==(const ApplyError&, const ApplyError&) = default;
};
using ApplyResult = std::optional<ApplyError>;  // nothing: applied

struct CloneError {
  std::string field;                   // the field that reflection does not see
  std::optional<std::string> variant;  // none for structs
  std::string container_path;          // the type holding it
  std::string message() const;
  friend bool operator==(const CloneError&, const CloneError&) = default;
};

// Thrown where the program must stop: apply of a value that does not fit, a list or map element that does not
// convert, a variant name that the target enum lacks. The message is the reason.
struct ReflectPanic : std::logic_error {
  using std::logic_error::logic_error;
};

// ---- owning and borrowing handles

// Owns one value of a reflected type.
class Box {
 public:
  Box() = default;
  Box(const TypeInfo* type, void* ptr) : type_(type), ptr_(ptr) {}
  Box(Box&& o) noexcept : type_(o.type_), ptr_(std::exchange(o.ptr_, nullptr)) {}
  Box& operator=(Box&& o) noexcept;
  Box(const Box&) = delete;
  Box& operator=(const Box&) = delete;
  ~Box();

  template <class T>
  static Box make(T v) {
    return Box(&type_info<T>(), new T(std::move(v)));
  }

  explicit operator bool() const { return ptr_ != nullptr; }
  const TypeInfo* type() const { return type_; }
  void* get() { return ptr_; }
  const void* get() const { return ptr_; }
  template <class T>
  T* downcast() {
    return type_ == &type_info<T>() ? static_cast<T*>(ptr_) : nullptr;
  }

 private:
  const TypeInfo* type_ = nullptr;
  void* ptr_ = nullptr;
};

// A value of a reflected type seen through its type (pointer access).
struct Ref {
  const TypeInfo* type = nullptr;
  void* ptr = nullptr;
  explicit operator bool() const { return ptr != nullptr; }
};
struct ConstRef {
  const TypeInfo* type = nullptr;
  const void* ptr = nullptr;
  ConstRef() = default;
  ConstRef(const TypeInfo* t, const void* p) : type(t), ptr(p) {}
  ConstRef(Ref r) : type(r.type), ptr(r.ptr) {}
  explicit operator bool() const { return ptr != nullptr; }
};

// ---- operations on any reflected value

// Equality of a value A (the left side, usually a concrete value's dynamic copy) with any reflected value B:
// true, false, or none when a field type cannot decide.
std::optional<bool> reflect_eq(const Value& a, const Value& b);
// Hash with a fixed seed; none for structs, tuple structs, maps, and anything holding one.
std::optional<std::uint64_t> reflect_hash(const Value& v);
// Debug text: "path { a: 1, b: IronOre }", "path(…)", variant names alone, lists in brackets.
std::string debug_text(const Value& v);
// The variant's full path: the enum's type path, "::" and the variant name.
std::string variant_path(const Value& v);

// Concrete values through their type.
Value to_dynamic(ConstRef v);
ApplyResult try_apply(Ref target, const Value& v);
void apply(Ref target, const Value& v);                  // ReflectPanic when it does not fit
Box from_reflect(const TypeInfo& type, const Value& v);  // empty when V does not convert
// Clone: a boxed copy, or the first field that reflection does not see (such a type never clones).
std::variant<Box, CloneError> clone(ConstRef v);
// Replaces the target with the boxed value when the box holds exactly the target's type; otherwise the box is
// handed back unchanged.
std::optional<Box> set(Ref target, Box value);

// Field access on concrete values: an empty Ref when there is no such reflected field.
Ref field(Ref owner, std::string_view name);
Ref field_at(Ref owner, std::size_t position);
// The element at `position` of a list or array (not of a set, whose order is its own).
Ref element_at(Ref owner, std::size_t position);
// The value an optional holds: an empty Ref when it holds none or is no optional.
Ref contained(Ref owner);
std::optional<std::string_view> name_at(const TypeInfo& type, std::size_t position);

}  // namespace tw::reflect
