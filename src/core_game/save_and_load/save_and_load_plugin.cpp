#include "core_game/save_and_load/save_and_load_plugin.hpp"

#include "core_game/asset_handles/game_loading.hpp"
#include "core_game/authority.hpp"
#include "core_game/building_management/building_management_plugin.hpp"
#include "core_game/game_modes.hpp"
#include "core_game/save_and_load/load_game.hpp"
#include "core_game/save_and_load/save_game.hpp"
#include "core_game/save_and_load/saving_indicator.hpp"
#include "core_game/save_and_load/stage_two.hpp"
#include "game_state.hpp"
#include "replication/conditions.hpp"
#include "replication/replication.hpp"

namespace tarn {

using namespace tw::ecs;
using namespace tw::app;

void SaveAndLoad::build(App& app) const {
  app.configure_sets(Update, sets(SavingFeedbackSet::Tick, SavingFeedbackSet::Finalize).chain());
  app.add_message<SaveRequest>();
  app.init_state<GameSaveIO>();
  add_per_game_resource<PendingSaveLoadRequest>(app);
  add_per_game_resource<StageTwoActivities>(app);
  add_per_game_resource<StageTwoCompletionDelay>(app);
  add_per_game_resource<SaveRequestGuard>(app);
  add_per_game_resource<PendingSaveRequest>(app);
  add_per_game_resource<PendingLoadedBuildings>(app);
  add_per_game_resource<SaveBeingLoaded>(app);

  // The indicator is up before the world is collected, in the same frame.
  app.add_systems(OnEnter(GameSaveIO::Saving), systems(show_saving_feedback, save_game).chain());
  app.add_systems(OnExit(GameSaveIO::Saving), hide_saving_feedback);
  app.add_systems(
      Update, systems(tick_saving_indicator).in_set(SavingFeedbackSet::Tick).run_if(Condition(saving_indicator_shown)));
  app.add_systems(Update, systems(finalize_saving_feedback)
                              .in_set(SavingFeedbackSet::Finalize)
                              .run_if(Condition(saving_indicator_complete)));

  // One save at a time: requests wait for Idle and for the previous save's feedback to go.
  app.add_systems(Update,
                  systems(process_save_requests).run_if(Condition(save_requests_ready) && in_state(GameSaveIO::Idle)));
  app.add_systems(OnEnter(GameState::Game), init_autosave_state);
  // Autosave time counts only while the game is played: no menu, no loading, no save running, not a client.
  app.add_systems(Update, systems(tick_autosave_timer)
                              .run_if(in_state(GameSaveIO::Idle) &&
                                      (in_state(GameMode::Global) || in_state(GameMode::Mekframe)) && authoritative()));
  // Stage two's save and visuals reports. A load that came back to Idle is confirmed before the start rule looks,
  // so one save is never loaded twice.
  app.add_systems(Update, systems(update_visual_loading_state, check_save_loading_completion, manage_save_loading)
                              .chain()
                              .run_if(in_state(GameMode::StageTwoLoading)));
  // Loading: stage one in the one frame of Loading; the buildings in the first stage-two frame back at Idle (once
  // the terrain stands); the belt chains whenever their rebuilt segments exist, which is never before that.
  app.add_systems(OnEnter(GameSaveIO::Loading), load_game);
  app.add_systems(Update, systems(spawn_pending_loaded_buildings)
                              .run_if(in_state(GameMode::StageTwoLoading) && in_state(GameSaveIO::Idle)));
  app.add_systems(Update, apply_pending_segment_restores);
  // Nothing of a load outlives its game.
  app.add_systems(OnExit(GameState::Game), [](World& w) {
    w.resource_mut<PendingLoadedBuildings>() = {};
    w.remove_resource<PendingSegmentRestores>();
  });
}

}  // namespace tarn
