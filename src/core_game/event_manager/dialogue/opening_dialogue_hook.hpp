#pragma once
// The opening dialogue on request (`--play-opening-dialogue`): when the game first reaches the overview it
// starts the active library's `start` scene the way the tutorial's first stage does (the request and Duck 0.75),
// and when the scene ends it unducks and starts the music, as the opening dialogue's completion does. Lets the
// voiced opening be heard and seen in the real executable while the tutorial stages are not driving it.
#include "app/app.hpp"

namespace tarn::core_game::event_manager::dialogue {

struct OpeningDialogueHook {
  void build(tw::app::App& app) const;
};

}  // namespace tarn::core_game::event_manager::dialogue
