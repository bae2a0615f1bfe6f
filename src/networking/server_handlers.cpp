/*
 * Applies on the server what clients cause by connecting, leaving, choosing recipes, moving items
 * and resetting power grids. A request that fails a check is logged and changes nothing. For a
 * transfer, resolve turns both ends into pointers, put fills the target, take removes from the
 * source as much as went in, and after_change brings dependent queues up to date. The id bits made
 * from the connection entity tie the handlers together: they are sent to the client on arrival and
 * matched against ControlledBy and the crafting sessions on departure.
 */
#include "networking/server_handlers.hpp"

#include <algorithm>

#include "core_game/building_management/components.hpp"
#include "core_game/building_management/model.hpp"
#include "core_game/building_management/tier1_core.hpp"
#include "core_game/item_logistics/buffers.hpp"
#include "core_game/item_logistics/components/logistics_components.hpp"
#include "core_game/mekframes/server_handlers.hpp"
#include "core_game/power/components.hpp"
#include "core_game/power/grid_evaluation.hpp"
#include "core_game/production/recipe_registry.hpp"
#include "log/log.hpp"
#include "replication/replication.hpp"

namespace tarn {

using tw::ecs::Entity;
using tw::ecs::World;

namespace {

auto logger() { return tw::log::target("tarnwright::networking::server_handlers"); }

// The container a reference names, with what must follow a change of it. A belt buffer is one stack at slot 0.
struct ResolvedInventory {
  // The pointers lead straight into components, so a value of this type is for immediate use:
  // adding or removing components or entities may move what they point to. Either inventory is
  // set, or both belt pointers are, or the reference led nowhere.
  Inventory* inventory = nullptr;
  LogisticsBuffer* buffer = nullptr;  // splitters and mergers: the queue is rebuilt after a change
  std::optional<ItemType>* belt_item = nullptr;
  std::uint32_t* belt_quantity = nullptr;
  bool found() const { return inventory || belt_item; }
};

// Serves both belt buffer types, which share the item_type and quantity fields. A building that is
// gone or lacks the component gives an empty result, for which found() is false.
template <class Belt>
ResolvedInventory resolve_belt(World& world, Entity building) {
  auto* b = world.contains(building) ? world.get_mut<Belt>(building) : nullptr;
  if (!b) return {};
  return {nullptr, nullptr, &b->item_type, &b->quantity};
}

ResolvedInventory resolve(World& world, const InventoryRef& ref, std::optional<Entity> mekframe) {
  using K = InventoryRef::Kind;
  switch (ref.kind) {
    // The reference's own building is ignored here. The mekframe comes from the caller, which
    // looked it up by sender, so a client cannot point at one that somebody else controls.
    case K::ActiveMekframe: {
      auto* m = mekframe ? world.get_mut<MekframeInventory>(*mekframe) : nullptr;
      return {m ? &m->inner : nullptr, nullptr};
    }
    case K::Tier1Core: {
      auto* c = world.contains(ref.building) ? world.get_mut<Tier1CoreInventory>(ref.building) : nullptr;
      return {c ? &c->inner : nullptr, nullptr};
    }
    case K::Splitter: {
      auto* s = world.contains(ref.building) ? world.get_mut<Splitter>(ref.building) : nullptr;
      return {s ? &s->buffer.inventory : nullptr, s ? &s->buffer : nullptr};
    }
    case K::Merger: {
      auto* m = world.contains(ref.building) ? world.get_mut<Merger>(ref.building) : nullptr;
      return {m ? &m->buffer.inventory : nullptr, m ? &m->buffer : nullptr};
    }
    case K::BeltInputBuffer:
      return resolve_belt<BeltInputBuffer>(world, ref.building);
    case K::BeltOutputBuffer:
      return resolve_belt<BeltOutputBuffer>(world, ref.building);
  }
  // Reached if kind holds a value outside the enumerators; the result then counts as not found.
  return {};
}

// Returns a copy, so the caller can still read kind and quantity after the slot has changed. An
// unresolved container, a slot out of range and an empty slot all give nothing. A belt buffer
// answers for slot 0 alone, and a quantity of 0 counts as empty even if an item kind is set.
std::optional<ItemStack> stack_at(const ResolvedInventory& r, std::uint64_t slot) {
  if (r.inventory) return slot < r.inventory->slots.size() ? r.inventory->slots[slot] : std::nullopt;
  if (!r.belt_item || slot != 0 || !*r.belt_item || *r.belt_quantity == 0) return std::nullopt;
  return ItemStack{**r.belt_item, *r.belt_quantity};
}

// What did not fit of `n`, or nothing when the slot does not exist.
std::optional<std::uint32_t> put(ResolvedInventory& r, std::uint64_t slot, ItemType item, std::uint32_t n,
                                 const ItemRegistry& items) {
  // The two results must stay apart: nothing means there is no such slot, while 0 means that
  // everything fitted. The insert reports a complete fit as an empty optional, which is turned
  // into 0 here.
  if (r.belt_item) {
    if (slot != 0 && slot != kAnyTargetSlot) return std::nullopt;
    const auto left = insert_item_stack(*r.belt_item, *r.belt_quantity, n, item, items);
    return left ? left->quantity : 0;
  }
  if (slot == kAnyTargetSlot) return inventory_add_items(*r.inventory, item, n, items);
  const auto inserted = insert_into_inventory_slot(*r.inventory, slot, item, n, items);
  return inserted.ok() ? std::optional(*inserted.value) : std::nullopt;
}

// Expects an occupied slot and moved no larger than its quantity, since the belt subtraction is
// unsigned and would wrap. The transfer handler keeps to this: moved is at most n, and n is at
// most the stack's quantity.
void take(ResolvedInventory& r, std::uint64_t slot, std::uint32_t moved) {
  if (r.belt_item) {
    *r.belt_quantity -= moved;
    // An emptied belt buffer also gives up its item kind, so it is no longer tied to the kind it
    // held.
    if (*r.belt_quantity == 0) r.belt_item->reset();
    return;
  }
  auto& stack = r.inventory->slots[slot];
  if (moved < stack->quantity)
    stack->quantity -= moved;
  else
    stack.reset();
}

// Must follow each direct change to a splitter's or merger's slots, because their buffer keeps a
// queue beside the inventory. For other containers buffer is null and nothing happens.
void after_change(World& world, const ResolvedInventory& r) {
  if (r.buffer) rebuild_buffer_fifo(*r.buffer, world.resource<ItemRegistry>());
}

// A whole stack dropped onto one slot of a slot inventory (not a belt buffer, which holds one kind) is a move:
// merged into the same kind, or swapped with a full stack or another kind.
bool is_stack_move(const InventoryTransferRequest& r, const ResolvedInventory& source,
                   const ResolvedInventory& target) {
  // An explicit amount rules out a move even if it equals the full stack: 20 of 20 goes through
  // put and take, which merge but do not swap.
  return !r.amount && r.target_slot != kAnyTargetSlot && source.inventory && target.inventory;
}

// A belt buffer trades only with the active mekframe and tier-1 cores.
bool pairing_allowed(const InventoryRef& a, const InventoryRef& b) {
  const auto trades_with_belts = [](const InventoryRef& r) {
    return r.kind == InventoryRef::Kind::ActiveMekframe || r.kind == InventoryRef::Kind::Tier1Core;
  };
  if (a.is_belt_buffer()) return trades_with_belts(b);
  if (b.is_belt_buffer()) return trades_with_belts(a);
  return true;
}

}  // namespace

void handle_client_connect(tw::ecs::On<tw::ecs::Add, tw::replication::AuthorizedClient> ev,
                           tw::ecs::MessageWriter<tw::replication::ToClients<ClientIdAssigned>> assigned) {
  // The connection entity itself is the source of the id, so handle_client_disconnect can work out
  // the same bits from the same entity. The message goes to this one client.
  const ClientId id = ClientId::from_entity(ev.entity());
  assigned.write({tw::replication::SendMode::direct(id), ClientIdAssigned{id.bits}});
  logger()->info("{} connected - sent ClientIdAssigned", id.to_string());
}

void handle_client_disconnect(World& world, Entity connection) {
  const ClientId id = ClientId::from_entity(connection);
  const std::string who = id.to_string();
  // Gathered before any release, because release_mekframe takes the world mutably and could
  // disturb a running query.
  std::vector<Entity> driven;
  for (auto [e, by] : world.query<Entity, const ControlledBy&>())
    if (by.controller == id.bits) driven.push_back(e);
  for (Entity e : driven) {
    release_mekframe(world, e);
    logger()->info("{} disconnected - released mekframe", who);
  }
  std::vector<Entity> cores;
  for (Entity e : world.query<Entity, tw::ecs::With<Tier1CoreCrafters>, tw::ecs::With<Tier1CoreInventory>>())
    cores.push_back(e);
  for (Entity core : cores) {
    auto& sessions = world.get_mut<Tier1CoreCrafters>(core)->sessions;
    auto it = sessions.find(SerializableClientId{id.bits});
    if (it == sessions.end()) continue;
    // Copied before the erase, which destroys the entry that the iterator points to; the refund
    // and the log line still need its contents.
    const CraftingSession session = it->second;
    sessions.erase(it);
    refund_crafting_inputs(session.consumed_inputs, world.get_mut<Tier1CoreInventory>(core)->inner,
                           world.resource<ItemRegistry>());
    logger()->info("{} disconnected - refunded crafting session for {}", who,
                   given_recipe_display_name(session.recipe_id));
  }
}

// Checks run from the building to the recipe: the entity must be a building with production, the
// recipe must be permitted, and it must be listed for that kind of building. The selection is
// written after the last check, so a refusal keeps the previous one.
void handle_select_recipe_request(World& world, ClientId, const SelectRecipeRequest& request) {
  const Entity e = request.building;
  const Building* building = world.contains(e) ? world.get<Building>(e) : nullptr;
  if (!building || !world.has<MachineProduction>(e)) {
    logger()->warn("SelectRecipeRequest: no building entity {}", e.to_string());
    return;
  }
  // A request without a recipe clears the selection and needs no permission.
  if (!request.recipe) {
    world.get_mut<MachineProduction>(e)->selected_recipe_id.reset();
    return;
  }
  const GivenRecipe recipe = *request.recipe;
  const std::string_view name = given_recipe_display_name(recipe);
  const RecipePermissions* perms = nullptr;
  for (const RecipePermissions& p : world.query<const RecipePermissions&, tw::ecs::With<RecipePermissionsSingleton>>())
    perms = &p;
  // Without a permissions entity nothing is permitted, and likewise a missing recipe registry
  // below refuses the request.
  if (!perms || !perms->recipes.contains(recipe)) {
    logger()->warn("SelectRecipeRequest: recipe {} not permitted", name);
    return;
  }
  const auto* registry = world.get_resource<RecipeRegistry>();
  const auto* allowed = registry ? registry->recipes_for_building(building->kind) : nullptr;
  if (!allowed || std::find(allowed->begin(), allowed->end(), recipe) == allowed->end()) {
    logger()->warn("SelectRecipeRequest: recipe {} not allowed for {}", name, building_type_name(building->kind));
    return;
  }
  world.get_mut<MachineProduction>(e)->selected_recipe_id = recipe;
}

// Works in the order check, read, insert, remove. The insert comes before the removal so that the
// source loses just what the target accepted, and nothing has to be put back when the target is
// full.
void handle_inventory_transfer(World& world, ClientId sender, const InventoryTransferRequest& r) {
  const std::string who = sender.to_string();
  if (!pairing_allowed(r.source, r.target)) {
    logger()->warn("InventoryTransfer from {}: no move from {} to {}", who, inventory_ref_kind_name(r.source.kind),
                   inventory_ref_kind_name(r.target.kind));
    return;
  }
  const auto mekframe = controlled_mekframe_of(world, sender);
  // A transfer between two buildings goes ahead without a controlled mekframe; one is required as
  // soon as either end refers to it.
  const bool needs_mekframe = !r.source.names_building() || !r.target.names_building();
  if (needs_mekframe && !mekframe) {
    logger()->warn("InventoryTransfer from {}: client has no controlled mekframe", who);
    return;
  }
  const auto stack = stack_at(resolve(world, r.source, mekframe), r.source_slot);
  if (!stack) {
    logger()->warn("InventoryTransfer from {}: source slot {} is empty", who, r.source_slot);
    return;
  }
  // A request for more than is there is cut down: 50 from a stack of 20 moves 20. Without an
  // amount the whole stack is meant, and an amount of 0 ends here without a log line.
  const std::uint32_t n = r.amount ? std::min(*r.amount, stack->quantity) : stack->quantity;
  if (n == 0) return;
  ResolvedInventory target = resolve(world, r.target, mekframe);
  if (!target.found()) {
    logger()->warn("InventoryTransfer: {} {} not found", inventory_ref_kind_name(r.target.kind),
                   r.target.building.to_string());
    return;
  }
  // Both ends are held as pointers from here on. The steps that follow change component contents,
  // not the set of entities or components, so the pointers stay good.
  ResolvedInventory source = resolve(world, r.source, mekframe);
  if (is_stack_move(r, source, target)) {
    const auto moved = move_inventory_slot(*source.inventory, r.source_slot, *target.inventory, r.target_slot,
                                           world.resource<ItemRegistry>());
    if (!moved.ok()) {  // the source slot holds the stack, so only the target slot can be out of range
      logger()->warn("InventoryTransfer from {}: target slot {} out of range", who, r.target_slot);
      return;
    }
    // A move can change both ends, since a swap puts the target's old stack into the source; both
    // queues are therefore rebuilt.
    after_change(world, source);
    after_change(world, target);
    logger()->trace("{} moved {} {} from {} slot {} to {} slot {}", who, n, item_type_id(stack->item),
                    r.source.to_string(), r.source_slot, r.target.to_string(), r.target_slot);
    return;
  }
  // A slot beyond the target is refused by the insert itself and changes nothing.
  const auto left = put(target, r.target_slot, stack->item, n, world.resource<ItemRegistry>());
  if (!left) {
    logger()->warn("InventoryTransfer from {}: target slot {} out of range", who, r.target_slot);
    return;
  }
  after_change(world, target);
  // With n = 10 and 4 left over, 6 were moved. The comparison keeps the unsigned subtraction from
  // wrapping, and with nothing moved the source stays untouched.
  const std::uint32_t moved = *left >= n ? 0 : n - *left;
  if (moved == 0) return;
  take(source, r.source_slot, moved);
  after_change(world, source);
  // Tells of a partial pickup: from a belt stack of 20 of which 15 fitted, 5 are reported as
  // remaining. The quantity comes from the copy taken before the transfer.
  if (r.source.is_belt_buffer() && r.target.kind == InventoryRef::Kind::ActiveMekframe && moved < stack->quantity)
    logger()->info("{}: {} items of {} still in buffer; active mekframe inventory lacks space",
                   inventory_ref_kind_name(r.source.kind), stack->quantity - moved, item_type_id(stack->item));
  logger()->trace("{} transferred {} {} from {} slot {} to {}", who, moved, item_type_id(stack->item),
                  r.source.to_string(), r.source_slot, r.target.to_string());
}

void handle_reset_grid_request(World& world, ClientId sender, const ResetGridRequest& request) {
  const Entity node = request.node;
  const PowerGridNode* n = world.contains(node) ? world.get<PowerGridNode>(node) : nullptr;
  // The reset happens inside this condition, as its last term. It runs only once the entity is
  // known to be a node with a grid id, and a false result is reported like a missing node.
  if (!n || !n->grid_id || !reset_grid_trip(world, *n->grid_id)) {
    logger()->warn("ResetGridRequest from {}: {} is no node of a grid", sender.to_string(), node.to_string());
    return;
  }
  logger()->info("{} reset the grid of {}", sender.to_string(), node.to_string());
}

}  // namespace tarn
