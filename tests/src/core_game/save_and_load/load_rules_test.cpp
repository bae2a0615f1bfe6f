// The rules of loading, each over records and registries: the anchor of a saved building, a saved cycle turned
// into a running one, the mekframe inventory refill, the older version's conversion, the damaged-save checks,
// the mining machines completed from their sites and the terrain changes.
#include <gtest/gtest.h>

#include "core_game/save_and_load/load_game.hpp"
#include "src/core_game/item_logistics/test_registry.hpp"

namespace tarn {
namespace {

// Builds a definition one cell high, so the tests here vary just the footprint. Id and dimensions
// are set; the other fields keep their defaults.
BuildingDefinition def_of(std::uint32_t width, std::uint32_t depth) {
  BuildingDefinition d;
  d.id = "test_building";
  d.dimensions = {width, 1, depth};
  return d;
}

// The saved position is the centre of the footprint, while the anchor is its lowest corner cell.
// In x and z the anchor is the centre minus (size - 1) / 2, so a width of 3 at x=10 gives 10 - 1 =
// 9.
TEST(LoadRules, AnchorFromTheSavedCentre) {
  // A quarter turn swaps width and depth: the 3x1 furnace then spans three cells in z, and its
  // anchor moves to z = 0 - 1 = -1 while x stays 10. In the 2x2 case x is 1.0 - 0.5 = 0.5, which
  // rounds to 1, and z is -1.0 - 0.5 = -1.5, which rounds to -2. The core ignores its saved
  // position and rotation. The last case expects clamping to the int limits; its minimum is
  // written as a subtraction because 2147483648 does not fit an int.
  struct Case {
    const char* name;
    std::uint32_t width, depth;
    BuildingType kind;
    glm::vec3 position;
    BuildingRotation rotation;
    glm::ivec3 anchor;
  } cases[] = {
      {"3x1 at x=10", 3, 1, BuildingType::Furnace, {10.0f, 2.0f, 0.0f}, BuildingRotation::Degrees0, {9, 2, 0}},
      {"3x1 turned", 3, 1, BuildingType::Furnace, {10.0f, 2.0f, 0.0f}, BuildingRotation::Degrees90, {10, 2, -1}},
      {"y 2.2 rounds up", 1, 1, BuildingType::Furnace, {0.0f, 2.2f, 0.0f}, BuildingRotation::Degrees0, {0, 3, 0}},
      {"halves away from zero",
       2,
       2,
       BuildingType::Furnace,
       {1.0f, 2.0f, -1.0f},
       BuildingRotation::Degrees180,
       {1, 2, -2}},
      {"the core stands where it always does",
       5,
       5,
       BuildingType::Tier1Core,
       {12.0f, 9.0f, 3.0f},
       BuildingRotation::Degrees270,
       {256, 2, 256}},
      {"out of range saturates",
       1,
       1,
       BuildingType::Furnace,
       {3e12f, 2.0f, -3e12f},
       BuildingRotation::Degrees0,
       {2147483647, 2, -2147483647 - 1}},
  };
  for (const Case& c : cases) {
    const BuildingSaveData saved{c.kind, c.position, c.rotation, {}};
    EXPECT_EQ(saved_building_anchor(def_of(c.width, c.depth), saved), c.anchor) << c.name;
  }
}

// A save stores the time remaining, but a running timer counts the time elapsed, so restoring has
// to subtract. Impossible combinations come back as an error text that starts with the given
// building name.
TEST(LoadRules, SavedCycles) {
  // Folds both outcomes into one string, so that a restored timer and a refusal can be checked by
  // the same kind of comparison. The numbers have six decimals because std::to_string prints
  // floats that way.
  const auto elapsed = [](const BuildingCycle& c) -> std::string {
    auto r = restore_building_cycle(c, "furnace");
    if (auto* e = std::get_if<std::string>(&r)) return *e;
    const auto& t = std::get<RestoredCycle>(r);
    return std::to_string(tw::app::as_secs(t.timer.elapsed())) + "/" +
           std::to_string(tw::app::as_secs(t.timer.duration())) +
           (t.timer.mode() == tw::app::TimerMode::Repeating ? " repeating" : " once");
  };
  // Comparisons with NaN are false, so a plain test such as remaining > duration would let it
  // through. Both the duration and the remaining time are therefore tried with it.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The fields are remaining, duration, the active flag and one more flag. One second remaining of
  // four gives 4 - 1 = 3 elapsed.
  EXPECT_EQ(elapsed({1.0f, 4.0f, true, true}), "3.000000/4.000000 repeating");
  // Nothing remaining means a cycle at its start, not a finished one: the elapsed time is 0,
  // although plain subtraction would give 4.
  EXPECT_EQ(elapsed({0.0f, 4.0f, true, true}), "0.000000/4.000000 repeating");
  // A zero duration is accepted as long as the cycle is inactive; the next case has the same zeros
  // but is active, and is refused.
  EXPECT_EQ(elapsed({0.0f, 0.0f, false, false}), "0.000000/0.000000 once");
  EXPECT_EQ(elapsed({0.0f, 0.0f, true, true}), "furnace: save includes active cycle with invalid duration 0");
  EXPECT_EQ(elapsed({0.0f, nan, true, true}), "furnace: save includes active cycle with invalid duration nan");
  // More time remaining than the cycle lasts would give a negative elapsed time, here 4 - 5 = -1.
  EXPECT_EQ(elapsed({5.0f, 4.0f, true, true}), "furnace: invalid remaining secs 5 for cycle duration 4");
  EXPECT_EQ(elapsed({nan, 4.0f, true, true}), "furnace: invalid remaining secs nan for cycle duration 4");
  // An inactive cycle must have no duration left over, so 2.5 is reported as a contradiction and
  // not silently dropped.
  EXPECT_EQ(elapsed({0.0f, 2.5f, false, true}), "furnace: save marks cycle inactive but keeps duration 2.5");
  // The component keeps the duration and flags; the timer carries what remains.
  const auto r = std::get<RestoredCycle>(restore_building_cycle({1.0f, 4.0f, true, false}, "furnace"));
  // The remaining second is cleared to 0 in the component, so the time left is held in one place,
  // the timer.
  EXPECT_EQ(r.cycle, (BuildingCycle{0.0f, 4.0f, true, false}));
}

// Refilling puts saved stacks into sixteen slots under a limit of 100 per slot. Lack of room is
// reported next to the inventory that was filled, while a missing item definition fails the whole
// refill.
TEST(LoadRules, MekframeInventoryRefill) {
  const ItemRegistry items = test::uniform_registry(100);
  // Prints the slots in order, with a dash for an empty one, then the text for whatever was left
  // out, after a bar. Slot positions therefore count in the comparisons, not just totals.
  const auto slots = [&](std::vector<ItemStack> stacks) -> std::string {
    auto r = mekframe_inventory_from_stacks(4, stacks, items);
    if (auto* e = std::get_if<std::string>(&r)) return *e;
    std::string out;
    for (const auto& s : std::get<LoadedInventory>(r).inventory.slots)
      out += s ? std::to_string(s->quantity) + " " : "- ";
    for (const std::string& left : std::get<LoadedInventory>(r).left_out) out += "| " + left;
    return out;
  };
  // A saved stack may exceed the slot limit and is split: 250 becomes 100 + 100 + 50.
  EXPECT_EQ(slots({{ItemType::IronOre, 250}}), "100 100 50 - - - - - - - - - - - - - ");
  // Stacks of one kind are merged before a new slot is opened: the second 60 adds 40 to the first
  // slot and puts 20 in the next.
  EXPECT_EQ(slots({{ItemType::IronOre, 60}, {ItemType::IronOre, 60}}), "100 20 - - - - - - - - - - - - - - ");
  // A stack of zero is no error and takes up no slot.
  EXPECT_EQ(slots({{ItemType::IronOre, 0}}), "- - - - - - - - - - - - - - - - ");
  std::vector<ItemStack> seventeen;
  // The kinds repeat after twelve, but each stack is already full, so repeats cannot merge and
  // every stack needs a slot of its own. The seventeenth has index 16 and so ordinal 16 % 12 = 4.
  for (int i = 0; i < 17; ++i) seventeen.push_back({*item_type_from_ordinal(static_cast<std::size_t>(i % 12)), 100});
  // What fits is kept: sixteen full slots, the seventeenth stack left out and named.
  EXPECT_EQ(slots(seventeen),
            "100 100 100 100 100 100 100 100 100 100 100 100 100 100 100 100 "
            "| Mekframe 4: insufficient inventory capacity to load items (100 " +
                std::string(item_type_name(seventeen[16].item)) + " leftover)");
  // A stack that does not fit whole leaves its rest out; a later one still tops up its own kind.
  std::vector<ItemStack> sixteen_and_some(15, ItemStack{ItemType::IronOre, 100});
  // This takes the sixteenth and last slot and leaves room for 10 more screws.
  sixteen_and_some.push_back({ItemType::Screws, 90});
  // The fifteen iron slots are full and no slot is free, so all 30 are left out.
  sixteen_and_some.push_back({ItemType::IronOre, 30});
  // Loading must go on after the iron ore failed to fit: 10 of these bring the screws from 90 to
  // 100, and the other 20 are reported.
  sixteen_and_some.push_back({ItemType::Screws, 30});
  EXPECT_EQ(slots(sixteen_and_some),
            "100 100 100 100 100 100 100 100 100 100 100 100 100 100 100 100 "
            "| Mekframe 4: insufficient inventory capacity to load items (30 " +
                std::string(item_type_name(ItemType::IronOre)) +
                " leftover)| Mekframe 4: insufficient inventory capacity to load items (20 " +
                std::string(item_type_name(ItemType::Screws)) + " leftover)");
  // Works on a copy, because the lambda above holds a reference to the full registry.
  ItemRegistry partial = items;
  partial.item_definitions.erase(ItemType::Screws);
  EXPECT_EQ(std::get<std::string>(mekframe_inventory_from_stacks(1, {{ItemType::Screws, 1}}, partial)),
            "Missing item definition for screws");
}

// Covers two steps that work on a whole payload: bringing a versioned save to the current form,
// and looking for contradictions in it, where nullopt means none was found.
TEST(LoadRules, VersionsAndDamagedSaves) {
  SaveVersion0 old;
  old.mekframes.push_back({1, "a", {1.0f, 3.0f, 2.0f}, {}, false, 0.0f, {}});
  old.next_mekframe_id = 2;
  // Converting version 0 raises a mekframe by half a unit, from y 3.0 to 3.5, and leaves x and z
  // alone.
  EXPECT_EQ(current_payload(SaveVersion{old}).mekframes[0].position, glm::vec3(1.0f, 3.5f, 2.0f));
  SaveVersion1 same;
  // Assigning through the base reference copies just the shared payload, so both versions hold the
  // same data and the version alone decides whether the height changes.
  static_cast<SavePayload&>(same) = old;
  EXPECT_EQ(current_payload(SaveVersion{same}).mekframes[0].position, glm::vec3(1.0f, 3.0f, 2.0f));

  BuildingRegistry registry;
  // Furnace is the one building with a definition here, which is what makes the splitter
  // permission further down a problem.
  registry.index.definitions[BuildingType::Furnace] = def_of(2, 2);
  SavePayload p;
  p.mekframes = {{4, "a", {}, {}, false, 0, {}}, {9, "b", {}, {}, false, 0, {}}};
  p.next_mekframe_id = 10;
  p.build_permissions = {BuildingType::Furnace};
  EXPECT_EQ(damaged_save_problem(p, registry), std::nullopt);
  // The next id has to be strictly greater than the highest saved one. With ids 4 and 9, 10
  // passes, but 9 would be handed out twice.
  p.next_mekframe_id = 9;
  EXPECT_EQ(damaged_save_problem(p, registry), "next_mekframe_id 9 must be greater than max saved id 9");
  p.mekframes.clear();
  // Without saved mekframes there is no highest id to exceed, so even 0 is accepted.
  p.next_mekframe_id = 0;
  EXPECT_EQ(damaged_save_problem(p, registry), std::nullopt);
  p.build_permissions.push_back(BuildingType::Splitter);
  EXPECT_EQ(damaged_save_problem(p, registry), "splitter: saved build permission missing definition");
}

// Machine records missing from a save are rebuilt from the extraction sites under the footprint.
// The sites must cover it and agree on both resource and cycle time.
TEST(LoadRules, MiningMachinesCompletedFromTheirSites) {
  BuildingRegistry registry;
  registry.index.definitions[BuildingType::MiningMachine] = def_of(2, 2);
  ExtractionLocations sites;
  // Four sites fill the 2x2 footprint. The centre (4.5, 2, 6.5) gives the anchor (4, 2, 6), and
  // the sites lie one level below it, at y=1.
  for (int x : {4, 5})
    for (int z : {6, 7}) sites.sites[{x, 1, z}] = ExtractionSite{ItemType::IronOre, 2.0f};
  const auto machine = [](glm::vec3 at, std::vector<BuildingComponentData> records = {}) {
    return BuildingSaveData{BuildingType::MiningMachine, at, BuildingRotation::Degrees0, std::move(records)};
  };
  // The two machines differ in what was saved: the first has a production record without a recipe,
  // the second has no records. They can share a place because each is completed on its own.
  std::vector<BuildingSaveData> list{machine({4.5f, 2.0f, 6.5f}, {BuildingComponentData{MachineProduction{}}}),
                                     machine({4.5f, 2.0f, 6.5f})};
  ASSERT_EQ(complete_mining_machines(list, registry, sites), std::nullopt);
  const ExtractionSiteAssignment want{ItemType::IronOre, GivenRecipe::ExtractIronOre, 2.0f};
  // The existing production record is filled in where it stands and the assignment is added behind
  // it. With no records, as in the second machine, the assignment comes first. The vectors compare
  // in order, so this order is part of the check.
  EXPECT_EQ(list[0].components,
            (std::vector<BuildingComponentData>{BuildingComponentData{MachineProduction{GivenRecipe::ExtractIronOre}},
                                                BuildingComponentData{want}}));
  EXPECT_EQ(list[1].components,
            (std::vector<BuildingComponentData>{
                BuildingComponentData{want}, BuildingComponentData{MachineProduction{GivenRecipe::ExtractIronOre}}}));
  // Completed once: a second pass changes nothing.
  const auto done = list;
  ASSERT_EQ(complete_mining_machines(list, registry, sites), std::nullopt);
  EXPECT_EQ(list, done);

  std::vector<BuildingSaveData> off{machine({40.5f, 2.0f, 6.5f})};
  EXPECT_EQ(complete_mining_machines(off, registry, sites),
            "mining_machine: mining machine v1 save missing extraction tiles at anchor (40, 2, 6)");
  // One differing tile out of four is enough to refuse the machine; there is no majority choice.
  sites.sites[{5, 1, 7}] = ExtractionSite{ItemType::CopperOre, 2.0f};
  std::vector<BuildingSaveData> mixed{machine({4.5f, 2.0f, 6.5f})};
  EXPECT_EQ(complete_mining_machines(mixed, registry, sites),
            "mining_machine: extraction footprint mixes resources when hydrating v1 save");
  // The resource agrees again, so the check gets as far as the cycle times, 2.5 against 2.0. The
  // same list goes in a second time, which needs its machine to be still incomplete after the
  // first refusal.
  sites.sites[{5, 1, 7}] = ExtractionSite{ItemType::IronOre, 2.5f};
  EXPECT_EQ(complete_mining_machines(mixed, registry, sites),
            "mining_machine: extraction footprint mixes cycle times when hydrating v1 save");
}

// A diff names, per tile, the positions whose decoration is gone. Loading marks them as removed
// and does not erase them.
TEST(LoadRules, TerrainChanges) {
  TerrainLibrary library;
  // Held by reference, so the checks below see what loading does to the tile inside the library.
  auto& tile = library.tiles[{0, -1}];
  DecorationInstance standing;
  standing.position = {1, 0, -3};
  standing.collision = DecorationCollision::Collider;
  tile.decorations[PositionKey::of(standing.position)] = standing;
  TerrainDiff diff;
  // A decoration stands at the first position but not at the second. Both must end up with a
  // removed entry, hence the expected size of 2.
  diff[{0, -1}] = {{1, 0, -3}, {2, 0, -3}};
  ASSERT_EQ(load_terrain_diff(library, diff), std::nullopt);
  ASSERT_EQ(tile.decorations.size(), 2u);
  for (const auto& [key, d] : tile.decorations) EXPECT_EQ(d.collision, DecorationCollision::Removed);
  // An unknown tile is an error even when its list of positions is empty.
  diff[{7, 7}] = {};
  EXPECT_EQ(load_terrain_diff(library, diff),
            "Tile at position (7, 7) not found in terrain library when loading terrain diff");
}

}  // namespace
}  // namespace tarn
