#include "core_game/game_modes.hpp"

namespace tarn::core_game {

using namespace tw::ecs;
using namespace tw::app;

const char* to_string(GameMode m) {
  switch (m) {
    case GameMode::Loading: return "Loading";
    case GameMode::StageTwoLoading: return "StageTwoLoading";
    case GameMode::Global: return "Global";
    case GameMode::MainMenu: return "MainMenu";
    case GameMode::Mekframe: return "Mekframe";
    case GameMode::Settings: return "Settings";
  }
  return "?";
}

const char* to_string(LoadingTracker t) {
  switch (t) {
    case LoadingTracker::NotLoading: return "NotLoading";
    case LoadingTracker::Loading: return "Loading";
    case LoadingTracker::Loaded: return "Loaded";
  }
  return "?";
}

bool StageTwoActivities::stage_two_done() const {
  for (std::size_t i = 0; i < flags.size(); ++i)
    if (i != 12 && !flags[i]) return false;
  return true;
}

void check_stage_two_completion(ResMut<StageTwoActivities> acts, ResMut<StageTwoCompletionDelay> delay,
                                Res<Time<>> time, ResMut<NextState<GameMode>> next) {
  if (!acts.get().stage_two_done()) {
    if (delay.get().running) *delay = StageTwoCompletionDelay{};
    return;
  }
  if (!delay.get().running) {
    *delay = StageTwoCompletionDelay{};
    delay->running = true;
  }
  if (delay->timer.tick(time->delta()).just_finished()) {
    next->set(GameMode::Global);
    delay->running = false;
  }
}

}  // namespace tarn::core_game
