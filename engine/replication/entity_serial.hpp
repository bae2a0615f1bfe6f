#pragma once
// The serial description of an entity reference: its 64-bit id, so components and messages can hold
// entities and be encoded by every driver.
#include "ecs/entity.hpp"
#include "serial/schema.hpp"

namespace tw::ecs {

constexpr auto tw_describe(serial::Tag<Entity>) {
  return serial::entity<Entity>([](const Entity& e) { return e.to_bits(); },
                                [](std::uint64_t bits) { return Entity::try_from_bits(bits).value_or(Entity::PLACEHOLDER); });
}

}  // namespace tw::ecs
