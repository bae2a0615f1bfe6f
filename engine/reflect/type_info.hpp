/*
 * Generates, from a type's serialization descriptor, a TypeInfo that lets other code handle
 * objects of that type through void pointers. type_info<T>() builds it once, recording path, kind,
 * fields and function pointers that wrap dynamic_of, apply_to and convert_to; those three
 * templates recurse through members and elements by shape. Descriptions refer to one another
 * through functions, so each is built when first asked for. TW_REFLECT_REGISTER queues a type
 * during static initialisation, and the type registry later calls `fill` to turn the type's data
 * flags into a Registration.
 */
#pragma once
// Type descriptions for reflection, built once per type from its serialization descriptor (serial/schema.hpp),
// so a type is described once for every format and for reflection alike.
//
// A game type names its module path and type data beside its descriptor (TW_REFLECT, traits.hpp) and registers
// itself at start-up with TW_REFLECT_REGISTER in a source file of its module. Descriptor kinds map to reflection kinds:
// a named record (and a unit record, with no fields) is a struct, a wrapper or tuple record a tuple struct, a unit
// enumeration an enum of unit variants named by their C++ names, std::optional an enum of "None" and "Some".
// Fields flagged skip() or unreflected() are invisible to reflection. glm vectors are structs of x, y, z, w.
#include <cstdint>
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
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>
#include <nlohmann/json.hpp>

#include "app/state.hpp"
#include "ecs/type_id.hpp"
#include "ecs/world.hpp"
#include "reflect/traits.hpp"
#include "reflect/value.hpp"
#include "serial/json.hpp"
#include "serial/schema.hpp"
#include "serial/schema_content.hpp"

namespace tw::reflect {

struct Registration;

struct FieldInfo {
  std::string_view name;  // empty for positional fields
  // A function, not a pointer to the description, so collecting fields does not build the field
  // types. A type holding a list of itself would otherwise re-enter its own static initialisation.
  const TypeInfo& (*type)();
  // Returns the address of the field inside `owner`; nothing is copied, so the pointer is good
  // only while the owner lives and stays put.
  void* (*get)(void* owner);
};

// The void pointers passed to these functions are cast without a check, so they must point at an
// object of exactly the described type. Hooks that do not apply to a type's kind stay null and
// must be tested before a call.
struct TypeInfo {
  std::string path;  // full type path
  Kind kind = Kind::Opaque;
  bool optional = false;                   // std::optional: an enum of None and Some
  std::vector<FieldInfo> fields;           // struct, tuple struct and tuple fields in position order
  std::vector<std::string_view> variants;  // enum variant names by index
  // Unit enums: the names the serialized forms write (an item's snake-case id), by index; JSON uses these.
  std::vector<std::string_view> variant_ids;
  const TypeInfo& (*element)() = nullptr;                     // list, array, set and optional element
  // Also null as a function for sets and for containers whose [] gives no real reference.
  void* (*element_at)(void* owner, std::size_t i) = nullptr;  // list and array: the element at i, or null
  void* (*contained)(void* owner) = nullptr;                  // optional: the value held, or null when none
  const TypeInfo& (*key)() = nullptr;                         // map
  const TypeInfo& (*mapped)() = nullptr;                      // map
  std::string_view excluded;             // the first declared field reflection does not see, if any
  std::uint32_t data = 0;                // type data flags
  ecs::TypeId id = ecs::kInvalidTypeId;  // the type's identity (also its component id)

  // The operations from here to `fill` are set for every type that build_type_info describes.
  // Objects from `create` and `copy` are allocated with new, so they must end in `destroy` of the
  // same TypeInfo.
  Value (*dynamic)(const void*) = nullptr;
  ApplyResult (*apply)(void*, const Value&) = nullptr;
  bool (*convert)(const Value&, void*) = nullptr;  // from-reflect into a value built by create()
  void* (*create)() = nullptr;
  void* (*copy)(const void*) = nullptr;
  // The source is left moved-from but still alive, and whoever owns it must still destroy it.
  void (*assign)(void*, void*) = nullptr;  // move-assigns the second onto the first
  void (*destroy)(void*) = nullptr;
  void (*fill)(Registration&) = nullptr;  // the type data entries of its registration
  // Opaque scalars: their JSON form.
  serial::Result<nlohmann::ordered_json> (*scalar_to_json)(const Value&) = nullptr;
  serial::Result<Value> (*scalar_from_json)(const nlohmann::json&) = nullptr;

  std::string_view type_name() const;  // the last segment ("GridAnchor")
  std::string_view short_path() const { return type_name(); }
  std::string_view root_name() const;    // the first segment ("tarnwright")
  std::string_view module_path() const;  // all before the last "::"
  // Position of a reflected field named `name` (byte for byte), or none.
  std::optional<std::size_t> field_index(std::string_view name) const;
};

// ---- type data held by a registration

struct ComponentData {
  bool (*contains)(const ecs::World&, ecs::Entity) = nullptr;
  ConstRef (*get)(const ecs::World&, ecs::Entity) = nullptr;
  Ref (*get_mut)(ecs::World&, ecs::Entity) = nullptr;         // marks it changed
  // Moves the component out of the box and panics if the box holds another type.
  void (*insert)(ecs::World&, ecs::Entity, Box&&) = nullptr;  // the box holds exactly this type
  void (*remove)(ecs::World&, ecs::Entity) = nullptr;
  // Does nothing when the source entity lacks the component; a component already on the target is
  // then left as it is.
  void (*copy)(const ecs::World&, ecs::Entity, ecs::World&, ecs::Entity) = nullptr;
};

// A resource read through its registration, under the name the editor link's resources.get takes.
struct ResourceData {
  std::string name;                              // an app state's: "tw::app::State<" + the state type's path + ">"
  ConstRef (*get)(const ecs::World&) = nullptr;  // none while the world lacks the resource
};

// The `const void*` arguments must point at the type this data was made for. The two readers
// return a box of that type or the decoder's own error.
struct SerializeData {
  serial::Result<nlohmann::ordered_json> (*to_json)(const void*) = nullptr;
  serial::Result<Box> (*from_json)(const nlohmann::json&) = nullptr;
  serial::Result<serial::Content> (*to_content)(const void*) = nullptr;
  serial::Result<Box> (*from_content)(const serial::Content&) = nullptr;
};

// The optional parts follow the type's data flags: `component` for kComponent, `serialize` for
// kSerialize, `resource` for kState and `make_default` for kDefault. An empty part means the flag
// is not set, so test it before use.
struct Registration {
  const TypeInfo* type = nullptr;  // pointer access and from-reflect come with the type itself
  std::optional<ComponentData> component;
  std::optional<SerializeData> serialize;
  std::optional<ResourceData> resource;
  Box (*make_default)() = nullptr;
};

namespace detail {

template <class T>
struct is_glm_vec : std::false_type {};
template <glm::length_t L, class S, glm::qualifier Q>
struct is_glm_vec<glm::vec<L, S, Q>> : std::true_type {};

// Holds when TW_REFLECT was used for T. The Tag<T> argument makes argument-dependent lookup search
// T's own namespace, which is why the macro has to stand there.
template <class T>
concept HasTraits = requires {
  tw_reflect_traits(serial::Tag<T>{});
};

// A type without TW_REFLECT gets an empty module and no flags: it can still be described, but its
// registration carries no type data.
template <class T>
constexpr Traits traits_of() {
  if constexpr (HasTraits<T>)
    return tw_reflect_traits(serial::Tag<T>{});
  else
    return Traits{};
}

// kReflectAsTuple counts for tuple records only; on any other shape the flag has no effect.
template <class T>
constexpr bool as_tuple() {
  if constexpr (serial::shape_of<T>() == serial::Shape::TupleRecord)
    return (traits_of<T>().data & kReflectAsTuple) != 0;
  else
    return false;
}

// The comparison is exact, so a type such as char, which is distinct from both 8-bit integer
// types, is not a scalar here. A new entry also needs a branch in scalar_path, or it would be
// named as a string.
template <class T>
inline constexpr bool is_scalar_v =
    std::is_same_v<T, bool> || std::is_same_v<T, std::uint8_t> || std::is_same_v<T, std::uint16_t> ||
    std::is_same_v<T, std::uint32_t> || std::is_same_v<T, std::uint64_t> || std::is_same_v<T, std::int8_t> ||
    std::is_same_v<T, std::int16_t> || std::is_same_v<T, std::int32_t> || std::is_same_v<T, std::int64_t> ||
    std::is_same_v<T, float> || std::is_same_v<T, double> || std::is_same_v<T, std::string>;

// The last branch is reached by whatever is not listed, so call this only where is_scalar_v<T>
// holds, as path_of does.
template <class T>
constexpr std::string_view scalar_path() {
  if constexpr (std::is_same_v<T, bool>)
    return "bool";
  else if constexpr (std::is_same_v<T, std::uint8_t>)
    return "u8";
  else if constexpr (std::is_same_v<T, std::uint16_t>)
    return "u16";
  else if constexpr (std::is_same_v<T, std::uint32_t>)
    return "u32";
  else if constexpr (std::is_same_v<T, std::uint64_t>)
    return "u64";
  else if constexpr (std::is_same_v<T, std::int8_t>)
    return "i8";
  else if constexpr (std::is_same_v<T, std::int16_t>)
    return "i16";
  else if constexpr (std::is_same_v<T, std::int32_t>)
    return "i32";
  else if constexpr (std::is_same_v<T, std::int64_t>)
    return "i64";
  else if constexpr (std::is_same_v<T, float>)
    return "f32";
  else if constexpr (std::is_same_v<T, double>)
    return "f64";
  else
    return "std::string";
}

// Calls f(field desc, integral_constant<I>) for every declared field of a record or tuple record.
template <class T, class F>
constexpr void for_each_declared(F&& f) {
  // The comma fold visits fields in declaration order and includes those hidden from reflection;
  // callers that want only the visible ones test is_reflected() themselves.
  constexpr auto& d = serial::desc_v<T>;
  constexpr std::size_t n = std::tuple_size_v<std::decay_t<decltype(d.fields)>>;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (f(std::get<I>(d.fields), std::integral_constant<std::size_t, I>{}), ...);
  }
  (std::make_index_sequence<n>{});
}

// Declared ahead because join_paths and path_of call each other.
template <class T>
std::string path_of();

// The separator is added only once there is text, so bool and float join as "bool, f32" and an
// empty pack gives an empty string.
template <class... E>
std::string join_paths() {
  std::string out;
  ((out += (out.empty() ? "" : ", ") + path_of<E>()), ...);
  return out;
}

template <class T>
struct tuple_paths;
template <class... E>
struct tuple_paths<std::tuple<E...>> {
  static std::string get() { return "(" + join_paths<E...>() + ")"; }
};
// A pair is named like a tuple of two: std::pair<bool, float> becomes "(bool, f32)".
template <class A, class B>
struct tuple_paths<std::pair<A, B>> {
  static std::string get() { return "(" + join_paths<A, B>() + ")"; }
};

// The order of the branches matters: a tuple record flagged as a plain tuple must be caught before
// the Described branch, which would give it its descriptor's name. Paths nest by recursion, so
// std::map<std::uint32_t, std::vector<float>> becomes "std::map<u32, std::vector<f32>>".
template <class T>
std::string path_of() {
  using serial::Shape;
  constexpr Shape s = serial::shape_of<T>();
  if constexpr (is_glm_vec<T>::value) {
    using S = typename T::value_type;
    const char* prefix = std::is_same_v<S, float>           ? "vec"
                         : std::is_same_v<S, double>        ? "dvec"
                         : std::is_same_v<S, std::uint32_t> ? "uvec"
                         : std::is_same_v<S, bool>          ? "bvec"
                                                            : "ivec";
    return std::string("glm::") + prefix + std::to_string(T::length());
  } else if constexpr (is_scalar_v<T>) {
    return std::string(scalar_path<T>());
  } else if constexpr (s == Shape::Entity) {
    // is_entity in reflect/json.cpp compares against this exact text, so the two must change
    // together.
    return "tw::ecs::Entity";
  } else if constexpr (as_tuple<T>()) {
    std::string out;
    for_each_declared<T>([&](const auto& fd, auto) {
      out += (out.empty() ? "" : ", ") + path_of<typename std::decay_t<decltype(fd)>::member_type>();
    });
    return "(" + out + ")";
  } else if constexpr (serial::Described<T>) {
    constexpr Traits t = traits_of<T>();
    const std::string name(serial::desc_v<T>.name);
    // A described type without TW_REFLECT has no module, and its bare descriptor name serves as
    // the path.
    return t.module.empty() ? name : std::string(t.module) + "::" + name;
  } else if constexpr (s == Shape::Optional) {
    return "std::optional<" + path_of<typename T::value_type>() + ">";
  } else if constexpr (s == Shape::List) {
    return "std::vector<" + path_of<typename T::value_type>() + ">";
  } else if constexpr (s == Shape::Set) {
    return "std::set<" + path_of<typename T::value_type>() + ">";
  } else if constexpr (s == Shape::Map) {
    return "std::map<" + path_of<typename T::key_type>() + ", " + path_of<typename T::mapped_type>() + ">";
  } else if constexpr (s == Shape::Array) {
    // std::array<float, 3> becomes "[f32; 3]", so arrays of different lengths have different
    // paths.
    return "[" + path_of<typename T::value_type>() + "; " + std::to_string(std::tuple_size_v<T>) + "]";
  } else if constexpr (s == Shape::Tuple) {
    return tuple_paths<T>::get();
  } else {
    // The condition depends on T, so the assertion fires when this branch is instantiated and not
    // merely when the template is parsed.
    static_assert(!sizeof(T*), "type cannot be reflected");
  }
}

// Kind of T as reflection sees it.
template <class T>
constexpr Kind kind_of() {
  using serial::Shape;
  // as_tuple is asked before the TupleRecord test because a flagged tuple record satisfies both. A
  // shape with no branch of its own, such as Entity, ends as Opaque.
  constexpr Shape s = serial::shape_of<T>();
  if constexpr (is_glm_vec<T>::value)
    return Kind::Struct;
  else if constexpr (s == Shape::Record || s == Shape::UnitRecord)
    return Kind::Struct;
  else if constexpr (as_tuple<T>())
    return Kind::Tuple;
  else if constexpr (s == Shape::Wrapper || s == Shape::TupleRecord)
    return Kind::TupleStruct;
  else if constexpr (s == Shape::Tuple)
    return Kind::Tuple;
  else if constexpr (s == Shape::List)
    return Kind::List;
  else if constexpr (s == Shape::Array)
    return Kind::Array;
  else if constexpr (s == Shape::Map)
    return Kind::Map;
  else if constexpr (s == Shape::Set)
    return Kind::Set;
  else if constexpr (s == Shape::UnitEnum || s == Shape::Optional)
    return Kind::Enum;
  else
    return Kind::Opaque;
}

// Calls f(name, member reference) for every reflected field of a described record/tuple record, a wrapper's
// single field or a glm vector's components, in position order.
template <class T, class Owner, class F>
void for_each_member(Owner& o, F&& f) {
  using serial::Shape;
  // Owner is deduced separately from T, so one walk serves the const object in dynamic_of and the
  // mutable ones in apply_to and convert_to. Its order must match collect_fields, since positional
  // values are paired with members by index. A unit record visits nothing.
  constexpr Shape s = serial::shape_of<T>();
  if constexpr (is_glm_vec<T>::value) {
    constexpr std::string_view names[] = {"x", "y", "z", "w"};
    for (glm::length_t i = 0; i < T::length(); ++i) f(names[i], o[i]);
  } else if constexpr (s == Shape::Wrapper) {
    f(std::string_view{}, o.*(serial::desc_v<T>.ptr));
  } else if constexpr (s == Shape::Record || s == Shape::TupleRecord) {
    for_each_declared<T>([&](const auto& fd, auto) {
      if (fd.is_reflected()) f(fd.name, fd.get(o));
    });
  }
}

template <class T>
Value dynamic_of(const T& v);
template <class T>
ApplyResult apply_to(T& t, const Value& v);
// apply_to calls this before its body appears. For a member of type float, argument-dependent
// lookup would find nothing later, so the declaration has to come first.
template <class T>
bool convert_to(const Value& v, T& out);

// Fields, elements and the start-up list store this function's address. Taking the address builds
// nothing; the first call builds the description.
template <class T>
const TypeInfo& info() {
  return type_info<T>();
}

[[noreturn]] void panic(std::string message);

// Copies the reflected part of an object into a tree of Values by recursing through members and
// elements. Later changes to the object do not show in the tree, and fields hidden from reflection
// are missing from it.
template <class T>
Value dynamic_of(const T& v) {
  using serial::Shape;
  constexpr Shape s = serial::shape_of<T>();
  const TypeInfo* t = &type_info<T>();
  if constexpr (is_scalar_v<T>) {
    return Value::of<T>(v);
  } else if constexpr (s == Shape::Entity) {
    Value out = Value::of<std::uint64_t>(serial::desc_v<T>.to_bits(v));
    // Value::of tagged the bits as a plain u64. Replacing the tag is what makes opaque_matches
    // tell an entity from a number.
    out.type = t;
    return out;
  } else if constexpr (s == Shape::Optional) {
    // Index 0 for None and 1 for Some follow the order of `variants` set in build_type_info.
    if (!v) return Value::unit_variant("None", 0, t);
    return Value::tuple_variant("Some", 1, {dynamic_of(*v)}, t);
  } else if constexpr (s == Shape::List || s == Shape::Set || s == Shape::Array) {
    std::vector<Value> items;
    for (const auto& e : v) items.push_back(dynamic_of(e));
    return Value::sequence(kind_of<T>(), std::move(items), t);
  } else if constexpr (s == Shape::Tuple) {
    std::vector<Value> items;
    std::apply([&](const auto&... e) { (items.push_back(dynamic_of(e)), ...); }, v);
    return Value::sequence(Kind::Tuple, std::move(items), t);
  } else if constexpr (s == Shape::Map) {
    std::vector<std::pair<Value, Value>> entries;
    for (const auto& [k, val] : v) entries.emplace_back(dynamic_of(k), dynamic_of(val));
    return Value::map(std::move(entries), t);
  } else if constexpr (s == Shape::UnitEnum) {
    constexpr auto& d = serial::desc_v<T>;
    const std::size_t i = d.index_of(v);
    // An enum object can hold a number that no enumerator has, for instance after a cast. Without
    // this check the next line would index past the variant table.
    if (i >= d.variant_count) panic("value of enum `" + t->path + "` is no variant");
    return Value::unit_variant(std::string(d.variants[i].name), i, t);
  } else if constexpr (kind_of<T>() == Kind::Struct) {
    std::vector<std::pair<std::string, Value>> fields;
    for_each_member<T>(
        v, [&](std::string_view name, const auto& m) { fields.emplace_back(std::string(name), dynamic_of(m)); });
    return Value::structure(std::move(fields), t);
  } else {
    // Wrappers and tuple records end here. Their members are identified by position alone, so
    // names are dropped.
    std::vector<Value> items;
    for_each_member<T>(v, [&](std::string_view, const auto& m) { items.push_back(dynamic_of(m)); });
    if constexpr (as_tuple<T>())
      return Value::sequence(Kind::Tuple, std::move(items), t);
    else
      return Value::tuple_struct(std::move(items), t);
  }
}

// Compares type identity by address, which works because each type has one TypeInfo. A u32 does
// not match an i32 and no number is converted. Check this before std::get, which throws when the
// variant holds another type.
template <class T>
bool opaque_matches(const Value& v) {
  return v.kind == Kind::Opaque && v.type == &type_info<T>();
}

// Patches `t` in place; an empty result means success. The first error ends the work but nothing
// is rolled back, so members written before it keep their new values. Partial input is fine: a
// struct field that `v` does not mention stays as it was.
template <class T>
ApplyResult apply_to(T& t, const Value& v) {
  using serial::Shape;
  constexpr Shape s = serial::shape_of<T>();
  const TypeInfo& ti = type_info<T>();
  if constexpr (is_scalar_v<T> || s == Shape::Entity) {
    if (!opaque_matches<T>(v)) return ApplyError::type_mismatch(v.type_path(), ti.path);
    if constexpr (is_scalar_v<T>)
      t = std::get<T>(v.scalar);
    else
      t = serial::desc_v<T>.from_bits(std::get<std::uint64_t>(v.scalar));
    return {};
  } else if constexpr (s == Shape::Optional) {
    using I = typename T::value_type;
    if (v.kind != Kind::Enum) return ApplyError::kind_mismatch(v.kind, Kind::Enum);
    const std::string_view current = t ? "Some" : "None";
    if (v.variant == current) {
      // With Some on both sides the held value is patched, so parts the new value leaves out
      // survive. Going from None to Some has nothing to patch and needs a value that converts in
      // full.
      if (v.variant_kind == VariantKind::Tuple && t && !v.items.empty()) return apply_to(*t, v.items[0]);
      return {};
    }
    if (v.variant == "None") {
      t.reset();
      return {};
    }
    if (v.variant == "Some") {
      const Value* inner = v.field_at(0);
      if (!inner) return ApplyError::missing_variant_field("Some", ".0");
      // Converted into a separate object first, so `t` stays None when the conversion fails.
      I value{};
      if (!convert_to(*inner, value)) return ApplyError::type_mismatch(inner->type_path(), type_info<I>().path);
      t = std::move(value);
      return {};
    }
    return ApplyError::unknown_variant(ti.path, v.variant);
  } else if constexpr (s == Shape::List) {
    using E = typename T::value_type;
    if (v.kind != Kind::List) return ApplyError::kind_mismatch(v.kind, Kind::List);
    // Elements are patched by index, further ones are appended and none are removed: [1, 2, 3]
    // patched with [9] becomes [9, 2, 3].
    for (std::size_t i = 0; i < v.items.size(); ++i) {
      if (i < t.size()) {
        if (auto e = apply_to(t[i], v.items[i])) return e;
        continue;
      }
      E e{};
      // A new element has no earlier value to patch, so it must convert completely. Failure panics
      // here, while a failed patch of an existing element returns an error.
      if (!convert_to(v.items[i], e))
        panic("Attempted to push invalid value of type " + std::string(v.items[i].type_path()) + ".");
      t.push_back(std::move(e));
    }
    return {};
  } else if constexpr (s == Shape::Set) {
    using E = typename T::value_type;
    if (v.kind != Kind::Set && v.kind != Kind::List) return ApplyError::kind_mismatch(v.kind, Kind::Set);
    // Items are only added; those already in the set stay even when `v` lacks them.
    for (const Value& item : v.items) {
      E e{};
      if (!convert_to(item, e))
        panic("Attempted to insert invalid value of type " + std::string(item.type_path()) + ".");
      t.insert(std::move(e));
    }
    return {};
  } else if constexpr (s == Shape::Array) {
    if (v.kind != Kind::Array && v.kind != Kind::List) return ApplyError::kind_mismatch(v.kind, Kind::Array);
    // An array cannot change its length, so the sizes are compared before any element is touched.
    if (v.items.size() != t.size()) return ApplyError::size_mismatch(v.items.size(), t.size());
    for (std::size_t i = 0; i < t.size(); ++i)
      if (auto e = apply_to(t[i], v.items[i])) return e;
    return {};
  } else if constexpr (s == Shape::Tuple) {
    if (v.kind != Kind::Tuple) return ApplyError::kind_mismatch(v.kind, Kind::Tuple);
    ApplyResult r;
    std::size_t i = 0;
    auto one = [&](auto& e) {
      // After the first error the fold still visits the remaining elements but writes nothing. A
      // shorter value leaves the tail unchanged, and surplus items are ignored.
      if (!r && i < v.items.size()) r = apply_to(e, v.items[i]);
      ++i;
    };
    std::apply([&](auto&... e) { (one(e), ...); }, t);
    return r;
  } else if constexpr (s == Shape::Map) {
    using Km = typename T::key_type;
    using V = typename T::mapped_type;
    if (v.kind != Kind::Map) return ApplyError::kind_mismatch(v.kind, Kind::Map);
    // Remembers the keys of `v` so that other entries can be erased below. Unlike a list or set, a
    // map ends with just the keys given: {a: 1, b: 2} patched with {b: 3, c: 4} becomes {b: 3, c:
    // 4}.
    std::vector<Km> keys;
    for (const auto& [kv, vv] : v.entries) {
      Km key{};
      if (!convert_to(kv, key)) panic("Attempted to insert invalid key of type " + std::string(kv.type_path()) + ".");
      if (auto it = t.find(key); it != t.end()) {
        if (auto e = apply_to(it->second, vv)) return e;
      } else {
        V value{};
        if (!convert_to(vv, value))
          panic("Attempted to insert invalid value of type " + std::string(vv.type_path()) + ".");
        // The key is copied in because the original is moved into `keys` right after.
        t.emplace(key, std::move(value));
      }
      keys.push_back(std::move(key));
    }
    for (auto it = t.begin(); it != t.end();) {
      bool kept = false;
      for (const Km& k : keys) kept = kept || k == it->first;
      // erase invalidates the iterator it is given and returns the following one, so the loop
      // advances through exactly one of the two paths.
      it = kept ? std::next(it) : t.erase(it);
    }
    return {};
  } else if constexpr (s == Shape::UnitEnum) {
    constexpr auto& d = serial::desc_v<T>;
    if (v.kind != Kind::Enum) return ApplyError::kind_mismatch(v.kind, Kind::Enum);
    for (std::size_t i = 0; i < d.variant_count; ++i)
      if (d.variants[i].name == v.variant) {
        // The same variant: a unit variant has no fields to apply.
        if (d.index_of(t) != i) t = d.variants[i].value;
        return {};
      }
    return ApplyError::unknown_variant(ti.path, v.variant);
  } else if constexpr (kind_of<T>() == Kind::Struct) {
    if (v.kind != Kind::Struct) return ApplyError::kind_mismatch(v.kind, Kind::Struct);
    for (std::size_t i = 0; i < v.items.size(); ++i) {
      const std::string_view name = i < v.names.size() ? std::string_view(v.names[i]) : std::string_view{};
      ApplyResult r;
      bool found = false;
      // Members are matched by name, so the order of the value's fields does not matter. A name T
      // does not reflect is passed over without an error; value_from_json has its own check for
      // unknown names when it walks a struct.
      for_each_member<T>(t, [&](std::string_view n, auto& m) {
        if (found || n != name) return;
        found = true;
        r = apply_to(m, v.items[i]);
      });
      if (r) return r;
    }
    return {};
  } else {
    // Covers wrappers, tuple records and records seen as tuples. The kind must be equal, so a
    // plain Tuple is refused where a TupleStruct is expected.
    if (v.kind != kind_of<T>()) return ApplyError::kind_mismatch(v.kind, kind_of<T>());
    ApplyResult r;
    std::size_t i = 0;
    for_each_member<T>(t, [&](std::string_view, auto& m) {
      if (!r && i < v.items.size()) r = apply_to(m, v.items[i]);
      ++i;
    });
    return r;
  }
}

// Builds a complete T from `v`, where apply_to patches an existing one. On false, `out` may be
// partly written, so callers pass a fresh object they can throw away. An unknown variant name
// panics instead of returning false.
template <class T>
bool convert_to(const Value& v, T& out) {
  using serial::Shape;
  constexpr Shape s = serial::shape_of<T>();
  const TypeInfo& ti = type_info<T>();
  if constexpr (is_scalar_v<T> || s == Shape::Entity) {
    if (!opaque_matches<T>(v)) return false;
    if constexpr (is_scalar_v<T>)
      out = std::get<T>(v.scalar);
    else
      out = serial::desc_v<T>.from_bits(std::get<std::uint64_t>(v.scalar));
    return true;
  } else if constexpr (s == Shape::Optional) {
    if (v.kind != Kind::Enum) return false;
    if (v.variant == "None") {
      out.reset();
      return true;
    }
    if (v.variant != "Some") panic("variant with name `" + v.variant + "` does not exist on enum `" + ti.path + "`");
    const Value* inner = v.field_at(0);
    typename T::value_type value{};
    if (!inner || !convert_to(*inner, value)) return false;
    out = std::move(value);
    return true;
  } else if constexpr (s == Shape::List || s == Shape::Set) {
    // Any of the three sequence kinds fills a list or a set, which is wider than apply_to, where a
    // list accepts only a List.
    if (v.kind != Kind::List && v.kind != Kind::Array && v.kind != Kind::Set) return false;
    out.clear();
    for (const Value& item : v.items) {
      typename T::value_type e{};
      if (!convert_to(item, e)) return false;
      serial::container_add(out, std::move(e));
    }
    return true;
  } else if constexpr (s == Shape::Array) {
    if ((v.kind != Kind::Array && v.kind != Kind::List) || v.items.size() != out.size()) return false;
    for (std::size_t i = 0; i < out.size(); ++i)
      if (!convert_to(v.items[i], out[i])) return false;
    return true;
  } else if constexpr (s == Shape::Tuple) {
    if (v.kind != Kind::Tuple) return false;
    bool ok = true;
    std::size_t i = 0;
    auto one = [&](auto& e) {
      // Once `ok` is false nothing more is converted. A missing item fails the whole tuple, while
      // items beyond its last element are ignored.
      ok = ok && i < v.items.size() && convert_to(v.items[i], e);
      ++i;
    };
    std::apply([&](auto&... e) { (one(e), ...); }, out);
    return ok;
  } else if constexpr (s == Shape::Map) {
    if (v.kind != Kind::Map) return false;
    out.clear();
    for (const auto& [kv, vv] : v.entries) {
      typename T::key_type key{};
      typename T::mapped_type value{};
      if (!convert_to(kv, key) || !convert_to(vv, value)) return false;
      serial::map_put(out, std::move(key), std::move(value));
    }
    return true;
  } else if constexpr (s == Shape::UnitEnum) {
    constexpr auto& d = serial::desc_v<T>;
    if (v.kind != Kind::Enum) return false;
    for (std::size_t i = 0; i < d.variant_count; ++i)
      if (d.variants[i].name == v.variant) {
        out = d.variants[i].value;
        return true;
      }
    panic("variant with name `" + v.variant + "` does not exist on enum `" + ti.path + "`");
  } else if constexpr (kind_of<T>() == Kind::Struct) {
    if (v.kind != Kind::Struct) return false;
    // With the flag, a field that is missing or does not convert keeps what `out` already holds;
    // without it, one such field makes the whole conversion fail.
    constexpr bool keep_defaults = (traits_of<T>().data & kFromReflectKeepsDefaults) != 0;
    bool ok = true;
    for_each_member<T>(out, [&](std::string_view name, auto& m) {
      if (!ok) return;
      const Value* f = v.field(name);
      // A scratch value protects the member: a nested conversion may stop halfway, and the default
      // in `out` must then still be intact for keep_defaults.
      std::decay_t<decltype(m)> value{};
      if (f && convert_to(*f, value))
        m = std::move(value);
      else if (!keep_defaults)
        ok = false;
    });
    return ok;
  } else {
    if (v.kind != kind_of<T>()) return false;
    bool ok = true;
    std::size_t i = 0;
    for_each_member<T>(out, [&](std::string_view, auto& m) {
      // Positional members convert straight into `out`, and each one is required;
      // kFromReflectKeepsDefaults is not consulted here.
      if (ok) ok = i < v.items.size() && convert_to(v.items[i], m);
      ++i;
    });
    return ok;
  }
}

// Fills `ti.fields` with the same members, in the same order, that for_each_member visits. Shapes
// without fields, such as lists and enums, add nothing.
template <class T>
void collect_fields(TypeInfo& ti) {
  using serial::Shape;
  constexpr Shape s = serial::shape_of<T>();
  if constexpr (is_glm_vec<T>::value) {
    constexpr std::string_view names[] = {"x", "y", "z", "w"};
    using S = typename T::value_type;
    for (glm::length_t i = 0; i < T::length(); ++i) {
      // A plain function pointer cannot capture `i`, so each component has an accessor with its
      // index written out. The loop ends at T::length(), so a vec3 gets the accessors for 0, 1 and
      // 2 and never the default one.
      void* (*get)(void*) = nullptr;
      switch (i) {
        case 0:
          get = [](void* o) -> void* { return &(*static_cast<T*>(o))[0]; };
          break;
        case 1:
          get = [](void* o) -> void* { return &(*static_cast<T*>(o))[1]; };
          break;
        case 2:
          get = [](void* o) -> void* { return &(*static_cast<T*>(o))[2]; };
          break;
        default:
          get = [](void* o) -> void* { return &(*static_cast<T*>(o))[3]; };
          break;
      }
      ti.fields.push_back({names[i], &info<S>, get});
    }
  } else if constexpr (s == Shape::Wrapper) {
    using M = typename std::decay_t<decltype(serial::desc_v<T>)>::inner_type;
    ti.fields.push_back(
        {{}, &info<M>, [](void* o) -> void* { return &(static_cast<T*>(o)->*(serial::desc_v<T>.ptr)); }});
  } else if constexpr (s == Shape::Record || s == Shape::TupleRecord) {
    for_each_declared<T>([&](const auto& fd, auto I) {
      using M = typename std::decay_t<decltype(fd)>::member_type;
      if (!fd.is_reflected()) {
        // Hidden fields take up no position: with a, b and c declared and b hidden, c has index 1.
        // Only the name of the first hidden one is kept.
        if (ti.excluded.empty()) ti.excluded = fd.name;
        return;
      }
      ti.fields.push_back({fd.name, &info<M>, [](void* o) -> void* {
                             return &std::get<decltype(I)::value>(serial::desc_v<T>.fields).get(*static_cast<T*>(o));
                           }});
    });
  } else if constexpr (s == Shape::Tuple) {
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (ti.fields.push_back(
           {{}, &info<std::tuple_element_t<I, T>>, [](void* o) -> void* { return &std::get<I>(*static_cast<T*>(o)); }}),
       ...);
    }
    (std::make_index_sequence<std::tuple_size_v<T>>{});
  }
}

template <class T>
void fill_registration(Registration& r);

template <class T>
serial::Result<nlohmann::ordered_json> scalar_to_json(const Value& v) {
  // Checked before std::get, so a value of another type gives an Error and not an exception.
  if (!opaque_matches<T>(v))
    return serial::Error(serial::ErrorKind::Custom, "value is not of type " + type_info<T>().path);
  return serial::json::to_json(std::get<T>(v.scalar));
}
template <class T>
serial::Result<Value> scalar_from_json(const nlohmann::json& j) {
  auto r = serial::json::from_json<T>(j);
  if (!r) return std::move(r).error();
  return Value::of<T>(std::move(*r));
}

// Runs inside the static initialisation of type_info<T>(), so it stores the addresses of other
// types' info functions and must not call them. Calling one that leads back to T would re-enter
// that initialisation.
template <class T>
TypeInfo build_type_info() {
  using serial::Shape;
  constexpr Shape s = serial::shape_of<T>();
  TypeInfo ti;
  ti.path = path_of<T>();
  ti.kind = kind_of<T>();
  ti.id = ecs::type_id<T>();
  ti.data = traits_of<T>().data;
  if constexpr (s == Shape::Optional) {
    ti.optional = true;
    ti.variants = {"None", "Some"};
    ti.element = &info<typename T::value_type>;
    // The pointer aims into the optional itself and is void once the optional is reset or
    // destroyed.
    ti.contained = [](void* p) -> void* {
      T& o = *static_cast<T*>(p);
      return o ? static_cast<void*>(&*o) : nullptr;
    };
  } else if constexpr (s == Shape::UnitEnum) {
    for (const auto& v : serial::desc_v<T>.variants) {
      // Both names are pushed together so the two lists keep the same indices; the JSON code finds
      // an index in one and reads the other.
      ti.variants.push_back(v.name);
      ti.variant_ids.push_back(v.serialized);
    }
  } else if constexpr (s == Shape::List || s == Shape::Set || s == Shape::Array) {
    ti.element = &info<typename T::value_type>;
    // Requires that &c[0] is a real element pointer. A set has no [], and std::vector<bool>
    // returns a proxy object, so for those element_at stays null. An index past the end gives null
    // at run time.
    if constexpr (requires(T & c) {
                    { &c[0] } -> std::same_as<typename T::value_type*>;
                  })
      ti.element_at = [](void* p, std::size_t i) -> void* {
        T& c = *static_cast<T*>(p);
        return i < c.size() ? static_cast<void*>(&c[i]) : nullptr;
      };
  } else if constexpr (s == Shape::Map) {
    ti.key = &info<typename T::key_type>;
    ti.mapped = &info<typename T::mapped_type>;
  }
  collect_fields<T>(ti);
  if constexpr (is_scalar_v<T>) {
    ti.scalar_to_json = &scalar_to_json<T>;
    ti.scalar_from_json = &scalar_from_json<T>;
  }
  ti.dynamic = [](const void* p) { return dynamic_of(*static_cast<const T*>(p)); };
  ti.apply = [](void* p, const Value& v) { return apply_to(*static_cast<T*>(p), v); };
  ti.convert = [](const Value& v, void* out) { return convert_to(v, *static_cast<T*>(out)); };
  // The braces value-initialise, so plain numbers start at zero and not at an indeterminate value.
  ti.create = []() -> void* { return new T{}; };
  ti.copy = [](const void* p) -> void* { return new T(*static_cast<const T*>(p)); };
  ti.assign = [](void* dst, void* src) { *static_cast<T*>(dst) = std::move(*static_cast<T*>(src)); };
  ti.destroy = [](void* p) { delete static_cast<T*>(p); };
  ti.fill = &fill_registration<T>;
  return ti;
}

// Turns the data flags into registration entries. The flags are compile-time constants, so for a
// flag that is not set the branch is discarded and its world or serializer templates are not
// instantiated for T.
template <class T>
void fill_registration(Registration& r) {
  constexpr std::uint32_t data = traits_of<T>().data;
  if constexpr ((data & kComponent) != 0) {
    ComponentData c;
    c.contains = [](const ecs::World& w, ecs::Entity e) { return w.has<T>(e); };
    // For an entity without the component the reference still names the type, but the pointer
    // inside it is null.
    c.get = [](const ecs::World& w, ecs::Entity e) { return ConstRef(&type_info<T>(), w.get<T>(e)); };
    c.get_mut = [](ecs::World& w, ecs::Entity e) { return Ref{&type_info<T>(), w.get_mut<T>(e)}; };
    c.insert = [](ecs::World& w, ecs::Entity e, Box&& b) {
      T* v = b.downcast<T>();
      // downcast gives null for a box of another type, and moving from that would dereference
      // null. The inner test covers a box that has no type at all.
      if (!v) panic("a boxed " + std::string(b.type() ? b.type()->path : "value") + " is no " + type_info<T>().path);
      w.insert(e, std::move(*v));
    };
    c.remove = [](ecs::World& w, ecs::Entity e) { w.remove<T>(e); };
    c.copy = [](const ecs::World& from, ecs::Entity src, ecs::World& to, ecs::Entity dst) {
      // Copies the component explicitly before inserting, so the source world keeps its own.
      if (const T* v = from.get<T>(src)) to.insert(dst, T(*v));
    };
    r.component = c;
  }
  if constexpr ((data & kSerialize) != 0) {
    SerializeData sd;
    sd.to_json = [](const void* p) { return serial::json::to_json(*static_cast<const T*>(p)); };
    sd.from_json = [](const nlohmann::json& j) -> serial::Result<Box> {
      auto v = serial::json::from_json<T>(j);
      if (!v) return std::move(v).error();
      return Box::make<T>(std::move(*v));
    };
    sd.to_content = [](const void* p) { return serial::to_content(*static_cast<const T*>(p)); };
    sd.from_content = [](const serial::Content& c) -> serial::Result<Box> {
      auto v = serial::from_content<T>(c);
      if (!v) return std::move(v).error();
      return Box::make<T>(std::move(*v));
    };
    r.serialize = sd;
  }
  if constexpr ((data & kDefault) != 0) r.make_default = [] { return Box::make<T>(T{}); };
  if constexpr ((data & kState) != 0) {
    static_assert(serial::shape_of<T>() == serial::Shape::UnitEnum, "an app state is a unit enum");
    ResourceData rd;
    rd.name = "tw::app::State<" + type_info<T>().path + ">";
    // The reference points at the live state inside the world's resource, so it must not be kept
    // once that resource is replaced or removed.
    rd.get = [](const ecs::World& w) {
      const auto* s = w.get_resource<app::State<T>>();
      return s ? ConstRef(&type_info<T>(), &s->get()) : ConstRef{};
    };
    r.resource = std::move(rd);
  }
}

// The registrations collected before main; every application's registry runs them (registry.hpp).
std::vector<const TypeInfo& (*)()>& startup_types();
// The return value exists so that a namespace-scope constant can be initialised by this call,
// which makes the registration run during static initialisation.
template <class T>
bool add_startup_type() {
  // Only the address is stored, so no description is built until a registry goes through the list.
  startup_types().push_back(&info<T>);
  return true;
}

}  // namespace detail

// The description of T, built on first use and shared from then on.
template <class T>
const TypeInfo& type_info() {
  // A function-local static is initialised once, even when several threads arrive together. Its
  // address serves as the type's identity in TypeRegistry and opaque_matches, so a TypeInfo must
  // not be copied and used in its place.
  static const TypeInfo ti = detail::build_type_info<T>();
  return ti;
}

// Typed conveniences over the operations of value.hpp.
template <class T>
Value to_dynamic(const T& v) {
  return detail::dynamic_of(v);
}
template <class T>
ApplyResult try_apply(T& target, const Value& v) {
  return detail::apply_to(target, v);
}
template <class T>
std::optional<T> from_reflect(const Value& v) {
  // T must be default-constructible. These are also the defaults that remain when the type carries
  // kFromReflectKeepsDefaults.
  T out{};
  if (!detail::convert_to(v, out)) return std::nullopt;
  return out;
}
template <class T>
Ref ref(T& v) {
  // Borrows `v`, so the reference must not outlive it.
  return Ref{&type_info<T>(), &v};
}
template <class T>
ConstRef cref(const T& v) {
  return ConstRef(&type_info<T>(), &v);
}

}  // namespace tw::reflect

#define TW_REFLECT_CAT_(a, b) a##b
#define TW_REFLECT_CAT(a, b) TW_REFLECT_CAT_(a, b)

// The start-up registration of a type marked with TW_REFLECT: every app's type registry runs it. At namespace
// scope in a source file that the program links (the owning module's plug-in).
#define TW_REFLECT_REGISTER(Type)                                                    \
  [[maybe_unused]] static const bool TW_REFLECT_CAT(tw_reflect_startup_, __LINE__) = \
      ::tw::reflect::detail::add_startup_type<Type>();
