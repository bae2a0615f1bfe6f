#include "core_game/step_back.hpp"
#include "core_game/asset_handles/game_loading.hpp"

namespace tarn {

using namespace tw::ecs;
using namespace tw::app;

bool step_back_request_active(Res<StepBackRequest> r) { return r->active; }

void reset_step_back_request(ResMut<StepBackRequest> r) {
  if (r.get().active || r.get().opens_menu || r.get().handled) *r = StepBackRequest{};
}

void detect_mouse_step_back(Res<ActiveActionBindings> bindings, Res<tw::input::ButtonInput<tw::input::KeyCode>> keys,
                            Res<tw::input::ButtonInput<tw::input::MouseButton>> mouse,
                            Query<const tw::input::Gamepad&> pads, std::optional<Res<InputOverrideState>> overrides,
                            ResMut<StepBackRequest> request) {
  if (!action_input(*bindings, *keys, *mouse, pads).just_pressed(bindings->step_back)) return;
  // A shown pop-up is stepped back from even while the story layer blocks the menu.
  const bool popup = overrides && (*overrides)->popup_open;
  if (popup || !overrides || input_open(**overrides, InputCategory::Menu)) request->active = true;
}

void StepBackPlugin::build(App& app) const {
  add_per_game_resource<StepBackRequest>(app);
  add_per_game_resource<PausedGameMode>(app);
  app.configure_sets(Update, sets(StepBackSystems::Detect, StepBackSystems::Handle, StepBackSystems::Resolve).chain());
  // Each row before every later one, not only the next: a row without members (no building panels in this
  // app) would break a chain.
  using R = StepBackRow;
  app.configure_sets(Update, sets(R::MekframeInfo, R::BuildingPanel, R::Pilot).in_set(StepBackSystems::Handle));
  app.configure_sets(Update, sets(R::MekframeInfo).before(R::BuildingPanel).before(R::Pilot));
  app.configure_sets(Update, sets(R::BuildingPanel).before(R::Pilot));
  app.add_systems(PreUpdate, reset_step_back_request);
  app.add_systems(Update, systems(detect_mouse_step_back)
                              .in_set(StepBackSystems::Detect)
                              .run_if(in_state(GameState::Game) && resource_exists<ActiveActionBindings>() &&
                                      resource_exists<tw::input::ButtonInput<tw::input::KeyCode>>() &&
                                      resource_exists<tw::input::ButtonInput<tw::input::MouseButton>>()));
}

}  // namespace tarn
