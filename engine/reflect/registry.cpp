/*
 * Stores one Registration per type, indexes it under several keys, and uses it to insert or patch
 * components from reflected values. `order_` owns the registrations while the maps hold plain
 * pointers to them; these stay valid as the vector grows because each registration has its own
 * heap allocation.
 */
#include "reflect/registry.hpp"

namespace tw::reflect {

void TypeRegistry::register_type(const TypeInfo& type) {
  if (by_type_.count(&type)) return;  // the first registration stays
  auto reg = std::make_unique<Registration>();
  reg->type = &type;
  if (type.fill) type.fill(*reg);
  Registration* r = reg.get();
  order_.push_back(std::move(reg));
  by_type_.emplace(&type, r);
  by_path_.emplace(type.path, r);
  by_short_[std::string(type.short_path())].push_back(r);
  if (r->component) by_component_.emplace(type.id, r);
  if (r->resource) by_resource_.emplace(r->resource->name, r);
  // The type is already in `by_type_` at this point, so one that reaches itself again, say through
  // a list of its own kind, stops at the first check instead of recursing forever.
  for (const FieldInfo& f : type.fields) register_type(f.type());
  for (auto dep : {type.element, type.key, type.mapped})
    if (dep) register_type(dep());
}

void TypeRegistry::register_startup_types() {
  for (auto info : detail::startup_types()) register_type(info());
}

const Registration* TypeRegistry::get(const TypeInfo& type) const {
  auto it = by_type_.find(&type);
  return it == by_type_.end() ? nullptr : it->second;
}

const Registration* TypeRegistry::get_by_path(std::string_view full_path) const {
  auto it = by_path_.find(std::string(full_path));
  return it == by_path_.end() ? nullptr : it->second;
}

const Registration* TypeRegistry::get_by_short_path(std::string_view short_path) const {
  auto it = by_short_.find(std::string(short_path));
  return it == by_short_.end() || it->second.size() != 1 ? nullptr : it->second.front();
}

const Registration* TypeRegistry::get_component(ecs::TypeId id) const {
  auto it = by_component_.find(id);
  return it == by_component_.end() ? nullptr : it->second;
}

const Registration* TypeRegistry::get_resource(std::string_view name) const {
  auto it = by_resource_.find(std::string(name));
  return it == by_resource_.end() ? nullptr : it->second;
}

TypeRegistry& app_type_registry(ecs::World& world) {
  auto* r = world.get_resource_untracked<AppTypeRegistry>();
  if (!r) r = &world.insert_resource(AppTypeRegistry{});
  // A resource that exists but holds no registry is filled here too, so the dereference below has
  // an object.
  if (!r->registry) {
    r->registry = std::make_shared<TypeRegistry>();
    r->registry->register_startup_types();
  }
  return *r->registry;
}

// Repeats the start-up pass on purpose: a registry first created by register_type<T>(app) has not
// run it. Types already present are skipped.
void TypeRegistryPlugin::build(app::App& app) const { app_type_registry(app.world()).register_startup_types(); }

bool insert_reflected(ecs::World& world, ecs::Entity e, const Registration& r, const Value& v) {
  if (!r.component) return false;
  Box b = from_reflect(*r.type, v);
  if (!b) return false;
  r.component->insert(world, e, std::move(b));
  return true;
}

ApplyResult apply_reflected(ecs::World& world, ecs::Entity e, const Registration& r, const Value& v) {
  Ref target = r.component ? r.component->get_mut(world, e) : Ref{};
  // A type without component data leaves `target` empty and is reported as a type mismatch.
  if (!target) return ApplyError::type_mismatch(v.type_path(), r.type->path);
  return try_apply(target, v);
}

}  // namespace tw::reflect
