#include "splash_screen/controller_global/controller_global.hpp"

namespace tarn {

using namespace tw::app;

namespace {

template <class R>
void init_if_missing(App& app) {
  if (!app.world().contains_resource<R>()) app.init_resource<R>();
}

Condition input_layer_ready() { return in_state(SplashLoadingTracker::Loaded); }

}  // namespace

void ControllerGlobalPlugin::build(App& app) const {
  // Resources: the default bindings before the fast asset set is in; readers may run that early.
  init_if_missing<ActiveActionBindings>(app);
  init_if_missing<UiNavRepeatState>(app);
  init_if_missing<LastInputSource>(app);
  init_if_missing<ConnectedControllerKinds>(app);
  app.insert_resource(ControllerType{DeviceFamily::KeyboardMouse});
  // The device streams the systems read (the platform's input plug-in writes them; registering twice is a no-op).
  app.add_message<tw::input::KeyboardInput>()
      .add_message<tw::input::MouseButtonInput>()
      .add_message<tw::input::MouseMotion>()
      .add_message<tw::input::GamepadButtonChangedEvent>()
      .add_message<tw::input::GamepadAxisChangedEvent>()
      .add_message<tw::input::GamepadConnectionEvent>();

  // A pad connecting or leaving: new pad list and classification.
  app.add_systems(
      Update,
      systems(handle_gamepad_change).run_if(input_layer_ready() && on_message<tw::input::GamepadConnectionEvent>()));
  // The fast asset set is in: map and bindings from the settings; pads already connected (they may have been
  // plugged in before start-up, so no connection message will come) are classified at once.
  app.add_systems(OnEnter(SplashLoadingTracker::Loaded),
                  systems(setup_action_map, classify_connected_gamepads).chain());
  // Any settings change rebuilds the bindings, so a changed binding acts in the next frame.
  app.add_systems(Update, systems(refresh_action_bindings_on_settings_change)
                              .run_if(input_layer_ready() && resource_changed<SettingsGlobal>()));
  app.add_systems(Update, systems(track_last_input_source).run_if(input_layer_ready()));
}

}  // namespace tarn
