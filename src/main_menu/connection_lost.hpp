#pragma once
// The notice shown instead of the main menu after a client lost its host: a title, a line of explanation, the
// transport's reason and one OK button, which drops `ConnectionLost` and opens the main menu.
#include "app/app.hpp"
#include "ecs/ecs.hpp"

namespace tarn {

struct ConnectionLostButton {};
struct OnConnectionLostScreen {};

// Registers the screen's set-up and systems (called by menu_plugin).
void add_connection_lost_systems(tw::app::App& app);

}  // namespace tarn
