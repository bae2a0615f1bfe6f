#pragma once
// Taking one save: the collectors that gather each part of the payload from the world, and the system that
// chooses the path, writes the two files and returns GameSaveIO to Idle, all within the frame that enters
// Saving. Each collector is a pure function of the world it reads; only save_game changes anything (the
// autosave slot and the next GameSaveIO state).
//
//   SavePayload p = collect_save_payload(world);   // stops the program on a world that breaks its invariants
#include <span>
#include <vector>

#include "core_game/emotional_core/trigger_runtime.hpp"
#include "core_game/music_engine/music_engine.hpp"
#include "core_game/save_and_load/schema/v1.hpp"
#include "core_game/terrain_v3/tile_data.hpp"
#include "ecs/ecs.hpp"

namespace tarn {

// The entities carrying T, in storage order (the order every collector visits them in).
template <class T>
std::span<const tw::ecs::Entity> entities_with(const tw::ecs::World& world) {
  const auto* pool = world.pool<T>();
  return pool ? std::span<const tw::ecs::Entity>(pool->entities(), pool->size()) : std::span<const tw::ecs::Entity>{};
}

// The non-empty stacks of an inventory, closed up in slot order.
std::vector<ItemStack> filled_stacks(const Inventory& inventory);

// Every building with its kind, translation, rotation and saved component records in their fixed order.
std::vector<BuildingSaveData> collect_building_save_data(const tw::ecs::World& world);
// The saved records of one building's components, in their fixed order.
std::vector<BuildingComponentData> collect_building_components(const tw::ecs::World& world, tw::ecs::Entity building);

std::vector<MekframeSaveData> collect_mekframe_save_data(const tw::ecs::World& world);

// Per tile, the removed decorations' positions; tiles without any get no entry.
TerrainDiff collect_terrain_diff(const TerrainLibrary& library);

GlobalCameraSaveData collect_global_camera_save_data(const tw::ecs::World& world);

std::vector<SegmentSaveData> collect_segment_save_data(const tw::ecs::World& world);

// The Tier1 trigger runtime's four payload fields (queue, active, once, cooldowns); empty without a runtime.
void collect_emotional_state_save_data(const TriggerSetRuntime* tier1, SavePayload& payload);

// The whole payload of a save of this world.
SavePayload collect_save_payload(const tw::ecs::World& world);

// Runs on entering GameSaveIO::Saving: path, collect, write (the outcome in PendingSaveRequest), then
// GameSaveIO::Idle whatever the outcome.
void save_game(tw::ecs::World& world);

}  // namespace tarn
