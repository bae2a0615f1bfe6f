#pragma once
// Components by type path, through the application's type registry: what the inspection endpoint reads, inserts,
// changes and queries, and the components that glTF extras name on a spawned scene. Values travel as the
// reflected JSON of reflect/json.hpp (a type's own encoding where it has one).
#include <string_view>

#include <nlohmann/json.hpp>

#include "ecs/world.hpp"
#include "reflect/registry.hpp"

namespace tw::editor_link {

// The key under which a node's or material's extras list its components: [{"<type path>": <value>}, ...].
inline constexpr std::string_view kExtrasComponentsKey = "tw_components";

// Inserts on `e` every component that `extras` lists under kExtrasComponentsKey. A path that names no
// registered component, or a value that does not fit its type, is logged and left out. Returns how many were
// inserted.
int insert_extras_components(ecs::World& world, ecs::Entity e, const nlohmann::ordered_json& extras,
                             const reflect::TypeRegistry& registry);

// The JSON-RPC methods over components (rpc.cpp dispatches to them; they throw RpcFailure).
//   components.list   {entity}                                  -> [type path, ...]
//   components.get    {entity, components: [path, ...]}         -> {components: {path: value}, errors: {path: text}}
//   components.insert {entity, components: {path: value, ...}}  -> null
//   components.mutate {entity, component: path, path: "a.0.b", value} -> null   (path "" changes the whole value)
//                     (an optional holding a value is stepped through; below an empty one nothing is written)
//   components.remove {entity, components: [path, ...]}         -> null
//   components.query  {components: [path...], with: [path...], without: [path...]}
//                                                               -> [{entity, components: {path: value}}, ...]
nlohmann::ordered_json call_components_method(ecs::World& world, std::string_view method,
                                              const nlohmann::ordered_json* params);
bool is_components_method(std::string_view method);

// The app's type registry; answers an internal error when the world has none.
const reflect::TypeRegistry& registry_of(const ecs::World& world);

// Type paths of the registered components on `e`, and the readable names of the others.
nlohmann::ordered_json component_names(const ecs::World& world, ecs::Entity e);

}  // namespace tw::editor_link
