/*
 * Moves items between two containers on a client's request, inserting into the target first and
 * then taking from the source just the amount that was accepted. The plugin registers the message
 * and queues each arrival as a command, so the handler runs with the whole World at hand. Both
 * container references go through one resolver, which yields pointers into live components; these
 * are resolved again after the insertion. Splitter and merger buffers also get their queue rebuilt
 * once their slots were touched.
 */
#include "networking/server_handlers/inventory_transfer.hpp"

#include <algorithm>

#include "core_game/building_management/model.hpp"
#include "core_game/item_logistics/buffers.hpp"
#include "core_game/item_logistics/components/logistics_components.hpp"
#include "core_game/item_logistics/items/inventory.hpp"
#include "core_game/item_logistics/items/item_registry.hpp"
#include "core_game/mekframes/components/components.hpp"
#include "log/log.hpp"

namespace tarn {

using namespace tw::ecs;
using tw::replication::ClientId;
using tw::replication::FromClient;

namespace {

auto logger() { return tw::log::target("tarnwright::networking"); }

// Scans the mekframes for one whose controller matches the sender's bits and returns the first
// hit. The frame is derived from the sender, so a request can't pick somebody else's.
std::optional<Entity> driven_mekframe(World& w, ClientId sender) {
  for (auto [e, by] : w.query<Entity, const ControlledBy&, With<Mekframe>>())
    if (by.controller == sender.bits) return e;
  return std::nullopt;
}

// The inventory a reference names, with the buffer to re-queue for splitters and mergers; marks it changed.
struct Container {
  // Null when the reference resolved to nothing; callers test this before using the rest.
  Inventory* inventory = nullptr;
  // Stays null for mekframes and tier-1 cores, whose inventories have no queue to rebuild here.
  LogisticsBuffer* buffer = nullptr;
};

// The component looked up must match the kind the reference claims: a splitter reference to an
// entity without a Splitter gives an empty Container, as does an entity that no longer exists.
Container resolve(World& w, const InventoryRef& ref, std::optional<Entity> mekframe) {
  if (std::holds_alternative<ActiveMekframeRef>(ref)) {
    if (!mekframe) return {};
    auto* m = w.get_mut<MekframeInventory>(*mekframe);
    return m ? Container{&m->inner, nullptr} : Container{};
  }
  // Mekframe references have returned above, so the remaining kinds all name a building.
  const Entity b = *building_of(ref);
  if (!w.contains(b)) return {};
  if (std::holds_alternative<Tier1CoreRef>(ref)) {
    auto* c = w.get_mut<Tier1CoreInventory>(b);
    return c ? Container{&c->inner, nullptr} : Container{};
  }
  if (std::holds_alternative<SplitterRef>(ref)) {
    auto* s = w.get_mut<Splitter>(b);
    return s ? Container{&s->buffer.inventory, &s->buffer} : Container{};
  }
  auto* m = w.get_mut<Merger>(b);
  return m ? Container{&m->buffer.inventory, &m->buffer} : Container{};
}

}  // namespace

void handle_inventory_transfer(World& w, ClientId sender, const InventoryTransferRequest& r) {
  const bool needs_mekframe =
      std::holds_alternative<ActiveMekframeRef>(r.source) || std::holds_alternative<ActiveMekframeRef>(r.target);
  const auto mekframe = driven_mekframe(w, sender);
  if (needs_mekframe && !mekframe) {
    logger()->warn("InventoryTransfer from {}: client has no controlled mekframe", sender.to_string());
    return;
  }
  const auto& items = w.resource<ItemRegistry>();
  Container src = resolve(w, r.source, mekframe);
  // The order matters: container, then index range, then occupancy, each guarding the next access.
  // All three failures share one warning.
  const bool source_ok =
      src.inventory && r.source_slot < src.inventory->slots.size() && src.inventory->slots[r.source_slot].has_value();
  if (!source_ok) {
    logger()->warn("InventoryTransfer from {}: source slot {} is empty", sender.to_string(), r.source_slot);
    return;
  }
  // Copied by value, because the insertion below may alter this very slot when source and target
  // are the same inventory.
  const ItemStack stack = *src.inventory->slots[r.source_slot];
  // No amount means the whole stack; a larger one is capped. Asking for 80 from a stack of 50
  // gives 50.
  const std::uint32_t n = r.amount ? std::min(*r.amount, stack.quantity) : stack.quantity;
  if (n == 0) return;
  Container dst = resolve(w, r.target, mekframe);
  if (!dst.inventory) {
    logger()->warn("InventoryTransfer: {} {} not found",
                   r.target.index() == 1   ? "Tier1Core"
                   : r.target.index() == 2 ? "Splitter"
                                           : "Merger",
                   building_of(r.target)->to_string());
    return;
  }
  // What the target did not take, out of n.
  std::uint32_t rest = 0;
  if (r.target_slot == kAnyInventorySlot) {
    rest = inventory_add_items(*dst.inventory, stack.item, n, items);
  } else {
    const auto put = insert_into_inventory_slot(*dst.inventory, std::size_t(r.target_slot), stack.item, n, items);
    // A slot beyond the target moves nothing.
    rest = put.ok() ? *put.value : n;
  }
  if (dst.buffer) rebuild_buffer_fifo(*dst.buffer, items);
  // Unsigned arithmetic: the comparison keeps a rest above n from wrapping round to a huge count.
  const std::uint32_t moved = rest >= n ? 0 : n - rest;
  if (moved == 0) return;
  // The target may be the source: re-read the slot after the insertion.
  src = resolve(w, r.source, mekframe);
  auto& slot = src.inventory->slots[r.source_slot];
  // With 50 in the slot, 20 requested and 5 left over, 15 moved and 35 stay. A slot that would
  // reach zero is emptied instead of holding a stack of 0.
  if (moved < slot->quantity)
    slot->quantity -= moved;
  else
    slot.reset();
  if (src.buffer) rebuild_buffer_fifo(*src.buffer, items);
  logger()->trace("{} transferred {} {} from {} slot {} to {}", sender.to_string(), moved, item_type_id(stack.item),
                  to_string(r.source), r.source_slot, to_string(r.target));
}

// Adds the replication plugin only if it is absent, so this plugin can be added before or after
// others that need it.
void InventoryTransferPlugin::build(tw::app::App& app) const {
  if (!app.is_plugin_added<tw::replication::ReplicationPlugin>()) app.add_plugins(tw::replication::ReplicationPlugin{});
  tw::replication::add_client_message<InventoryTransferRequest>(app, tw::replication::Channel::ReliableOrdered);
  // Handled whole, in arrival order, each request seeing the previous one's result.
  app.add_observer([](On<FromClient<InventoryTransferRequest>> ev, Commands cmd) {
    // The request is copied into the command, which runs after the observer has returned and its
    // event is gone.
    cmd.queue([r = *ev](World& w) { handle_inventory_transfer(w, r.client_id, r.message); });
  });
}

}  // namespace tarn
