/*
 * Loads the fast asset set under a tracker that is a sub-state of GameState::Splash; entering
 * Loaded requests Menu through NextState, with no wait for a timer, the settings or the locale
 * texts.
 */
#include "splash_screen/splash_stand_in.hpp"

#include "game_state.hpp"
#include "log/log.hpp"
#include "splash_screen/fast_assets.hpp"

namespace tarn::splash_screen {

using namespace tw::app;
using fast_assets::SplashLoadingTracker;

void SplashStandInPlugin::build(App& app) const {
  app.add_sub_state<SplashLoadingTracker>(GameState::Splash);
  tw::asset::add_loading_state(app, fast_assets::splash_loading_state());
  app.add_systems(OnEnter(SplashLoadingTracker::Loaded), [](tw::ecs::ResMut<NextState<GameState>> next) {
    tw::log::target("tarnwright::splash")->info("Splash assets loaded; on to the menu");
    next->set(GameState::Menu);
  });
}

}  // namespace tarn::splash_screen
