#pragma once
// The event manager: the input overrides the story layer and the pop-ups drive, and the dialogue (library,
// language selection and playback). Added by the game plug-in.
#include "app/app.hpp"

namespace tarn {

struct EventManager {
  void build(tw::app::App& app) const;
};

}  // namespace tarn
