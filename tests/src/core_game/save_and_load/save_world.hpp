/*
 * Fills an ECS world by direct spawns and inserts, with no app, schedule or game system running,
 * so what a test reads back is exactly the values written here. populate_save_world is the entry
 * point: it adds the story state and permissions first, then cameras, buildings, the belt segment,
 * mekframes and terrain, and returns the entity ids a test needs later. Order matters wherever a
 * component stores another entity's id: the referenced entity has to be spawned first. Call it
 * once per world, because a second call would spawn the singleton entities again.
 */
#pragma once
// A small world with one of everything a save gathers: machines with buffers, cycles and telemetry, a tier-1
// core whose inventory differs from its starting storage, a belt segment carrying items, a power grid, two
// mekframes (one driven, with a camera, and one with gaps in its inventory), removed decorations, the overview
// camera, music and the story state. Components are set by hand, exactly as the game's systems leave them.
#include <vector>

#include "core_game/building_management/model.hpp"
#include "core_game/building_management/neighbour_services.hpp"
#include "core_game/cameras.hpp"
#include "core_game/emotional_core/story_states.hpp"
#include "core_game/emotional_core/trigger_runtime.hpp"
#include "core_game/item_logistics/logistics_networks/relationships.hpp"
#include "core_game/item_logistics/logistics_networks/segments.hpp"
#include "core_game/music_engine/music_engine.hpp"
#include "core_game/players.hpp"
#include "core_game/save_and_load/schema/v1.hpp"
#include "core_game/terrain_v3/tile_data.hpp"
#include "ecs/hierarchy.hpp"
#include "transform/euler.hpp"
#include "transform/transform.hpp"

namespace tarn::test {

// Ids into the world that was passed to populate_save_world, meaningless in another one. The
// overview camera and the singleton entities are not kept here, so a test has to query for those.
struct SaveWorld {
  tw::ecs::Entity furnace, core, belt_a, belt_b, pole, generator, idle_machine, segment, driven, spare, camera;
};

// The turn is stored just as the BuildingRotation component; the transform holds the position
// alone, so a Degrees90 furnace still has an unrotated transform. Callers insert the parts
// specific to a kind afterwards, using the returned id.
inline tw::ecs::Entity spawn_building(tw::ecs::World& w, BuildingType kind, glm::vec3 at, BuildingRotation r) {
  return w.spawn(Building{kind, 1, 1, 1}, tw::transform::Transform::from_translation(at), r).id();
}

inline void spawn_story_state(tw::ecs::World& w) {
  Mood mood;
  mood.security = 0.5f;
  mood.nature = 1.0f;
  w.spawn(mood, MoodSingleton{});
  Memories memories;
  memories.buildings.furnace = 3;
  memories.items.iron_ore = 200;
  // 70000 lies above 65535, so a 16-bit counter could not carry this value through a save.
  memories.camera_switches.to_global = 70000;
  w.spawn(memories, MemoriesSingleton{});
  TieredTriggerRuntime triggers;
  TriggerSetRuntime& tier1 = triggers.set(TriggerSet::Tier1);
  // Names in the queue, the fired set and the cooldowns are written out of alphabetical order, so
  // sorted output can be told from output in the order given here.
  tier1.queue = {"tier1.zeta", "tier1.alpha"};
  tier1.active = "tier1.make_bascrete";
  tier1.fired_once = {"tier1.b", "tier1.a"};
  tier1.cooldowns = {{"tier1.y", 12.5}, {"tier1.x", 30.0}};
  // The current set is Tier1, inserted as a state below, so this entry sits in a set that is not
  // the current one.
  triggers.set(TriggerSet::Tutorial).queue = {"tutorial.ignored"};
  w.spawn(triggers, TieredTriggerRuntimeSingleton{});
  // The states go in as plain resources with their final value; no transition runs, so nothing
  // that reacts to entering a state takes part.
  w.insert_resource(tw::app::State<TutorialState>(TutorialState::FirstOre));
  w.insert_resource(tw::app::State<TriggerSet>(TriggerSet::Tier1));
  MusicRepeater music;
  music.timer = tw::app::Timer::from_seconds(90.0, tw::app::TimerMode::Once);
  // 12.5 s of the 90 s have passed and 77.5 s remain, so the one-shot timer is part way through
  // and not finished.
  music.timer.tick(tw::app::duration_from_secs(12.5));
  music.enabled = true;
  music.phase = MusicPhase::Playing;
  w.insert_resource(std::move(music));
}

inline void spawn_permissions(tw::ecs::World& w) {
  // Granted out of enum order; the save sorts them.
  w.spawn(BuildPermissions{{BuildingType::Splitter, BuildingType::Fabricator, BuildingType::Furnace}},
          BuildPermissionsSingleton{});
  w.spawn(RecipePermissions{{GivenRecipe::SmeltIronIngot, GivenRecipe::HandcraftIronIngot}},
          RecipePermissionsSingleton{});
  // Ids 1 and 2 are taken by the two mekframes spawned further down, so 3 is the next free one.
  // Keep this in step when adding a mekframe.
  w.spawn(NextMekframeId{3}, NextMekframeIdSingleton{});
}

inline SaveWorld populate_save_world(tw::ecs::World& w) {
  SaveWorld s;
  spawn_story_state(w);
  spawn_permissions(w);
  w.spawn(GlobalCamera{},
          tw::transform::Transform{{256.0f, 40.0f, 240.0f}, glm::quat{0.5f, 0.5f, 0.5f, 0.5f}, glm::vec3{1.0f}},
          GlobalCameraController{-0.6f, 1.25f});

  s.furnace = spawn_building(w, BuildingType::Furnace, {10.5f, 2.0f, 4.5f}, BuildingRotation::Degrees90);
  // The output buffer is the empty case: no item and a count of 0. The cycle's two floats stay 0
  // while the timer holds real progress, which lets a test tell which of the two components a
  // value came from.
  w.insert(s.furnace, PlayerDeletable{}, BeltInputBuffer{ItemType::IronOre, 4}, BeltOutputBuffer{std::nullopt, 0},
           MachineProduction{GivenRecipe::SmeltIronIngot}, BuildingCycle{0.0f, 0.0f, true, true},
           BuildingCycleTimer{tw::app::Timer::from_seconds(4.0, tw::app::TimerMode::Repeating)},
           ProductionTelemetry{60.0f, 12.0f, ItemType::IronIngot, 1234.5}, PowerConsumer{5.0f, true, true},
           NeedsBuildingMaterialFix{});
  // The timer component must already be inserted, as this reaches into it. 1.5 s of 4 s leaves it
  // mid-cycle, short of the point where a repeating timer wraps.
  w.get_mut<BuildingCycleTimer>(s.furnace)->timer.tick(tw::app::duration_from_secs(1.5));

  s.core = spawn_building(w, BuildingType::Tier1Core, {256.0f, 2.0f, 256.0f}, BuildingRotation::Degrees0);
  // Storage and inventory have no item in common: 50 iron ore against 7 screws and 2 bascrete.
  // Reading the wrong component therefore shows at once, and the empty slot in the middle shows
  // whether slot positions survive.
  w.insert(s.core, Tier1CoreStorage{tw::serial::Usize{6}, {{ItemType::IronOre, 50}}},
           Tier1CoreInventory{{{ItemStack{ItemType::Screws, 7}, std::nullopt, ItemStack{ItemType::Bascrete, 2}}}});

  s.belt_a = spawn_building(w, BuildingType::BeltStraightLevel0, {0.5f, 2.0f, 0.5f}, BuildingRotation::Degrees0);
  s.belt_b = spawn_building(w, BuildingType::BeltCurveLevel0, {1.5f, 2.0f, 0.5f}, BuildingRotation::Degrees270);
  // The cell is the translation rounded down: (0.5, 2, 0.5) gives (0, 2, 0), and the second belt
  // at x = 1.5 gives (1, 2, 0).
  w.insert(s.belt_a, StraightBelt{}, BeltConnectableThingAdded{{0, 2, 0}},
           BeltConnections{{{{0, 0, -1}, BeltDirection::Back}}, {{{0, 0, 1}, BeltDirection::Front}}});
  w.insert(s.belt_b, CurvedBelt{}, BeltConnectableThingAdded{{1, 2, 0}}, PositionOffset{0, 0, -1});

  s.generator = spawn_building(w, BuildingType::Generator, {20.0f, 2.0f, 20.0f}, BuildingRotation::Degrees180);
  w.insert(s.generator, PowerProducer{50.0f, 5.0f, true}, GasExtractor{});
  s.pole = spawn_building(w, BuildingType::PowerPole, {24.0f, 2.0f, 20.0f}, BuildingRotation::Degrees0);
  // The node stores the generator's id, which is why the generator is spawned before the pole.
  w.insert(s.pole, PowerGridNode{s.generator, 12.0f, 4.0f});
  s.idle_machine = spawn_building(w, BuildingType::Fabricator, {30.0f, 2.0f, 30.0f}, BuildingRotation::Degrees0);
  // The reverse of the furnace: the cycle holds 3 and 9 with both flags off, while its timer is
  // never ticked and stands at 0 of 9 s.
  w.insert(s.idle_machine, Fabricator{}, BuildingCycle{3.0f, 9.0f, false, false},
           BuildingCycleTimer{tw::app::Timer::from_seconds(9.0, tw::app::TimerMode::Repeating)});

  // Both belts must exist by now, since the topology lists their ids, belt_a ahead of belt_b.
  s.segment =
      w.spawn(
           RawSegmentTopology{{s.belt_a, s.belt_b}, {}},
           SegmentTraffic{{BeltItem{41, ItemType::IronOre, 1.5f, 1.0f}, BeltItem{42, ItemType::Screws, 0.25f, 1.0f}}})
          .id();

  Inventory driven_inventory;
  // Sixteen empty slots, of which 1 and 5 are filled. A save that packed the stacks together would
  // move them to 0 and 1, so the gaps matter.
  driven_inventory.slots.resize(16);
  driven_inventory.slots[1] = ItemStack{ItemType::CopperOre, 9};
  driven_inventory.slots[5] = ItemStack{ItemType::IronIngot, 3};
  s.driven = w.spawn(Mekframe{1, "Tier 0 #1"},
                     tw::transform::Transform{
                         {250.0f, 3.0f, 250.0f}, tw::transform::from_euler_yxz(1.0f, 0.0f, 0.0f), glm::vec3{1.0f}},
                     MekframeInventory{driven_inventory}, ActiveMekFrame{})
                 .id();
  // The look direction is split over two entities: the body carries the yaw of 1.0 and this child
  // the pitch of -0.25. The body has to be spawned first for ChildOf to name it.
  s.camera = w.spawn(MekframeCamera{},
                     tw::transform::Transform::from_rotation(tw::transform::from_euler_yxz(0.0f, -0.25f, 0.0f)),
                     tw::ecs::ChildOf{s.driven})
                 .id();
  s.spare = w.spawn(Mekframe{2, "Tier 0 #2"}, tw::transform::Transform::from_xyz(240.0f, 3.0f, 250.0f),
                    MekframeInventory{Inventory{std::vector<std::optional<ItemStack>>(16)}})
                .id();

  TerrainLibrary library;
  auto& tile = library.tiles[{0, -1}];
  tile.tile = {0, -1};
  const auto decoration = [](glm::vec3 p, DecorationCollision c) {
    DecorationInstance d;
    d.position = p;
    d.collision = c;
    return d;
  };
  // The key is made from the same position the decoration holds; keep the two equal when editing.
  // The neighbour at x = 2 is still standing and serves as the counter-example to the removed one.
  tile.decorations[PositionKey::of({1, 0, -3})] = decoration({1, 0, -3}, DecorationCollision::Removed);
  tile.decorations[PositionKey::of({2, 0, -3})] = decoration({2, 0, -3}, DecorationCollision::Collider);
  library.tiles[{4, 4}].tile = {4, 4};  // no removed decorations: no entry
  w.insert_resource(std::move(library));
  return s;
}

}  // namespace tarn::test
