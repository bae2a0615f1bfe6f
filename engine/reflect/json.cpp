/*
 * Converts reflected values to JSON and back by recursing over their kinds. The public functions
 * first look for serialize data in the registry and, when a type has it, hand the whole value to
 * that encoding. Otherwise a walk function handles one level and calls the public functions again
 * for the children, so a nested type with its own encoding is honoured inside a structural parent.
 * An error from a child ends the walk, except that a map key gets a second reading.
 */
#include "reflect/json.hpp"

namespace tw::reflect {

using nlohmann::ordered_json;
using serial::Error;
using serial::ErrorKind;
using serial::Result;

namespace {

// Null for a null type, an unregistered type or one registered without serialize data; callers
// then fall back to the structural walk. The pointer aims into the Registration, so it lasts as
// long as the registry keeps that.
const SerializeData* serialize_data(const TypeRegistry& registry, const TypeInfo* type) {
  const Registration* r = type ? registry.get(*type) : nullptr;
  return r && r->serialize ? &*r->serialize : nullptr;
}

Error bad(std::string message) { return Error(ErrorKind::InvalidType, std::move(message)); }

// An entity has no scalar JSON form of its own; it is written as its 64-bit bits, as tools name entities.
bool is_entity(const TypeInfo* type) { return type && type->path == "tw::ecs::Entity"; }
// The number must be unsigned, so a parsed -1 or 1.0 is refused before its bits are tried. The
// value is built as a plain 64-bit number and then retagged with the entity type, the form apply
// and from-reflect check for.
Result<Value> entity_from_json(const TypeInfo& type, const nlohmann::json& j) {
  if (!j.is_number_unsigned() || !ecs::Entity::try_from_bits(j.get<std::uint64_t>()))
    return bad("an entity is its bits, an unsigned number naming an entity; got " + j.dump());
  Value out = Value::of<std::uint64_t>(j.get<std::uint64_t>());
  out.type = &type;
  return out;
}

// Containers are named, not dumped, which keeps messages short. The replace handler matters for
// strings: dump() otherwise throws on one that is not valid UTF-8.
std::string shown(const nlohmann::json& j) {
  return j.is_object()  ? "map"
         : j.is_array() ? "sequence"
                        : j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Result<ordered_json> walk_to_json(const TypeRegistry& registry, const Value& v);

// A unit variant is written by the name the serialized forms use (an ItemType is "zinc_ore", as in the encoded
// components that hold one), so a value read at any path can be written back at that path.
std::string_view variant_id(const Value& v) {
  // The serialized name is used only when the index is in range and belongs to the variant name
  // held; otherwise the value's own name is written.
  const TypeInfo* t = v.type;
  if (!t || v.variant_index >= t->variant_ids.size() || t->variants[v.variant_index] != v.variant) return v.variant;
  return t->variant_ids[v.variant_index];
}

Result<ordered_json> items_to_json(const TypeRegistry& registry, const std::vector<Value>& items) {
  ordered_json out = ordered_json::array();
  for (const Value& item : items) {
    auto j = to_json(registry, item);
    if (!j) return std::move(j).error();
    out.push_back(std::move(*j));
  }
  return out;
}

Result<ordered_json> walk_to_json(const TypeRegistry& registry, const Value& v) {
  switch (v.kind) {
    case Kind::Opaque:
      // Entities come before the scalar hook because that hook is set for plain scalars only and
      // is null for an entity.
      if (is_entity(v.type) && std::holds_alternative<std::uint64_t>(v.scalar))
        return ordered_json(std::get<std::uint64_t>(v.scalar));
      if (!v.type || !v.type->scalar_to_json)
        return Error(ErrorKind::Custom, "no JSON form for " + std::string(v.type_path()));
      return v.type->scalar_to_json(v);
    case Kind::Struct: {
      ordered_json out = ordered_json::object();
      for (std::size_t i = 0; i < v.items.size(); ++i) {
        auto j = to_json(registry, v.items[i]);
        if (!j) return std::move(j).error();
        // An item without a matching name is keyed by its position, so an unnamed third item
        // becomes "2".
        out[i < v.names.size() ? v.names[i] : std::to_string(i)] = std::move(*j);
      }
      return out;
    }
    case Kind::TupleStruct:
    case Kind::Tuple:
    case Kind::List:
    case Kind::Array:
    case Kind::Set:
      return items_to_json(registry, v.items);
    case Kind::Map: {
      ordered_json out = ordered_json::object();
      for (const auto& [k, val] : v.entries) {
        auto kj = to_json(registry, k);
        if (!kj) return std::move(kj).error();
        auto vj = to_json(registry, val);
        if (!vj) return std::move(vj).error();
        // JSON object keys are text, so an integer key is written as its digits: 7 becomes "7". A
        // key whose JSON is a float, boolean, null, array or object is refused.
        if (!kj->is_string() && !kj->is_number_integer())
          return Error(ErrorKind::Custom, "map key of " + std::string(k.type_path()) + " has no JSON text form");
        out[kj->is_string() ? kj->get<std::string>() : kj->dump()] = std::move(*vj);
      }
      return out;
    }
    case Kind::Enum:
      // An optional leaves no trace of its variant: None is null and Some is the bare inner value,
      // so a Some holding a None is written as null too.
      if (v.type && v.type->optional) {
        if (v.variant == "None" || v.items.empty()) return ordered_json(nullptr);
        return to_json(registry, v.items[0]);
      }
      if (v.variant_kind == VariantKind::Unit) return ordered_json(std::string(variant_id(v)));
      {
        // A copy relabelled as a plain struct or tuple lets the same walk write the payload, which
        // then sits under the variant name: a tuple variant Move holding 1 and 2 gives
        // {"Move":[1,2]}.
        Value payload = v;
        payload.kind = v.variant_kind == VariantKind::Struct ? Kind::Struct : Kind::Tuple;
        payload.type = nullptr;
        auto j = walk_to_json(registry, payload);
        if (!j) return std::move(j).error();
        ordered_json out = ordered_json::object();
        out[v.variant] = std::move(*j);
        return out;
      }
  }
  return Error(ErrorKind::Custom, "no JSON form");
}

// Goes through the JSON's keys, not the type's fields, so a field left out is simply absent from
// the value. Applying that value leaves the member alone, while from-reflect may refuse it. Fields
// hidden from reflection count as unknown.
Result<Value> struct_from_json(const TypeRegistry& registry, const TypeInfo& type, const nlohmann::json& j) {
  if (!j.is_object()) return bad("invalid type: " + shown(j) + ", expected struct " + std::string(type.type_name()));
  std::vector<std::pair<std::string, Value>> fields;
  for (auto it = j.begin(); it != j.end(); ++it) {
    auto i = type.field_index(it.key());
    if (!i) return Error(ErrorKind::UnknownField, "unknown field `" + it.key() + "` of " + type.path);
    auto v = value_from_json(registry, type.fields[*i].type(), it.value());
    if (!v) return std::move(v).error();
    fields.emplace_back(it.key(), std::move(*v));
  }
  return Value::structure(std::move(fields), &type);
}

// `count` is the exact length required, or size_t(-1) for any length. `element_of` gives the type
// at position i: one per position for tuples, the same throughout for lists. Checking the length
// first keeps field_type from indexing past the fields.
Result<std::vector<Value>> array_from_json(const TypeRegistry& registry, const nlohmann::json& j, const TypeInfo& owner,
                                           std::size_t count,
                                           const TypeInfo& (*element_of)(const TypeInfo&, std::size_t)) {
  if (!j.is_array()) return bad("invalid type: " + shown(j) + ", expected " + owner.path);
  if (count != std::size_t(-1) && j.size() != count)
    return Error(ErrorKind::InvalidLength, "invalid length " + std::to_string(j.size()) + ", expected " +
                                               std::to_string(count) + " elements of " + owner.path);
  std::vector<Value> items;
  for (std::size_t i = 0; i < j.size(); ++i) {
    auto v = value_from_json(registry, element_of(owner, i), j[i]);
    if (!v) return std::move(v).error();
    items.push_back(std::move(*v));
  }
  return items;
}

const TypeInfo& field_type(const TypeInfo& t, std::size_t i) { return t.fields[i].type(); }
const TypeInfo& element_type(const TypeInfo& t, std::size_t) { return t.element(); }

Result<Value> walk_from_json(const TypeRegistry& registry, const TypeInfo& type, const nlohmann::json& j) {
  switch (type.kind) {
    case Kind::Opaque:
      if (is_entity(&type)) return entity_from_json(type, j);
      if (!type.scalar_from_json) return Error(ErrorKind::Custom, "no JSON form for " + type.path);
      return type.scalar_from_json(j);
    case Kind::Struct:
      return struct_from_json(registry, type, j);
    case Kind::TupleStruct:
    case Kind::Tuple: {
      auto items = array_from_json(registry, j, type, type.fields.size(), &field_type);
      if (!items) return std::move(items).error();
      return type.kind == Kind::Tuple ? Value::sequence(Kind::Tuple, std::move(*items), &type)
                                      : Value::tuple_struct(std::move(*items), &type);
    }
    case Kind::List:
    case Kind::Array:
    case Kind::Set: {
      // Even an Array's length is not checked here; a wrong count is refused when the value is
      // applied or converted.
      auto items = array_from_json(registry, j, type, std::size_t(-1), &element_type);
      if (!items) return std::move(items).error();
      return Value::sequence(type.kind, std::move(*items), &type);
    }
    case Kind::Map: {
      if (!j.is_object()) return bad("invalid type: " + shown(j) + ", expected " + type.path);
      std::vector<std::pair<Value, Value>> entries;
      for (auto it = j.begin(); it != j.end(); ++it) {
        // A JSON key is text, so it is offered to the key type as a string first. If refused, the
        // text is parsed as JSON, so "7" can still be read as the number 7 for an integer key. The
        // last argument makes parse return a discarded value on bad text instead of throwing.
        auto k = value_from_json(registry, type.key(), nlohmann::json(it.key()));
        if (!k) k = value_from_json(registry, type.key(), nlohmann::json::parse(it.key(), nullptr, false));
        if (!k) return std::move(k).error();
        auto v = value_from_json(registry, type.mapped(), it.value());
        if (!v) return std::move(v).error();
        entries.emplace_back(std::move(*k), std::move(*v));
      }
      return Value::map(std::move(entries), &type);
    }
    case Kind::Enum:
      if (type.optional) {
        if (j.is_null()) return Value::unit_variant("None", 0, &type);
        auto inner = value_from_json(registry, type.element(), j);
        if (!inner) return std::move(inner).error();
        return Value::tuple_variant("Some", 1, {std::move(*inner)}, &type);
      }
      if (!j.is_string()) return bad("invalid type: " + shown(j) + ", expected enum " + std::string(type.type_name()));
      {
        // The text is matched against the serialized names where there are any, but the value
        // carries the C++ name from `variants`, the one apply and from-reflect compare. Both lists
        // share their indices.
        const auto& names = type.variant_ids.empty() ? type.variants : type.variant_ids;
        for (std::size_t i = 0; i < names.size(); ++i)
          if (names[i] == j.get<std::string>()) return Value::unit_variant(std::string(type.variants[i]), i, &type);
      }
      return Error(ErrorKind::UnknownVariant, "unknown variant `" + j.get<std::string>() + "` of " + type.path);
  }
  return Error(ErrorKind::Custom, "no JSON form for " + type.path);
}

}  // namespace

Result<ordered_json> to_json(const TypeRegistry& registry, ConstRef value) {
  if (const SerializeData* s = serialize_data(registry, value.type)) return s->to_json(value.ptr);
  return walk_to_json(registry, to_dynamic(value));
}

Result<ordered_json> to_json(const TypeRegistry& registry, const Value& value) {
  if (const SerializeData* s = serialize_data(registry, value.type)) {
    // The encoding needs a typed object, so one is built first. A value that does not convert
    // panics here and gives no Error, so pass one complete enough for its type.
    Box owned = from_reflect(*value.type, value);
    if (!owned)
      detail::panic("from-reflect of " + value.type->path +
                    " failed for the serialization entry: " + debug_text(value));
    return s->to_json(owned.get());
  }
  return walk_to_json(registry, value);
}

Result<Value> value_from_json(const TypeRegistry& registry, const TypeInfo& type, const nlohmann::json& j) {
  if (const SerializeData* s = serialize_data(registry, &type)) {
    auto b = s->from_json(j);
    if (!b) return std::move(b).error();
    // The typed result is turned back into a dynamic value, which drops any field reflection does
    // not see.
    return to_dynamic(ConstRef(&type, b->get()));
  }
  return walk_from_json(registry, type, j);
}

Result<Box> from_json(const TypeRegistry& registry, const TypeInfo& type, const nlohmann::json& j) {
  // The decoded box is returned as it is, so fields hidden from reflection survive, unlike in
  // value_from_json.
  if (const SerializeData* s = serialize_data(registry, &type)) return s->from_json(j);
  auto v = walk_from_json(registry, type, j);
  if (!v) return std::move(v).error();
  // Missing struct fields are noticed here: the conversion fails unless the type carries
  // kFromReflectKeepsDefaults.
  Box b = from_reflect(type, *v);
  if (!b) return Error(ErrorKind::InvalidValue, "the value does not fit " + type.path);
  return b;
}

}  // namespace tw::reflect
