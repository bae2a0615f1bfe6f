/*
 * Implements runtime reflection over two forms of data: generic Value trees, and typed objects
 * reached through a pointer paired with a TypeInfo. Values are compared, hashed and printed by
 * recursive walks that switch on their kind. Typed objects are handled through the functions held
 * in their TypeInfo: to_dynamic turns one into a Value, while try_apply and from_reflect carry a
 * Value back into typed storage. Failures such as a mismatch come back as return values, and apply
 * is the variant that throws instead. The accessors at the end hand out Refs that borrow from
 * their owner and own nothing.
 */
#include "reflect/value.hpp"

#include <charconv>
#include <functional>

#include "reflect/type_info.hpp"

namespace tw::reflect {

std::string_view kind_name(Kind k) {
  switch (k) {
    case Kind::Struct:
      return "struct";
    case Kind::TupleStruct:
      return "tuple struct";
    case Kind::Tuple:
      return "tuple";
    case Kind::List:
      return "list";
    case Kind::Array:
      return "array";
    case Kind::Map:
      return "map";
    case Kind::Set:
      return "set";
    case Kind::Enum:
      return "enum";
    case Kind::Opaque:
      return "opaque";
  }
  // Reached only when k holds a number outside the enumerators. Leaving out a default case lets
  // compilers warn when a new Kind is not handled above.
  return "value";
}

// ---- Value

Value Value::structure(std::vector<std::pair<std::string, Value>> fields, const TypeInfo* type) {
  Value v;
  v.kind = Kind::Struct;
  v.type = type;
  // Splits each pair into two parallel vectors, so names[i] always labels items[i]. field() and
  // debug_named() rely on that pairing.
  for (auto& [n, f] : fields) {
    v.names.push_back(std::move(n));
    v.items.push_back(std::move(f));
  }
  return v;
}

// Leaves names empty, so field() finds nothing here and the fields are reachable by position only.
Value Value::tuple_struct(std::vector<Value> fields, const TypeInfo* type) {
  Value v;
  v.kind = Kind::TupleStruct;
  v.type = type;
  v.items = std::move(fields);
  return v;
}

// Stores the caller's kind unchecked. It suits the kinds that keep their contents in items alone:
// Tuple, List, Array and Set.
Value Value::sequence(Kind kind, std::vector<Value> items, const TypeInfo* type) {
  Value v;
  v.kind = kind;
  v.type = type;
  v.items = std::move(items);
  return v;
}

// Map contents live in entries, not items, so code that walks items sees an empty value here.
Value Value::map(std::vector<std::pair<Value, Value>> entries, const TypeInfo* type) {
  Value v;
  v.kind = Kind::Map;
  v.type = type;
  v.entries = std::move(entries);
  return v;
}

Value Value::unit_variant(std::string name, std::size_t index, const TypeInfo* type) {
  Value v;
  v.kind = Kind::Enum;
  v.type = type;
  v.variant = std::move(name);
  v.variant_index = index;
  v.variant_kind = VariantKind::Unit;
  return v;
}

// Starts from a unit variant to share the name, index and type setup, then overrides the variant
// kind and adds the fields.
Value Value::tuple_variant(std::string name, std::size_t index, std::vector<Value> fields, const TypeInfo* type) {
  Value v = unit_variant(std::move(name), index, type);
  v.variant_kind = VariantKind::Tuple;
  v.items = std::move(fields);
  return v;
}

// Linear search in which the first match wins if a name occurs twice. The returned pointer refers
// into items, so changing that vector or destroying this Value can invalidate it.
const Value* Value::field(std::string_view name) const {
  for (std::size_t i = 0; i < names.size() && i < items.size(); ++i)
    if (names[i] == name) return &items[i];
  return nullptr;
}

std::string_view Value::type_path() const {
  // With a type attached, the view refers to the TypeInfo's own path. Without one, the name
  // depends on kind alone, so two untyped structs with different fields report the same path.
  if (type) return type->path;
  switch (kind) {
    case Kind::Struct:
      return "tw::reflect::DynamicStruct";
    case Kind::TupleStruct:
      return "tw::reflect::DynamicTupleStruct";
    case Kind::Tuple:
      return "tw::reflect::DynamicTuple";
    case Kind::List:
      return "tw::reflect::DynamicList";
    case Kind::Array:
      return "tw::reflect::DynamicArray";
    case Kind::Map:
      return "tw::reflect::DynamicMap";
    case Kind::Set:
      return "tw::reflect::DynamicSet";
    case Kind::Enum:
      return "tw::reflect::DynamicEnum";
    case Kind::Opaque:
      return "tw::reflect::Opaque";
  }
  return "tw::reflect::Dynamic";
}

// ---- errors

ApplyError ApplyError::kind_mismatch(Kind from, Kind to) {
  ApplyError e;
  e.what = Case::KindMismatch;
  e.from_kind = from;
  e.to_kind = to;
  return e;
}
ApplyError ApplyError::missing_variant_field(std::string variant, std::string field) {
  ApplyError e;
  e.what = Case::MissingVariantField;
  e.first = std::move(variant);
  e.second = std::move(field);
  return e;
}
ApplyError ApplyError::type_mismatch(std::string_view from, std::string_view to) {
  ApplyError e;
  e.what = Case::TypeMismatch;
  e.first = std::string(from);
  e.second = std::string(to);
  return e;
}
ApplyError ApplyError::size_mismatch(std::size_t from, std::size_t to) {
  ApplyError e;
  e.what = Case::SizeMismatch;
  e.from_size = from;
  e.to_size = to;
  return e;
}
// Stores the enum path in first and the variant name in second; message() prints them in the
// opposite order.
ApplyError ApplyError::unknown_variant(std::string_view enum_path, std::string_view name) {
  ApplyError e;
  e.what = Case::UnknownVariant;
  e.first = std::string(enum_path);
  e.second = std::string(name);
  return e;
}

// Which members carry meaning depends on what: the two kinds, the two sizes, or the strings first
// and second. Each case reads just the members its factory function filled in.
std::string ApplyError::message() const {
  switch (what) {
    case Case::KindMismatch:
      return "attempted to apply `" + std::string(kind_name(from_kind)) + "` to `" + std::string(kind_name(to_kind)) +
             "`";
    case Case::MissingVariantField:
      return "enum variant `" + first + "` doesn't have a field named `" + second + "`";
    case Case::TypeMismatch:
      return "`" + first + "` is not `" + second + "`";
    case Case::SizeMismatch:
      return "attempted to apply type with " + std::to_string(from_size) + " size to a type with " +
             std::to_string(to_size) + " size";
    case Case::UnknownVariant:
      return "variant with name `" + second + "` does not exist on enum `" + first + "`";
  }
  return "apply error";
}

std::string CloneError::message() const {
  // With container path a::E, variant V and field f the text names a::E::V::f; without a variant
  // it names a::E::f.
  std::string where = variant ? container_path + "::" + *variant : container_path;
  return "field `" + where + "::" + field + "` cannot be made cloneable";
}

namespace detail {
[[noreturn]] void panic(std::string message) { throw ReflectPanic(message); }

// The function-local static is built on the first call, so initialisers in other source files can
// add entries whatever order they run in. The list holds functions, so a TypeInfo is fetched only
// when an entry is called.
std::vector<const TypeInfo& (*)()>& startup_types() {
  static std::vector<const TypeInfo& (*)()> list;
  return list;
}
}  // namespace detail

// ---- Box

Box& Box::operator=(Box&& o) noexcept {
  // Without this check a self-move would destroy the object and then keep a pointer to it.
  if (this != &o) {
    // Must run before type_ is overwritten, because the old object has to be destroyed by its own
    // type's function.
    if (ptr_) type_->destroy(ptr_);
    type_ = o.type_;
    // Nulling the source pointer passes ownership on: the source's destructor then does nothing.
    ptr_ = std::exchange(o.ptr_, nullptr);
  }
  return *this;
}

Box::~Box() {
  if (ptr_) type_->destroy(ptr_);
}

// ---- TypeInfo

std::string_view TypeInfo::type_name() const {
  const std::string_view p = path;
  // Generic container paths end in '>' and hold "::" inside; only a plain path splits at its last separator.
  const auto cut = p.find_first_of("<([") == std::string_view::npos ? p.rfind("::") : std::string_view::npos;
  return cut == std::string_view::npos ? p : p.substr(cut + 2);
}

std::string_view TypeInfo::root_name() const {
  const std::string_view p = path;
  const auto cut = p.find("::");
  // Gives tw for tw::math::Vec3. A bracket before the first separator, as in [tw::A], means the
  // separator belongs to an inner type, so the result is empty.
  return cut == std::string_view::npos || p.find_first_of("<([") < cut ? std::string_view{} : p.substr(0, cut);
}

std::string_view TypeInfo::module_path() const {
  const std::string_view name = type_name();
  const std::string_view p = path;
  // Equal sizes mean type_name() cut nothing off, so there is no module part. Otherwise the name
  // and the two colons are dropped: 14 - 4 - 2 leaves the 8 characters tw::math.
  return name.size() == p.size() ? std::string_view{} : p.substr(0, p.size() - name.size() - 2);
}

std::optional<std::size_t> TypeInfo::field_index(std::string_view name) const {
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (!fields[i].name.empty() && fields[i].name == name) return i;
  return std::nullopt;
}

// ---- equality, hash, debug text

std::optional<bool> reflect_eq(const Value& a, const Value& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case Kind::Opaque:
      // Comparing scalars also compares which alternative is held, so an integer 1 differs from a
      // float 1.0. A NaN is unequal even to itself.
      return a.type == b.type && a.scalar == b.scalar;
    case Kind::Struct:
      if (a.items.size() != b.items.size()) return false;
      // Fields are matched by name, not position: {x: 1, y: 2} equals {y: 2, x: 1}.
      for (std::size_t i = 0; i < b.items.size(); ++i) {
        const Value* af = a.field(i < b.names.size() ? std::string_view(b.names[i]) : std::string_view{});
        if (!af) return false;
        auto r = reflect_eq(*af, b.items[i]);
        if (!r || !*r) return r;
      }
      return true;
    case Kind::TupleStruct:
    case Kind::Tuple:
    case Kind::List:
    case Kind::Array:
      if (a.items.size() != b.items.size()) return false;
      for (std::size_t i = 0; i < a.items.size(); ++i) {
        auto r = reflect_eq(a.items[i], b.items[i]);
        if (!r || !*r) return r;
      }
      return true;
    case Kind::Set:
      if (a.items.size() != b.items.size()) return false;
      for (const Value& x : a.items) {
        bool found = false;
        // Order does not matter, so each element of a is sought throughout b, at quadratic cost.
        for (const Value& y : b.items) found = found || reflect_eq(x, y).value_or(false);
        if (!found) return false;
      }
      return true;
    case Kind::Map:
      if (a.entries.size() != b.entries.size()) return false;
      for (const auto& [ka, va] : a.entries) {
        // Entries are paired by equal keys, whatever their order; the mapped values are compared
        // only once a key has been found.
        const Value* vb = nullptr;
        for (const auto& [kb, v] : b.entries)
          if (reflect_eq(ka, kb).value_or(false)) vb = &v;
        if (!vb) return false;
        auto r = reflect_eq(va, *vb);
        if (!r || !*r) return r;
      }
      return true;
    case Kind::Enum:
      if (a.variant != b.variant || a.variant_kind != b.variant_kind || a.items.size() != b.items.size()) return false;
      for (std::size_t i = 0; i < a.items.size(); ++i) {
        // Struct variants pair fields by name and need a name for each item; tuple variants pair
        // them by position. The variant_index takes no part in the comparison.
        const Value* bf = a.variant_kind == VariantKind::Struct ? b.field(a.names[i]) : b.field_at(i);
        if (!bf || !reflect_eq(a.items[i], *bf).value_or(false)) return false;
      }
      return true;
  }
  return false;
}

namespace {

// FNV-1a with a fixed seed: the same bits in every run.
struct Hasher {
  std::uint64_t h = 0xcbf29ce484222325ull;
  void bytes(const void* p, std::size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    for (std::size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 0x100000001b3ull;
  }
  void text(std::string_view s) {
    // Mixing in the length first keeps neighbouring strings apart: "ab" then "c" feeds different
    // bytes from "a" then "bc".
    const std::uint64_t n = s.size();
    bytes(&n, sizeof n);
    bytes(s.data(), s.size());
  }
  void word(std::uint64_t w) { bytes(&w, sizeof w); }
};

// Returns false for a value that cannot be hashed, leaving h partly updated; reflect_hash then
// discards it. The type path goes in first, so equal contents of differently named types feed
// different bytes.
bool hash_into(const Value& v, Hasher& h) {
  h.text(v.type_path());
  switch (v.kind) {
    case Kind::Struct:
    case Kind::TupleStruct:
    case Kind::Map:
      return false;
    case Kind::Opaque:
      return std::visit(
          [&](const auto& s) {
            using S = std::decay_t<decltype(s)>;
            // Floats, doubles and the empty scalar have no hash, and one of them anywhere inside
            // makes the whole value unhashable.
            if constexpr (std::is_same_v<S, float> || std::is_same_v<S, double> || std::is_same_v<S, std::monostate>) {
              return false;
            } else if constexpr (std::is_same_v<S, std::string>) {
              h.text(s);
              return true;
            } else {
              // Integers and bools are widened to 64 bits, so the same number feeds the same bytes
              // whatever its width; the type path mixed in earlier tells the types apart.
              h.word(static_cast<std::uint64_t>(s));
              return true;
            }
          },
          v.scalar);
    case Kind::Enum:
      h.text(v.variant);
      h.word(static_cast<std::uint64_t>(v.variant_kind));
      [[fallthrough]];
    default:
      // The answer depends on the items present, not on the declared element type: an empty list
      // of floats still hashes, while a list holding one float does not.
      for (const Value& f : v.items)
        if (!hash_into(f, h)) return false;
      return true;
  }
}

template <class F>
std::string float_text(F d) {
  char buf[64];
  // Without a format or precision, to_chars writes the shortest text that reads back as the same
  // number.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d);
  std::string s(buf, ec == std::errc{} ? end : buf);
  if (s.find_first_of(".eEn") == std::string::npos) s += ".0";  // 3 -> 3.0; inf and nan stay
  return s;
}

// Declared ahead because debug_list and debug_named call it and it calls them in turn.
void debug_into(const Value& v, std::string& out);

void debug_list(const std::vector<Value>& items, std::string& out) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += ", ";
    debug_into(items[i], out);
  }
}

void debug_named(const Value& v, std::string& out) {
  out += " { ";
  for (std::size_t i = 0; i < v.items.size(); ++i) {
    if (i) out += ", ";
    out += i < v.names.size() ? v.names[i] : std::string{};
    out += ": ";
    debug_into(v.items[i], out);
  }
  out += " }";
}

void debug_into(const Value& v, std::string& out) {
  switch (v.kind) {
    case Kind::Opaque:
      std::visit(
          [&](const auto& s) {
            using S = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<S, std::monostate>)
              out += "()";
            else if constexpr (std::is_same_v<S, bool>)
              out += s ? "true" : "false";
            else if constexpr (std::is_same_v<S, std::string>)
              out += "\"" + s + "\"";
            else if constexpr (std::is_same_v<S, float> || std::is_same_v<S, double>)
              out += float_text(s);
            else
              out += std::to_string(s);
          },
          v.scalar);
      return;
    case Kind::Struct:
      out += v.type_path();
      // A struct without fields prints as its bare path, with no braces.
      if (!v.items.empty()) debug_named(v, out);
      return;
    case Kind::TupleStruct:
      out += v.type_path();
      out += "(";
      debug_list(v.items, out);
      out += ")";
      return;
    case Kind::Tuple:
      out += "(";
      debug_list(v.items, out);
      out += ")";
      return;
    case Kind::List:
    case Kind::Array:
      out += "[";
      debug_list(v.items, out);
      out += "]";
      return;
    case Kind::Set:
      out += "{";
      debug_list(v.items, out);
      out += "}";
      return;
    case Kind::Map:
      out += "{";
      for (std::size_t i = 0; i < v.entries.size(); ++i) {
        if (i) out += ", ";
        debug_into(v.entries[i].first, out);
        out += ": ";
        debug_into(v.entries[i].second, out);
      }
      out += "}";
      return;
    // Prints the variant name without the enum's path: A for a unit variant, A(1, 2) for a tuple
    // variant, A { x: 1 } for a struct variant.
    case Kind::Enum:
      out += v.variant;
      if (v.variant_kind == VariantKind::Tuple) {
        out += "(";
        debug_list(v.items, out);
        out += ")";
      } else if (v.variant_kind == VariantKind::Struct) {
        debug_named(v, out);
      }
      return;
  }
}

// Searches depth first through a type, its field types and then its element, key and mapped types,
// returning the first exclusion found. It looks at types and never at values, so even an empty
// list is refused if its element type is.
std::optional<CloneError> not_cloneable(const TypeInfo& t) {
  if (!t.excluded.empty()) return CloneError{std::string(t.excluded), std::nullopt, t.path};
  for (const FieldInfo& f : t.fields)
    if (auto e = not_cloneable(f.type())) return e;
  // These are functions yielding a TypeInfo, and are null where the type has no such part.
  for (auto dep : {t.element, t.key, t.mapped})
    if (dep)
      if (auto e = not_cloneable(dep())) return e;
  return std::nullopt;
}

}  // namespace

std::optional<std::uint64_t> reflect_hash(const Value& v) {
  Hasher h;
  if (!hash_into(v, h)) return std::nullopt;
  return h.h;
}

std::string debug_text(const Value& v) {
  std::string out;
  debug_into(v, out);
  return out;
}

std::string variant_path(const Value& v) { return std::string(v.type_path()) + "::" + v.variant; }

// ---- concrete values

Value to_dynamic(ConstRef v) { return v.type->dynamic(v.ptr); }

// An empty result means success; otherwise it holds the ApplyError.
ApplyResult try_apply(Ref target, const Value& v) { return target.type->apply(target.ptr, v); }

void apply(Ref target, const Value& v) {
  if (auto e = try_apply(target, v)) detail::panic("Failed to apply a reflected value: " + e->message());
}

Box from_reflect(const TypeInfo& type, const Value& v) {
  // The Box takes ownership before the conversion, so returning early on failure also destroys the
  // new object. It keeps a pointer to type, which must therefore outlive it.
  Box b(&type, type.create());
  if (!type.convert(v, b.get())) return Box{};
  return b;
}

std::variant<Box, CloneError> clone(ConstRef v) {
  // Checked before copying, so the type's copy function never runs for a type that contains an
  // exclusion.
  if (auto e = not_cloneable(*v.type)) return *e;
  return Box(v.type, v.type->copy(v.ptr));
}

std::optional<Box> set(Ref target, Box value) {
  // Types match by TypeInfo address, not by path. On a mismatch the target is untouched and the
  // Box goes back to the caller; an empty result means the value was assigned.
  if (value.type() != target.type) return value;
  target.type->assign(target.ptr, value.get());
  return std::nullopt;
}

Ref field(Ref owner, std::string_view name) {
  // Lookup by name works on structs only; other kinds and unknown names give an empty Ref, so
  // callers must check before using it.
  if (owner.type->kind != Kind::Struct) return {};
  auto i = owner.type->field_index(name);
  if (!i) return {};
  const FieldInfo& f = owner.type->fields[*i];
  return Ref{&f.type(), f.get(owner.ptr)};
}

Ref field_at(Ref owner, std::size_t position) {
  const TypeInfo& t = *owner.type;
  // Positions count from zero in the order of the type's fields, the same order name_at() uses.
  if ((t.kind != Kind::Struct && t.kind != Kind::TupleStruct && t.kind != Kind::Tuple) || position >= t.fields.size())
    return {};
  const FieldInfo& f = t.fields[position];
  return Ref{&f.type(), f.get(owner.ptr)};
}

Ref element_at(Ref owner, std::size_t position) {
  const TypeInfo& t = *owner.type;
  // A type without positional access leaves this function null. One that provides it must also set
  // element, which is called below to describe the result.
  if (!t.element_at) return {};
  void* element = t.element_at(owner.ptr, position);
  return element ? Ref{&t.element(), element} : Ref{};
}

Ref contained(Ref owner) {
  const TypeInfo& t = *owner.type;
  if (!t.contained) return {};
  void* value = t.contained(owner.ptr);
  // A null pointer means the owner holds no value at present, and becomes an empty Ref.
  return value ? Ref{&t.element(), value} : Ref{};
}

std::optional<std::string_view> name_at(const TypeInfo& type, std::size_t position) {
  // Tuple structs and tuples give no name here, although field_at() accepts them.
  if (type.kind != Kind::Struct || position >= type.fields.size()) return std::nullopt;
  return type.fields[position].name;
}

}  // namespace tw::reflect
