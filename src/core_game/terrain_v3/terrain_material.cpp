/*
 * Turns texture settings and per-LOD inputs into terrain materials and carries those into the
 * renderer. make_terrain_material computes the shader numbers, to_render_material lays them out as
 * an extended material, and prepare_terrain_materials caches the result by terrain material id and
 * attaches it to the tile entities. rebuild_terrain_materials edits the source materials' flags
 * and the tiles' components, so a quality above Minimal reaches the screen through the next
 * prepare pass. The shadow functions at the end share one size table.
 */
#include "core_game/terrain_v3/terrain_material.hpp"

#include <algorithm>
#include <cmath>

#include "core_game/panic.hpp"
#include "core_game/terrain_v3/config.hpp"
#include "core_game/terrain_v3/tile_data.hpp"

namespace tarn {

using tw::ecs::Entity;
using tw::ecs::World;
using tw::render::Id;

// Each quality keeps the bits of the one below it; a value outside the enum gets 0, like Minimal.
std::uint32_t terrain_feature_flags(TerrainQuality q) {
  switch (q) {
    case TerrainQuality::Minimal:
      return 0;
    case TerrainQuality::Low:
      return kTerrainColormap;
    case TerrainQuality::Medium:
      return kTerrainRotationBlend | kTerrainSurfaceProperties | kTerrainColormap;
    case TerrainQuality::High:
      return kTerrainMacroBlend | kTerrainRotationBlend | kTerrainSurfaceProperties | kTerrainColormap;
  }
  return 0;
}

// Bits without a table entry are ignored. Flags 14 give the rotation, surface and colormap names,
// in that order.
std::vector<std::string> terrain_shader_defines(std::uint32_t flags) {
  static const std::pair<std::uint32_t, const char*> kBits[] = {
      {kTerrainMacroBlend, "TERRAIN_MACRO_BLEND"},
      {kTerrainRotationBlend, "TERRAIN_ROTATION_BLEND"},
      {kTerrainSurfaceProperties, "TERRAIN_SURFACE_PROPERTIES"},
      {kTerrainColormap, "TERRAIN_COLORMAP"}};
  std::vector<std::string> out;
  for (const auto& [bit, name] : kBits)
    if ((flags & bit) != 0) out.emplace_back(name);
  return out;
}

namespace {
bool positive_finite(float v) { return std::isfinite(v) && v > 0.0f; }
}  // namespace

TerrainMaterial make_terrain_material(const TerrainTextureSettings& s, const TerrainLodMaterialInputs& in) {
  // Metres covered by one colour-map pixel: a 1024-pixel map on a 512 m tile gives 0.5, and with
  // strength 0.15 a weight of 0.075.
  const float m = kTileSize / float(in.colormap_width);
  const float colormap_weight = std::clamp(s.colormap_strength * m, 0.0f, 1.0f);
  if (!positive_finite(s.texture_meters)) panic("Terrain texture meters must be a positive finite value");
  if (!positive_finite(in.lod_meters_per_pixel)) panic("LOD meters-per-pixel must be a positive finite value");
  const float per_repeat = in.lod_meters_per_pixel * s.texture_meters;
  // Two positive finite factors can still underflow to zero or overflow to infinity, so the
  // product is checked too.
  if (!positive_finite(per_repeat)) panic("Effective meters per tile must remain positive");
  // At 1 m per pixel and 2 m textures this is 256 repeats, at 4 m per pixel 64. The floor of 1
  // applies once a repeat would be larger than the tile.
  const float repeats = std::max(kTileSize / per_repeat, 1.0f);

  TerrainMaterial out;
  out.base.perceptual_roughness = 1.0f;
  out.base.normal_map_texture = in.normal_map;
  out.extension.tile_controls = {repeats, s.jitter_strength, s.macro_weight, s.macro_frequency};
  out.extension.ground_texture = in.ground_texture;
  out.extension.ground_surface_texture = in.ground_surface_texture;
  out.extension.colormap_texture = in.colormap;
  out.extension.colormap_params = {colormap_weight, m, 0.0f, 0.0f};
  out.extension.feature_flags = in.feature_flags;
  return out;
}

tw::render::StandardMaterial make_fallback_material(Id<tw::render::Image> colormap) {
  tw::render::StandardMaterial m;
  m.perceptual_roughness = 0.95f;
  m.base_color_texture = colormap;
  return m;
}

tw::render::Material to_render_material(const TerrainMaterial& m) {
  using tw::render::TextureWrap;
  tw::render::ExtendedMaterial e;
  e.base = m.base;
  e.hook_shader = kTerrainSplatShader;
  e.stage = tw::render::HookStage::BeforeLighting;
  e.extension[0] = m.extension.tile_controls;
  e.extension[1] = m.extension.colormap_params;
  // The ground textures repeat many times across a tile, so they wrap; the colour map belongs to
  // one tile and is clamped, which keeps its opposite edges from blending at the border.
  e.textures[0] = {m.extension.ground_texture, TextureWrap::Repeat};
  e.textures[1] = {m.extension.ground_surface_texture, TextureWrap::Repeat};
  e.textures[2] = {m.extension.colormap_texture, TextureWrap::ClampToEdge};
  e.defines = terrain_shader_defines(m.extension.feature_flags);
  return tw::render::Material(std::move(e));
}

void prepare_terrain_materials(
    std::optional<tw::ecs::Res<TerrainMaterials>> terrain, std::optional<tw::ecs::ResMut<tw::render::Materials>> render,
    tw::ecs::ResMut<TerrainRenderMaterials> prepared_materials,
    tw::ecs::Query<Entity, const TerrainMaterial3d&, tw::ecs::Opt<const tw::render::MeshMaterial3d>> meshes,
    tw::ecs::Commands cmd) {
  // Without both stores there is nothing to convert; a later run catches up.
  if (!terrain || !render) return;
  const TerrainMaterials& source = **terrain;
  // Ids count from 1 to size() inclusive; an entry whose material id is still unset has not been
  // converted yet.
  for (std::uint32_t i = 1; i <= source.size(); ++i) {
    const Id<TerrainMaterial> id{i};
    const auto known = prepared_materials.get().by_terrain_material.find(i);
    if (known != prepared_materials.get().by_terrain_material.end() && known->second.material &&
        known->second.version == source.version(id))
      continue;
    auto& entry = prepared_materials->by_terrain_material[i];
    tw::render::Material converted = to_render_material(*source.get(id));
    // The first conversion adds a render material. Later ones overwrite it in place, so its id
    // stays the same and tiles already using it need no new component.
    if (!entry.material)
      entry.material = (*render)->add(std::move(converted));
    else
      *(*render)->get_mut(entry.material) = std::move(converted);
    entry.version = source.version(id);
  }
  const auto& prepared = prepared_materials.get().by_terrain_material;
  for (auto [e, tm, current] : meshes) {
    auto it = prepared.find(tm.material.value);
    if (it == prepared.end()) continue;
    // Inserts only on a missing or different material, so settled tiles cause no commands.
    if (current == nullptr || current->material != it->second.material)
      cmd.entity(e).insert(tw::render::MeshMaterial3d{it->second.material});
  }
}

void rebuild_terrain_materials(tw::ecs::Res<SettingsGlobal> settings, tw::ecs::Res<TerrainLibrary> library,
                               tw::ecs::ResMut<TerrainMaterials> materials, tw::ecs::Res<ActiveTiles> active,
                               tw::ecs::Commands cmd, tw::ecs::Local<std::optional<TerrainQuality>> last) {
  const TerrainQuality q = settings->graphics.terrain_quality;
  // The setting record also changes for other reasons; only a new terrain quality goes on. `last`
  // starts empty, so the first run applies the quality in any case.
  if (*last == q) return;
  *last = q;
  const std::uint32_t flags = terrain_feature_flags(q);
  for (const auto& [coord, tile] : library->tiles)
    for (Id<TerrainMaterial> id : tile.lod_materials)
      if (TerrainMaterial* m = materials.get_mut().get_mut(id)) m->extension.feature_flags = flags;
  for (const auto& [coord, spawned] : active->tiles) {
    // A spawned tile without library data keeps the material it has.
    const TerrainTileData* tile = library->find(coord);
    if (tile == nullptr) continue;
    const std::size_t lod = spawned.lod;
    // The two components are exchanged, not stacked: a TerrainMaterial3d left on a Minimal tile
    // would make prepare_terrain_materials replace the fallback. at() throws if the tile's LOD has
    // no material.
    if (q != TerrainQuality::Minimal)
      cmd.entity(spawned.entity)
          .remove<tw::render::MeshMaterial3d>()
          .insert(TerrainMaterial3d{tile->lod_materials.at(lod)});
    else
      cmd.entity(spawned.entity)
          .remove<TerrainMaterial3d>()
          .insert(tw::render::MeshMaterial3d{tile->lod_fallback_materials.at(lod)});
  }
}

// A value outside the enum gets the Medium size.
std::uint32_t shadow_map_size(ShadowQuality q) {
  switch (q) {
    case ShadowQuality::Low:
      return 1024;
    case ShadowQuality::Medium:
      return 2048;
    case ShadowQuality::High:
      return 4096;
    case ShadowQuality::Ultra:
      return 8192;
  }
  return 2048;
}

void apply_shadow_settings(World& world) {
  const auto& s = world.resource<SettingsGlobal>();
  const std::uint32_t size = shadow_map_size(s.graphics.shadows.quality);
  if (auto* map = world.get_resource_mut<tw::render::DirectionalLightShadowMap>())
    map->size = size;
  else
    world.insert_resource(tw::render::DirectionalLightShadowMap{size});
}

void sync_shadows_from_settings(tw::ecs::Res<SettingsGlobal> settings,
                                std::optional<tw::ecs::ResMut<tw::render::DirectionalLightShadowMap>> map,
                                tw::ecs::Query<tw::ecs::Mut<tw::render::DirectionalLight>> lights,
                                tw::ecs::Commands cmd) {
  const std::uint32_t size = shadow_map_size(settings->graphics.shadows.quality);
  // The insert is a deferred command. An existing map is written only when its size differs, and
  // lights likewise only when their switch differs.
  if (!map)
    cmd.insert_resource(tw::render::DirectionalLightShadowMap{size});
  else if ((*map).get().size != size)
    (*map)->size = size;
  const bool enabled = settings->graphics.shadows.enabled;
  for (auto light : lights)
    if (light.get().shadows_enabled != enabled) light->shadows_enabled = enabled;
}

}  // namespace tarn
