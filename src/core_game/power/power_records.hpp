#pragma once
// How the power records travel between peers: the replication registrations and the wire codec of the link
// list, whose link kind is a variant index (0 node to node, 1 building to node) rather than a boolean byte.
#include "app/app.hpp"
#include "core_game/power/components.hpp"
#include "replication/registry.hpp"

namespace tarn {

tw::replication::Codec<PowerWireConnections> power_wire_connections_codec();

// Fills the slots of the nine replicated power components in the fixed replication order.
void register_power_replication(tw::app::App& app);

}  // namespace tarn
