#pragma once
// The records a save file holds: one SaveGameData, whose payload carries the state of every subsystem that a
// save restores. Field and variant names and their order are the file format: the MessagePack body writes
// records as arrays of their fields in this order, the RON twin writes the names. Both are written by the
// generic drivers from these descriptions (see save_codec.hpp):
//
//   SaveGameData data = current_save(std::move(payload));     // version 1, SaveVersion1
//   std::vector<std::uint8_t> body = encode_save_body(data);  // 0x92 0x01 0x81 0xac "SaveVersion1" ...
//
// SaveVersion0 and SaveVersion1 hold the same seventeen fields; only their record names differ. An older
// game wrote SaveVersion0; this one always writes SaveVersion1.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

#include "core_game/building_management/building_component_data.hpp"
#include "core_game/building_management/building_type.hpp"
#include "core_game/building_management/model.hpp"
#include "core_game/emotional_core/memories.hpp"
#include "core_game/emotional_core/story_states.hpp"
#include "core_game/emotional_core/trigger_definitions.hpp"
#include "core_game/item_logistics/items/inventory.hpp"
#include "core_game/item_logistics/items/item_type.hpp"
#include "core_game/music_engine/music_engine.hpp"
#include "core_game/production/given_recipe.hpp"
#include "serial/glm.hpp"
#include "serial/schema.hpp"

namespace tarn {

// A terrain tile's coordinates along world x and z.
using TileKey = std::pair<std::int32_t, std::int32_t>;
// Per tile, the positions of its decorations that were removed. Ordered, so a save is byte-stable.
using TerrainDiff = std::map<TileKey, std::vector<glm::vec3>>;

struct BuildingSaveData {
  BuildingType building{};
  glm::vec3 position{0.0f};  // the transform's translation, not the grid anchor
  BuildingRotation rotation{};
  std::vector<BuildingComponentData> components;
  friend bool operator==(const BuildingSaveData&, const BuildingSaveData&) = default;
};
TW_RECORD(BuildingSaveData, building, position, rotation, components)

struct MekframeSaveData {
  std::uint64_t id = 0;
  std::string name;
  glm::vec3 position{0.0f};
  glm::vec3 rotation{0.0f};  // Euler angles in radians, Y, X, Z order (yaw, pitch, roll)
  bool is_active = false;
  float camera_pitch = 0.0f;
  std::vector<ItemStack> inventory;  // non-empty stacks in slot order
  friend bool operator==(const MekframeSaveData&, const MekframeSaveData&) = default;
};
TW_RECORD(MekframeSaveData, id, name, position, rotation, is_active, camera_pitch, inventory)

struct GlobalCameraSaveData {
  glm::vec3 position{0.0f};
  glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
  float pitch = 0.0f;
  float yaw = 0.0f;
  friend bool operator==(const GlobalCameraSaveData&, const GlobalCameraSaveData&) = default;
};
TW_RECORD(GlobalCameraSaveData, position, rotation, pitch, yaw)

struct SegmentItemSave {
  ItemType item{};
  float progress = 0.0f;  // along the segment, 1.0 per belt
  float speed = 0.0f;
  friend bool operator==(const SegmentItemSave&, const SegmentItemSave&) = default;
};
TW_RECORD(SegmentItemSave, item, progress, speed)

struct SegmentSaveData {
  std::vector<glm::ivec3> belts;  // grid cell of each belt, head first
  std::vector<SegmentItemSave> items;
  friend bool operator==(const SegmentSaveData&, const SegmentSaveData&) = default;
};
TW_RECORD(SegmentSaveData, belts, items)

// The seventeen payload fields, shared by both payload versions.
struct SavePayload {
  std::vector<BuildingSaveData> buildings;
  std::vector<MekframeSaveData> mekframes;
  std::vector<SegmentSaveData> segments;
  TerrainDiff terrain_diff_data;
  GlobalCameraSaveData global_camera;
  Mood mood;
  Memories memories;
  TutorialState tutorial_state = TutorialState::WaitingForResources;
  TriggerSet trigger_set = TriggerSet::Tutorial;
  MusicState music;
  std::vector<BuildingType> build_permissions;  // ascending by index, no duplicates
  std::vector<GivenRecipe> recipe_permissions;  // ascending by index, no duplicates
  std::uint64_t next_mekframe_id = 0;
  std::vector<std::string> tier1_trigger_queue;  // front first
  std::optional<std::string> tier1_trigger_active;
  std::vector<std::string> tier1_triggers_once;                         // byte order
  std::vector<std::pair<std::string, double>> tier1_trigger_cooldowns;  // by name, byte order
  friend bool operator==(const SavePayload&, const SavePayload&) = default;
};

struct SaveVersion0 : SavePayload {
  friend bool operator==(const SaveVersion0&, const SaveVersion0&) = default;
};
struct SaveVersion1 : SavePayload {
  friend bool operator==(const SaveVersion1&, const SaveVersion1&) = default;
};

template <class P>
constexpr auto save_payload_record(std::string_view name) {
  using tw::serial::field;
  using S = SavePayload;
  return tw::serial::record<P>(
      name, field("buildings", &S::buildings), field("mekframes", &S::mekframes), field("segments", &S::segments),
      field("terrain_diff_data", &S::terrain_diff_data), field("global_camera", &S::global_camera),
      field("mood", &S::mood), field("memories", &S::memories), field("tutorial_state", &S::tutorial_state),
      field("trigger_set", &S::trigger_set), field("music", &S::music),
      field("build_permissions", &S::build_permissions), field("recipe_permissions", &S::recipe_permissions),
      field("next_mekframe_id", &S::next_mekframe_id), field("tier1_trigger_queue", &S::tier1_trigger_queue),
      field("tier1_trigger_active", &S::tier1_trigger_active), field("tier1_triggers_once", &S::tier1_triggers_once),
      field("tier1_trigger_cooldowns", &S::tier1_trigger_cooldowns));
}
constexpr auto tw_describe(tw::serial::Tag<SaveVersion0>) { return save_payload_record<SaveVersion0>("SaveVersion0"); }
constexpr auto tw_describe(tw::serial::Tag<SaveVersion1>) { return save_payload_record<SaveVersion1>("SaveVersion1"); }

struct SaveVersion {
  std::variant<SaveVersion0, SaveVersion1> value;
  friend bool operator==(const SaveVersion&, const SaveVersion&) = default;
};
constexpr auto tw_describe(tw::serial::Tag<SaveVersion>) {
  using namespace tw::serial;
  return data_enum("SaveVersion", &SaveVersion::value, newtype_variant("SaveVersion0"),
                   newtype_variant("SaveVersion1"));
}

inline constexpr std::int32_t kSaveFileVersion = 1;

struct SaveGameData {
  std::int32_t save_file_version = kSaveFileVersion;
  SaveVersion save_version;
  friend bool operator==(const SaveGameData&, const SaveGameData&) = default;
};
TW_RECORD(SaveGameData, save_file_version, save_version)

// A save of the current layout: file version 1 holding a SaveVersion1 payload.
inline SaveGameData current_save(SavePayload payload) {
  SaveVersion1 v1;
  static_cast<SavePayload&>(v1) = std::move(payload);
  return SaveGameData{kSaveFileVersion, SaveVersion{std::move(v1)}};
}

}  // namespace tarn
