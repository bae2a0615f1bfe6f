#pragma once
// The type registry: one registration per type, found by identity, by full path and by short path.
//
// Types marked with TW_REFLECT register themselves at start-up: every App that adds `TypeRegistryPlugin` gets
// a registry holding them all (resource `AppTypeRegistry`). Registering a type registers the types of its
// reflected fields too; registering a type that is present changes nothing.
//
//   const auto& reg = world.resource<tw::reflect::AppTypeRegistry>().registry;
//   const Registration* r = reg->get_by_path("tarnwright::core_game::power::components::PowerConsumer");
//   if (r && r->component) Ref live = r->component->get_mut(world, entity);
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/app.hpp"
#include "reflect/type_info.hpp"

namespace tw::reflect {

class TypeRegistry {
 public:
  // Registers the type and, recursively, its field, element, key and value types.
  void register_type(const TypeInfo& type);
  template <class T>
  void register_type() {
    register_type(type_info<T>());
  }
  // Every type collected at start-up (TW_REFLECT).
  void register_startup_types();

  const Registration* get(const TypeInfo& type) const;
  template <class T>
  const Registration* get() const {
    return get(type_info<T>());
  }
  const Registration* get_by_path(std::string_view full_path) const;
  // By short path; none when two registered types share it.
  const Registration* get_by_short_path(std::string_view short_path) const;
  // The registration of a component type by its component id.
  const Registration* get_component(ecs::TypeId id) const;
  // The registration that reads the resource named `name` (ResourceData::name).
  const Registration* get_resource(std::string_view name) const;

  // In registration order.
  const std::vector<std::unique_ptr<Registration>>& all() const { return order_; }

 private:
  std::vector<std::unique_ptr<Registration>> order_;
  std::unordered_map<const TypeInfo*, Registration*> by_type_;
  std::unordered_map<std::string, Registration*> by_path_;
  std::unordered_map<std::string, std::vector<Registration*>> by_short_;
  std::unordered_map<ecs::TypeId, Registration*> by_component_;
  std::unordered_map<std::string, Registration*> by_resource_;
};

// The application's registry. Filled while the app is built, read by the editor link afterwards (both on the
// main thread).
struct AppTypeRegistry {
  std::shared_ptr<TypeRegistry> registry;
};

// The world's registry; created with every start-up registration when the world has none yet.
TypeRegistry& app_type_registry(ecs::World& world);

// Creates the app's registry (unless present) and runs every start-up registration.
struct TypeRegistryPlugin {
  void build(app::App& app) const;
};

// The app's generic register operation: one type, into the app's registry (created on first use).
template <class T>
void register_type(app::App& app) {
  auto& r = app.world().init_resource<AppTypeRegistry>();
  if (!r.registry) r.registry = std::make_shared<TypeRegistry>();
  r.registry->register_type<T>();
}

// ---- components through their registration

// Builds the component from a reflected value (from-reflect) and inserts it; false when the value does not
// convert or the type is no component.
bool insert_reflected(ecs::World& world, ecs::Entity e, const Registration& r, const Value& v);
// Try-applies the value onto the entity's component, marking it changed.
ApplyResult apply_reflected(ecs::World& world, ecs::Entity e, const Registration& r, const Value& v);

}  // namespace tw::reflect
