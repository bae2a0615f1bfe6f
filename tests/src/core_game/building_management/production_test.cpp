// Machine cycles in a running app: when machines run, pause and resume, what a completed cycle moves between
// the buffers, and the telemetry average.
#include <cmath>

#include "src/core_game/building_management/building_test_world.hpp"
#include "support/log_capture.hpp"

namespace tarn {
namespace {

using tw::ecs::Entity;
using B = BuildingType;
using I = ItemType;
using G = GivenRecipe;
using namespace std::chrono_literals;

// Runs machines frame by frame and checks their cycle state, the buffers they draw from and fill,
// and the messages they emit. Machines are spawned directly and then given a recipe, power and
// input by writing their components, so each test controls exactly what lets a machine run. Tests
// begin with a frame of 0 ms, which does the start-up work without advancing any cycle; the time
// passed after it is what the expected counts rest on. Production is tallied after each frame of
// run_for through one shared message cursor.
class Cycles : public test::BuildingWorld {
 protected:
  // Goes straight to spawn_building, so no mekframe, cost or reach is involved. The kind must be
  // in the registry, and std::get throws if the spawn fails.
  Entity place(B kind, glm::ivec3 anchor) {
    const BuildingDefinition* def = world().resource<BuildingRegistry>().definition(kind);
    return std::get<Entity>(spawn_building(
        world(), {anchor, footprint_centre(*def, anchor, BuildingRotation::Degrees0), kind, 0, false, false}));
  }
  // Supplies everything a furnace needs to run: a recipe, power and matching ore. Tests then take
  // one of these away or block the output.
  Entity furnace_with_ore(std::uint32_t ore) {
    const Entity f = place(B::Furnace, {0, 0, 0});
    auto& w = world();
    w.get_mut<MachineProduction>(f)->selected_recipe_id = G::SmeltIronIngot;
    w.get_mut<PowerConsumer>(f)->powered = true;
    *w.get_mut<BeltInputBuffer>(f) = {I::IronOre, ore};
    return f;
  }
  // The cursor remembers how far it has read, so each call counts only messages that are new since
  // the last one. It also moves past messages for other items, which a later call for such an item
  // will not see.
  std::size_t produced(I item) {
    std::size_t n = 0;
    for (const auto& m : read_messages(world().resource<tw::ecs::Messages<ItemProduced>>(), produced_cursor))
      if (m.item == item) n += m.quantity;
    return n;
  }
  void run_for(double secs, std::chrono::milliseconds step = 100ms) {
    // Rounds to the nearest whole frame, since truncating could lose one to floating-point error.
    // Halves round up: 2.15 s at 100 ms is 21.5 and gives 22 frames.
    const int frames = static_cast<int>(std::lround(secs * 1000.0 / static_cast<double>(step.count())));
    for (int i = 0; i < frames; ++i) {
      frame(step);
      produced_total += produced(tracked);
    }
  }
  tw::ecs::MessageCursor produced_cursor;
  // Set this before run_for when another item is of interest; messages already passed over are not
  // counted later.
  I tracked = I::IronIngot;
  std::size_t produced_total = 0;
};

TEST_F(Cycles, FurnaceSmeltsOneOreAndTakesItsFirstTelemetrySample) {
  const Entity f = furnace_with_ore(1);
  frame(0ms);  // the start-up frame
  // 2.9 s is just short of the 3 s cycle, and the 0.2 s that follow carry it past the end.
  run_for(2.9);
  EXPECT_EQ(world().get<BeltOutputBuffer>(f)->quantity, 0u);
  run_for(0.2);
  auto& w = world();
  // Using up the last ore also clears the item type, so the empty buffer is no longer tied to iron
  // ore.
  EXPECT_EQ(*w.get<BeltInputBuffer>(f), (BeltInputBuffer{std::nullopt, 0}));
  EXPECT_EQ(*w.get<BeltOutputBuffer>(f), (BeltOutputBuffer{I::IronIngot, 1}));
  EXPECT_EQ(produced_total, 1u);
  const auto& t = *w.get<ProductionTelemetry>(f);
  EXPECT_EQ(t.tracked_item, I::IronIngot);
  // One ingot per 3 s is a rate of 20 per minute. The first sample moves the average up from 0
  // with the cycle time as its weight over 60 s: 1 - exp(-3/60) is about 0.0488, times 20 gives
  // 0.9754.
  EXPECT_NEAR(t.avg_items_per_min, (1.0 - std::exp(-3.0 / 60.0)) * 20.0, 1e-4);
  EXPECT_NEAR(t.avg_items_per_min, 0.9754, 1e-4);
  // Without input the machine stops and its timer reads 0.
  run_for(0.3);
  EXPECT_FALSE(w.get<BuildingCycle>(f)->active);
  EXPECT_EQ(w.get<BuildingCycle>(f)->timer_remaining_secs, 0.0f);
}

TEST_F(Cycles, AnUnpoweredMachinePausesAndResumesWhereItStopped) {
  const Entity f = furnace_with_ore(2);
  frame(0ms);
  run_for(2.0);
  auto& w = world();
  // The tolerance allows for one 100 ms frame of difference.
  EXPECT_NEAR(w.get<BuildingCycle>(f)->timer_remaining_secs, 1.0f, 0.11f);
  w.get_mut<PowerConsumer>(f)->powered = false;
  run_for(5.0);
  const BuildingCycle paused = *w.get<BuildingCycle>(f);
  EXPECT_TRUE(paused.has_cycle);
  EXPECT_FALSE(paused.active);
  // The timer reads 0 for an inactive machine even though about 1 s of the cycle is left, so it
  // cannot be used to tell how far a paused cycle had got.
  EXPECT_EQ(paused.timer_remaining_secs, 0.0f);
  EXPECT_EQ(w.get<BeltOutputBuffer>(f)->quantity, 0u);
  w.get_mut<PowerConsumer>(f)->powered = true;
  // 2.0 s before the pause and 1.1 s after it add up to a full 3 s cycle. Had the machine started
  // afresh, the output would still be empty.
  run_for(1.1);  // the remaining second of the paused cycle
  EXPECT_EQ(w.get<BeltOutputBuffer>(f)->quantity, 1u);
}

TEST_F(Cycles, AnOutputBufferHoldingAnotherItemStopsTheMachine) {
  const Entity f = furnace_with_ore(10);
  *world().get_mut<BeltOutputBuffer>(f) = {I::CopperIngot, 1};
  frame(0ms);
  run_for(6.0);
  EXPECT_FALSE(world().get<BuildingCycle>(f)->active);
  // 6 s would be enough for two cycles, yet no ore is gone: input is not used up while the product
  // has nowhere to go.
  EXPECT_EQ(world().get<BeltInputBuffer>(f)->quantity, 10u);
}

TEST_F(Cycles, AFullOutputBufferStopsTheMachine) {
  const Entity f = furnace_with_ore(10);
  *world().get_mut<BeltOutputBuffer>(f) = {I::IronIngot, 32};  // the stack size of tier-1 products
  frame(0ms);
  run_for(4.0);
  EXPECT_FALSE(world().get<BuildingCycle>(f)->active);
  EXPECT_EQ(world().get<BeltOutputBuffer>(f)->quantity, 32u);
}

TEST_F(Cycles, AFrameLongerThanTheCycleCompletesOnce) {
  const Entity f = furnace_with_ore(10);
  // The largest step virtual time may take in one frame is raised to 20 s, so that the 10 s frame
  // below is not cut short.
  world().resource_mut<tw::app::Time<tw::app::Virtual>>().set_max_delta(std::chrono::seconds(20));
  frame(0ms);
  frame(100ms);  // the machine is judged active
  // 10 s would hold three cycles of 3 s, but a machine completes at most one per frame: one ingot
  // is made and one ore used.
  frame(std::chrono::milliseconds(10000));
  EXPECT_EQ(world().get<BeltOutputBuffer>(f)->quantity, 1u);
  EXPECT_EQ(world().get<BeltInputBuffer>(f)->quantity, 9u);
}

TEST_F(Cycles, ARecipeWithTheSameCycleTimeKeepsProgressAnotherRestarts) {
  const Entity f = furnace_with_ore(10);
  frame(0ms);
  run_for(2.0);
  auto& w = world();
  const float before = w.get<BuildingCycle>(f)->timer_remaining_secs;
  // smelt_copper_ingot: same 3 s cycle, so progress stays; the buffer now fits that recipe.
  const auto* copper = w.resource<RecipeRegistry>().recipe(G::SmeltCopperIngot);
  const auto* iron = w.resource<RecipeRegistry>().recipe(G::SmeltIronIngot);
  // The case rests on equal cycle times, so the test stops if the recipe data no longer provides
  // them.
  ASSERT_FLOAT_EQ(copper->cycle_time_secs, iron->cycle_time_secs);
  w.get_mut<MachineProduction>(f)->selected_recipe_id = G::SmeltCopperIngot;
  *w.get_mut<BeltInputBuffer>(f) = {I::CopperOre, 10};
  // The input was swapped along with the recipe; with iron ore still in the buffer the machine
  // would stop and its timer would read 0.
  frame();
  EXPECT_NEAR(w.get<BuildingCycle>(f)->timer_remaining_secs, before - 0.1f, 1e-3);
  // A recipe with another cycle time starts its cycle afresh.
  const auto* bascrete = w.resource<RecipeRegistry>().recipe(G::SmeltBascrete);
  ASSERT_NE(bascrete->cycle_time_secs, iron->cycle_time_secs);
  w.get_mut<MachineProduction>(f)->selected_recipe_id = G::SmeltBascrete;
  *w.get_mut<BeltInputBuffer>(f) = {bascrete->inputs.front().item, 50};
  frame();
  // The full new duration less the one 100 ms frame just run, so nothing of the earlier progress
  // was carried over.
  EXPECT_NEAR(w.get<BuildingCycle>(f)->timer_remaining_secs, bascrete->cycle_time_secs - 0.1f, 1e-3);
}

TEST_F(Cycles, NoRecipeMeansNoCycle) {
  const Entity f = place(B::Fabricator, {0, 0, 0});
  // With power supplied, the missing recipe is the only reason left for having no cycle.
  world().get_mut<PowerConsumer>(f)->powered = true;
  frame(0ms);
  frame();
  EXPECT_EQ(*world().get<BuildingCycle>(f), (BuildingCycle{0.0f, 0.0f, false, false}));
}

TEST_F(Cycles, AGasExtractorCyclesOnItsDefinitionAndMovesNoItems) {
  // Neither a recipe nor power is set for this machine, unlike the others in these tests.
  const Entity g = place(B::GasExtractor, {0, 0, 0});
  frame(0ms);
  tw::ecs::MessageCursor c;
  std::size_t completions = 0;
  for (int i = 0; i < 45; ++i) {
    frame();
    // Completions are counted from the cycle event and filtered by entity, because this machine
    // makes no items that could be counted.
    for (const auto& m : read_messages(world().resource<tw::ecs::Messages<BuildingCycleCompleteEvent>>(), c))
      if (m.entity == g) ++completions;
  }
  EXPECT_EQ(completions, 2u);  // 4.5 s at 2 s a cycle
  EXPECT_EQ(world().get<BeltOutputBuffer>(g)->quantity, 0u);
}

TEST_F(Cycles, MiningMachineUsesTheSitesCycleTime) {
  const Entity m = place(B::MiningMachine, {0, 0, 0});
  auto& w = world();
  w.get_mut<MachineProduction>(m)->selected_recipe_id = G::ExtractCopperOre;
  // The site's time differs from the recipe's 0.5 s, so the count tells which one the machine ran on.
  w.insert(m, ExtractionSiteAssignment{I::CopperOre, G::ExtractCopperOre, 0.25f});
  w.get_mut<PowerConsumer>(m)->powered = true;
  tracked = I::CopperOre;
  frame(0ms);
  // Runs 22 frames, or 2.2 s, which holds eight cycles of 0.25 s but only four of 0.5 s. Eight
  // also needs the time left over from one cycle to count towards the next: starting each from
  // zero would take three frames per cycle and give seven.
  run_for(2.15);
  EXPECT_FLOAT_EQ(w.get<BuildingCycle>(m)->cycle_duration_secs, 0.25f);
  EXPECT_EQ(w.get<BeltOutputBuffer>(m)->item_type, I::CopperOre);
  EXPECT_EQ(produced_total, 8u);
}

TEST_F(Cycles, AnExtractionAssignmentForAnotherRecipeStopsOnlyThatMachine) {
  const Entity m = place(B::MiningMachine, {0, 0, 0});
  auto& w = world();
  w.insert(m, ExtractionSiteAssignment{I::CopperOre, G::ExtractCopperOre, 0.5f});  // selected: iron
  // With power on, the mismatch between the selected and the assigned recipe is what keeps the
  // machine idle.
  w.get_mut<PowerConsumer>(m)->powered = true;
  frame(0ms);
  run_for(1.0);
  EXPECT_FALSE(w.get<BuildingCycle>(m)->active);
  EXPECT_EQ(w.get<BeltOutputBuffer>(m)->quantity, 0u);
}

TEST_F(Cycles, ARecipeMismatchWarnsOncePerMachineAndChange) {
  const Entity a = place(B::MiningMachine, {0, 0, 0});
  const Entity b = place(B::MiningMachine, {20, 0, 0});
  auto& w = world();
  for (Entity m : {a, b}) {
    w.insert(m, ExtractionSiteAssignment{I::CopperOre, G::ExtractCopperOre, 0.5f});  // selected: iron
    w.get_mut<PowerConsumer>(m)->powered = true;
  }
  const std::string kWarning = "MachineProduction recipe mismatch with extraction assignment";
  // Captures the log only while the step runs and counts how often the warning occurs in it, so
  // each call reports new warnings only.
  const auto warnings_during = [&](auto&& step) {
    tw::test::LogCapture log;
    step();
    const std::string text = log.text();
    std::size_t n = 0;
    for (auto at = text.find(kWarning); at != std::string::npos; at = text.find(kWarning, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(warnings_during([&] { run_for(1.0); }), 2u) << "one per machine, not one per frame";
  EXPECT_EQ(warnings_during([&] { run_for(1.0); }), 0u);
  // Another mismatched recipe is a change; a matching one ends the mismatch, so a later one warns again.
  w.get_mut<MachineProduction>(a)->selected_recipe_id = G::ExtractZincOre;
  // Only the first machine changed; the second is still mismatched in the same way and stays
  // silent.
  EXPECT_EQ(warnings_during([&] { run_for(0.5); }), 1u);
  w.get_mut<MachineProduction>(b)->selected_recipe_id = G::ExtractCopperOre;
  // These frames have to run while the recipe matches, because that is when the mismatch is seen
  // to end. The iron recipe chosen next was already warned about once, and it warns again only
  // because of this.
  run_for(0.5);
  EXPECT_TRUE(w.get<BuildingCycle>(b)->active);
  w.get_mut<MachineProduction>(b)->selected_recipe_id = G::ExtractIronOre;
  EXPECT_EQ(warnings_during([&] { run_for(0.5); }), 1u);
}

TEST_F(Cycles, CoreRunningTheMekframeRecipeBuildsAMekframeAtTheHandOffPoint) {
  const Entity core = place(B::Tier1Core, {256, 2, 256});
  frame(0ms);  // storage is built: 8 structural_iron, 6 low_power_wire, 1 galvanized_iron
  auto& w = world();
  w.get_mut<MachineProduction>(core)->selected_recipe_id = G::HandcraftMekframe;
  run_for(20.1);
  // The single galvanized_iron allows just one build, however long the core runs.
  EXPECT_EQ(mekframes_spawned, 1);
  bool found = false;
  for (auto [mf, t] : w.query<const Mekframe&, const tw::transform::Transform&>()) {
    if (mf.name == "Hand 0") {
      found = true;
      // The hand-off point is the core's anchor plus 2 on each axis.
      EXPECT_EQ(t.translation, glm::vec3(258.0f, 4.0f, 258.0f));
    }
  }
  // The position is compared only inside the loop, so without this flag the test would pass if no
  // such mekframe existed.
  EXPECT_TRUE(found);
  EXPECT_EQ(w.get<NextMekframeId>(spawn_counter)->value, 1u);
  const auto& inv = w.get<Tier1CoreInventory>(core)->inner;
  // One build takes 3 structural_iron, 3 low_power_wire and 1 galvanized_iron, leaving 5, 3 and 0
  // of the starting stock.
  EXPECT_EQ(inventory_count(inv, I::StructuralIron), 5u);
  EXPECT_EQ(inventory_count(inv, I::LowPowerWire), 3u);
  EXPECT_EQ(inventory_count(inv, I::GalvanizedIron), 0u);
  // Without galvanized iron the core stops.
  run_for(1.0);
  EXPECT_FALSE(w.get<BuildingCycle>(core)->active);
}

TEST(Telemetry, SampleArithmeticPausesAndTinyAverages) {
  ProductionTelemetry t;
  record_production_sample(t, ItemType::IronIngot, 20.0f, 3.0f, 10.0);
  EXPECT_NEAR(t.avg_items_per_min, 0.97541f, 1e-4);
  EXPECT_EQ(t.last_sample_time_secs, 10.0);
  // A long pause weighs as dt: the average jumps close to the single cycle's rate.
  record_production_sample(t, ItemType::IronIngot, 40.0f, 3.0f, 10.0 + 600.0);
  // With 600 s since the last sample the weight is 1 - exp(-10), about 0.99995, which brings the
  // average to roughly 39.998.
  EXPECT_NEAR(t.avg_items_per_min, 40.0f, 1e-2);
  ProductionTelemetry tiny;
  record_production_sample(tiny, ItemType::Screws, 0.01f, 0.01f, 1.0);
  // The plain formula would give about 0.0000017, so the exact comparison shows that such a tiny
  // average is set to 0.
  EXPECT_EQ(tiny.avg_items_per_min, 0.0f);
}

}  // namespace
}  // namespace tarn
