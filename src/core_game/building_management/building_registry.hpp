#pragma once
// The building registry: the definitions by kind plus the model, animation, icon and sound handles of each.
#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "asset/audio.hpp"
#include "asset/gltf.hpp"
#include "asset/image.hpp"
#include "asset/server.hpp"
#include "core_game/building_management/definitions.hpp"

namespace tarn {

struct CanonicalGltfRegistry;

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

struct BuildingSoundAssets {
  std::optional<tw::asset::Handle<tw::asset::AudioClip>> startup;
  std::optional<tw::asset::Handle<tw::asset::AudioClip>> running;
};

// The loaded assets behind the labelled paths: canonical model, clip and material handles, the icons and the
// sounds from the asset server. Filled when the game's assets have loaded; empty in worlds without them.
struct BuildingRegistryAssets {
  std::optional<tw::asset::Handle<tw::asset::GltfMaterial>> belt_source_material;
  std::optional<tw::asset::Handle<tw::asset::GltfScene>> support_platform_scene;
  SeededEnumMap<BuildingType, tw::asset::Handle<tw::asset::GltfScene>> scenes;
  SeededEnumMap<BuildingType, tw::asset::Handle<tw::asset::GltfAnimation>> animations;
  SeededEnumMap<BuildingType, tw::asset::Handle<tw::asset::Image>> icons;
  SeededEnumMap<BuildingType, BuildingSoundAssets> sounds;

  const tw::asset::Handle<tw::asset::GltfScene>* scene(BuildingType t) const {
    auto it = scenes.find(t);
    return it == scenes.end() ? nullptr : &it->second;
  }
  const tw::asset::Handle<tw::asset::GltfAnimation>* animation(BuildingType t) const {
    auto it = animations.find(t);
    return it == animations.end() ? nullptr : &it->second;
  }
};

struct BuildingRegistry {
  std::optional<BuildingAssetHandle> belt_source_material;
  std::optional<BuildingAssetHandle> support_platform_scene;
  BuildingDefinitionIndex index;  // definitions, kinds_by_category (by_category), mirror_kinds
  SeededEnumMap<BuildingType, BuildingAssetHandle> scenes;
  SeededEnumMap<BuildingType, BuildingAssetHandle> animations;
  SeededEnumMap<BuildingType, BuildingAssetHandle> icons;
  SeededEnumMap<BuildingType, BuildingSoundHandles> sounds;
  BuildingRegistryAssets assets;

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

// Resolves the registry's paths into asset handles: scenes, clips and the belt material through the canonical
// model registry (which stops the program on a path it cannot resolve), icons and sounds from the asset server.
// Replaces what `assets` held.
void resolve_building_registry_assets(BuildingRegistry& registry, CanonicalGltfRegistry& canonical,
                                      const tw::asset::AssetServer& server);

// Checks the costs once both registries hold something; stops the program on a bad cost.
// Returns whether the check ran (and the state is now validated).
bool validate_building_costs_once(BuildingCostValidationState& state, const BuildingRegistry& registry,
                                  const ItemRegistry& items);

}  // namespace tarn
