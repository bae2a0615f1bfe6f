#pragma once
// The save load's side of stage two: the board's save and visuals reports, and when a pending load starts.
//
// Each frame of stage two the three systems below look at the board (`StageTwoActivities`):
//   update_visual_loading_state    visuals loaded = no entity carries StillLoading (it can fall back)
//   manage_save_loading            no load pending: the load counts as finished; a pending load starts once the
//                                  set-up reports are in and no save runs
//   check_save_loading_completion  a started load that is back at Idle is confirmed
// The rules are pure functions over the board so the edge cases read as tables in the tests.
#include "app/app.hpp"
#include "core_game/game_modes.hpp"
#include "core_game/save_and_load/autosave.hpp"

namespace tarn {

// The set-up reports a pending load waits for: world set-up, terrain, music, extraction locations and markers,
// both permission sets and the tier-1 catalog.
bool setup_reports_in(const StageTwoActivities& acts);

enum class SaveLoadStep : std::uint8_t { Nothing, NoLoadPending, StartLoad };
// What manage_save_loading does this frame. A load already in progress is never started a second time.
SaveLoadStep next_save_load_step(const StageTwoActivities& acts, bool load_pending, GameSaveIO io);
// Whether a started load has come back to Idle and is to be confirmed.
bool save_load_completed(const StageTwoActivities& acts, bool load_pending, GameSaveIO io);

void update_visual_loading_state(tw::ecs::Query<tw::ecs::Entity, tw::ecs::With<StillLoading>> still_loading,
                                 tw::ecs::ResMut<StageTwoActivities> acts);
void manage_save_loading(tw::ecs::ResMut<StageTwoActivities> acts,
                         std::optional<tw::ecs::Res<PendingSaveLoadRequest>> pending,
                         std::optional<tw::ecs::Res<tw::app::State<GameSaveIO>>> io,
                         std::optional<tw::ecs::ResMut<tw::app::NextState<GameSaveIO>>> next_io);
void check_save_loading_completion(tw::ecs::ResMut<StageTwoActivities> acts,
                                   std::optional<tw::ecs::ResMut<PendingSaveLoadRequest>> pending,
                                   std::optional<tw::ecs::Res<tw::app::State<GameSaveIO>>> io);

}  // namespace tarn
