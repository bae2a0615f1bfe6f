#pragma once
// The building registry: the definitions by kind plus the model, animation, icon and sound handles of each.
#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core_game/building_management/definitions.hpp"

namespace tarn {

// A labelled asset path until the asset system's shared handles replace it; the registry only hands it out.
using BuildingAssetHandle = std::string;

inline constexpr const char* kSupportPlatformScenePath = "core/buildings/platform/Platform_01.glb#Scene0";
inline constexpr const char* kBeltSourceMaterialPath = "core/buildings/belts/Belt_01_Straight_Level_0.glb#Material0";

struct BuildingSoundHandle {
  BuildingAssetHandle handle;
  std::chrono::milliseconds duration{0};
  friend bool operator==(const BuildingSoundHandle&, const BuildingSoundHandle&) = default;
};

struct BuildingSoundHandles {
  std::optional<BuildingSoundHandle> startup;
  std::optional<BuildingSoundHandle> running;
  friend bool operator==(const BuildingSoundHandles&, const BuildingSoundHandles&) = default;
};

struct BuildingRegistry {
  std::optional<BuildingAssetHandle> belt_source_material;
  std::optional<BuildingAssetHandle> support_platform_scene;
  BuildingDefinitionIndex index;  // definitions, kinds_by_category (by_category), mirror_kinds
  SeededEnumMap<BuildingType, BuildingAssetHandle> scenes;
  SeededEnumMap<BuildingType, BuildingAssetHandle> animations;
  SeededEnumMap<BuildingType, BuildingAssetHandle> icons;
  SeededEnumMap<BuildingType, BuildingSoundHandles> sounds;

  const BuildingDefinition* definition(BuildingType t) const { return index.definition(t); }
  const std::vector<BuildingType>* kinds_of(BuildingCategory c) const { return index.kinds_of(c); }
  bool is_mirror_kind(BuildingType t) const { return index.mirror_kinds.contains(t); }
  const BuildingAssetHandle* scene(BuildingType t) const { return find(scenes, t); }
  const BuildingAssetHandle* animation(BuildingType t) const { return find(animations, t); }
  const BuildingAssetHandle* icon(BuildingType t) const { return find(icons, t); }
  const BuildingSoundHandles* sound(BuildingType t) const { return find(sounds, t); }
  bool empty() const { return index.definitions.empty(); }

 private:
  template <class M>
  static const typename M::mapped_type* find(const M& m, BuildingType k) {
    auto it = m.find(k);
    return it == m.end() ? nullptr : &it->second;
  }
};

struct BuildingCostValidationState {
  bool validated = false;
};

// Replaces the registry's content with the four files' definitions and their handles (null: not loaded,
// which stops the program as collect_building_definitions does). Running it again gives the same content.
void populate_building_registry(BuildingRegistry& registry, const std::array<const BuildingsData*, 4>& files);

// Checks the costs once both registries hold something; stops the program on a bad cost.
// Returns whether the check ran (and the state is now validated).
bool validate_building_costs_once(BuildingCostValidationState& state, const BuildingRegistry& registry,
                                  const ItemRegistry& items);

}  // namespace tarn
