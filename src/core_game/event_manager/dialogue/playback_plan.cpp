/*
 * Draws every random choice of a playback from one generator in three passes: pairings, line
 * pauses, moment pauses. The same group and generator state therefore give the same plan, and
 * merging the passes would change which draw each value receives.
 */
#include "core_game/event_manager/dialogue/playback_plan.hpp"

#include <algorithm>

namespace tarn {

std::uint64_t draw_pause_ms(std::uint64_t min_ms, std::uint64_t max_ms, std::mt19937_64& rng) {
  const auto [lo, hi] = std::minmax(min_ms, max_ms);
  // Equal bounds return without touching the generator, so a fixed pause does not shift later
  // draws.
  if (lo == hi) return lo;
  return std::uniform_int_distribution<std::uint64_t>(lo, hi)(rng);
}

PlaybackPlan draw_playback_plan(const DialogueGroupData& group, std::mt19937_64& rng) {
  PlaybackPlan plan;
  plan.moments.resize(group.dialogue_scenes.size());
  for (std::size_t m = 0; m < group.dialogue_scenes.size(); ++m) {
    const auto& lines = group.dialogue_scenes[m].dialogue_lines;
    plan.moments[m].lines.resize(lines.size());
    for (std::size_t l = 0; l < lines.size(); ++l) {
      const std::size_t n = lines[l].dialogue_pairings.size();
      // Without pairings n - 1 would wrap to the largest size_t, so the index stays empty.
      if (n > 0) plan.moments[m].lines[l].pairing = std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
    }
  }
  for (std::size_t m = 0; m < group.dialogue_scenes.size(); ++m) {
    const auto& lines = group.dialogue_scenes[m].dialogue_lines;
    for (std::size_t l = 0; l < lines.size(); ++l)
      plan.moments[m].lines[l].pause_ms = draw_pause_ms(lines[l].time_delay_min_ms, lines[l].time_delay_max_ms, rng);
  }
  for (std::size_t m = 0; m < group.dialogue_scenes.size(); ++m) {
    const auto& moment = group.dialogue_scenes[m];
    plan.moments[m].pause_ms = draw_pause_ms(moment.time_delay_min_ms, moment.time_delay_max_ms, rng);
  }
  return plan;
}

}  // namespace tarn
