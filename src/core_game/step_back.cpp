#include "core_game/step_back.hpp"

namespace tarn::core_game {

using namespace tw::ecs;
using namespace tw::app;

bool step_back_request_active(Res<StepBackRequest> r) { return r->active; }

void reset_step_back_request(ResMut<StepBackRequest> r) {
  if (r.get().active || r.get().opens_menu || r.get().handled) *r = StepBackRequest{};
}

void resolve_step_back(ResMut<StepBackRequest> r, std::optional<Res<State<GameMode>>> mode, ResMut<PausedGameMode> paused,
                       ResMut<NextState<GameMode>> next) {
  // GameMode exists only inside the game, so its presence is the GameState check.
  if (!r->handled && r->opens_menu && mode && (*mode)->get() == GameMode::Global) {
    // Mekframe's Moving state opens the menu as well once the mekframe subsystem reports it; the menu itself
    // is spawned by the in-game menu when it enters MainMenu.
    paused->mode = GameMode::Global;
    next->set(GameMode::MainMenu);
  }
  *r = StepBackRequest{};
}

void StepBackPlugin::build(App& app) const {
  app.init_resource<StepBackRequest>().init_resource<PausedGameMode>();
  app.configure_sets(Update, sets(StepBackSystems::Detect, StepBackSystems::Handle, StepBackSystems::Resolve).chain());
  app.add_systems(PreUpdate, reset_step_back_request);
  app.add_systems(Update, systems(resolve_step_back).in_set(StepBackSystems::Resolve).run_if(step_back_request_active));
}

}  // namespace tarn::core_game
