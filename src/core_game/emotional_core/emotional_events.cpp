/*
 * Turns game messages into counts in Memories. Each handler reads one kind of message and passes
 * it to a count function that changes the single Memories entity. Two message kinds also start
 * here: mode exits and entries yield CameraSwitch, and a newly built power consumer is marked,
 * judged once the grids have settled, and reported if it has no grid. Those writers run before the
 * PostUpdate handlers or on mode changes, and share state only through PreviousGameMode and the
 * pending mark.
 */
#include "core_game/emotional_core/emotional_events.hpp"

#include <fmt/format.h>

#include "core_game/asset_handles/game_loading.hpp"
#include "core_game/building_management/neighbour_services.hpp"
#include "core_game/panic.hpp"
#include "core_game/power/components.hpp"
#include "core_game/power/grid_evaluation.hpp"
#include "serial/enum_ids.hpp"

namespace tarn {

using namespace tw::ecs;
using namespace tw::app;

namespace {

using MemoriesRef = Single<Mut<Memories>, With<MemoriesSingleton>>;

// MekframeBuilt names the mekframe's kind in `kind`; a message without one announces a tier-0 mekframe.
template <class M>
std::string_view mekframe_type_of(const M& m) {
  // Decided at compile time by whether the message type has a kind member. If kind is an owning
  // string, the returned view points into the message and must not outlive it.
  if constexpr (requires { m.kind; })
    return m.kind;
  else
    return kTier0MekframeType;
}

void handle_building_built_events(MessageReader<BuildingBuilt> built, MemoriesRef memories) {
  for (const BuildingBuilt& b : built.read()) count_building_built(**memories, b.building_type);
}

void handle_buildings_placed_outside_power_events(MessageReader<BuildingPlacedOutsidePower> outside,
                                                  MemoriesRef memories) {
  // The message carries no data, so its number alone matters: three messages add three.
  for ([[maybe_unused]] const auto& o : outside.read()) ++(*memories)->buildings.placed_outside_power;
}

void handle_building_menu_opened_events(MessageReader<BuildingMenuOpened> opened, MemoriesRef memories) {
  for (const BuildingMenuOpened& o : opened.read()) {
    Memories copy = (*memories).get();  // counted on a copy: an ignored kind leaves Memories unmarked
    // The whole copy is written back, and only after a count really rose.
    if (count_building_menu_opened(copy, o.building_type)) **memories = copy;
  }
}

void handle_mekframe_built_events(MessageReader<MekframeBuilt> built, MemoriesRef memories) {
  for (const MekframeBuilt& b : built.read()) count_mekframe_built(**memories, mekframe_type_of(b));
}

void handle_item_produced_events(MessageReader<ItemProduced> produced, MemoriesRef memories) {
  for (const ItemProduced& p : produced.read()) count_items_produced(**memories, p.item, p.quantity);
}

void handle_camera_switch_events(MessageReader<CameraSwitch> switches, MemoriesRef memories) {
  for (CameraSwitch s : switches.read()) count_camera_switch(**memories, s);
}

template <GameMode M>
void mark_previous_mode(ResMut<PreviousGameMode> previous) {
  // Each mode needs its own instantiation because the mode is a template argument, not something
  // the system looks up.
  previous->mode = M;
}

template <GameMode M>
void track_switch_on_enter(Res<PreviousGameMode> previous, MessageWriter<CameraSwitch> switches) {
  // Nothing is written for the first mode of a game or for a pair that is not a camera switch.
  if (auto s = camera_switch_on_enter(M, previous->mode)) switches.write(*s);
}

void queue_outside_power_checks(MessageReader<BuildingBuilt> built, Commands cmd,
                                Query<Entity, With<PowerConsumer>> consumers) {
  // Only marks the building, because a consumer just placed has not been given its grid yet.
  // Buildings that use no power are never marked and so never counted as outside power.
  for (const BuildingBuilt& b : built.read())
    if (consumers.contains(b.entity)) cmd.entity(b.entity).insert(PendingOutsidePowerCheck{});
}

// Waits while the grids are due for a rebuild: membership is only known once they are settled.
void resolve_outside_power_checks(Commands cmd, Query<const PowerGridDirty&, With<PowerGridDirtySingleton>> dirty,
                                  Query<Entity, const PowerConsumer&, With<PendingOutsidePowerCheck>> pending,
                                  MessageWriter<BuildingPlacedOutsidePower> outside) {
  const PowerGridDirty* flag = nullptr;
  for (const PowerGridDirty& d : dirty) flag = &d;
  // With no flag entity, or with a rebuild due, the marks stay in place and the same buildings are
  // looked at again on a later run.
  if (flag == nullptr || flag->value) return;
  for (auto [e, consumer] : pending) {
    if (!consumer.grid) outside.write({});
    // Removed whether or not a grid was found, so a building is judged once. Losing its grid later
    // adds nothing to the count.
    cmd.entity(e).remove<PendingOutsidePowerCheck>();
  }
}

}  // namespace

// The switch has no default, so a compiler that checks enum switches can point out a building type
// added without a counter. Unlike the menu count, an unlisted value is ignored rather than
// stopping the program.
void count_building_built(Memories& m, BuildingType t) {
  BuildingMemories& b = m.buildings;
  switch (t) {
    case BuildingType::Fabricator:
      ++b.fabricator;
      break;
    case BuildingType::Furnace:
      ++b.furnace;
      break;
    case BuildingType::Integrator:
      ++b.integrator;
      break;
    case BuildingType::Tier1Core:
      ++b.tier1_core;
      break;
    case BuildingType::MiningMachine:
      ++b.mining_machine;
      break;
    case BuildingType::GasExtractor:
      ++b.gas_extractor;
      break;
    case BuildingType::Generator:
      ++b.generator;
      break;
    case BuildingType::SensorPost:
      ++b.sensor_post;
      break;
    case BuildingType::PowerPole:
      ++b.power_pole;
      break;
    case BuildingType::BasePlate:
      ++b.base_plate;
      break;
    case BuildingType::BeltStraightLevel0:
      ++b.belt_straight_level_0;
      break;
    case BuildingType::BeltStraightLevel1:
      ++b.belt_straight_level_1;
      break;
    case BuildingType::BeltCurveLevel0:
      ++b.belt_curve_level_0;
      break;
    case BuildingType::BeltCurveLevel0Mirror:
      ++b.belt_curve_level_0_mirror;
      break;
    // Two plain and one mirrored level-1 curve give belt_curve_level_1 = 3. The same mix at level
    // 0 gives 2 and 1 in separate counters.
    case BuildingType::BeltCurveLevel1:
    case BuildingType::BeltCurveLevel1Mirror:
      ++b.belt_curve_level_1;
      break;
    case BuildingType::LifterLevel1:
      ++b.lifter_level_1;
      break;
    case BuildingType::LowererLevel1:
      ++b.lowerer_level_1;
      break;
    case BuildingType::LifterLevel2:
      ++b.lifter_level_2;
      break;
    case BuildingType::Merger:
      ++b.merger;
      break;
    case BuildingType::Splitter:
      ++b.splitter;
      break;
    case BuildingType::PipeStraight:
      ++b.pipe_straight;
      break;
    case BuildingType::PipeCurve:
      ++b.pipe_curve;
      break;
  }
}

void count_items_produced(Memories& m, ItemType item, std::uint64_t quantity) {
  ItemMemories& i = m.items;
  // The position in this table must equal the item's enum value: value 4 reaches iron_ingot.
  // Reordering ItemType or this list alone would credit the wrong item without any compile error.
  std::uint64_t* counters[] = {&i.iron_ore,        &i.copper_ore,   &i.zinc_ore,   &i.basalt_ore,
                               &i.iron_ingot,      &i.copper_ingot, &i.zinc_ingot, &i.structural_iron,
                               &i.galvanized_iron, &i.bascrete,     &i.screws,     &i.low_power_wire};
  const auto index = std::size_t(item);
  // The table has 12 entries, so values 0 to 11 are counted and an item kind from 12 on is dropped
  // silently. It needs an entry here to be remembered.
  if (index < std::size(counters)) *counters[index] += quantity;  // unsigned: wraps
}

void count_mekframe_built(Memories& m, std::string_view mekframe_type) {
  // Checked before the increment, so an unknown kind never reaches the tier-0 counter.
  if (mekframe_type != kTier0MekframeType) panic(fmt::format("Unknown mekframe type: {}", mekframe_type));
  ++m.mekframes.tier0_mekframe;
}

// The result tells the caller whether a counter rose, which decides if Memories is written at all.
bool count_building_menu_opened(Memories& m, BuildingType t) {
  BuildingMenuMemories& p = m.building_menus;
  switch (t) {
    case BuildingType::Fabricator:
      ++p.fabricator;
      return true;
    case BuildingType::Furnace:
      ++p.furnace;
      return true;
    case BuildingType::Tier1Core:
      ++p.tier1_core;
      return true;
    case BuildingType::MiningMachine:
      ++p.mining_machine;
      return true;
    case BuildingType::GasExtractor:
      ++p.gas_extractor;
      return true;
    case BuildingType::SensorPost:
      ++p.sensor_post;
      return true;
    case BuildingType::PowerPole:
      ++p.power_pole;
      return true;
    // Listed by name to keep these two out of the default branch, which would stop the program.
    case BuildingType::Generator:
    case BuildingType::BasePlate:
      return false;
    // A building type that starts to report its panel needs a case above before its first message
    // is sent.
    default:
      panic(fmt::format("BuildingMenuOpened: unsupported building type {}", tw::serial::enum_name(t, "?")));
  }
}

void count_camera_switch(Memories& m, CameraSwitch s) {
  CameraSwitchMemories& c = m.camera_switches;
  switch (s) {
    case CameraSwitch::ToGlobal:
      ++c.to_global;
      break;
    case CameraSwitch::FromGlobalToMekframe:
      ++c.from_global_to_mekframe;
      break;
    // camera_switch_on_enter never returns this value, so it is counted only when a writer sends
    // it directly.
    case CameraSwitch::BetweenMekframe:
      ++c.between_mekframe;
      break;
  }
}

// An empty previous mode equals no mode, so the first entry of a game gives no switch. Going from
// Mekframe through the in-game settings back to Mekframe also gives none, as the stored mode is
// still Mekframe; going on to Global instead gives ToGlobal.
std::optional<CameraSwitch> camera_switch_on_enter(GameMode entered, std::optional<GameMode> previous) {
  if (entered == GameMode::Global && previous == GameMode::Mekframe) return CameraSwitch::ToGlobal;
  if (entered == GameMode::Mekframe && previous == GameMode::Global) return CameraSwitch::FromGlobalToMekframe;
  return std::nullopt;
}

void EmotionalEvents::build(App& app) const {
  app.add_message<BuildingBuilt>()
      .add_message<ItemProduced>()
      .add_message<MekframeBuilt>()
      .add_message<BuildingMenuOpened>()
      .add_message<CameraSwitch>()
      .add_message<BuildingPlacedOutsidePower>();
  add_per_game_resource<PreviousGameMode>(app);

  // Each handler only adds to its own counters, so their order among themselves does not matter. They count
  // after the frame's update, where buildings, machines and mining write these messages: a count read before its
  // writer waited a frame, and a save taken in between lost it.
  app.add_systems(PostUpdate, handle_building_built_events, handle_buildings_placed_outside_power_events,
                  handle_building_menu_opened_events, handle_mekframe_built_events, handle_item_produced_events,
                  handle_camera_switch_events);
  // No order is set between this and the resolving system. That is harmless because the mark
  // waits: a building missed in one run is judged in a later one.
  app.add_systems(Update, queue_outside_power_checks);
  app.add_systems(Update, systems(resolve_outside_power_checks).after(update_consumer_powered_state));

  // The old mode's exit runs before the new mode's entry, so the entry sees the mode just left. Leaving the
  // in-game settings records nothing.
  app.add_systems(OnExit(GameMode::Loading), mark_previous_mode<GameMode::Loading>);
  // Loading and menu exits are recorded to overwrite an older camera mode. Otherwise Mekframe,
  // MainMenu, Global would still find Mekframe stored and count a switch.
  app.add_systems(OnExit(GameMode::StageTwoLoading), mark_previous_mode<GameMode::StageTwoLoading>);
  app.add_systems(OnExit(GameMode::Global), mark_previous_mode<GameMode::Global>);
  app.add_systems(OnExit(GameMode::MainMenu), mark_previous_mode<GameMode::MainMenu>);
  app.add_systems(OnExit(GameMode::Mekframe), mark_previous_mode<GameMode::Mekframe>);
  // Only these two modes are tracked on entry, since entering any other one never makes a switch.
  app.add_systems(OnEnter(GameMode::Global), track_switch_on_enter<GameMode::Global>);
  app.add_systems(OnEnter(GameMode::Mekframe), track_switch_on_enter<GameMode::Mekframe>);
}

}  // namespace tarn
