#pragma once
// The presentation of buildings on every peer: animation, belt surfaces and the machine audio output.
#include "app/app.hpp"

namespace tarn {

// The pipe models' markers; no system acts on them.
struct PipeAnimationPlugin {
  void build(tw::app::App& app);
};

// Machine clips following the cycle, the lifter arm drivers, the model extras, the material fix-up and the
// belt surfaces.
struct BuildingAnimation {
  tw::app::Condition not_loading;  // GameMode is not Loading (true outside a game); always true when empty
  void build(tw::app::App& app);
};

struct BuildingVisualsPlugin {
  tw::app::Condition in_game_not_loading;  // for the audio listener; always true when empty
  tw::app::Condition not_loading;          // for animation play state and belt surfaces; always true when empty
  void build(tw::app::App& app);
};

}  // namespace tarn
