#pragma once
// The server's handlers of client arrivals and departures, machine recipe choices, inventory transfers and grid
// resets.
// They run where the server code runs (single player, host), never on a connected client. A departing client's
// mekframes are released and its unfinished tier-1 core crafts refunded; every request is checked against the
// authoritative world, and a refusal logs one warning and changes nothing, whatever the peer sent.
//
//   handle_inventory_transfer(world, sender, InventoryTransferRequest{...});
#include "core_game/authority.hpp"
#include "ecs/ecs.hpp"
#include "networking/events.hpp"

namespace tarn {

// Observer: sends ClientIdAssigned to the new client alone.
void handle_client_connect(tw::ecs::On<tw::ecs::Add, tw::replication::AuthorizedClient> ev,
                           tw::ecs::MessageWriter<tw::replication::ToClients<ClientIdAssigned>> assigned);
// Releases the departing client's mekframes and refunds its crafting sessions.
void handle_client_disconnect(tw::ecs::World& world, tw::ecs::Entity connection);

void handle_select_recipe_request(tw::ecs::World& world, ClientId sender, const SelectRecipeRequest& request);
void handle_inventory_transfer(tw::ecs::World& world, ClientId sender, const InventoryTransferRequest& request);
// Resets the grid the named node is on.
void handle_reset_grid_request(tw::ecs::World& world, ClientId sender, const ResetGridRequest& request);

}  // namespace tarn
