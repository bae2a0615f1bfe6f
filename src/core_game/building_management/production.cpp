/*
 * Drives recipe production in buildings, from deciding whether a machine may run to moving the
 * items and spawning handcrafted mekframes. One pass settles each machine's cycle: whether it has
 * one, how long it lasts and whether it is active. A second pass ticks the timers of active cycles
 * and writes a completion message when one runs out. The completion handler then consumes inputs
 * and adds outputs, either in the storage inventory for handcrafted recipes or in the belt buffers
 * for the others. The belt path treats a shortage at completion as fatal, so it relies on the
 * earlier activity check still holding when the message is read.
 */
#include "core_game/building_management/production.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core_game/building_management/inventory_ops.hpp"
#include "core_game/panic.hpp"
#include "log/log.hpp"

namespace tarn {

using tw::ecs::Entity;
using tw::ecs::World;

namespace {

std::string_view recipe_name(GivenRecipe r) { return given_recipe_display_name(r); }

// A missing definition panics instead of yielding a default, since a made-up stack size would
// misjudge the room in an output buffer.
std::uint32_t stack_size_or_stop(const ItemRegistry& items, ItemType item) {
  const ItemDefinition* def = items.item_definition(item);
  if (!def) panic(fmt::format("missing item def for {}", item_type_id(item)));
  return def->properties.stack_size;
}

// Free capacity is measured with the inputs still in the inventory, so space they would vacate
// does not count towards the outputs. Nothing is reserved here, which is why completion repeats
// both checks before it removes anything.
bool storage_allows(const Inventory& inv, const ResolvedRecipe& r, const ItemRegistry& items) {
  for (const ItemStack& in : r.inputs)
    if (inventory_count(inv, in.item) < in.quantity) return false;
  for (const ItemStack& out : r.outputs)
    if (inventory_free_capacity(inv, out.item, items) < out.quantity) return false;
  return true;
}

// Separates two kinds of no: an empty, mismatched, short or full buffer returns false and the
// machine waits, while a missing component or a recipe without outputs panics because no amount of
// waiting would cure it.
bool buffers_allow(BuildingType kind, const ResolvedRecipe& r, const BeltInputBuffer* in, const BeltOutputBuffer* out,
                   const ItemRegistry& items) {
  if (!r.inputs.empty()) {
    if (!in) panic("machine missing BeltInputBuffer");
    const ItemStack& first = r.inputs.front();
    if (!in->item_type || in->quantity == 0 || *in->item_type != first.item || in->quantity < first.quantity)
      return false;
  }
  if (r.outputs.empty()) panic(fmt::format("{}: recipe {} has no outputs", building_type_id(kind), recipe_name(r.id)));
  if (!out) panic("machine missing BeltOutputBuffer");
  const ItemStack& o = r.outputs.front();
  const std::uint32_t size = stack_size_or_stop(items, o.item);
  // A buffer counts as empty when either its type is unset or its quantity is zero, so a type left
  // over at zero does not block a different output.
  if (!out->item_type || out->quantity == 0) return size >= o.quantity;
  if (*out->item_type != o.item) return false;
  // The comparison keeps the unsigned subtraction from wrapping when the buffer holds more than
  // one stack. With a stack size of 100 and 95 held, room is 5, so an output of 10 makes the
  // machine wait.
  const std::uint32_t room = size > out->quantity ? size - out->quantity : 0;
  return room >= o.quantity;
}

}  // namespace

// Exponential moving average whose weight depends on elapsed time, so a long gap fades the old
// average more than a short one. With a window of 10 s, a gap of 10 s, an average of 0 and a rate
// of 30, alpha is about 0.37 and the new average about 19.
void record_production_sample(ProductionTelemetry& t, ItemType item, float rate, float cycle_secs, double now) {
  double dt = std::max(static_cast<double>(cycle_secs), 0.0);
  // A last sample time of zero means no sample yet, so the cycle length alone is the gap. Later
  // the longer of the two counts, which includes time the machine stood idle; a clock behind the
  // last sample adds nothing.
  if (t.last_sample_time_secs > 0) dt = std::max(dt, std::max(now - t.last_sample_time_secs, 0.0));
  const double alpha = std::exp(-dt / std::max(static_cast<double>(t.window_secs), double{kCycleEpsilon}));
  t.tracked_item = item;
  float avg = static_cast<float>(alpha * t.avg_items_per_min + (1.0 - alpha) * rate);
  // Snaps a tiny remainder to exactly zero, as the decay alone would only creep towards it.
  if (avg < 0.001f) avg = 0.0f;
  t.avg_items_per_min = avg;
  t.last_sample_time_secs = now;
}

// Works on a local copy of each cycle and writes it back once per path through set_if_neq, so a
// machine whose state did not change is not marked as changed. A building without a PowerConsumer
// is treated as needing no power.
void update_machine_production_active(
    tw::ecs::Query<tw::ecs::Entity, const Building&, tw::ecs::Mut<BuildingCycle>, tw::ecs::Opt<BuildingCycleTimer>,
                   const MachineProduction&, tw::ecs::Opt<const PowerConsumer>, tw::ecs::Opt<const BeltInputBuffer>,
                   tw::ecs::Opt<const BeltOutputBuffer>>
        machines,
    tw::ecs::Query<const ExtractionSiteAssignment&> sites, tw::ecs::Query<const Tier1CoreInventory&> storages,
    tw::ecs::Res<RecipeRegistry> recipes, tw::ecs::Res<ItemRegistry> items,
    tw::ecs::Local<RecipeMismatchWarnings> warned) {
  for (auto [e, b, cycle_ref, timer, production, power, in, out] : machines) {
    // Looked up separately: these pools may not exist at all.
    auto site_hit = sites.get(e);
    const ExtractionSiteAssignment* site = site_hit ? &*site_hit : nullptr;
    auto storage_hit = storages.get(e);
    const Tier1CoreInventory* storage = storage_hit ? &*storage_hit : nullptr;
    BuildingCycle cycle = cycle_ref.get();
    if (power && !power->powered) {
      // Only the active flag drops. The cycle and its duration stay, so when power returns the
      // timer is not seen as fresh and carries on from where it stopped.
      cycle.active = false;
      cycle_ref.set_if_neq(cycle);
      continue;
    }
    if (!production.selected_recipe_id) {
      warned->erase(e);
      // Clearing has_cycle makes the next selected recipe start a full timer, even if it lasts as
      // long as the previous one.
      cycle.has_cycle = false;
      cycle.active = false;
      cycle.cycle_duration_secs = 0;
      cycle_ref.set_if_neq(cycle);
      continue;
    }
    const GivenRecipe id = *production.selected_recipe_id;
    const ResolvedRecipe* r = recipes->recipe(id);
    if (!r) panic(fmt::format("{}: selected unknown recipe {}", building_type_id(b.kind), recipe_name(id)));
    float secs = r->cycle_time_secs;
    if (site && site->recipe_id != id) {
      // The selection can come from a peer; a mismatch stops this machine, not the server.
      const std::pair pair{id, site->recipe_id};
      // Warns once per pair of selected and assigned recipe, not on every run. A changed pair
      // warns again, and so does the same pair after the selection was cleared or had matched in
      // between, because both erase the entry.
      if (auto [it, fresh] = warned->try_emplace(e, pair); fresh || it->second != pair) {
        it->second = pair;
        tw::log::target("building_management")
            ->warn("{}: MachineProduction recipe mismatch with extraction assignment", building_type_id(b.kind));
      }
      cycle.active = false;
      cycle_ref.set_if_neq(cycle);
      continue;
    }
    warned->erase(e);
    // On an extraction site the assignment's cycle time replaces the recipe's own.
    if (site) secs = site->cycle_time_secs;
    // Written as a negated comparison so that NaN is caught along with zero and negative times.
    if (!(secs > 0))
      panic(fmt::format("{}: recipe {} resolved with non-positive cycle time {}", building_type_id(b.kind),
                        recipe_name(id), secs));
    // Must be worked out before the fields below are overwritten. A stored 4 s against a new 2 s
    // restarts the timer at 2 s, while an equal duration keeps the progress made.
    const bool fresh = !cycle.has_cycle || !(cycle.cycle_duration_secs > 0) ||
                       std::fabs(cycle.cycle_duration_secs - secs) > kCycleEpsilon;
    if (fresh && timer) timer->timer = tw::app::Timer::from_seconds(secs, tw::app::TimerMode::Repeating);
    cycle.cycle_duration_secs = secs;
    cycle.has_cycle = true;
    if (r->process_kind == ProcessKind::Handcrafted) {
      if (!storage) panic("tier1_core: missing inventory for handcrafted recipe");
      cycle.active = storage_allows(storage->inner, *r, *items);
    } else {
      cycle.active = buffers_allow(b.kind, *r, in, out, *items);
    }
    cycle_ref.set_if_neq(cycle);
  }
}

void update_building_cycles(tw::ecs::Query<Entity, const Building&, tw::ecs::Mut<BuildingCycle>, BuildingCycleTimer&> q,
                            tw::ecs::Res<tw::app::Time<>> time,
                            tw::ecs::MessageWriter<BuildingCycleCompleteEvent> completions) {
  const auto dt = time->delta();
  for (auto [e, b, cycle_ref, timer] : q) {
    BuildingCycle cycle = cycle_ref.get();
    if (cycle.has_cycle && cycle.active) {
      // The timer is ticked only while the cycle is active, so a stalled machine keeps its
      // progress although its remaining time reads zero meanwhile.
      timer.timer.tick(dt);
      if (timer.timer.times_finished_this_tick() > 0) completions.write({e, b.kind});
      cycle.timer_remaining_secs = static_cast<float>(timer.timer.remaining_secs());
    } else {
      cycle.timer_remaining_secs = 0;
    }
    // The timer running on alone is no change: clients run their own copy of it (advance_cycle_timer_copies)
    // between the state changes, which carry its value, and a snapshot reads it as it stands.
    if (same_cycle_state(cycle, cycle_ref.get()))
      cycle_ref.bypass_change_detection().timer_remaining_secs = cycle.timer_remaining_secs;
    else
      cycle_ref.set_if_neq(cycle);
  }
}

// With 0.2 s left of a 2 s cycle and a step of 0.5 s, the overshoot is 0.3 s and the result 1.7 s.
// Landing exactly on zero gives the full duration, and fmod covers steps longer than a whole
// cycle. Without a positive duration the value is returned as it came.
float advance_cycle_timer(float remaining_secs, float duration_secs, float dt_secs) {
  if (!(duration_secs > 0)) return remaining_secs;
  const float left = remaining_secs - dt_secs;
  if (left > 0) return left;
  // A repeating timer: past its end it starts the next cycle with what is left over.
  return duration_secs - std::fmod(-left, duration_secs);
}

void advance_cycle_timer_copies(tw::ecs::Query<tw::ecs::Mut<BuildingCycle>> cycles,
                                tw::ecs::Res<tw::app::Time<>> time) {
  const float dt = time->delta_secs();
  for (auto cycle : cycles) {
    const BuildingCycle& c = cycle.get();
    if (!c.has_cycle || !c.active) continue;
    cycle.bypass_change_detection().timer_remaining_secs =
        advance_cycle_timer(c.timer_remaining_secs, c.cycle_duration_secs, dt);
  }
}

// Returns true only when a mekframe was paid for and the caller has to spawn it. False covers both
// an ordinary finished cycle and a handcrafted one that had to wait, so it is no sign of failure.
bool complete_machine_cycle(CycleMachine m, BuildingType type, GivenRecipe recipe_id, float cycle_secs, double now,
                            const CycleRules& rules) {
  const auto& items = rules.items;
  const ResolvedRecipe* r = rules.recipes.recipe(recipe_id);
  if (!r) panic(fmt::format("unknown recipe id on machine: {}", recipe_name(recipe_id)));
  if (type == BuildingType::Tier1Core && r->process_kind != ProcessKind::Handcrafted)
    panic(fmt::format("tier1_core: recipe {} uses unsupported process kind {}", recipe_name(recipe_id),
                      static_cast<int>(r->process_kind)));
  const std::string_view bid = building_type_id(type);

  if (r->process_kind == ProcessKind::Handcrafted) {
    auto* storage = m.storage;
    if (!storage) panic("tier1_core: missing inventory component");
    for (const ItemStack& in : r->inputs)
      if (inventory_count(storage->inner, in.item) < in.quantity) return false;
    // Crafting sessions may have filled the storage since step A; wait rather than lose the outputs.
    for (const ItemStack& out : r->outputs)
      if (inventory_free_capacity(storage->inner, out.item, items) < out.quantity) return false;
    // Removal starts only after every input and output has passed, so a cycle that waits leaves
    // the storage untouched. A partial removal after that means the counts disagree, and panics.
    for (const ItemStack& in : r->inputs) {
      const std::uint32_t removed = inventory_remove_items(storage->inner, in.item, in.quantity);
      if (removed != in.quantity)
        panic(fmt::format("tier1_core: failed to consume {} {} for recipe {} (removed {})", in.quantity,
                          item_type_id(in.item), recipe_name(recipe_id), removed));
    }
    // The mekframe is an entity, not an item, so this recipe adds nothing to storage and writes no
    // ItemProduced.
    if (recipe_id == GivenRecipe::HandcraftMekframe) return true;
    for (const ItemStack& out : r->outputs) {
      const std::uint32_t left = inventory_add_items(storage->inner, out.item, out.quantity, items);
      if (left != 0)
        panic(fmt::format("tier1_core: insufficient storage for {} {} in recipe {} (leftover {})", out.quantity,
                          item_type_id(out.item), recipe_name(recipe_id), left));
      rules.produced.write(ItemProduced{out.item, out.quantity});
    }
    return false;
  }

  if (!r->inputs.empty()) {
    auto* in = m.in;
    if (!in) panic("machine missing BeltInputBuffer component");
    for (const ItemStack& need : r->inputs) {
      if (!in->item_type || in->quantity == 0)
        panic(fmt::format("{}: buffer empty when consuming {} for {}", bid, item_type_id(need.item),
                          recipe_name(recipe_id)));
      if (*in->item_type != need.item)
        panic(fmt::format("{}: buffer held {} but recipe {} needs {}", bid, item_type_id(*in->item_type),
                          recipe_name(recipe_id), item_type_id(need.item)));
      if (in->quantity < need.quantity)
        panic(fmt::format("{}: buffer short {} {} for recipe {} (have {})", bid, need.quantity, item_type_id(need.item),
                          recipe_name(recipe_id), in->quantity));
      in->quantity -= need.quantity;
      // Dropping the type with the last item keeps an empty buffer from still appearing claimed by
      // that item.
      if (in->quantity == 0) in->item_type.reset();
    }
  }
  if (r->outputs.empty()) panic(fmt::format("{}: recipe {} has no outputs", bid, recipe_name(recipe_id)));
  auto* out = m.out;
  if (!out) panic("machine missing BeltOutputBuffer component");
  bool first = true;
  for (const ItemStack& o : r->outputs) {
    const std::uint32_t size = stack_size_or_stop(items, o.item);
    const bool same = out->item_type && out->quantity > 0 && *out->item_type == o.item;
    const bool empty = !out->item_type || out->quantity == 0;
    // Room is the rest of the stack for the same item, a whole stack for an empty buffer and
    // nothing for a buffer holding another item.
    const std::uint32_t room = same ? (size > out->quantity ? size - out->quantity : 0) : (empty ? size : 0);
    const std::uint32_t accepted = std::min(room, o.quantity);
    if (accepted != o.quantity)
      panic(fmt::format("{}: output buffer rejected items for {}; accepted {} of {}", bid, recipe_name(recipe_id),
                        accepted, o.quantity));
    out->item_type = o.item;
    out->quantity = (same ? out->quantity : 0) + accepted;
    rules.produced.write(ItemProduced{o.item, o.quantity});
    // Only the first output is sampled, as the telemetry tracks a single item. Two items every 4 s
    // give 60 / 4 * 2 = 30 per minute; a cycle time near zero is skipped to keep the division
    // sound.
    if (first && cycle_secs > kCycleEpsilon && o.quantity != 0) {
      const float rate = 60.0f / cycle_secs * static_cast<float>(o.quantity);
      if (rate > 0)
        if (m.telemetry) record_production_sample(*m.telemetry, o.item, rate, cycle_secs, now);
    }
    first = false;
  }
  return false;
}

// Looks the counter and the spawner up again for each mekframe, because the previous spawn had the
// whole world to change.
void spawn_due_mekframes(World& world, std::uint32_t count) {
  for (std::uint32_t i = 0; i < count; ++i) {
    std::optional<Entity> counter;
    for (auto [e, n] : world.query<Entity, const NextMekframeId&>()) {
      (void)n;
      counter = e;
      break;
    }
    if (!counter) {
      tw::log::target("building_management")->warn("No NextMekframeId singleton; mekframe not built");
      return;
    }
    const std::uint64_t id = world.get<NextMekframeId>(*counter)->value;
    const auto* spawner = world.get_resource<MekframeSpawner>();
    if (!spawner || !spawner->spawn) {
      tw::log::target("building_management")->warn("No mekframe spawner installed; mekframe {} not built", id);
      return;
    }
    // Copied out first, so the call does not run through a pointer into a resource of the world it
    // is changing.
    auto spawn = spawner->spawn;
    spawn(world, id, fmt::format("Hand {}", id), glm::vec3(258.0f, 4.0f, 258.0f));
    // The id advances only after the spawn call, so the early returns above use up no number. The
    // component is fetched anew since spawning may have moved it.
    world.get_mut<NextMekframeId>(*counter)->value = id + 1;
  }
}

namespace {

// Whether a completion of this kind's timer runs a recipe.
bool cycle_completes_for(BuildingType type) {
  switch (type) {
    case BuildingType::Fabricator:
    case BuildingType::Furnace:
    case BuildingType::Integrator:
    case BuildingType::Tier1Core:
    case BuildingType::MiningMachine:
      return true;
    // Completions of other kinds are dropped before the component checks, so a building that has a
    // cycle but runs no recipe does not panic for lacking MachineProduction.
    default:
      return false;
  }
}

}  // namespace

void handle_building_cycle_complete(tw::ecs::MessageReader<BuildingCycleCompleteEvent> completions,
                                    tw::ecs::Res<tw::app::Time<>> time,
                                    std::optional<tw::ecs::Res<RecipeRegistry>> recipes,
                                    std::optional<tw::ecs::Res<ItemRegistry>> items, CycleMachines machines,
                                    tw::ecs::MessageWriter<ItemProduced> produced, tw::ecs::Commands cmd) {
  const double now = time->elapsed_secs_f64();
  std::uint32_t mekframes = 0;
  for (const auto& ev : completions.read()) {
    if (!cycle_completes_for(ev.building_type)) continue;
    auto m = machines.get(ev.entity);
    // The entity may no longer match by the time its message is read; the completion is then
    // ignored.
    if (!m) continue;
    // The registries are optional so that this system can run in worlds without them, as long as
    // no machine completes there.
    if (!recipes || !items) panic("machine cycle completed without the recipe and item registries");
    const CycleRules rules{**recipes, **items, produced};
    auto [e, mp, cycle, storage, in, out, telemetry] = *m;
    if (!mp) panic("machine missing MachineProduction component");
    if (!mp->selected_recipe_id) {
      // The core may have its selection cleared between completion and handling, and that
      // completion lapses. For the other kinds a missing selection is fatal.
      if (ev.building_type == BuildingType::Tier1Core) continue;
      panic("machine cycle completed without selected recipe");
    }
    // Without a cycle component the duration is zero, which lets the items move but skips the
    // telemetry sample.
    const float secs = cycle ? cycle->cycle_duration_secs : 0.0f;
    if (complete_machine_cycle({storage, in, out, telemetry}, ev.building_type, *mp->selected_recipe_id, secs, now,
                               rules))
      ++mekframes;
  }
  // Spawning a mekframe builds its whole entity tree through the shared spawner, which takes the world.
  if (mekframes != 0) cmd.queue([mekframes](World& w) { spawn_due_mekframes(w, mekframes); });
}

}  // namespace tarn
