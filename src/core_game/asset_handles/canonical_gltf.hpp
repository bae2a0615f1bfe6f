/*
 * One table, CanonicalGltfBases::fields(), ties each handle member to its file path, and
 * init_canonical_gltf_registry walks it to key the documents by path. Later lookups go by string:
 * the part before '#' finds the document, the part after it picks the scene, animation or
 * material. Functions taking a non-const registry may add to its cache, those taking a const one
 * only read it. A failed lookup stops the program, so callers have no not-found result to test.
 */
#pragma once
// The canonical model files: loaded once as whole glTF documents (`CanonicalGltfBases`), with the labelled
// scenes, animations and material the buildings and mekframes use resolved from them and cached
// (`CanonicalGltfRegistry`).
#include <string>
#include <string_view>
#include <unordered_map>

#include "asset/gltf.hpp"
#include "asset/server.hpp"
#include "core_game/asset_handles/collection.hpp"

namespace tarn {

using tw::asset::GltfAnimation;
using tw::asset::GltfDocument;
using tw::asset::GltfMaterial;
using tw::asset::GltfScene;

// A new model needs both a member here and an entry in fields(); without the entry,
// init_canonical_gltf_registry does not register it and its path cannot be resolved.
struct CanonicalGltfBases {
  Handle<GltfDocument> mekframe;
  Handle<GltfDocument> belt_straight;
  Handle<GltfDocument> belt_level2;
  Handle<GltfDocument> belt_curve;
  Handle<GltfDocument> belt_curve_mirror;
  Handle<GltfDocument> belt_curve_level2;
  Handle<GltfDocument> belt_curve_level2_mirror;
  Handle<GltfDocument> lifter_level2;
  Handle<GltfDocument> pipe_straight;
  Handle<GltfDocument> pipe_curve;
  Handle<GltfDocument> merger;
  Handle<GltfDocument> splitter;
  Handle<GltfDocument> fabricator;
  Handle<GltfDocument> furnace;
  Handle<GltfDocument> integrator;
  Handle<GltfDocument> mining_machine;
  Handle<GltfDocument> gas_extractor;
  Handle<GltfDocument> lost_ai_core;
  Handle<GltfDocument> sensor_post;
  Handle<GltfDocument> power_pole;
  Handle<GltfDocument> generator;
  Handle<GltfDocument> base_plate;
  Handle<GltfDocument> platform;

  // The entries hold pointers to members, not handles, so the same table can be applied to any
  // instance of the struct.
  static auto fields() {
    using C = CanonicalGltfBases;
    // These paths are also lookup keys and must match the part before '#' in a labelled path,
    // upper and lower case included. The whole path counts: sensor_post and power_pole share a
    // file name but differ by folder. If two entries had the same path, the later one would win.
    return std::tuple{
        path_field(&C::mekframe, "core/mekframes/tier0_mekframe/Mekframe_01.glb"),
        path_field(&C::belt_straight, "core/buildings/belts/Belt_01_Straight_Level_0.glb"),
        path_field(&C::belt_level2, "core/buildings/belts/Belt_01_Level2.glb"),
        path_field(&C::belt_curve, "core/buildings/belts/Belt_01_Curve_Level_0.glb"),
        path_field(&C::belt_curve_mirror, "core/buildings/belts/Belt_01_Curve_Level_0_mirror.glb"),
        path_field(&C::belt_curve_level2, "core/buildings/belts/Belt_Curve_Level2_v2.glb"),
        path_field(&C::belt_curve_level2_mirror, "core/buildings/belts/Belt_Curve_Level2_mirror.glb"),
        path_field(&C::lifter_level2, "core/buildings/lifters/Lifter_level_2Rig.glb"),
        path_field(&C::pipe_straight, "core/buildings/pipes/Pipe_Streight_Rig.glb"),
        path_field(&C::pipe_curve, "core/buildings/pipes/Pipe_Curve_Rig.glb"),
        path_field(&C::merger, "core/buildings/merger/MergeBox_01.glb"),
        path_field(&C::splitter, "core/buildings/spliter/SplitBox_01.glb"),
        path_field(&C::fabricator, "core/buildings/fabricator/Fabricator_01.glb"),
        path_field(&C::furnace, "core/buildings/furnace/furnace_01.glb"),
        path_field(&C::integrator, "core/buildings/integrator/Integrator_Animations_01.glb"),
        path_field(&C::mining_machine, "core/buildings/mining_machine/Mining_Machine_01_Rig.glb"),
        path_field(&C::gas_extractor, "core/buildings/gas_extractor/Gas_Extractor_01_Rig.glb"),
        path_field(&C::lost_ai_core, "core/buildings/lost_ai_core/LostAICore_01_Rig.glb"),
        path_field(&C::sensor_post, "core/buildings/sensor_post/SensorPost_01.glb"),
        path_field(&C::power_pole, "core/buildings/power_pole/SensorPost_01.glb"),
        path_field(&C::generator, "core/buildings/generator/Generator_01.glb"),
        path_field(&C::base_plate, "core/buildings/base_plate/BasePlates_02.glb"),
        path_field(&C::platform, "core/buildings/platform/Platform_01.glb"),
    };
  }
  TARN_STATIC_COLLECTION(CanonicalGltfBases)
};

using CanonicalBases = std::unordered_map<std::string, Handle<GltfDocument>>;

// bases is keyed by the plain file path, the other three maps by the full labelled path, all
// normalised. A cached sub-asset is not refreshed when its base is registered again.
struct CanonicalGltfRegistry {
  CanonicalBases bases;
  std::unordered_map<std::string, Handle<GltfScene>> scenes;
  std::unordered_map<std::string, Handle<GltfAnimation>> animations;
  std::unordered_map<std::string, Handle<GltfMaterial>> materials;

  // init_canonical_gltf_registry: the finishing resource of the game's loading state.
  static CanonicalGltfRegistry from_world(tw::ecs::World& w);
};

// The part before '#' is the belt_straight path in fields(), so changing that entry means changing
// this constant as well.
inline constexpr std::string_view kCanonicalMaterialPath =
    "core/buildings/belts/Belt_01_Straight_Level_0.glb#Material0";

// Backslashes become slashes, leading "./" are removed, "//" collapse; nothing else changes.
std::string normalize_asset_path(std::string_view path);

// Normalises the path before using it as the key; registering the same path again replaces the
// handle.
void register_canonical_base(CanonicalBases& bases, std::string_view path, Handle<GltfDocument> handle);
// The document handle under an already normalised base path; stops the program when there is none.
Handle<GltfDocument> canonical_base_handle(const CanonicalGltfRegistry& registry, std::string_view base);

// The first call for a path needs its base registered and the document loaded in documents, and
// adds the result to the registry.
Handle<GltfScene> canonical_scene_handle(CanonicalGltfRegistry& registry, std::string_view labelled_path,
                                         const tw::asset::AssetServer& documents);
Handle<GltfAnimation> canonical_animation_handle(CanonicalGltfRegistry& registry, std::string_view labelled_path,
                                                 const tw::asset::AssetServer& documents);
// Takes no path because it resolves kCanonicalMaterialPath alone.
Handle<GltfMaterial> canonical_material_handle(CanonicalGltfRegistry& registry,
                                               const tw::asset::AssetServer& documents);

// The path must have been resolved through canonical_scene_handle before, in any spelling that
// normalises to the same string.
Handle<GltfScene> cached_scene_handle(const CanonicalGltfRegistry& registry, std::string_view labelled_path);
Handle<GltfAnimation> cached_animation_handle(const CanonicalGltfRegistry& registry, std::string_view labelled_path);

// Needs the CanonicalGltfBases and AssetServer resources in the world. Only the mekframe, straight
// belt and platform documents are opened here; the other bases are just registered, so one that is
// not loaded goes unnoticed until something is resolved from it.
CanonicalGltfRegistry init_canonical_gltf_registry(tw::ecs::World& w);

}  // namespace tarn
