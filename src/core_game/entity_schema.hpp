#pragma once
// Entity references in saved, replicated and defined records: the 64-bit form (generation << 32) | ~index.
#include <cstdint>

#include "ecs/entity.hpp"
#include "serial/schema.hpp"

namespace tw::serial {

constexpr auto tw_describe(Tag<tw::ecs::Entity>) {
  // Decoders refuse a zero low half before calling from_bits, so the fallback is never taken.
  return entity<tw::ecs::Entity>(
      [](const tw::ecs::Entity& e) { return e.to_bits(); },
      [](std::uint64_t bits) { return tw::ecs::Entity::try_from_bits(bits).value_or(tw::ecs::Entity::PLACEHOLDER); });
}

}  // namespace tw::serial
