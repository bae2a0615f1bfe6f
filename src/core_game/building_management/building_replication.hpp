#pragma once
// The building layer's replicated records and client messages, each in its slot of the fixed replication
// order: the building's identity and placement (sent once), its running state (sent on change), the belt, lifter,
// merger and splitter state, the tier-1 core's storage and crafting sessions, the permission sets, and the
// tier-1 core craft, place and delete requests.
#include "app/app.hpp"

namespace tarn {

void register_building_replication(tw::app::App& app);

}  // namespace tarn
