/*
 * Builds a core's slots from its stored record and runs timed crafting sessions against that one
 * inventory. A session has two states, told apart by cycle_duration_secs: at 0 it is pending and
 * has taken nothing, otherwise it is running and its inputs are already out of storage, listed in
 * consumed_inputs. Start and stop requests create, replace and end sessions; the tick moves them
 * between the two states. That list must match what was really taken, because stopping or
 * replacing a session gives back exactly what it names.
 */
#include "core_game/building_management/tier1_core.hpp"

#include <fmt/format.h>

#include "core_game/building_management/inventory_ops.hpp"
#include "core_game/building_management/production.hpp"
#include "core_game/panic.hpp"
#include "log/log.hpp"
#include "replication/client_id.hpp"

namespace tarn {

using tw::ecs::Commands;
using tw::ecs::Entity;
using tw::ecs::MessageWriter;
using tw::ecs::Mut;
using tw::ecs::Query;
using tw::ecs::Res;
using tw::ecs::World;

namespace {

auto logger() { return tw::log::target("building_management"); }

// Room is measured while the inputs still lie in the inventory, so space that consuming them would
// free is not counted.
bool holds_inputs_and_room(const Inventory& inv, const ResolvedRecipe& r, const ItemRegistry& items) {
  for (const ItemStack& in : r.inputs)
    if (inventory_count(inv, in.item) < in.quantity) return false;
  for (const ItemStack& out : r.outputs)
    if (inventory_free_capacity(inv, out.item, items) < out.quantity) return false;
  return true;
}

// Callers compare the counts first, so a short removal means check and inventory disagree; it
// panics rather than craft from partial inputs. The returned pairs are what a refund gives back
// later.
std::vector<std::pair<ItemType, std::uint32_t>> consume_inputs(Inventory& inv, const ResolvedRecipe& r,
                                                               const char* who) {
  std::vector<std::pair<ItemType, std::uint32_t>> taken;
  for (const ItemStack& in : r.inputs) {
    const std::uint32_t removed = inventory_remove_items(inv, in.item, in.quantity);
    if (removed != in.quantity)
      panic(fmt::format("{}: failed to consume {} {} (removed {})", who, in.quantity, item_type_id(in.item), removed));
    taken.emplace_back(in.item, in.quantity);
  }
  return taken;
}

// The one tier-1 core; none when the world holds no core or more than one.
std::optional<Entity> find_core(World& world) {
  // A second match ends the search with none, so a request is not applied to an arbitrary one of
  // several cores.
  std::optional<Entity> found;
  for (Entity e : world.query<Entity, tw::ecs::With<Tier1CoreCrafters>, tw::ecs::With<Tier1CoreInventory>>()) {
    if (found) return std::nullopt;
    found = e;
  }
  return found;
}

// The first input the inventory lacks, or the first output it has no room for: the reason a start is pending.
std::optional<std::string> pending_reason(const Inventory& inv, const ResolvedRecipe& r, const ItemRegistry& items,
                                          const std::string& who) {
  // Makes the same comparisons as holds_inputs_and_room, so the two must change together.
  for (const ItemStack& in : r.inputs)
    if (const std::uint32_t have = inventory_count(inv, in.item); have < in.quantity)
      return fmt::format("StartTier1CoreCraft from {}: insufficient {} (need {}, have {}) - creating pending session",
                         who, item_type_id(in.item), in.quantity, have);
  for (const ItemStack& out : r.outputs)
    if (const std::uint32_t have = inventory_free_capacity(inv, out.item, items); have < out.quantity)
      return fmt::format(
          "StartTier1CoreCraft from {}: insufficient space for {} (need {}, have {}) - creating pending session", who,
          item_type_id(out.item), out.quantity, have);
  return std::nullopt;
}

}  // namespace

void refund_crafting_inputs(const std::vector<std::pair<ItemType, std::uint32_t>>& inputs, Inventory& target,
                            const ItemRegistry& items) {
  // Other deposits may have filled the space since the inputs were taken, so a leftover is an
  // ordinary outcome here and only warned about, while a leftover in the tick's checked deposit
  // panics.
  for (const auto& [item, quantity] : inputs)
    if (const std::uint32_t left = inventory_add_items(target, item, quantity, items); left != 0)
      logger()->warn("Refund: could not return {} {} (leftover {})", quantity, item_type_id(item), left);
}

std::string client_label(const SerializableClientId& c) {
  if (!c.id) return "None";
  return tw::replication::ClientId{*c.id}.to_string();
}

void initialize_tier1_core_inventory(
    tw::ecs::Query<Entity, tw::ecs::Mut<Tier1CoreStorage>, tw::ecs::Opt<Tier1CoreInventory>,
                   tw::ecs::Or<tw::ecs::Added<Tier1CoreStorage>, tw::ecs::Changed<Tier1CoreStorage>>>
        cores,
    tw::ecs::Res<ItemRegistry> items, tw::ecs::Commands cmd) {
  for (auto [e, storage, existing] : cores) {
    // A count of zero panics; one above kMaxDecodedSlots is refused before the resize below can
    // allocate for it. A refused core keeps the inventory it had, or stays without one, and then
    // find_core does not see it.
    if (storage.get().slot_count.value == 0) panic("tier1_core storage slot_count must be > 0");
    if (storage.get().slot_count.value > kMaxDecodedSlots) {
      logger()->warn("tier1_core: storage of {} slots refused", storage.get().slot_count.value);
      continue;
    }
    // The items move over to the inventory and the record's list is left empty, so they are not
    // held twice.
    std::vector<ItemStack> stacks = std::move(storage->stacks);
    storage->stacks.clear();
    Inventory inv;
    inv.slots.resize(static_cast<std::size_t>(storage.get().slot_count.value));
    for (const ItemStack& s : stacks) {
      if (s.quantity == 0) continue;
      const std::uint32_t left = inventory_add_items(inv, s.item, s.quantity, *items);
      if (left != 0)
        panic(fmt::format("tier1_core: failed to {} {} {} (leftover {})", existing ? "restore" : "initialize",
                          s.quantity, item_type_id(s.item), left));
    }
    // A rebuild replaces the whole content, merges nothing and leaves the core's sessions as they
    // are. A new core gets both components together, because the tick and find_core ask for both.
    if (existing) {
      existing->inner = std::move(inv);
    } else {
      cmd.entity(e).insert(Tier1CoreInventory{std::move(inv)}, Tier1CoreCrafters{});
    }
  }
}

void tick_tier1_core_crafting(Res<tw::app::Time<>> time, Res<RecipeRegistry> recipes, Res<ItemRegistry> items,
                              Query<Mut<Tier1CoreCrafters>, Mut<Tier1CoreInventory>> cores,
                              MessageWriter<ItemProduced> produced, Commands cmd) {
  const float dt = time->delta_secs();
  // Summed over all cores and queued once after the loops, since spawning needs the World itself.
  std::uint32_t mekframes = 0;
  for (auto [crafters, storage] : cores) {
    if (crafters.get().sessions.empty()) continue;
    auto& inv = storage->inner;
    auto& sessions = crafters->sessions;
    for (auto& [who, s] : sessions) {
      (void)who;
      const ResolvedRecipe* r = recipes->recipe(s.recipe_id);
      if (!r) panic(fmt::format("tick_tier1_core_crafting: unknown recipe {}", given_recipe_display_name(s.recipe_id)));
      // A craft that reaches its duration without room for its outputs stays running, with
      // elapsed_secs past the end, and tries again on the next tick. Its inputs remain listed, so
      // a stop in the meantime still refunds them.
      if (s.cycle_duration_secs != 0) {
        s.elapsed_secs += dt;
        if (s.elapsed_secs < s.cycle_duration_secs) continue;
        bool room = true;
        for (const ItemStack& out : r->outputs)
          if (inventory_free_capacity(inv, out.item, *items) < out.quantity) room = false;
        if (!room) continue;
        // This recipe ends in a spawned entity: nothing is put in storage and no ItemProduced is
        // written, though the room check above applies to it too.
        if (s.recipe_id == GivenRecipe::HandcraftMekframe) {
          ++mekframes;
        } else {
          for (const ItemStack& out : r->outputs) {
            const std::uint32_t left = inventory_add_items(inv, out.item, out.quantity, *items);
            if (left != 0)
              panic(fmt::format("tick_tier1_core_crafting: failed to deposit {} {} (leftover {})", out.quantity,
                                item_type_id(out.item), left));
            produced.write(ItemProduced{out.item, out.quantity});
          }
        }
        // The next cycle is judged after the deposit, so fresh outputs count as stock and as used
        // space. Overshoot is dropped: with a 2.0 s cycle and 0.3 s steps a craft ends at 2.1 s
        // and the next begins at 0, not 0.1.
        if (holds_inputs_and_room(inv, *r, *items)) {
          s.consumed_inputs = consume_inputs(inv, *r, "tick_tier1_core_crafting");
          s.elapsed_secs = 0;
        } else {
          // The finished craft used up these inputs; left in the list, a later stop would refund
          // them on top of the outputs.
          s.consumed_inputs.clear();
          s.cycle_duration_secs = 0;
          s.elapsed_secs = 0;
        }
      } else if (holds_inputs_and_room(inv, *r, *items)) {
        // Sessions share the inventory and are visited in map order, so one that starts here can
        // leave a later one pending. No time is added in this tick; counting begins with the next.
        s.consumed_inputs = consume_inputs(inv, *r, "tick_tier1_core_crafting");
        s.cycle_duration_secs = r->cycle_time_secs;
        s.elapsed_secs = 0;
      }
    }
  }
  // Spawning a mekframe builds its whole entity tree through the shared spawner.
  if (mekframes != 0) cmd.queue([mekframes](World& w) { spawn_due_mekframes(w, mekframes); });
}

// Every refusal comes before the first change, so a rejected request leaves the sender's present
// session running. Without a permissions entity in the world, no recipe is permitted.
void handle_start_tier1_core_craft(World& world, ClientId sender, const StartTier1CoreCraftRequest& m) {
  const std::string who = sender.to_string();
  const std::string_view name = given_recipe_display_name(m.recipe);
  bool permitted = false;
  for (auto [p, marker] : world.query<const RecipePermissions&, const RecipePermissionsSingleton&>()) {
    (void)marker;
    permitted = p.recipes.contains(m.recipe);
  }
  if (!permitted) {
    logger()->warn("StartTier1CoreCraft from {}: recipe {} not permitted", who, name);
    return;
  }
  const ResolvedRecipe* r = world.resource<RecipeRegistry>().recipe(m.recipe);
  if (!r) {
    logger()->warn("StartTier1CoreCraft from {}: unknown recipe {}", who, name);
    return;
  }
  if (r->process_kind != ProcessKind::Handcrafted) {
    logger()->warn("StartTier1CoreCraft from {}: recipe {} is not handcrafted", who, name);
    return;
  }
  const auto core = find_core(world);
  if (!core) {
    logger()->warn("StartTier1CoreCraft: no Tier1Core found");
    return;
  }
  const auto& items = world.resource<ItemRegistry>();
  auto& inv = world.get_mut<Tier1CoreInventory>(*core)->inner;
  auto& sessions = world.get_mut<Tier1CoreCrafters>(*core)->sessions;
  const SerializableClientId key{sender.bits};
  // The refund comes before the new recipe is judged, so the old inputs count again. If the
  // running craft took all 10 of an item, repeating the request finds 10, not 0, and starts over
  // without progress.
  if (auto it = sessions.find(key); it != sessions.end()) {
    refund_crafting_inputs(it->second.consumed_inputs, inv, items);
    logger()->info("{} replaced crafting session {}", who, given_recipe_display_name(it->second.recipe_id));
    sessions.erase(it);
  }
  // Both times at zero make the session pending; only the branch that consumes inputs sets a
  // duration.
  CraftingSession s{m.recipe, 0.0f, 0.0f, {}};
  if (const auto pending = pending_reason(inv, *r, items, who)) {
    logger()->info("{}", *pending);
    logger()->info("{} selected recipe {} (pending - waiting for ingredients/space)", who, name);
  } else {
    s.consumed_inputs = consume_inputs(inv, *r, "StartTier1CoreCraft");
    s.cycle_duration_secs = r->cycle_time_secs;
    logger()->info("{} started crafting {} (cycle time: {:.1f}s)", who, name, r->cycle_time_secs);
  }
  sessions[key] = std::move(s);
}

void handle_stop_tier1_core_craft(World& world, ClientId sender) {
  const auto core = find_core(world);
  if (!core) {
    logger()->warn("StopTier1CoreCraft: no Tier1Core found");
    return;
  }
  const std::string who = sender.to_string();
  auto& sessions = world.get_mut<Tier1CoreCrafters>(*core)->sessions;
  auto it = sessions.find(SerializableClientId{sender.bits});
  if (it == sessions.end()) {
    logger()->trace("{} stopped crafting but had no active session", who);
    return;
  }
  // The refund is full however far the craft has come, since outputs appear only at its end. A
  // pending session lists no inputs and gives nothing back.
  refund_crafting_inputs(it->second.consumed_inputs, world.get_mut<Tier1CoreInventory>(*core)->inner,
                         world.resource<ItemRegistry>());
  logger()->info("{} stopped crafting {} - inputs refunded", who, given_recipe_display_name(it->second.recipe_id));
  sessions.erase(it);
}

}  // namespace tarn
