/*
 * Joins the input overrides and the dialogue under one plug-in, adding no systems itself.
 */
#include "core_game/event_manager/event_manager.hpp"

#include "core_game/event_manager/dialogue/dialogue_library.hpp"
#include "core_game/event_manager/input_overrides/input_overrides.hpp"

namespace tarn {

void EventManager::build(tw::app::App& app) const { app.add_plugins(InputOverrides{}, Dialogue{}); }

}  // namespace tarn
