#pragma once
// The notice shown instead of the main menu after a save could not be loaded: a title, a line of explanation,
// the load's error and one OK button, which drops `LoadFailed` and opens the main menu.
#include "app/app.hpp"
#include "ecs/ecs.hpp"

namespace tarn {

struct LoadFailedButton {};
struct OnLoadFailedScreen {};

// Registers the screen's set-up and systems (called by menu_plugin).
void add_load_failed_systems(tw::app::App& app);

}  // namespace tarn
