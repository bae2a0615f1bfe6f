// The terrain and the extraction sites in the real game plug-in, over the generated terrain content: a new
// game builds the library from the embedded maps, spawns the overview camera, the first tile with its
// decorations and the site markers, and sets their stage-two flags; ray casts down meet the sampled heights;
// a broken definition file stops loading with the file named.
#include <fstream>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "core_game/camera_settings.hpp"
#include "core_game/core_game.hpp"
#include "core_game/extraction_sites/systems.hpp"
#include "core_game/game_modes.hpp"
#include "core_game/terrain_v3/config.hpp"
#include "core_game/terrain_v3/decorations.hpp"
#include "core_game/terrain_v3/load_library.hpp"
#include "core_game/terrain_v3/terrain_assets.hpp"
#include "core_game/terrain_v3/terrain_gen_assets.hpp"
#include "game_fixture.hpp"
#include "game_state.hpp"
#include "physics/physics.hpp"
#include "scene/scene.hpp"
#include "scene/scene_root.hpp"
#include "transform/transform.hpp"
#include "ui/plugin.hpp"

namespace tarn {
namespace {

using tw::app::NextState;
using tw::ecs::Entity;

// Throws when the file cannot be opened, so absent generated content fails the test with the path
// in the message instead of showing up later as an asset that never loads. Binary mode keeps the
// bytes unchanged.
std::vector<std::uint8_t> read_content(const std::string& path) {
  std::ifstream in(std::string(TW_CONTENT_DIR) + "/" + path, std::ios::binary);
  if (!in) throw std::runtime_error("generated content missing: " + path);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Registers the files behind an asset collection by walking the descriptors in C::fields(), so a
// field added to the collection is picked up here without an edit.
template <class C>
void add_generated(tw::asset::testing::FixtureTable& t) {
  std::apply(
      [&](const auto&... f) {
        auto one = [&](const auto& field) {
          std::string p(field.path);
          // A path may name a part inside a file after '#': "a.glb#Part" is cut to "a.glb", since
          // the file on disk has no such suffix.
          if (auto hash = p.rfind('#'); hash != std::string::npos) p.resize(hash);
          // Several fields can point into one file, and collections can share files, so a path
          // already in the table is not read again.
          if (!t.contains(p)) t.add(p, read_content(p));
        };
        (one(f), ...);
      },
      C::fields());
}

// Runs the real game plug-in over an in-memory content table. A test calls start(), which ends
// with the switch to the Game state merely requested, and then reach_terrain(), which steps frames
// until the tile is up. The accessors below rely on resources that exist only after that.
class TerrainGame : public ::testing::Test {
 protected:
  // `edit` may replace files of the shipped content before the table is made.
  void start(const std::function<void(tw::asset::testing::FixtureTable&)>& edit = {}) {
    add_generated<TerrainAssets>(fixture_);
    add_generated<TerrainGenAssetsSmall1m>(fixture_);
    add_generated<TerrainWorldCreatorAssets>(fixture_);
    testing::add_game_content(fixture_);
    // Runs after the shipped content is in place, so a file added under an existing path takes its
    // place, and before table() is called, so the app sees the change.
    if (edit) edit(fixture_);
    table_ = fixture_.table();
    app_.add_plugins(tw::app::MinimalPlugins{}, tw::asset::EmbeddedAssetPlugin{table_}, tw::asset::AssetPlugin{},
                     tw::transform::TransformPlugin{}, tw::scene::ScenePlugin{}, tw::physics::PhysicsPlugin{});
    app_.init_state<GameState>();
    app_.add_plugins(game_plugin);
    app_.update(std::chrono::milliseconds(1));
    // This only queues the change; the switch happens in a later update, driven by whichever
    // helper steps the app next.
    app_.world().resource_mut<NextState<GameState>>().set(GameState::Game);
  }
  // Loading and building the terrain spread over many frames, so this waits for the board's flag
  // instead of counting updates.
  void reach_terrain() {
    ASSERT_TRUE(testing::step_until(
        app_, [&] { return app_.world().resource<StageTwoActivities>().get(StageTwoActivities::InitialTerrain); }));
  }
  tw::ecs::World& world() { return app_.world(); }
  // Dereferences the loaded image directly, so call it only after reach_terrain().
  const tw::asset::Image& height_map() {
    const auto& small = world().resource<TerrainGenAssetsSmall1m>();
    return *world().resource<tw::asset::AssetServer>().get(small.height_map);
  }
  // Each frame advances 20 ms, so the ten frames the cast tests ask for are 200 ms of game time
  // before they query the physics world.
  void step_physics(int frames) {
    for (int i = 0; i < frames; ++i) app_.update(std::chrono::milliseconds(20));
  }

  // Members are destroyed in reverse order, so the app goes first, while the table and the fixture
  // it was set up from still exist.
  tw::asset::testing::FixtureTable fixture_;
  tw::asset::EmbeddedTable table_;
  tw::app::App app_;
};

TEST_F(TerrainGame, NewGameBuildsTheShippedTileSpawnsItAndSetsTheFlags) {
  start();
  reach_terrain();
  const auto& library = world().resource<TerrainLibrary>();
  ASSERT_EQ(library.tiles.size(), 1u);
  const TerrainTileData* tile = library.find({0, 0});
  ASSERT_NE(tile, nullptr);
  ASSERT_EQ(tile->lod_meshes.size(), 1u);
  EXPECT_EQ(tile->lod_materials.size(), 1u);
  EXPECT_EQ(tile->lod_fallback_materials.size(), 1u);
  const auto* mesh = world().resource<tw::render::Meshes>().get(tile->lod_meshes[0]);
  ASSERT_NE(mesh, nullptr);
  // The collider has 513 samples a side, one per metre over 512 m with both ends counted; the mesh
  // has one more vertex than that along each side.
  EXPECT_EQ(mesh->positions.size(), 514u * 514u);
  const auto& hf = std::get<tw::physics::HeightFieldShape>(tile->collider.shape);
  EXPECT_EQ(hf.n, 513u);
  const auto [lo, hi] = std::minmax_element(hf.heights->begin(), hf.heights->end());
  EXPECT_GE(*lo, 2.0f);
  EXPECT_LE(*hi, 34.0f);
  EXPECT_FLOAT_EQ(*lo, 2.0f) << "the building pads lie at the lowest height";

  // One tile entity at the tile centre with LOD 0, the overview camera where the start-up puts it.
  std::vector<Entity> tiles;
  // Tiles are recognised by their name: rfind with position 0 matches only at the start, so it is
  // a prefix test.
  for (auto [e, name] : world().query<Entity, const tw::ecs::Name&>())
    if (name.value.rfind("Tile_", 0) == 0) tiles.push_back(e);
  ASSERT_EQ(tiles.size(), 1u);
  EXPECT_EQ(world().get<tw::ecs::Name>(tiles[0])->value, "Tile_0_0");
  // The entity stands at the middle of the 512 m tile, hence 256 in x and z, not at the tile's
  // corner.
  EXPECT_EQ(world().get<tw::transform::Transform>(tiles[0])->translation, glm::vec3(256, 0, 256));
  EXPECT_EQ(world().resource<ActiveTiles>().tiles.at({0, 0}).lod, 0u);
  std::size_t cameras = 0;
  // Both filters must match the same entity, so this also checks that the overview camera is the
  // one that draws the interface.
  for (const auto& t :
       world().query<const tw::transform::Transform&, tw::ecs::With<GlobalCamera>, tw::ecs::With<tw::ui::UiCamera>>()) {
    ++cameras;
    // The camera is a floating physics body: each step may leave float noise on its height.
    EXPECT_LT(glm::distance(t.translation, glm::vec3(265, 6, 249)), 1e-3f)
        << t.translation.x << ", " << t.translation.y << ", " << t.translation.z;
    // From (265, 6, 249) the offset (-8, -4, 8) leads to (257, 2, 257). Both vectors have unit
    // length, so a dot product of 1 means the same direction.
    const glm::vec3 f = t.forward(), want = glm::normalize(glm::vec3(-8, -4, 8));
    EXPECT_NEAR(glm::dot(f, want), 1.0f, 1e-5f);
  }
  // Without this count the loop above would pass on an empty query.
  EXPECT_EQ(cameras, 1u);
  EXPECT_EQ(world().resource<tw::render::AmbientLight>().brightness, 10000.0f);
  EXPECT_EQ(world().resource<tw::render::DirectionalLightShadowMap>().size, 4096u);  // HIGH by default

  // reach_terrain() waited for the first flag alone; the two extraction flags must be set by the
  // same moment.
  const auto& acts = world().resource<StageTwoActivities>();
  EXPECT_TRUE(acts.get(StageTwoActivities::InitialTerrain));
  EXPECT_TRUE(acts.get(StageTwoActivities::ExtractionLocationsReady));
  EXPECT_TRUE(acts.get(StageTwoActivities::ExtractionMarkersReady));
}

// Compares two independent readings of the ground: the physics collider hit by a ray, and the
// height map sampled directly. Rocks answer to mask 1 as well, so a point added to the list must
// not lie under one.
TEST_F(TerrainGame, RaysCastDownHitTheSampledHeight) {
  start();
  reach_terrain();
  step_physics(10);
  const auto& physics = world().resource<tw::physics::PhysicsWorld>();
  const tw::asset::Image& map = height_map();
  struct Point {
    float x, z;
  } const points[] = {
      // The tile's edges; the far edges x = 512 and z = 512 belong to the next tiles (half-open, like tile_of).
      {0, 0},     {511, 511}, {0, 511},   {511, 0},   {0, 300},   {511, 77},
      {300, 511}, {45, 0},    {256, 256}, {262, 217}, {285, 316},             // pads
      {30, 470},  {100, 100}, {400, 37},  {480, 480}, {150, 333}, {17, 203},  // hills
  };
  for (const Point& p : points) {
    // The map is sampled in tile fractions, so x = 256 becomes 0.5, and its values are spread over
    // 2 m to 34 m, the range the tile was built with.
    const float expected = sample_height(map, p.x / 512.0f, p.z / 512.0f, 2.0f, 34.0f);
    // Starting at 200 m, far above the 34 m top, a 400 m ray passes the lowest ground; the surface
    // height is 200 minus the distance travelled.
    auto hit = physics.cast_ray({p.x, 200.0f, p.z}, {0, -1, 0}, 400.0f, true, tw::physics::QueryFilter::from_mask(1));
    ASSERT_TRUE(hit) << p.x << "," << p.z;
    EXPECT_NEAR(200.0f - hit->distance, expected, 2e-3f) << p.x << "," << p.z;
  }
  // The core's cell and every extraction site stand on flat ground at 2 m.
  EXPECT_FLOAT_EQ(sample_height(map, 256.0f / 512, 256.0f / 512, 2.0f, 34.0f), 2.0f);
  // The key is the cell as (x, y, z); elements 0 and 2 give the ground position and the height is
  // left out.
  for (const auto& [cell, site] : world().resource<ExtractionLocations>().sites)
    EXPECT_FLOAT_EQ(sample_height(map, float(std::get<0>(cell)) / 512, float(std::get<2>(cell)) / 512, 2.0f, 34.0f),
                    2.0f);
}

TEST_F(TerrainGame, DecorationsStandOnTheSurface) {
  start();
  reach_terrain();
  const TerrainTileData& tile = *world().resource<TerrainLibrary>().find({0, 0});
  ASSERT_EQ(tile.decorations.size(), 13684u);
  std::size_t rocks = 0;
  const tw::asset::Image& map = height_map();
  for (const auto& [key, d] : tile.decorations) {
    const bool rock = d.collision == DecorationCollision::Collider;
    rocks += rock ? 1 : 0;
    const float ground = sample_height(map, d.position.x / 512.0f, d.position.z / 512.0f, 2.0f, 34.0f);
    // Decorations are sunk into the ground, rocks by 1 m and the others by 0.1 m: over ground at 2
    // m a rock's origin is at 1 m and another's at 1.9 m. Subtracting the negative offset gives
    // back the ground height.
    ASSERT_NEAR(d.position.y - (rock ? -1.0f : -0.1f), ground, 1e-3f) << d.position.x << "," << d.position.z;
  }
  EXPECT_EQ(rocks, 81u);

  const auto& active = world().resource<ActiveTiles>().tiles.at({0, 0});
  // One entity for each decoration in the library, and the loop below checks that they hang under
  // the tile entity.
  ASSERT_EQ(active.decoration_entities.size(), 13684u);
  std::vector<Entity> rock_entities;
  for (Entity e : active.decoration_entities) {
    ASSERT_EQ(world().get<tw::ecs::ChildOf>(e)->parent, active.entity);
    // A SceneRoot tells rocks from the rest: the count of 81 must agree with the Collider
    // decorations counted above, leaving 13603 entities without one.
    if (world().has<tw::scene::SceneRoot>(e)) rock_entities.push_back(e);
  }
  ASSERT_EQ(rock_entities.size(), 81u);
  for (Entity r : rock_entities)
    EXPECT_EQ(*world().get<tw::physics::CollisionLayers>(r), (tw::physics::CollisionLayers{1, 0x1F}));
}

// Rocks collide through the hulls built from their meshes: a ray cast down onto a rock and a sphere swept
// down onto it both stop on the rock above the ground, and the hit belongs to that rock's hierarchy.
TEST_F(TerrainGame, RayAndShapeCastsHitADecorationRocksMeshCollider) {
  start();
  reach_terrain();
  step_physics(10);
  const auto& active = world().resource<ActiveTiles>().tiles.at({0, 0});
  const tw::asset::Image& map = height_map();
  const auto& physics = world().resource<tw::physics::PhysicsWorld>();
  // A hit reports the entity that owns the collider, which may be a mesh below the rock's root, so
  // this climbs the ChildOf links until it meets the rock or runs out of parents.
  const auto in_rock = [&](Entity hit, Entity rock) {
    for (std::optional<Entity> at = hit; at;) {
      if (*at == rock) return true;
      const auto* up = world().get<tw::ecs::ChildOf>(*at);
      at = up ? std::optional<Entity>(up->parent) : std::nullopt;
    }
    return false;
  };
  std::size_t checked = 0;
  for (Entity r : active.decoration_entities) {
    // Five rocks are enough; the rest are skipped, and the count after the loop proves that five
    // were really tested.
    if (!world().has<tw::scene::SceneRoot>(r) || checked == 5) continue;
    // Rocks are children of the tile, whose origin is at (256, 0, 256), so the world position has
    // to come from GlobalTransform.
    const glm::vec3 at = world().get<tw::transform::GlobalTransform>(r)->translation();
    const float ground = sample_height(map, at.x / 512.0f, at.z / 512.0f, 2.0f, 34.0f);
    const auto filter = tw::physics::QueryFilter::from_mask(1);
    const auto ray = physics.cast_ray({at.x, 200.0f, at.z}, {0, -1, 0}, 400.0f, true, filter);
    ASSERT_TRUE(ray) << at.x << "," << at.z;
    EXPECT_GT(200.0f - ray->distance, ground + 0.1f) << "the ray stops on the rock, not the ground";
    EXPECT_TRUE(in_rock(ray->entity, r)) << "the hit collider is one of the rock's meshes";
    // The sphere follows the ray's line. Its lower surface leads its centre by 0.25 m, so its
    // travel can equal the ray's distance at most, and is less wherever its side touches first.
    const auto sweep = physics.cast_shape(tw::physics::SphereShape{0.25f}, {at.x, 200.0f, at.z}, glm::quat(1, 0, 0, 0),
                                          {0, -1, 0}, 400.0f, filter);
    ASSERT_TRUE(sweep) << at.x << "," << at.z;
    EXPECT_TRUE(in_rock(sweep->entity, r));
    EXPECT_LE(sweep->distance, ray->distance) << "the sphere touches no later than its centre line";
    ++checked;
  }
  EXPECT_EQ(checked, 5u);
}

TEST_F(TerrainGame, ExtractionSitesSpawnTheirMarkers) {
  start();
  reach_terrain();
  std::map<std::tuple<int, int, int>, Entity> markers;
  for (auto [e, data, t] : world()
                               .query<Entity, const ExtractionSiteMarkerData&, const tw::transform::Transform&,
                                      tw::ecs::With<ExtractionSiteMarker>>()) {
    // emplace keeps the first entry for a cell, so two markers on one cell would leave the map
    // short of the eight expected below.
    markers.emplace(std::tuple{data.grid_position.x, data.grid_position.y, data.grid_position.z}, e);
    EXPECT_EQ(t.translation, extraction_marker_position(data.grid_position));
    EXPECT_EQ(*world().get<tw::physics::CollisionLayers>(e), (tw::physics::CollisionLayers{4, 9}));
  }
  ASSERT_EQ(markers.size(), 8u);
  const Entity iron = markers.at({262, 1, 217});
  // The marker stands one metre above its cell's y: cell (262, 1, 217) gives y = 2, which is the
  // height of the flat ground there.
  EXPECT_EQ(world().get<tw::transform::Transform>(iron)->translation, glm::vec3(262, 2, 217));
  EXPECT_EQ(world().get<ExtractionSiteMarkerData>(iron)->resource, ItemType::IronOre);
  EXPECT_EQ(world().get<ExtractionSiteMarkerData>(iron)->cycle_time_secs, 0.9375f);
  const auto& sites = world().resource<ExtractionLocations>();
  EXPECT_TRUE(sites.site_at({262, 1, 217}));
  // The lookup is by exact cell: the one next door in x is not part of the site.
  EXPECT_FALSE(sites.site_at({263, 1, 217}));
  EXPECT_EQ(world().resource<ExtractionMarkers>().scenes.size(), 4u);
}

TEST_F(TerrainGame, AMalformedSiteFileStopsLoadingNamingTheFile) {
  // The replacement is well-formed text whose one site lacks cycle_time_secs, so the failure comes
  // from reading the record. The stop message has to name both the file and the missing field.
  start([](tw::asset::testing::FixtureTable& t) {
    t.add("core/definitions/extraction_locations.locations.ron",
          std::string_view("(locations: [(grid_position: (262, 1, 217), resource: iron_ore)])"));
  });
  const std::string stop = testing::run_until_stop(app_);
  EXPECT_NE(stop.find("core/definitions/extraction_locations.locations.ron"), std::string::npos) << stop;
  EXPECT_NE(stop.find("cycle_time_secs"), std::string::npos) << stop;
}

// Calls the spawning function on a bare world, without app or assets: one zinc site and an empty
// marker collection are enough to reach the stop.
TEST(ExtractionMarkersDeathTest, ASiteWithoutAMarkerModelStops) {
  tw::ecs::World w;
  w.init_resource<StageTwoActivities>();
  ExtractionLocations sites;
  sites.sites.emplace(std::tuple{242, 1, 238}, ExtractionSite{ItemType::ZincOre, 0.9375f});
  w.insert_resource(std::move(sites));
  w.insert_resource(ExtractionMarkers{});
  // The call runs in a child process, so ending the program there does not end the test run; the
  // text is matched against what the child wrote to its error output.
  EXPECT_DEATH(spawn_extraction_site_markers(w), "zinc_ore: extraction marker requested but not defined");
}

}  // namespace
}  // namespace tarn
