/*
 * Fills the building registry in two stages: labelled paths are copied out of the definitions
 * first, then turned into asset handles. Resolving reads the paths that populating wrote, so it
 * must run afterwards, and again after each repopulation, because populating empties the handles.
 * The cost check stands apart and compares the definition index with the items.
 */
#include "core_game/building_management/building_registry.hpp"

#include "core_game/asset_handles/canonical_gltf.hpp"
#include "core_game/item_logistics/items/item_registry.hpp"

namespace tarn {

void populate_building_registry(BuildingRegistry& registry, const std::array<const BuildingsData*, 4>& files) {
  registry.support_platform_scene = kSupportPlatformScenePath;
  registry.belt_source_material = kBeltSourceMaterialPath;
  registry.index = collect_building_definitions(files);
  registry.scenes.clear();
  registry.animations.clear();
  registry.icons.clear();
  registry.sounds.clear();
  // Handles from an earlier resolve belong to the old paths; until the next resolve,
  // assets.scene(kind) returns null.
  registry.assets = {};
  for (const auto& [kind, def] : registry.index.definitions) {
    registry.scenes[kind] = def.model.scene_path;
    // A kind without an animation path gets no entry, so animation(kind) is null for it. Sounds
    // differ: each defined kind gets an entry, possibly with both sounds unset.
    if (def.model.animation_path) registry.animations[kind] = *def.model.animation_path;
    registry.icons[kind] = def.display.icon_path;
    BuildingSoundHandles sounds;
    auto to_handle = [](const BuildingSound& s) {
      return BuildingSoundHandle{s.path, std::chrono::milliseconds(s.duration_ms)};
    };
    if (def.audio.startup_sound) sounds.startup = to_handle(*def.audio.startup_sound);
    if (def.audio.running_sound) sounds.running = to_handle(*def.audio.running_sound);
    registry.sounds[kind] = std::move(sounds);
  }
}

void resolve_building_registry_assets(BuildingRegistry& registry, CanonicalGltfRegistry& canonical,
                                      const tw::asset::AssetServer& server) {
  BuildingRegistryAssets a;
  if (registry.support_platform_scene)
    a.support_platform_scene = canonical_scene_handle(canonical, *registry.support_platform_scene, server);
  if (registry.belt_source_material) a.belt_source_material = canonical_material_handle(canonical, server);
  for (const auto& [kind, path] : registry.scenes) a.scenes[kind] = canonical_scene_handle(canonical, path, server);
  for (const auto& [kind, path] : registry.animations)
    a.animations[kind] = canonical_animation_handle(canonical, path, server);
  for (const auto& [kind, path] : registry.icons) a.icons[kind] = server.load<tw::asset::Image>(path);
  for (const auto& [kind, s] : registry.sounds) {
    BuildingSoundAssets sa;
    if (s.startup) sa.startup = server.load<tw::asset::AudioClip>(s.startup->handle);
    if (s.running) sa.running = server.load<tw::asset::AudioClip>(s.running->handle);
    a.sounds[kind] = std::move(sa);
  }
  // Built aside and moved in whole, so no entry of a previous resolve survives.
  registry.assets = std::move(a);
}

bool validate_building_costs_once(BuildingCostValidationState& state, const BuildingRegistry& registry,
                                  const ItemRegistry& items) {
  if (state.validated) return false;
  // Leaves the state unvalidated, so a later call tries again once both registries are filled.
  if (registry.empty() || items.item_definitions.empty()) return false;
  validate_building_costs(registry.index, items);
  state.validated = true;
  return true;
}

}  // namespace tarn
