#pragma once
// Machine production cycles: whether each machine can run this frame, its cycle timer, and what a completed
// cycle consumes and produces; the moving average of its output.
#include <optional>
#include <unordered_map>
#include <utility>

#include "app/app.hpp"
#include "core_game/building_management/components.hpp"
#include "core_game/building_management/model.hpp"
#include "core_game/building_management/neighbour_services.hpp"
#include "core_game/extraction_sites/registry.hpp"
#include "core_game/item_logistics/components/logistics_components.hpp"
#include "core_game/item_logistics/items/item_registry.hpp"
#include "core_game/power/components.hpp"
#include "core_game/production/recipe_registry.hpp"
#include "ecs/ecs.hpp"

namespace tarn {

// A machine's timer ran out in this frame (once, however many periods the frame spanned).
struct BuildingCycleCompleteEvent {
  tw::ecs::Entity entity;
  BuildingType building_type{};
};

inline constexpr float kCycleEpsilon = 1.1920929e-7f;

// One telemetry update: an exponential moving average over window_secs, weighing the time since the last sample.
void record_production_sample(ProductionTelemetry& t, ItemType item, float rate_per_min, float cycle_secs,
                              double now_secs);

// The records of one machine that a completed cycle changes; each is null when the machine has none.
struct CycleMachine {
  Tier1CoreInventory* storage = nullptr;
  BeltInputBuffer* in = nullptr;
  BeltOutputBuffer* out = nullptr;
  ProductionTelemetry* telemetry = nullptr;
};
// What every completion reads, and where its products are announced.
struct CycleRules {
  const RecipeRegistry& recipes;
  const ItemRegistry& items;
  tw::ecs::MessageWriter<ItemProduced>& produced;
};
// Carries out one completed cycle; returns whether it was the mekframe recipe.
bool complete_machine_cycle(CycleMachine machine, BuildingType type, GivenRecipe recipe, float cycle_secs,
                            double now_secs, const CycleRules& rules);

// Spawns the mekframes that completed crafts asked for, one each, with ids from NextMekframeId.
void spawn_due_mekframes(tw::ecs::World& world, std::uint32_t count);

// Per machine, the (selected, assigned) recipe pair last warned about, so a lasting mismatch warns once and
// only a change of either recipe warns again.
using RecipeMismatchWarnings = std::unordered_map<tw::ecs::Entity, std::pair<GivenRecipe, GivenRecipe>>;

void update_machine_production_active(
    tw::ecs::Query<tw::ecs::Entity, const Building&, tw::ecs::Mut<BuildingCycle>, tw::ecs::Opt<BuildingCycleTimer>,
                   const MachineProduction&, tw::ecs::Opt<const PowerConsumer>, tw::ecs::Opt<const BeltInputBuffer>,
                   tw::ecs::Opt<const BeltOutputBuffer>>
        machines,
    tw::ecs::Query<const ExtractionSiteAssignment&> sites, tw::ecs::Query<const Tier1CoreInventory&> storages,
    tw::ecs::Res<RecipeRegistry> recipes, tw::ecs::Res<ItemRegistry> items,
    tw::ecs::Local<RecipeMismatchWarnings> warned);

void update_building_cycles(
    tw::ecs::Query<tw::ecs::Entity, const Building&, tw::ecs::Mut<BuildingCycle>, BuildingCycleTimer&> q,
    tw::ecs::Res<tw::app::Time<>> time, tw::ecs::MessageWriter<BuildingCycleCompleteEvent> completions);

// Everything of a cycle but its running timer: what clients are sent when it changes (started, stopped, a
// recipe's cycle time, power).
inline bool same_cycle_state(const BuildingCycle& a, const BuildingCycle& b) {
  return a.has_cycle == b.has_cycle && a.active == b.active && a.cycle_duration_secs == b.cycle_duration_secs;
}

// A repeating cycle timer `dt_secs` on: what remains of the current cycle, or of the next ones once it ends.
float advance_cycle_timer(float remaining_secs, float duration_secs, float dt_secs);

// Clients: a running machine's copy of the cycle timer runs on between the host's state changes, without
// counting as a change.
void advance_cycle_timer_copies(tw::ecs::Query<tw::ecs::Mut<BuildingCycle>> cycles, tw::ecs::Res<tw::app::Time<>> time);

using CycleMachines =
    tw::ecs::Query<tw::ecs::Entity, tw::ecs::Opt<const MachineProduction>, tw::ecs::Opt<const BuildingCycle>,
                   tw::ecs::Opt<Tier1CoreInventory>, tw::ecs::Opt<BeltInputBuffer>, tw::ecs::Opt<BeltOutputBuffer>,
                   tw::ecs::Opt<ProductionTelemetry>>;
// Carries out this frame's completed cycles, in order; the mekframes they craft are spawned at the flush.
void handle_building_cycle_complete(tw::ecs::MessageReader<BuildingCycleCompleteEvent> completions,
                                    tw::ecs::Res<tw::app::Time<>> time,
                                    std::optional<tw::ecs::Res<RecipeRegistry>> recipes,
                                    std::optional<tw::ecs::Res<ItemRegistry>> items, CycleMachines machines,
                                    tw::ecs::MessageWriter<ItemProduced> produced, tw::ecs::Commands cmd);

}  // namespace tarn
