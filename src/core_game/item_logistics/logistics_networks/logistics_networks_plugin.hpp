#pragma once
// The belt network plug-in: its resources, the formation and deletion observers, and the curve, simulation and
// presentation groups of the per-frame update.
#include "app/app.hpp"

namespace tarn {

// The three groups, run in this order within the frame. Curves and presentation run on every peer; the
// simulation only where this copy is not a connected client. Item visuals belong in Presentation, before the
// motion flags.
enum class LogisticsSystems { Curves, Simulation, Presentation };

struct LogisticsNetworks {
  // In the game and past both loading stages; the game plug-in passes its state condition. Always true when
  // left empty (headless worlds without states).
  tw::app::Condition in_game_not_loading;
  void build(tw::app::App& app);
};

// The item-logistics subsystem: the belt network, lifters and lowerers (the item registry's loader, ItemsPlugin,
// comes with the items feature).
struct ItemLogistics {
  tw::app::Condition in_game_not_loading;
  void build(tw::app::App& app);
};

}  // namespace tarn
