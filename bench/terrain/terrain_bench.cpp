// The terrain's costs: building one tile at the shipped resolution, the streaming frame in which the camera
// crosses a tile border (five tiles with all their decorations spawned, five despawned) and the draw
// submission of the full 5 x 5 window with every decoration.
#include <cmath>
#include <cstring>

#include <benchmark/benchmark.h>

#include "core_game/terrain_v3/load_library.hpp"
#include "core_game/terrain_v3/streaming.hpp"
#include "core_game/terrain_v3/terrain_material.hpp"
#include "core_game/terrain_v3/terrain_plugin.hpp"
#include "game_state.hpp"
#include "render/render.hpp"
#include "transform/transform.hpp"

namespace {

using namespace tarn;
using tw::ecs::Entity;

constexpr std::uint32_t kShippedSubdivisions = 512;
constexpr std::size_t kGrassPerTile = 13603;
constexpr std::size_t kRocksPerTile = 81;

tw::asset::Image rolling_height_image(std::uint32_t size) {
  tw::asset::Image img;
  img.width = img.height = size;
  img.format = tw::asset::ImageFormat::Rgba32Float;
  img.data.resize(std::size_t(size) * size * 16);
  for (std::uint32_t r = 0; r < size; ++r)
    for (std::uint32_t c = 0; c < size; ++c) {
      const float px[4] = {0.5f + 0.25f * std::sin(float(c) * 0.05f) * std::cos(float(r) * 0.07f), 0, 0, 1};
      std::memcpy(img.data.data() + 16 * (std::size_t(r) * size + c), px, 16);
    }
  return img;
}

TileBuildInput shipped_tile_input(const tw::asset::Image& img) {
  TileBuildInput in;
  in.height_images = {img};
  in.materials = {tw::render::Id<TerrainMaterial>{1}};
  in.fallback_materials = {tw::render::Id<tw::render::Material>{1}};
  in.subdivisions = {kShippedSubdivisions};
  in.min_height = 2.0f;
  in.max_height = 34.0f;
  return in;
}

void BM_BuildOneTile(benchmark::State& state) {
  const tw::asset::Image img = rolling_height_image(512);
  for (auto _ : state) {
    TileBuildResult r = build_tile(shipped_tile_input(img));
    benchmark::DoNotOptimize(r.meshes.data());
  }
}
BENCHMARK(BM_BuildOneTile)->Unit(benchmark::kMillisecond);

// A library of `columns` x 5 shipped-size tiles, each with the shipped number of decorations (grass sharing
// three meshes, rocks as scenes), and an app running the terrain plug-in with a camera entity.
struct StreamingWorld {
  tw::app::App app;
  Entity camera;

  explicit StreamingWorld(std::int32_t columns) {
    app.add_plugins(tw::app::MinimalPlugins{}, tw::transform::TransformPlugin{});
    app.init_state<tarn::GameState>();
    app.add_plugins(TerrainManagement{});
    auto& w = app.world();
    const tw::asset::Image img = rolling_height_image(512);
    TileBuildResult proto = build_tile(shipped_tile_input(img));
    const auto mesh = w.resource_mut<tw::render::Meshes>().add(std::move(proto.meshes[0]));
    const auto material = w.resource_mut<TerrainMaterials>().add(TerrainMaterial{});
    const auto fallback = w.resource_mut<tw::render::Materials>().add(tw::render::Material{});
    std::vector<MeshVisual> grass;
    for (int k = 0; k < 3; ++k)
      grass.push_back({w.resource_mut<tw::render::Meshes>().add(tw::render::Mesh::blade(0.3f, 0.5f)),
                       w.resource_mut<tw::render::Materials>().add(tw::render::Material{})});
    for (std::int32_t x = 0; x < columns; ++x)
      for (std::int32_t z = 0; z < 5; ++z) {
        TerrainTileData tile;
        tile.tile = {x, z};
        tile.lod_meshes = {mesh};
        tile.lod_materials = {material};
        tile.lod_fallback_materials = {fallback};
        tile.collider = proto.collider;
        for (std::size_t i = 0; i < kGrassPerTile + kRocksPerTile; ++i) {
          const glm::vec3 p(512.0f * float(x) + float(i % 117) * 4.3f + 1.0f, 3.0f,
                            512.0f * float(z) + float(i / 117) * 4.3f + 1.0f);
          DecorationInstance d;
          d.position = p;
          if (i < kGrassPerTile) {
            d.visual = grass[i % 3];
          } else {
            d.visual = SceneVisual{};
            d.collision = DecorationCollision::Collider;
          }
          tile.decorations.emplace(PositionKey::of(p), d);
        }
        w.resource_mut<TerrainLibrary>().tiles.emplace(tile.tile, std::move(tile));
      }
    camera = w.spawn(tw::transform::Transform::from_xyz(2 * 512 + 256, 20, 2 * 512 + 256), tw::ui::UiCamera{}).id();
    w.resource_mut<TerrainBootstrapState>().library_ready = true;
    app.update(std::chrono::milliseconds(16));
    app.update(std::chrono::milliseconds(16));
  }
};

// One frame per iteration; the camera goes back and forth over the border between tiles (2, 2) and (3, 2).
void BM_StreamingBorderCrossing(benchmark::State& state) {
  StreamingWorld sw(6);
  bool east = false;
  for (auto _ : state) {
    east = !east;
    sw.app.world().get_mut<tw::transform::Transform>(sw.camera)->translation.x = east ? 3 * 512 + 10 : 3 * 512 - 10;
    sw.app.update(std::chrono::milliseconds(16));
  }
  state.counters["tiles"] = double(sw.app.world().resource<ActiveTiles>().tiles.size());
}
BENCHMARK(BM_StreamingBorderCrossing)->Unit(benchmark::kMillisecond)->Iterations(20);

// The frame when the camera stays inside its tile: nothing to stream.
void BM_StreamingQuietFrame(benchmark::State& state) {
  StreamingWorld sw(5);
  for (auto _ : state) sw.app.update(std::chrono::milliseconds(16));
}
BENCHMARK(BM_StreamingQuietFrame)->Unit(benchmark::kMillisecond);

// The renderer's CPU-side collection of the full window: 25 tiles and 341,000 decorations.
void BM_DrawSubmissionFullWindow(benchmark::State& state) {
  StreamingWorld sw(5);
  tw::render::DrawList list;
  for (auto _ : state) {
    tw::render::collect_draws(sw.app.world(), list, glm::vec3(2 * 512 + 256, 20, 2 * 512 + 256));
    benchmark::DoNotOptimize(list.matrices.data());
  }
  state.counters["instances"] = double(list.matrices.size());
  state.counters["batches"] = double(list.batches.size());
}
BENCHMARK(BM_DrawSubmissionFullWindow)->Unit(benchmark::kMillisecond);

}  // namespace
