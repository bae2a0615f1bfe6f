/*
 * Checks decoded records for values that their types allow but the game does not, returning the
 * first problem found as text, or nullopt when there is none.
 */
#include "core_game/building_management/components.hpp"

#include <cmath>
#include <vector>

#include <fmt/format.h>

namespace tarn {

std::optional<std::string> record_problem(const Tier1CoreStorage& s) {
  if (s.slot_count.value == 0) return std::string("tier1_core storage slot_count must be > 0");
  if (s.slot_count.value > kMaxDecodedSlots) return fmt::format("tier1_core storage has {} slots", s.slot_count.value);
  // Fewer stacks than slots is fine: 3 stacks in 5 slots pass, 6 do not.
  if (s.stacks.size() > s.slot_count.value)
    return fmt::format("tier1_core storage has {} stacks for {} slots", s.stacks.size(), s.slot_count.value);
  return std::nullopt;
}

std::optional<std::string> record_problem(const BuildingCycle& c) {
  // Zero passes, while -0.5, NaN and infinity are refused.
  for (float d : {c.timer_remaining_secs, c.cycle_duration_secs})
    if (!(std::isfinite(d) && d >= 0.0f)) return fmt::format("building cycle time {} is not a duration", d);
  return std::nullopt;
}

std::optional<std::string> record_problem(const ProductionTelemetry& t) {
  // Unlike the cycle times above, a window of zero is refused.
  if (!(std::isfinite(t.window_secs) && t.window_secs > 0.0f))
    return fmt::format("telemetry window {} is not a positive duration", t.window_secs);
  if (!std::isfinite(t.avg_items_per_min) || !std::isfinite(t.last_sample_time_secs))
    return std::string("telemetry holds a non-finite value");
  return std::nullopt;
}

}  // namespace tarn
