#pragma once
// The loading screen: a dark full-window cover with the game's name and a loading line, spawned on entering
// the game and kept through both loading stages. Leaving the second stage fades it out over 1.2 s and then
// removes it; leaving the game removes it at once (it is tied to GameState::Game). Until the fade starts the 3D
// views behind it are not drawn (`tw::render::WorldViewsHidden`).
//
//   app.add_plugins(LoadingScreen{});
#include <optional>

#include "app/app.hpp"
#include "localization/runtime/runtime.hpp"
#include "render/render.hpp"
#include "splash_screen/fast_assets.hpp"
#include "ui/color.hpp"

namespace tarn {

// True while a loading screen exists; keeps it from being built twice.
struct LoadingScreenState {
  bool spawned = false;
};

struct LoadingScreenMarker {};
struct LoadingScreenBackground {};
struct LoadingScreenText {};
struct LoadingScreenDespawnTimer {
  tw::app::Timer timer;
};

inline constexpr double kLoadingScreenFadeSecs = 1.2;
inline tw::ui::Color loading_screen_background() { return tw::ui::Color::srgb(0.05f, 0.05f, 0.1f, 1.0f); }

void spawn_loading_screen(tw::ecs::Commands cmd, std::optional<tw::ecs::Res<MainMenuAssets>> fonts,
                          std::optional<tw::ecs::Res<LoadedLocalization>> texts,
                          tw::ecs::ResMut<LoadingScreenState> state);
// The title and the loading line, as children of the root.
void build_loading_screen_texts(tw::ecs::EntityCommands& root, const LoadedLocalization& texts,
                                const MainMenuAssets& fonts);
void start_fade_out(tw::ecs::Commands cmd, tw::ecs::Query<tw::ecs::Entity, tw::ecs::With<LoadingScreenBackground>> bgs,
                    tw::ecs::Query<tw::ecs::Entity, tw::ecs::With<LoadingScreenText>> texts);
void tick_loading_screen_despawn(
    tw::ecs::Commands cmd, tw::ecs::Res<tw::app::Time<>> time,
    tw::ecs::Query<tw::ecs::Entity, LoadingScreenDespawnTimer&, tw::ecs::With<LoadingScreenMarker>> screens,
    tw::ecs::ResMut<LoadingScreenState> state);
void reset_loading_screen_state(tw::ecs::ResMut<LoadingScreenState> state);
// While the opaque screen covers the window the 3D views would be drawn for nobody, so they are not drawn: under a
// software rasteriser a world frame takes a second or more, and each would hold the loading stages up that long.
void hide_world_behind_loading_screen(
    tw::ecs::Commands cmd,
    tw::ecs::Query<tw::ecs::Entity, tw::ecs::With<LoadingScreenMarker>, tw::ecs::Without<LoadingScreenDespawnTimer>>
        opaque_screens,
    std::optional<tw::ecs::Res<tw::render::WorldViewsHidden>> hidden);

struct LoadingScreen {
  void build(tw::app::App& app) const;
};

}  // namespace tarn
