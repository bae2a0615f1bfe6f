/*
 * Puts up a full-window cover when a game is entered, fades it when the second loading stage ends,
 * and switches the 3D views off while it is opaque. The spawned flag in LoadingScreenState stops a
 * second cover, so whatever removes the root must also clear it. LoadingScreenDespawnTimer has two
 * jobs: it counts down to removal, and its presence marks the cover as fading. The systems share
 * no direct calls; they find the screen through its marker components.
 */
#include "core_game/loading_screen/loading_screen.hpp"

#include "core_game/asset_handles/game_loading.hpp"
#include "core_game/game_modes.hpp"
#include "ecs/hierarchy.hpp"
#include "game_state.hpp"
#include "render/render.hpp"
#include "tween/lenses.hpp"
#include "tween/tween.hpp"
#include "ui/plugin.hpp"

namespace tarn {

using namespace tw::ecs;
using namespace tw::app;
using namespace tw::ui;

namespace {

constexpr std::int32_t kLoadingScreenZ = 1000;

TextFont font_of(const tw::asset::Handle<tw::asset::Font>& face, float size) {
  TextFont f;
  f.asset = face;
  f.font_size = size;
  return f;
}

}  // namespace

// The root lays its children out in a column, so spawning the title first puts it above the
// loading line.
void build_loading_screen_texts(EntityCommands& root, const LoadedLocalization& texts, const MainMenuAssets& fonts) {
  root.with_children([&](ChildSpawnerCommands& c) {
    Node title;
    title.margin = UiRect::px(0, 0, 0, 50);
    c.spawn(Name{"LoadingScreenTitle"}, Text{texts.general.game_name}, font_of(fonts.font_oxanium_semibold, 64),
            TextColor{Color::srgb(0.9f, 0.9f, 1.0f, 1.0f)}, title, LoadingScreenText{});
    c.spawn(Name{"LoadingScreenLoadingText"}, Text{texts.general.loading}, font_of(fonts.font_xolonium_bold, 32),
            TextColor{Color::srgb(0.7f, 0.7f, 0.8f, 1.0f)}, LoadingScreenText{});
  });
}

void spawn_loading_screen(Commands cmd, std::optional<Res<MainMenuAssets>> fonts,
                          std::optional<Res<LoadedLocalization>> texts, ResMut<LoadingScreenState> state) {
  // A game entered without the fast asset set or the texts (a headless game) has no screen to show.
  if (state->spawned || !fonts || !texts) return;
  // Set only after the early return, so a call without fonts or texts leaves the flag false.
  state->spawned = true;
  EntityCommands root =
      cmd.spawn(Name{"LoadingScreenRoot"}, full_window_centered(FlexDirection::Column), ZIndex{kLoadingScreenZ},
                BackgroundColor{loading_screen_background()}, LoadingScreenMarker{}, LoadingScreenBackground{},
                DespawnOnExit(GameState::Game), Pickable::ignore());
  build_loading_screen_texts(root, **texts, **fonts);
}

// With no screen spawned both queries are empty and nothing happens.
void start_fade_out(Commands cmd, Query<Entity, With<LoadingScreenBackground>> bgs,
                    Query<Entity, With<LoadingScreenText>> texts) {
  using tw::tween::Animator;
  using tw::tween::EaseFunction;
  using tw::tween::Tween;
  // The same function coloured the root at spawn, so the fade starts from the shown colour without
  // a jump; only alpha changes, from 1 to 0.
  const Color from = loading_screen_background();
  Color to = from;
  to.a = 0.0f;
  for (Entity e : bgs) {
    Tween<BackgroundColor> fade(EaseFunction::QuadraticInOut, float(kLoadingScreenFadeSecs),
                                tw::tween::UiBackgroundColorLens{from, to});
    // The timer shares the tween's duration, so the root is not removed before its fade has run.
    // The texts are children of the root and get no timer of their own.
    cmd.entity(e).insert(Animator<BackgroundColor>(std::move(fade), 1.0f),
                         LoadingScreenDespawnTimer{Timer::from_seconds(kLoadingScreenFadeSecs, TimerMode::Once)});
  }
  // The whole colour from opaque to transparent white: the texts' own colours give way from the first frame.
  for (Entity e : texts) {
    // Alpha is 1 - t: at t = 0.25 the text is 0.75 opaque.
    Tween<TextColor> fade(EaseFunction::QuadraticInOut, float(kLoadingScreenFadeSecs),
                          [](TextColor& c, float t) { c.color = Color::linear(1.0f, 1.0f, 1.0f, 1.0f - t); });
    cmd.entity(e).insert(Animator<TextColor>(std::move(fade), 1.0f));
  }
}

void tick_loading_screen_despawn(Commands cmd, Res<Time<>> time,
                                 Query<Entity, LoadingScreenDespawnTimer&, With<LoadingScreenMarker>> screens,
                                 ResMut<LoadingScreenState> state) {
  // A screen without a timer does not match, so it stays up however long loading takes.
  for (auto [e, despawn] : screens) {
    despawn.timer.tick(time->delta());
    if (!despawn.timer.finished()) continue;
    cmd.entity(e).despawn();
    state->spawned = false;
  }
}

// Leaving the game removes the root without passing through the timer; a flag left true would make
// the next spawn return early.
void reset_loading_screen_state(ResMut<LoadingScreenState> state) { state->spawned = false; }

void hide_world_behind_loading_screen(
    Commands cmd, Query<Entity, With<LoadingScreenMarker>, Without<LoadingScreenDespawnTimer>> opaque_screens,
    std::optional<Res<tw::render::WorldViewsHidden>> hidden) {
  const bool hide = !opaque_screens.is_empty();
  // The resource's presence is the current state, so commands are issued only when it has to flip.
  if (hide == hidden.has_value()) return;
  if (hide)
    cmd.insert_resource(tw::render::WorldViewsHidden{});
  else
    cmd.remove_resource<tw::render::WorldViewsHidden>();
}

void LoadingScreen::build(App& app) const {
  add_per_game_resource<LoadingScreenState>(app);
  app.add_systems(OnEnter(GameState::Game), spawn_loading_screen);
  app.add_systems(OnExit(GameState::Game), reset_loading_screen_state);
  app.add_systems(OnExit(GameMode::StageTwoLoading), start_fade_out);
  app.add_systems(Update, tick_loading_screen_despawn);
  // After the fade's timer is put on (entering Global) and before the frame is drawn.
  app.add_systems(PostUpdate, hide_world_behind_loading_screen);
}

}  // namespace tarn
