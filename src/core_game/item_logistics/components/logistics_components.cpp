/*
 * Checks decoded records without changing them and returns a message for the first problem found,
 * or nothing.
 */
#include "core_game/item_logistics/components/logistics_components.hpp"

#include <cmath>
#include <vector>

#include <fmt/format.h>

namespace tarn {

std::optional<std::string> record_problem(const LogisticsBuffer& b) {
  const auto& slots = b.inventory.slots;
  // Tested first, so the slot count is bounded before the vector below is sized by it.
  if (slots.size() > kMaxDecodedSlots) return fmt::format("buffer has {} slots", slots.size());
  for (std::size_t i = 0; i < slots.size(); ++i)
    if (slots[i] && slots[i]->quantity == 0) return fmt::format("buffer slot {} holds an empty stack", i);
  std::vector<bool> queued(slots.size(), false);
  for (tw::serial::Usize i : b.fifo) {
    if (i.value >= slots.size()) return fmt::format("buffer queue names slot {} of {}", i.value, slots.size());
    if (!slots[i.value]) return fmt::format("buffer queue names empty slot {}", i.value);
    if (queued[i.value]) return fmt::format("buffer queue names slot {} twice", i.value);
    queued[i.value] = true;
  }
  return std::nullopt;
}

std::optional<std::string> record_problem(const LifterState& l) {
  // Written as a negated range because comparisons with NaN are false: NaN is refused here,
  // whereas testing for below 0 or above 1 would let it through.
  if (!(l.progress >= 0.0f && l.progress <= 1.0f)) return fmt::format("lifter progress {} outside 0..1", l.progress);
  if (!(std::isfinite(l.time_in_stage) && l.time_in_stage >= 0.0f))
    return fmt::format("lifter time_in_stage {} is not a duration", l.time_in_stage);
  return std::nullopt;
}

}  // namespace tarn
