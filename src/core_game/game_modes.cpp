/*
 * Turns modes and load states into text and decides when stage two of loading ends. The completion
 * check polls the flags of StageTwoActivities and requests GameMode::Global after its delay, while
 * the stall report watches the same flags and logs a warning. Both leave out index 12, each
 * through a loop of its own, so a change to which flags count must be made in both loops.
 */
#include "core_game/game_modes.hpp"

#include <fmt/ranges.h>

#include "log/log.hpp"
#include "reflect/type_info.hpp"

namespace tarn {

// Read through the editor link by its state resource.
TW_REFLECT_REGISTER(GameMode)

using namespace tw::ecs;
using namespace tw::app;

const char* to_string(GameMode m) {
  switch (m) {
    case GameMode::Loading:
      return "Loading";
    case GameMode::StageTwoLoading:
      return "StageTwoLoading";
    case GameMode::Global:
      return "Global";
    case GameMode::MainMenu:
      return "MainMenu";
    case GameMode::Mekframe:
      return "Mekframe";
    case GameMode::Settings:
      return "Settings";
  }
  return "?";
}

const char* to_string(LoadingTracker t) {
  switch (t) {
    case LoadingTracker::NotLoading:
      return "NotLoading";
    case LoadingTracker::Loading:
      return "Loading";
    case LoadingTracker::Loaded:
      return "Loaded";
  }
  return "?";
}

bool StageTwoActivities::stage_two_done() const {
  for (std::size_t i = 0; i < flags.size(); ++i)
    if (i != 12 && !flags[i]) return false;
  return true;
}

// Adds one to each index: with flags[3] and flags[12] unset and the others set, the result is {4}.
std::vector<std::size_t> outstanding_stage_two_flags(const StageTwoActivities& acts) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < acts.flags.size(); ++i)
    if (i != 12 && !acts.flags[i]) out.push_back(i + 1);
  return out;
}

void report_stalled_stage_two(Res<StageTwoActivities> acts, ResMut<StageTwoWait> wait, Res<Time<>> time) {
  if (wait.get().reported) return;
  wait->seconds += time->delta_secs();
  if (wait.get().seconds < kStageTwoReportSecs) return;
  // Set before the list is looked at, so a check that finds nothing missing also uses up the
  // single report.
  wait->reported = true;
  const auto missing = outstanding_stage_two_flags(*acts);
  if (missing.empty()) return;
  tw::log::target("tarnwright::core_game")
      ->warn("Stage two is still waiting for activities: {}", fmt::join(missing, ", "));
}

void check_stage_two_completion(ResMut<StageTwoActivities> acts, ResMut<StageTwoCompletionDelay> delay,
                                Res<Time<Real>> time, ResMut<NextState<GameMode>> next) {
  if (!acts.get().stage_two_done()) {
    // Replacing the whole record drops the elapsed time with the running mark.
    if (delay.get().running) *delay = StageTwoCompletionDelay{};
    return;
  }
  // The second counts from the frame after the one in which every report came in.
  if (!delay.get().running) {
    *delay = StageTwoCompletionDelay{};
    delay->running = true;
    return;
  }
  if (delay->timer.tick(time->delta()).just_finished()) {
    next->set(GameMode::Global);
    // Clears only the mark; the next call that finds the flags complete builds a fresh timer
    // before it counts again.
    delay->running = false;
  }
}

}  // namespace tarn
