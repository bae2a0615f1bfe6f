/*
 * Turns the exported instance lists into the decoration map of one terrain tile, and that map into
 * child entities of the tile. Building classifies an object by name, reads the CSV rows of the
 * files that belong to the tile and stores one instance per position key, with its visual already
 * resolved. Spawning works from the finished map alone, so neither the JSON nor the CSV assets are
 * consulted again. Content errors found while building end in a panic rather than a partly filled
 * map. The object names stand in both decoration_kind and visual_of, and the two lists have to
 * agree.
 */
#include "core_game/terrain_v3/decorations.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <memory>
#include <string_view>
#include <unordered_map>

#include <fmt/format.h>

#include "asset/tinygltf.hpp"
#include "core_game/building_management/spawn.hpp"
#include "core_game/game_modes.hpp"
#include "core_game/panic.hpp"
#include "core_game/terrain_v3/terrain_assets.hpp"
#include "log/log.hpp"
#include "physics/components.hpp"
#include "scene/scene.hpp"
#include "scene/scene_root.hpp"
#include "transform/transform.hpp"

namespace tarn {

using tw::ecs::Entity;
using tw::ecs::World;

namespace {

// Added to the interpolated terrain height, so a negative value sinks the model into the ground.
constexpr float kRockHeightOffset = -1.0f;
constexpr float kGrassHeightOffset = -0.1f;
constexpr float kNormalisedSpan = 1024.0f;  // world metres of a normalised coordinate of 1

// Succeeds only when the whole field is a number: "1.5" gives 1.5, while "1.5m", a trailing space
// or an empty field gives none. from_chars ignores the locale, so the decimal separator is a point
// on any machine.
std::optional<float> column_float(const tw::asset::CsvTable& t, std::size_t row, std::string_view column) {
  const std::string* f = t.field(row, column);
  if (f == nullptr) return std::nullopt;
  float v = 0;
  const char* end = f->data() + f->size();
  auto r = std::from_chars(f->data(), end, v);
  if (r.ec != std::errc() || r.ptr != end) return std::nullopt;
  return v;
}

// The models of the mesh kinds are converted once per model file and kept for every later game.
struct DecorationModelCache {
  // Keyed by the model's address, so several primitives of one model share a single conversion.
  std::unordered_map<const tinygltf::Model*, std::pair<tw::asset::GltfModel, tw::scene::GltfAssets>> models;
};

// Answers null for a null model; otherwise converts on the first request and returns the stored
// result afterwards.
const tw::scene::GltfAssets* converted_model(World& world, const tw::asset::GltfModel& model) {
  if (!model) return nullptr;
  world.init_resource<DecorationModelCache>();
  auto& cache = world.resource_mut<DecorationModelCache>().models;
  auto it = cache.find(model.get());
  if (it == cache.end()) {
    tw::scene::GltfAssets assets = tw::scene::load_gltf_assets(world, *model);
    // The resource is fetched afresh because load_gltf_assets had mutable access to the world; the
    // reference and iterator from before that call are not used again.
    it = world.resource_mut<DecorationModelCache>()
             .models.emplace(model.get(), std::pair{model, std::move(assets)})
             .first;
  }
  // Elements of an unordered_map keep their address when it rehashes, so this pointer stays good
  // while further models are added.
  return &it->second.second;
}

// The shared mesh and material of one grass kind; stops when the terrain assets do not hold them.
MeshVisual grass_visual(World& world, std::string_view name,
                        const tw::asset::Handle<tw::asset::GltfPrimitive>& mesh_handle,
                        const tw::asset::Handle<tw::asset::GltfMaterial>& material_handle) {
  const auto& server = world.resource<tw::asset::AssetServer>();
  const tw::asset::GltfPrimitive* prim = server.get(mesh_handle);
  const tw::asset::GltfMaterial* mat = server.get(material_handle);
  // The primitive names the model it came from, and that model's converted assets supply both the
  // mesh and the material below.
  const tw::scene::GltfAssets* assets = prim ? converted_model(world, prim->model) : nullptr;
  if (prim == nullptr || mat == nullptr || assets == nullptr)
    panic(fmt::format("{}: missing terrain asset handle", name));
  MeshVisual v;
  // The casts make a negative index a huge one, so the size comparison rejects it too. A rejected
  // index leaves the mesh unset, which the check further down turns into a panic.
  if (std::size_t(prim->mesh) < assets->meshes.size() &&
      std::size_t(prim->primitive) < assets->meshes[prim->mesh].size())
    v.mesh = assets->meshes[prim->mesh][prim->primitive];
  // The index is looked up in the primitive's model, so the mesh and material handles must come
  // from the same model file. An index out of range is tolerated and leaves the default material,
  // unlike a missing mesh.
  if (std::size_t(mat->index) < assets->materials.size()) v.material = assets->materials[mat->index];
  if (!v.mesh) panic(fmt::format("{}: missing terrain asset handle", name));
  return v;
}

// Rocks yield just their scene handle, with no check here that the scene has loaded; grass needs
// its primitive and material loaded already. A name that decoration_kind accepts as rock or grass
// but that is absent here stops the program.
DecorationVisual visual_of(World& world, std::string_view name) {
  const auto& a = world.resource<TerrainAssets>();
  const std::pair<std::string_view, const tw::asset::Handle<tw::asset::GltfScene>*> rocks[] = {
      {"Mid_Rock_6", &a.mid_rock_6},
      {"Mid_Rock_6_v2", &a.mid_rock_6_v2},
      {"Mid_Rock_8", &a.mid_rock_8},
      {"Big_Rock_07", &a.big_rock_07},
      {"Big_Rock_10", &a.big_rock_10}};
  for (const auto& [n, h] : rocks)
    if (n == name) return SceneVisual{*h};
  struct Grass {
    std::string_view name;
    const tw::asset::Handle<tw::asset::GltfPrimitive>* mesh;
    const tw::asset::Handle<tw::asset::GltfMaterial>* material;
  };
  const Grass grass[] = {{"Grass_Short_Dry_01", &a.grass_dry_01_mesh, &a.grass_dry_01_material},
                         {"Grass_Short_Dry_02", &a.grass_dry_02_mesh, &a.grass_dry_02_material},
                         {"Grass_Short_Dry_03", &a.grass_dry_03_mesh, &a.grass_dry_03_material},
                         {"Grass_Short_Green_01", &a.grass_green_01_mesh, &a.grass_green_01_material},
                         {"Grass_Short_Green_02", &a.grass_green_02_mesh, &a.grass_green_02_material},
                         {"Grass_Short_Green_03", &a.grass_green_03_mesh, &a.grass_green_03_material}};
  for (const Grass& g : grass)
    if (g.name == name) return grass_visual(world, name, *g.mesh, *g.material);
  panic(fmt::format("{}: missing terrain asset handle", name));
}

// The CSV asset of an instance file by name: test_Instances_0_0_0.csv .. test_Instances_13_0_0.csv.
const tw::asset::CsvRows<WorldCreatorInstanceRow>* instance_rows(World& world, const std::string& file) {
  const auto& assets = world.resource<TerrainWorldCreatorAssets>();
  // The position in this array is the number in the file name, so the order matters:
  // "test_Instances_3_0_0.csv" selects handles[3], which is instances_3.
  const std::array<const tw::asset::Handle<tw::asset::CsvRows<WorldCreatorInstanceRow>>*, 14> handles = {
      &assets.instances_0,  &assets.instances_1,  &assets.instances_2,  &assets.instances_3, &assets.instances_4,
      &assets.instances_5,  &assets.instances_6,  &assets.instances_7,  &assets.instances_8, &assets.instances_9,
      &assets.instances_10, &assets.instances_11, &assets.instances_12, &assets.instances_13};
  for (std::size_t n = 0; n < handles.size(); ++n) {
    if (file != fmt::format("test_Instances_{}_0_0.csv", n)) continue;
    const auto* rows = world.resource<tw::asset::AssetServer>().get(*handles[n]);
    // A known name whose rows are not loaded is reported apart from a name outside the fourteen.
    if (rows == nullptr) panic(fmt::format("Missing World Creator CSV {}", file));
    return rows;
  }
  panic(fmt::format("Unknown World Creator CSV {}", file));
}

// Convex hulls are made from the meshes of the scene, so this waits for the ready event instead of
// running at spawn. It is attached per entity by spawn_decoration, for decorations that carry a
// collider.
void add_rock_collider(tw::ecs::On<tw::scene::SceneInstanceReady> ev, tw::ecs::Commands cmd) {
  cmd.entity(ev.entity())
      .insert(tw::physics::ColliderConstructorHierarchy{tw::physics::ColliderConstructorHierarchy::Kind::ConvexHull,
                                                        true,
                                                        tw::physics::CollisionLayers{1, tw::physics::kAllLayers}});
}

}  // namespace

// All seven columns are required. The defaults in the row type never stand in for a missing one: a
// table without qw is an error, not a row with qw = 1.
tw::serial::Result<WorldCreatorInstanceRow> read_instance_row(const tw::asset::CsvTable& table, std::size_t row) {
  WorldCreatorInstanceRow out;
  const std::pair<std::string_view, float WorldCreatorInstanceRow::*> columns[] = {
      {"tx", &WorldCreatorInstanceRow::tx}, {"ty", &WorldCreatorInstanceRow::ty}, {"tz", &WorldCreatorInstanceRow::tz},
      {"qx", &WorldCreatorInstanceRow::qx}, {"qy", &WorldCreatorInstanceRow::qy}, {"qz", &WorldCreatorInstanceRow::qz},
      {"qw", &WorldCreatorInstanceRow::qw}};
  for (const auto& [name, member] : columns) {
    // Tested before the value is parsed, so that an absent column and an unreadable number give
    // different messages.
    if (!table.column(name))
      return tw::serial::Error(tw::serial::ErrorKind::Custom, fmt::format("missing field `{}`", name));
    auto v = column_float(table, row, name);
    if (!v)
      return tw::serial::Error(tw::serial::ErrorKind::Custom,
                               fmt::format("invalid value in column `{}`: {}", name, *table.field(row, name)));
    out.*member = *v;
  }
  return out;
}

void register_world_creator_loaders(const tw::asset::AssetServer& server) {
  server.register_loader<tw::asset::JsonLoader<WorldCreatorInstanceInfo>>(std::vector<std::string>{"json"});
  server.register_loader<tw::asset::CsvRowsLoader<WorldCreatorInstanceRow>>(&read_instance_row,
                                                                            std::vector<std::string>{"csv"});
}

// Matches the exact, case-sensitive name. Skipped and unknown are different answers:
// build_tile_decorations passes over a skipped kind but stops on none. A new rock or grass name
// must be added to visual_of as well.
std::optional<DecorationKind> decoration_kind(std::string_view name) {
  static constexpr std::string_view kRocks[] = {"Mid_Rock_6", "Mid_Rock_6_v2", "Mid_Rock_8", "Big_Rock_07",
                                                "Big_Rock_10"};
  static constexpr std::string_view kGrass[] = {"Grass_Short_Dry_01",   "Grass_Short_Dry_02",   "Grass_Short_Dry_03",
                                                "Grass_Short_Green_01", "Grass_Short_Green_02", "Grass_Short_Green_03"};
  static constexpr std::string_view kSkipped[] = {"Stone_Mid_03", "Stone_Mid_04", "Stone_Mid_05", "Stone_Mid_06"};
  for (auto n : kRocks)
    if (n == name) return DecorationKind{false, true, kRockHeightOffset};
  for (auto n : kGrass)
    if (n == name) return DecorationKind{false, false, kGrassHeightOffset};
  for (auto n : kSkipped)
    if (n == name) return DecorationKind{true, false, 0.0f};
  return std::nullopt;
}

glm::vec3 decoration_position(const WorldCreatorInstanceRow& row, float min_height, float max_height,
                              float height_offset) {
  // With heights 2 to 34, a rock row with tx 0.25 and ty 0.5 lands at x = 256 and y = 2 + 32 * 0.5
  // - 1 = 17. The coordinates are relative to the whole terrain, not to a tile, and nothing is
  // clamped to 0..1.
  return {row.tx * kNormalisedSpan, min_height + (max_height - min_height) * row.ty + height_offset,
          row.tz * kNormalisedSpan};
}

DecorationMap build_tile_decorations(World& world, std::int32_t tile_x, std::int32_t tile_z, float min_height,
                                     float max_height) {
  const auto* assets = world.get_resource<TerrainWorldCreatorAssets>();
  const auto* info = assets ? world.resource<tw::asset::AssetServer>().get(assets->instance_info) : nullptr;
  if (info == nullptr) panic("Missing World Creator instance info");
  DecorationMap map;
  for (const WorldCreatorObjectDefinition& def : info->biome_object_list) {
    const std::optional<DecorationKind> kind = decoration_kind(def.name);
    // Comes before the tile filter, so an unknown name stops the build even if none of its files
    // belong to this tile.
    if (!kind) panic(fmt::format("{}: missing terrain asset handle", def.name));
    if (kind->skipped) continue;
    // Resolved once per object, at its first file for this tile; an object with no file here never
    // needs its model.
    std::optional<DecorationVisual> visual;
    for (const WorldCreatorInstanceDataFile& file : def.instance_data_files) {
      if (file.tile_x != tile_x || file.tile_y != tile_z) continue;
      if (!(std::isfinite(file.tile_size) && file.tile_size > 0.0f))
        panic(fmt::format("{}: tile size must be positive", file.file_name));
      const auto* rows = instance_rows(world, file.file_name);
      if (!visual) visual = visual_of(world, def.name);
      const DecorationCollision collision = kind->rock ? DecorationCollision::Collider : DecorationCollision::None;
      for (const WorldCreatorInstanceRow& row : rows->rows) {
        const glm::vec3 p = decoration_position(row, min_height, max_height, kind->height_offset);
        // The key is taken from the final position, height offset included; a later row with an
        // equal key replaces the earlier one. The quaternion constructor takes w first, although
        // the columns list it last.
        map.insert_or_assign(PositionKey::of(p),
                             DecorationInstance{*visual, p, glm::quat(row.qw, row.qx, row.qy, row.qz), collision});
      }
    }
  }
  return map;
}

namespace {

// The entity is a child of the tile, whose own translation is added again, so the tile centre is
// taken off here: x = 300 in a tile centred at 256 becomes 44.
tw::transform::Transform decoration_transform(const DecorationInstance& d, const glm::vec3& tile_world) {
  tw::transform::Transform t = tw::transform::Transform::from_translation(d.position - tile_world);
  t.rotation = d.rotation;
  return t;
}

// Rocks are few; each gets its scene (observed until it is ready) and, with a collider, the observer that builds it.
Entity spawn_decoration(World& world, const DecorationInstance& d, Entity tile_entity, const glm::vec3& tile_world) {
  tw::ecs::EntityWorldMut e =
      world.spawn(decoration_transform(d, tile_world), tw::transform::GlobalTransform{},
                  tw::physics::RigidBody::fixed(), tw::ecs::Name("TileDecoration"), tw::ecs::ChildOf{tile_entity});
  if (const auto* scene = std::get_if<SceneVisual>(&d.visual)) {
    // StillLoading holds back the stage-two visuals report until the observer on the next line
    // clears it.
    e.insert(tw::scene::SceneRoot{scene->scene}, StillLoading{});
    e.observe(on_scene_ready_clear_loading);
  } else {
    const auto& mesh = std::get<MeshVisual>(d.visual);
    e.insert(tw::render::Mesh3d{mesh.mesh}, tw::render::MeshMaterial3d{mesh.material});
  }
  if (d.collision == DecorationCollision::Collider) {
    e.insert(tw::physics::CollisionLayers{1, 0x1F});
    e.observe(add_rock_collider);
  }
  return e.id();
}

}  // namespace

std::size_t spawn_tile_decorations(World& world, const TerrainTileData& tile, Entity tile_entity,
                                   const glm::vec3& tile_world, std::size_t first, std::size_t count,
                                   std::vector<Entity>& out) {
  // Clamps the window to the map: with 250 entries, first 200 and count 100 end at 250.
  const std::size_t end = std::min(tile.decorations.size(), first + count);
  if (first >= end) return tile.decorations.size();
  // Grass tufts, the bulk of a tile, go in one batch; everything else is spawned one by one.
  std::vector<const DecorationInstance*> tufts;
  tufts.reserve(end - first);
  // The index counts in map order, so entries must not be added or erased between two windows of
  // the same tile, or some would be skipped or spawned twice. Marking one as removed shifts
  // nothing.
  auto it = std::next(tile.decorations.begin(), static_cast<std::ptrdiff_t>(first));
  for (std::size_t i = first; i < end; ++i, ++it) {
    const DecorationInstance& d = it->second;
    // A removed entry still uses up its place in the window, so fewer entities than count may come
    // out.
    if (d.collision == DecorationCollision::Removed) continue;
    if (std::holds_alternative<MeshVisual>(d.visual) && d.collision == DecorationCollision::None)
      tufts.push_back(&d);
    else
      out.push_back(spawn_decoration(world, d, tile_entity, tile_world));
  }
  // The batch reads through pointers into the tile's map, which must stay unchanged until it
  // returns.
  const std::vector<Entity> spawned = world.spawn_batch(tufts.size(), [&](std::size_t i) {
    const DecorationInstance& d = *tufts[i];
    const auto& mesh = std::get<MeshVisual>(d.visual);
    // Keep these components in step with the mesh branch of spawn_decoration.
    return std::tuple{
        decoration_transform(d, tile_world),      tw::transform::GlobalTransform{}, tw::physics::RigidBody::fixed(),
        tw::ecs::Name("TileDecoration"),          tw::ecs::ChildOf{tile_entity},    tw::render::Mesh3d{mesh.mesh},
        tw::render::MeshMaterial3d{mesh.material}};
  });
  out.insert(out.end(), spawned.begin(), spawned.end());
  return end;
}

std::vector<Entity> spawn_tile_decorations(World& world, const TerrainTileData& tile, Entity tile_entity,
                                           const glm::vec3& tile_world) {
  std::vector<Entity> out;
  out.reserve(tile.decorations.size());
  // One window over the whole map. The result can be shorter than the map and does not follow its
  // order, since tufts come last.
  spawn_tile_decorations(world, tile, tile_entity, tile_world, 0, tile.decorations.size(), out);
  return out;
}

}  // namespace tarn
