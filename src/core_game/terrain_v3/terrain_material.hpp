#pragma once
// The terrain's material: the standard material extended by the `terrain_splat` shader, which tiles a ground
// colour and a packed ground surface texture (metallic, roughness, occlusion) across a tile, breaks up the
// repetition with a per-tile jitter, an optional rotated and an optional macro sample, and blends the tile's
// colour map over the ground. Four shader features follow the terrain-quality setting; at MINIMAL a tile shows
// a plain standard material with its colour map instead. Also the two shadow-settings systems of the sun.
//
//   TerrainMaterial m = make_terrain_material(texture_settings, lod_inputs);   // stops on a bad scale
//   Id<TerrainMaterial> id = world.resource_mut<TerrainMaterials>().add(m);
//   entity.insert(TerrainMaterial3d{id});   // drawn through the render material prepared from it
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <glm/vec4.hpp>

#include "app/app.hpp"
#include "ecs/ecs.hpp"
#include "render/render.hpp"
#include "settings/settings.hpp"

namespace tarn {

inline constexpr const char* kTerrainSplatShader = "shaders/terrain_splat.glsl";

// Shader-feature bits of `feature_flags`.
enum TerrainFeature : std::uint32_t {
  kTerrainMacroBlend = 1,
  kTerrainRotationBlend = 2,
  kTerrainSurfaceProperties = 4,
  kTerrainColormap = 8,
};

// MINIMAL 0, LOW 8, MEDIUM 14, HIGH 15.
std::uint32_t terrain_feature_flags(TerrainQuality q);
// The shader definitions of the set bits, in bit order 1, 2, 4, 8.
std::vector<std::string> terrain_shader_defines(std::uint32_t flags);

// Resource, fixed defaults.
struct TerrainTextureSettings {
  float texture_meters = 2.0f;  // world size of one repeat of the ground textures at 1 m per pixel
  float jitter_strength = 0.35f;
  float macro_weight = 0.0f;
  float macro_frequency = 0.05f;
  float colormap_strength = 0.15f;  // colour-map weight per metre of colour-map pixel
};

struct TerrainMaterialExtension {
  glm::vec4 tile_controls{1.0f, 0.0f, 0.0f, 0.0f};  // repeats, jitter strength, macro weight, macro frequency
  tw::render::Id<tw::render::Image> ground_texture;
  tw::render::Id<tw::render::Image> ground_surface_texture;  // R metallic, G roughness, B occlusion
  tw::render::Id<tw::render::Image> colormap_texture;
  glm::vec4 colormap_params{0.0f};  // colour-map weight, colour map's metres per pixel, 0, 0
  std::uint32_t feature_flags = 0;
};

struct TerrainMaterial {
  tw::render::StandardMaterial base;
  TerrainMaterialExtension extension;
};
using TerrainMaterials = tw::render::Store<TerrainMaterial>;

// On a tile entity drawn with the extended material (instead of a MeshMaterial3d of its own).
struct TerrainMaterial3d {
  tw::render::Id<TerrainMaterial> material;
};

// What one LOD of one tile gives the material creation.
struct TerrainLodMaterialInputs {
  float lod_meters_per_pixel = 1.0f;
  std::uint32_t colormap_width = 0;
  tw::render::Id<tw::render::Image> colormap;
  tw::render::Id<tw::render::Image> normal_map;
  tw::render::Id<tw::render::Image> ground_texture;
  tw::render::Id<tw::render::Image> ground_surface_texture;
  std::uint32_t feature_flags = 0;
};

// The extended material of one LOD: repeats = max(512 / (LOD metres per pixel * texture metres), 1), colour-map
// weight = clamp(strength * m, 0, 1). Stops the program on a non-positive or non-finite texture size.
TerrainMaterial make_terrain_material(const TerrainTextureSettings& s, const TerrainLodMaterialInputs& in);
// The plain material of MINIMAL quality: roughness 0.95, the colour map as base colour, no normal map.
tw::render::StandardMaterial make_fallback_material(tw::render::Id<tw::render::Image> colormap);

// The renderer's material for a terrain material: the standard base with the splat shader, its uniforms,
// textures and the feature definitions.
tw::render::Material to_render_material(const TerrainMaterial& m);

// Keeps one render material per terrain material (refreshed when the terrain material changes) and gives
// every TerrainMaterial3d entity the matching MeshMaterial3d.
struct TerrainRenderMaterials {
  struct Entry {
    tw::render::Id<tw::render::Material> material;
    std::uint64_t version = 0;
  };
  std::unordered_map<std::uint32_t, Entry> by_terrain_material;
};
void prepare_terrain_materials(
    std::optional<tw::ecs::Res<TerrainMaterials>> terrain, std::optional<tw::ecs::ResMut<tw::render::Materials>> render,
    tw::ecs::ResMut<TerrainRenderMaterials> prepared_materials,
    tw::ecs::Query<tw::ecs::Entity, const TerrainMaterial3d&, tw::ecs::Opt<const tw::render::MeshMaterial3d>> meshes,
    tw::ecs::Commands cmd);

// ---- Systems following the settings record ----

struct TerrainLibrary;
struct ActiveTiles;

// When the terrain quality differs from the last one applied: sets every library material's flags and swaps
// every spawned tile between the extended and the fallback material.
void rebuild_terrain_materials(tw::ecs::Res<SettingsGlobal> settings, tw::ecs::Res<TerrainLibrary> library,
                               tw::ecs::ResMut<TerrainMaterials> materials, tw::ecs::Res<ActiveTiles> active,
                               tw::ecs::Commands cmd, tw::ecs::Local<std::optional<TerrainQuality>> last);

// LOW 1024, MEDIUM 2048, HIGH 4096, ULTRA 8192.
std::uint32_t shadow_map_size(ShadowQuality q);
// The shadow-map size from the setting, inserting the resource when missing.
void apply_shadow_settings(tw::ecs::World& world);
// The shadow-map size and every directional light's shadow switch from the settings.
void sync_shadows_from_settings(tw::ecs::Res<SettingsGlobal> settings,
                                std::optional<tw::ecs::ResMut<tw::render::DirectionalLightShadowMap>> map,
                                tw::ecs::Query<tw::ecs::Mut<tw::render::DirectionalLight>> lights,
                                tw::ecs::Commands cmd);

}  // namespace tarn
