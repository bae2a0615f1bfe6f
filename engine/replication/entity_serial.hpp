#pragma once
// Serial descriptions of the framework's entity types, so components and messages can hold entities and
// be encoded by every driver: an entity is its 64-bit id, ChildOf the parent's id.
#include "ecs/entity.hpp"
#include "ecs/hierarchy.hpp"
#include "serial/schema.hpp"

namespace tw::ecs {

constexpr auto tw_describe(serial::Tag<Entity>) {
  return serial::entity<Entity>(
      [](const Entity& e) { return e.to_bits(); },
      [](std::uint64_t bits) { return Entity::try_from_bits(bits).value_or(Entity::PLACEHOLDER); });
}

constexpr auto tw_describe(serial::Tag<ChildOf>) { return serial::wrapper("ChildOf", &ChildOf::parent); }

}  // namespace tw::ecs
