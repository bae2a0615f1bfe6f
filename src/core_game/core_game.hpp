#pragma once
// The root plug-in of a running game: its states, the loading flow, set-up and tear-down.
#include <functional>
#include <optional>
#include <string>

#include "app/app.hpp"
#include "asset/loading_state.hpp"
#include "core_game/base_ui/base_ui_assets.hpp"
#include "core_game/game_modes.hpp"
#include "input/input.hpp"
#include "perf_overlay/perf_overlay.hpp"
#include "settings/settings.hpp"

namespace tarn {

// Registers everything a running game needs, with the shipped loading state.
void game_plugin(tw::app::App& app);
// The same with another configuration of the game's loading state (tests use small collections).
void game_plugin_with_loading(tw::app::App& app, tw::asset::LoadingState<LoadingTracker> loading);

// On entering GameState::Game: every flag cleared, GameMode Loading and LoadingTracker NotLoading requested.
void setup_game_state(tw::ecs::ResMut<StageTwoActivities> acts, tw::ecs::ResMut<tw::app::NextState<GameMode>> mode,
                      tw::ecs::ResMut<tw::app::NextState<LoadingTracker>> tracker);
// While GameMode is Loading: starts the loading state once per pass.
void start_loading(tw::ecs::Res<tw::app::State<LoadingTracker>> tracker,
                   tw::ecs::ResMut<tw::app::NextState<LoadingTracker>> next);
// On entering LoadingTracker::Loaded: on to stage two, only from GameMode Loading.
void loading_finished(std::optional<tw::ecs::Res<tw::app::State<GameMode>>> mode,
                      tw::ecs::ResMut<tw::app::NextState<GameMode>> next_mode,
                      tw::ecs::ResMut<tw::app::NextState<LoadingTracker>> next_tracker);
// While not in Game: a connected client enters the game.
void transition_on_connect(tw::ecs::Res<ClientConnectionState> conn,
                           tw::ecs::ResMut<tw::app::NextState<GameState>> next);

// On entering StageTwoLoading: the new world's tier-1 core, or nothing for a joining client.
void game_setup(tw::ecs::World& world);
// On leaving GameState::Game: loading and the connection back to idle, a joining client's marker removed. Each
// feature resets its own per-game resources and removes its own collections (asset_handles/game_loading.hpp).
void cleanup_game_state(tw::ecs::Commands cmd, tw::ecs::ResMut<tw::app::NextState<LoadingTracker>> loading,
                        std::optional<tw::ecs::ResMut<ClientConnectionState>> connection);

// In Game: the key bound to toggle_fps_stats shows or hides the performance overlay.
void toggle_fps_stats(std::optional<tw::ecs::Res<tw::input::ButtonInput<tw::input::KeyCode>>> keys,
                      std::optional<tw::ecs::Res<SettingsGlobal>> settings,
                      std::optional<tw::ecs::Res<BaseUiAssets>> ui,
                      tw::ecs::Query<tw::ecs::Entity, tw::ecs::With<tw::perf_overlay::PerfOverlayRoot>> overlays,
                      tw::ecs::Commands cmd);

}  // namespace tarn
