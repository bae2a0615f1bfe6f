// Tile streaming over a synthetic 10 x 10 library: the first window, border crossings, jumps, quality swaps,
// the height fields' placement (ray casts across tile borders) and the reset when the game is left.
#include <cstring>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "core_game/game_modes.hpp"
#include "core_game/terrain_v3/load_library.hpp"
#include "core_game/terrain_v3/setup.hpp"
#include "core_game/terrain_v3/streaming.hpp"
#include "core_game/terrain_v3/terrain_material.hpp"
#include "core_game/terrain_v3/terrain_plugin.hpp"
#include "game_state.hpp"
#include "physics/physics.hpp"
#include "transform/transform.hpp"

namespace tarn {
namespace {

using tw::ecs::Entity;
using Q = TerrainQuality;

constexpr std::uint32_t kSamples = 5;  // subdivisions 4: one height sample every 128 m
constexpr float kSpan = 5120.0f;       // the library's extent along X

// Heights rise linearly with world X over the whole library, so neighbouring tiles meet without a step.
float ramp_height(float world_x) { return 2.0f + 32.0f * world_x / kSpan; }

tw::asset::Image ramp_image(std::int32_t tile_x) {
  tw::asset::Image img;
  img.width = img.height = kSamples;
  img.format = tw::asset::ImageFormat::Rgba32Float;
  img.data.resize(std::size_t(kSamples) * kSamples * 16);
  for (std::uint32_t r = 0; r < kSamples; ++r)
    for (std::uint32_t c = 0; c < kSamples; ++c) {
      const float x = 512.0f * float(tile_x) + 128.0f * float(c);
      const float px[4] = {x / kSpan, 0, 0, 1};
      std::memcpy(img.data.data() + 16 * (std::size_t(r) * kSamples + c), px, 16);
    }
  return img;
}

class TerrainStreaming : public ::testing::Test {
 protected:
  void SetUp() override {
    app_.add_plugins(tw::app::MinimalPlugins{}, tw::transform::TransformPlugin{}, tw::physics::PhysicsPlugin{});
    app_.init_state<GameState>();
    app_.add_sub_state<GameMode>(GameState::Game);
    app_.add_plugins(TerrainManagement{});
    auto& w = app_.world();
    for (std::int32_t x = 0; x < 10; ++x)
      for (std::int32_t z = 0; z < 10; ++z) {
        TileBuildInput in;
        in.tile = {x, z};
        in.height_images = {ramp_image(x)};
        in.materials = {w.resource_mut<TerrainMaterials>().add(TerrainMaterial{})};
        in.fallback_materials = {w.resource_mut<tw::render::Materials>().add(tw::render::Material{})};
        in.subdivisions = {kSamples - 1};
        in.min_height = 2.0f;
        in.max_height = 34.0f;
        TileBuildResult r = build_tile(std::move(in));
        TerrainTileData tile;
        tile.tile = r.tile;
        tile.lod_meshes = {w.resource_mut<tw::render::Meshes>().add(std::move(r.meshes[0]))};
        tile.lod_materials = r.materials;
        tile.lod_fallback_materials = r.fallback_materials;
        tile.collider = std::move(r.collider);
        w.resource_mut<TerrainLibrary>().tiles.emplace(tile.tile, std::move(tile));
      }
    camera_ = w.spawn(tw::transform::Transform::from_xyz(4 * 512 + 100, 50, 4 * 512 + 100), tw::ui::UiCamera{}).id();
    w.resource_mut<TerrainBootstrapState>().library_ready = true;
    step();
  }

  void step(int frames = 2) {
    for (int i = 0; i < frames; ++i) app_.update(std::chrono::milliseconds(20));
  }
  void move_camera(float x, float z) {
    auto* t = app_.world().get_mut<tw::transform::Transform>(camera_);
    t->translation.x = x;
    t->translation.z = z;
    step();
  }
  // The tile entities alive, by name; each name must appear once.
  std::map<std::string, Entity> live_tiles() {
    std::map<std::string, Entity> out;
    for (auto [e, name] : app_.world().query<Entity, const tw::ecs::Name&, tw::ecs::With<tw::render::Mesh3d>>()) {
      if (name.value == "TileDecoration") continue;
      EXPECT_TRUE(out.emplace(name.value, e).second) << name.value << " spawned twice";
    }
    return out;
  }
  static std::set<std::string> window_names(TileCoord c) {
    std::set<std::string> out;
    for (TileCoord t : window_tiles(c))
      if (t.x >= 0 && t.x < 10 && t.z >= 0 && t.z < 10)
        out.insert("Tile_" + std::to_string(t.x) + "_" + std::to_string(t.z));
    return out;
  }
  static std::set<std::string> names_of(const std::map<std::string, Entity>& m) {
    std::set<std::string> out;
    for (const auto& [n, e] : m) out.insert(n);
    return out;
  }

  tw::app::App app_;
  Entity camera_;
};

TEST_F(TerrainStreaming, FirstWindowIsSpawnedOnceWithTheSunAndTheTerrainFlag) {
  const auto tiles = live_tiles();
  EXPECT_EQ(names_of(tiles), window_names({4, 4}));
  EXPECT_EQ(tiles.size(), 25u);
  EXPECT_TRUE(app_.world().resource<TerrainBootstrapState>().initial_tiles_spawned);
  EXPECT_TRUE(app_.world().resource<StageTwoActivities>().get(StageTwoActivities::InitialTerrain));
  std::size_t suns = 0;
  for (auto [light, t] : app_.world().query<const tw::render::DirectionalLight&, const tw::transform::Transform&>()) {
    ++suns;
    EXPECT_EQ(light.illuminance, 130000.0f);
    EXPECT_TRUE(light.shadows_enabled);
    const glm::vec3 dir = t.forward();
    EXPECT_NEAR(dir.x, 0.866f, 1e-3f);
    EXPECT_NEAR(dir.y, -0.354f, 1e-3f);
    EXPECT_NEAR(dir.z, -0.354f, 1e-3f);
  }
  EXPECT_EQ(suns, 1u);
  // The tile entity stands at its centre with the LOD-0 mesh and the extended material (MEDIUM by default).
  const Entity centre = tiles.at("Tile_4_4");
  EXPECT_EQ(app_.world().get<tw::transform::Transform>(centre)->translation,
            glm::vec3(4 * 512 + 256, 0, 4 * 512 + 256));
  EXPECT_TRUE(app_.world().has<TerrainMaterial3d>(centre));
  EXPECT_EQ(*app_.world().get<tw::physics::CollisionLayers>(centre), (tw::physics::CollisionLayers{1, 0x1F}));
  // Later frames spawn nothing more.
  step(5);
  EXPECT_EQ(live_tiles(), tiles);
}

TEST_F(TerrainStreaming, CrossingBordersSpawnsAndDespawnsTheEdgesOnly) {
  const auto before = live_tiles();
  move_camera(5 * 512 + 10, 4 * 512 + 100);  // one tile east
  auto after = live_tiles();
  EXPECT_EQ(names_of(after), window_names({5, 4}));
  for (int z = 2; z <= 6; ++z) {
    EXPECT_FALSE(after.contains("Tile_2_" + std::to_string(z)));
    EXPECT_TRUE(after.contains("Tile_7_" + std::to_string(z)));
  }
  // Tiles in both windows keep their entity.
  for (const auto& [name, e] : before) {
    if (after.contains(name)) {
      EXPECT_EQ(after.at(name), e) << name;
    }
  }

  move_camera(6 * 512 + 10, 5 * 512 + 10);  // diagonally: a new column and a new row, the corner once
  EXPECT_EQ(names_of(live_tiles()), window_names({6, 5}));

  move_camera(6 * 512 + 300, 5 * 512 + 400);  // inside the same tile: nothing moves
  EXPECT_EQ(names_of(live_tiles()), window_names({6, 5}));

  move_camera(-0.5f, 0.5f);  // tile (-1, 0): floor, not truncation
  EXPECT_EQ(app_.world().resource<CameraStreamingState>().current_tile, (TileCoord{-1, 0}));
  EXPECT_EQ(names_of(live_tiles()), window_names({-1, 0}));  // only the tiles the library holds
  EXPECT_EQ(app_.world().resource<ActiveTiles>().tiles.size(), window_names({-1, 0}).size());
}

TEST_F(TerrainStreaming, AJumpOfTenTilesReplacesTheWholeWindow) {
  move_camera(2 * 512 + 1, 2 * 512 + 1);
  EXPECT_EQ(names_of(live_tiles()), window_names({2, 2}));
  move_camera(2 * 512 + 1, 12 * 512 + 1);  // beyond the library: everything leaves
  EXPECT_TRUE(live_tiles().empty());
  move_camera(7 * 512 + 1, 7 * 512 + 1);  // back inside: a fresh window around (7, 7)
  const auto far = live_tiles();
  EXPECT_EQ(names_of(far), window_names({7, 7}));
  EXPECT_EQ(far.size(), 25u);
}

TEST_F(TerrainStreaming, QualitySwitchSwapsTheMaterialOfEverySpawnedTile) {
  auto& settings = app_.world().resource_mut<SettingsGlobal>();
  settings.graphics.terrain_quality = Q::Minimal;
  step();
  for (const auto& [name, e] : live_tiles()) {
    EXPECT_FALSE(app_.world().has<TerrainMaterial3d>(e)) << name;
    ASSERT_TRUE(app_.world().has<tw::render::MeshMaterial3d>(e));
  }
  const auto& library = app_.world().resource<TerrainLibrary>();
  const Entity t44 = live_tiles().at("Tile_4_4");
  EXPECT_EQ(app_.world().get<tw::render::MeshMaterial3d>(t44)->material,
            library.find({4, 4})->lod_fallback_materials[0]);
  // A tile spawned now gets the fallback too.
  move_camera(5 * 512 + 10, 4 * 512 + 100);
  EXPECT_FALSE(app_.world().has<TerrainMaterial3d>(live_tiles().at("Tile_7_4")));

  app_.world().resource_mut<SettingsGlobal>().graphics.terrain_quality = Q::High;
  step();
  const auto& materials = app_.world().resource<TerrainMaterials>();
  for (const auto& [name, e] : live_tiles()) {
    ASSERT_TRUE(app_.world().has<TerrainMaterial3d>(e)) << name;
    EXPECT_EQ(materials.get(app_.world().get<TerrainMaterial3d>(e)->material)->extension.feature_flags, 15u);
    // The render side follows: the prepared render material of the terrain material.
    ASSERT_TRUE(app_.world().has<tw::render::MeshMaterial3d>(e));
    EXPECT_NE(app_.world().get<tw::render::MeshMaterial3d>(e)->material,
              library.find({4, 4})->lod_fallback_materials[0]);
  }
  // A settings change that keeps the quality leaves the materials alone.
  const auto version = materials.version(library.find({4, 4})->lod_materials[0]);
  app_.world().resource_mut<SettingsGlobal>().graphics.shadows.enabled = false;
  step();
  EXPECT_EQ(app_.world().resource<TerrainMaterials>().version(library.find({4, 4})->lod_materials[0]), version);
}

TEST_F(TerrainStreaming, RaysCastDownHitTheRampAcrossTileBorders) {
  step(10);  // bodies are built in the fixed step
  const auto& physics = app_.world().resource<tw::physics::PhysicsWorld>();
  // x on sample points, between them and on the borders of tiles 3 | 4 | 5; z across the 4 | 5 border.
  const float xs[] = {1536.0f, 1536.5f, 1700.0f, 2047.9f, 2048.0f, 2048.1f, 2300.0f, 2560.0f, 3000.0f};
  const float zs[] = {2100.0f, 2559.9f, 2560.0f, 2560.1f};
  for (float x : xs)
    for (float z : zs) {
      auto hit = physics.cast_ray({x, 100.0f, z}, {0, -1, 0}, 200.0f, true, tw::physics::QueryFilter::from_mask(1));
      ASSERT_TRUE(hit) << x << "," << z;
      EXPECT_NEAR(100.0f - hit->distance, ramp_height(x), 2e-3f) << x << "," << z;
    }
}

// A crossing hands a tile's decorations out a budget a frame, and takes a left tile's away the same way; a tile
// left while still filling stops filling.
TEST_F(TerrainStreaming, DecorationsOfCrossedTilesArriveAndLeaveOverSeveralFrames) {
  constexpr std::size_t kCount = 2500;
  TerrainTileData& t74 = *app_.world().resource_mut<TerrainLibrary>().find_mut({7, 4});
  for (std::size_t i = 0; i < kCount; ++i) {
    const glm::vec3 p(7 * 512 + float(i % 50) * 10, 3, 4 * 512 + float(i / 50) * 10);
    t74.decorations.emplace(PositionKey::of(p), DecorationInstance{MeshVisual{}, p, {1, 0, 0, 0}, {}});
  }
  auto decorations = [&] {
    std::size_t n = 0;
    for (const auto& name : app_.world().query<const tw::ecs::Name&>()) n += name.value == "TileDecoration";
    return n;
  };
  auto frame = [&] { app_.update(std::chrono::milliseconds(20)); };
  auto go_to = [&](float x) {
    app_.world().get_mut<tw::transform::Transform>(camera_)->translation.x = x;
    frame();  // the camera's global transform follows in this frame; the crossing is seen in the next
  };
  const auto& active = app_.world().resource<ActiveTiles>().tiles;
  const auto& streaming = app_.world().resource<DecorationStreaming>();

  go_to(5 * 512 + 10);
  frame();
  ASSERT_TRUE(active.contains({7, 4}));
  EXPECT_EQ(active.at({7, 4}).decoration_entities.size(), kDecorationSpawnsPerFrame) << "the crossing's frame";
  frame();
  EXPECT_EQ(decorations(), 2 * kDecorationSpawnsPerFrame);
  frame();
  EXPECT_EQ(decorations(), kCount);
  EXPECT_TRUE(streaming.filling.empty());
  const Entity tile = active.at({7, 4}).entity;
  for (Entity d : active.at({7, 4}).decoration_entities) ASSERT_EQ(app_.world().get<tw::ecs::ChildOf>(d)->parent, tile);

  go_to(4 * 512 + 10);
  frame();
  EXPECT_FALSE(active.contains({7, 4}));
  EXPECT_EQ(decorations(), kCount - kDecorationDespawnsPerFrame);
  EXPECT_TRUE(app_.world().contains(tile)) << "the tile goes with its last decorations";
  frame();
  EXPECT_EQ(decorations(), 0u);
  EXPECT_FALSE(app_.world().contains(tile));
  EXPECT_TRUE(streaming.retiring.empty());

  go_to(5 * 512 + 10);
  frame();
  EXPECT_EQ(decorations(), kDecorationSpawnsPerFrame);
  go_to(4 * 512 + 10);
  frame();
  frame();
  EXPECT_EQ(decorations(), 0u);
  EXPECT_TRUE(streaming.filling.empty() && streaming.retiring.empty());
  EXPECT_EQ(names_of(live_tiles()), window_names({4, 4}));
}

TEST_F(TerrainStreaming, LeavingTheGameResetsTheSessionAndANewGameSpawnsAgain) {
  app_.world().resource_mut<tw::app::NextState<GameState>>().set(GameState::Game);
  step();
  app_.world().resource_mut<tw::app::NextState<GameState>>().set(GameState::Menu);
  step(1);
  EXPECT_TRUE(live_tiles().empty()) << "tiles carry the despawn-on-exit marker";
  EXPECT_TRUE(app_.world().resource<ActiveTiles>().tiles.empty());
  // The test's camera outlives the game, so tracking starts again from a first assignment.
  EXPECT_FALSE(app_.world().resource<CameraStreamingState>().previous_tile);
  EXPECT_FALSE(app_.world().resource<TerrainBootstrapState>().library_ready);
  EXPECT_FALSE(app_.world().resource<TerrainBootstrapState>().initial_tiles_spawned);
  app_.world().resource_mut<TerrainBootstrapState>().library_ready = true;  // the next game's build
  step();
  EXPECT_EQ(names_of(live_tiles()), window_names({4, 4}));
}

}  // namespace
}  // namespace tarn
