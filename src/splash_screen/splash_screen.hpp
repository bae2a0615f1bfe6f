#pragma once
// The splash screen and start-up flow: the studio logo for at least a second while the settings, the fast
// asset set and the locale texts come in, then the main menu.
//
//   app.init_state<GameState>();        // Splash first
//   app.add_plugins(splash_plugin);     // also adds ControllerGlobalPlugin
//
// `GameState` moves to Menu in the first frame in which the 1 s `SplashTimer` has finished, the fast asset set
// is in (`SplashLoadingTracker` Loaded) and `LoadedLocalization` exists; the timer advances only while the
// locale texts exist, so the logo stays at least a second after they appear. The window set-up is no condition.
#include "app/app.hpp"
#include "asset/server.hpp"
#include "ecs/ecs.hpp"
#include "game_state.hpp"
#include "splash_screen/fast_assets.hpp"

namespace tarn {

inline constexpr const char* kSplashLogoPath = "branding/moss_works_logo.ktx2";
inline constexpr double kSplashSeconds = 1.0;

// One-shot timer of the logo; once finished it stays finished.
struct SplashTimer {
  tw::app::Timer timer = tw::app::Timer::from_seconds(kSplashSeconds, tw::app::TimerMode::Once);
};
// The root node of the splash screen.
struct OnSplashScreen {};

// On entering Splash: the centred 200 px logo (loading in the background) under a full-window root tied to
// Splash, and a fresh SplashTimer.
void splash_setup(tw::ecs::Commands cmd, tw::ecs::Res<tw::asset::AssetServer> server);
// On entering Splash, after load_settings: the 2D camera that draws the interface for the whole run.
void spawn_ui_camera(tw::ecs::Commands cmd);
// While Splash and the locale texts exist: advances the timer by the frame time from the second such frame on
// (the first frame's delta was spent before the texts arrived); asks for Menu once the timer has finished and
// the fast asset set is in. The frame time is the wall clock's: the virtual clock's cap on a frame would stretch
// the logo's second by the slow first frames of start-up.
void countdown(tw::ecs::Res<tw::app::Time<tw::app::Real>> time, tw::ecs::ResMut<SplashTimer> timer,
               tw::ecs::Res<tw::app::State<SplashLoadingTracker>> tracker,
               tw::ecs::ResMut<tw::app::NextState<GameState>> next, tw::ecs::Local<bool> started);

void splash_plugin(tw::app::App& app);

}  // namespace tarn
