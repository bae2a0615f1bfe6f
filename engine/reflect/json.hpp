#pragma once
// Reflected values as JSON, the form the editor link exchanges and the glTF extras carry.
//
// A type whose registration holds serialize data is written and read in its own derived encoding
// (serial/json.hpp): a PowerConsumer is {"demand_mw":…,"powered":…,"drawing":…}, a GridAnchor [x, y, z], a
// CurvedBelt null. Any other type goes through its reflected structure: a struct is an object from field name
// to value (a marker is {}), a tuple struct, tuple or list an array, a unit enum its variant name, an optional
// null or its value, a map an object; scalars are JSON numbers, booleans and strings.
#include <nlohmann/json.hpp>

#include "reflect/registry.hpp"
#include "serial/result.hpp"

namespace tw::reflect {

serial::Result<nlohmann::ordered_json> to_json(const TypeRegistry& registry, ConstRef value);
// Through the represented type's own encoding where it has one (after from-reflect into that type).
serial::Result<nlohmann::ordered_json> to_json(const TypeRegistry& registry, const Value& value);

// A reflected value of `type` read from JSON: through the type's own decoding where it has one, otherwise
// through its structure (a struct may name only some of its fields; unknown names are refused).
serial::Result<Value> value_from_json(const TypeRegistry& registry, const TypeInfo& type, const nlohmann::json& j);
// A value of exactly `type`: its own decoding, or the structure's value converted by from-reflect.
serial::Result<Box> from_json(const TypeRegistry& registry, const TypeInfo& type, const nlohmann::json& j);

}  // namespace tw::reflect
