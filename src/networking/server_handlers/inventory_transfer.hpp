#pragma once
// The server's handler of InventoryTransferRequest: checks the source, puts as much as the target takes and
// removes exactly that from the source. A request names containers and slots a peer chose, so every reference
// and index is checked here; a refusal logs a warning and changes nothing.
//
//   app.add_plugins(InventoryTransferPlugin{});   // the message and its observer
//   handle_inventory_transfer(world, sender, request);
#include "app/app.hpp"
#include "networking/events/inventory_transfer.hpp"
#include "replication/client_id.hpp"

namespace tarn {

void handle_inventory_transfer(tw::ecs::World& world, tw::replication::ClientId sender,
                               const InventoryTransferRequest& request);

struct InventoryTransferPlugin {
  void build(tw::app::App& app) const;
};

}  // namespace tarn
