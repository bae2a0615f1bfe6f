#include "splash_screen/splash_screen.hpp"

#include "localization/runtime/runtime.hpp"
#include "log/log.hpp"
#include "render/render.hpp"
#include "splash_screen/controller_global/controller_global.hpp"
#include "splash_screen/load_settings.hpp"
#include "splash_screen/window_setup.hpp"
#include "ui/plugin.hpp"

namespace tarn {

using namespace tw::ecs;
using namespace tw::app;

namespace {

auto logger() { return tw::log::target("tarnwright::splash_screen"); }

void log_fast_assets_loaded() { logger()->info("Fast asset set loaded"); }

}  // namespace

void splash_setup(Commands cmd, Res<tw::asset::AssetServer> server) {
  tw::asset::Handle<tw::asset::Image> logo = server->load<tw::asset::Image>(kSplashLogoPath);
  tw::ui::Node logo_node;
  logo_node.width = tw::ui::Val::Px(200);
  const Entity root_entity =
      cmd.spawn(tw::ui::full_window_centered(), OnSplashScreen{}, DespawnOnExit(GameState::Splash)).id();
  cmd.spawn(logo_node, tw::ui::ImageNode{std::move(logo)}, ChildOf{root_entity});
  cmd.insert_resource(SplashTimer{});
  logger()->info("Splash screen shown");
}

void spawn_ui_camera(Commands cmd) { cmd.spawn(tw::render::Camera2d{}, tw::ui::UiCamera{}); }

void countdown(Res<Time<Real>> time, ResMut<SplashTimer> timer, Res<State<SplashLoadingTracker>> tracker,
               ResMut<NextState<GameState>> next, Local<bool> started) {
  // The first frame's delta lies before the locale texts arrived; the second counts from this frame on.
  if (!*started) {
    *started = true;
    logger()->info("Locale texts in; the logo stays {} s from now", kSplashSeconds);
  } else {
    const bool was_finished = timer.get().timer.finished();
    timer->timer.tick(time->delta());
    if (!was_finished && timer.get().timer.finished()) logger()->info("Splash logo shown for {} s", kSplashSeconds);
  }
  if (timer.get().timer.finished() && tracker->get() == SplashLoadingTracker::Loaded) {
    logger()->info("Splash finished: settings, fast asset set and locale texts are in");
    next->set(GameState::Menu);
  }
}

void splash_plugin(App& app) {
  // A state of its own from the start: the fast asset set stays loaded whatever GameState does.
  app.insert_state(SplashLoadingTracker::Loading);
  // The three run in one frame; the camera after the settings, which set up the window it draws to.
  app.add_systems(OnEnter(GameState::Splash), splash_setup);
  app.add_systems(OnEnter(GameState::Splash), systems(load_settings, spawn_ui_camera).chain());
  app.add_plugins(ControllerGlobalPlugin{});
  tw::asset::add_loading_state(app, splash_loading_state());
  app.add_systems(OnEnter(SplashLoadingTracker::Loaded), log_fast_assets_loaded);
  // The logo's second counts from the locale texts' arrival.
  app.add_systems(Update,
                  systems(countdown).run_if(in_state(GameState::Splash) && resource_exists<LoadedLocalization>()));
  app.add_systems(Update, systems(finalize_window_setup).run_if(in_state(GameState::Splash)));
}

}  // namespace tarn
