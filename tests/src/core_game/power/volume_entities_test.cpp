// Coverage volumes in the running game: one per grid while the power view shows, following joins, splits and
// the grid's power state.
#include <algorithm>
#include <sstream>

#include "core_game/global_view_modes/view_colors.hpp"
#include "core_game/power/grid_evaluation.hpp"
#include "log/log.hpp"
#include "src/core_game/power/power_world.hpp"
#include "support/log_capture.hpp"

namespace tarn {
namespace {

using tw::ecs::Entity;
using B = BuildingType;
using M = GlobalViewMode;

class Volumes : public test::PowerWorld {
 protected:
  // Keyed by grid, so a second volume for the same grid would overwrite the first; the check
  // inside reports it before that happens.
  std::map<Entity, Entity> volumes() {  // grid -> volume
    std::map<Entity, Entity> out;
    for (auto [e, v] : world().query<Entity, const PowerGridVolume&>()) {
      EXPECT_FALSE(out.contains(v.grid_entity)) << "two volumes for one grid";
      out[v.grid_entity] = e;
    }
    return out;
  }
  // The stored base colour is linear, which is why the expected colours below are converted from
  // sRGB first.
  glm::vec4 color_of(Entity volume) {
    const auto& mats = world().resource<tw::render::Materials>();
    return mats.get(world().get<tw::render::MeshMaterial3d>(volume)->material)->standard.base_color;
  }
  tw::render::Id<tw::render::Mesh> mesh_id(Entity volume) { return world().get<tw::render::Mesh3d>(volume)->mesh; }
  std::size_t vertex_count(Entity volume) {
    return world().resource<tw::render::Meshes>().get(mesh_id(volume))->positions.size();
  }
  // Only x is measured because the poles in these tests stand in a row along that axis. The start
  // values lie far outside the scene, so the first vertex replaces both.
  std::pair<float, float> x_extent(Entity volume) {
    float lo = 1e9f, hi = -1e9f;
    for (const glm::vec3& v : world().resource<tw::render::Meshes>().get(mesh_id(volume))->positions) {
      lo = std::min(lo, v.x);
      hi = std::max(hi, v.x);
    }
    return {lo, hi};
  }
  // The world x of a node and its connection range: the cylinder's centre and radius.
  std::pair<float, float> cylinder_of(Entity node) {
    return {world().get<tw::transform::GlobalTransform>(node)->translation().x,
            world().get<PowerGridNode>(node)->connection_range};
  }
  // Sets make the comparison with volume_grids() independent of the order in which queries return
  // entities.
  std::set<Entity> grid_set() {
    auto g = grids();
    return {g.begin(), g.end()};
  }
  std::set<Entity> volume_grids() {
    std::set<Entity> out;
    for (auto& [g, v] : volumes()) out.insert(g);
    return out;
  }
};

const glm::vec4 kBlue = srgb_to_linear(kVolumePoweredColor);
const glm::vec4 kRed = srgb_to_linear(kVolumeUnpoweredColor);

TEST_F(Volumes, ShownOnlyInThePowerView) {
  show(M::Power);
  EXPECT_TRUE(volumes().empty()) << "no nodes, no volumes";
  show(M::Normal);
  place(B::PowerPole, {0, 0, 0});
  // 40 apart is too far to connect, so these two poles form two grids and two volumes are expected
  // later.
  place(B::PowerPole, {40, 0, 0});
  frame();
  EXPECT_TRUE(volumes().empty());
  show(M::Power);
  EXPECT_EQ(volume_grids(), grid_set());
  EXPECT_EQ(volumes().size(), 2u);
  show(M::Productivity);
  EXPECT_TRUE(volumes().empty());
  // The view mode stays at Productivity here, so only this flag can bring the volumes back.
  world().resource_mut<PlacementVisualizationState>().active = true;
  frame();
  EXPECT_EQ(volumes().size(), 2u) << "placement of a network building forces the view";
}

TEST_F(Volumes, ChangeWhenGridsJoinAndSplit) {
  const Entity west = place(B::PowerPole, {0, 0, 0});
  // A gap of 28 keeps the poles in separate grids, while the later pole at x = 14 is within reach
  // of both and joins them.
  const Entity east = place(B::PowerPole, {28, 0, 0});
  place(B::Generator, {-3, 0, 3});
  show(M::Power);
  frame();
  auto before = volumes();
  ASSERT_EQ(before.size(), 2u);
  // Both grids have one pole at this point, so either volume gives the vertex count of a single
  // cylinder.
  const std::size_t single = vertex_count(before.begin()->second);

  const Entity middle = place(B::PowerPole, {14, 0, 0});
  frame();
  frame();
  auto joined = volumes();
  ASSERT_EQ(joined.size(), 1u) << "one volume for the joined grid";
  EXPECT_EQ(volume_grids(), grid_set());
  EXPECT_GT(vertex_count(joined.begin()->second), single) << "the joined solid spans all three cylinders";
  // With equal poles 28 apart, the joined solid should be 28 plus twice the connection range wide.
  // Checking both ends against the nodes' own positions and ranges avoids fixed numbers that would
  // break when the definitions change.
  const auto [lo, hi] = x_extent(joined.begin()->second);
  const auto [west_x, west_range] = cylinder_of(west);
  const auto [east_x, east_range] = cylinder_of(east);
  EXPECT_NEAR(lo, west_x - west_range, 0.1f) << "from the outer edge of the west cylinder";
  EXPECT_NEAR(hi, east_x + east_range, 0.1f) << "to the outer edge of the east cylinder";
  EXPECT_EQ(color_of(joined.begin()->second), kBlue);

  // Without the middle pole the gap is 28 again, so the grid falls apart into two.
  world().despawn(middle);
  frame();
  frame();
  auto split = volumes();
  EXPECT_EQ(split.size(), 2u);
  EXPECT_EQ(volume_grids(), grid_set());
  for (auto& [g, v] : split) {
    const PowerGrid& pg = *world().get<PowerGrid>(g);
    // The expected colour is taken from the grid's capacity, because a rebuild may give the sides
    // new grid entities and the map does not tell which one is west.
    EXPECT_EQ(color_of(v), pg.total_capacity_mw > 0 ? kBlue : kRed) << "only the generator's side has power";
  }
}

TEST_F(Volumes, ColourFollowsTheTrip) {
  const Entity pole = place(B::PowerPole, {0, 0, 0});
  place(B::Generator, {-3, 0, 3});
  show(M::Power);
  // The grid exists by now because show() runs a frame after the pole was placed; place() alone
  // runs none.
  const Entity grid = *world().get<PowerGridNode>(pole)->grid_id;
  ASSERT_EQ(color_of(volumes().at(grid)), kBlue);
  // The flag is set directly instead of by overloading the grid. The generator stays in place, so
  // the change to red shows that the colour depends on the trip and not just on capacity.
  world().get_mut<PowerGrid>(grid)->tripped = true;
  frame();
  EXPECT_EQ(color_of(volumes().at(grid)), kRed);
  const auto& mat = world()
                        .resource<tw::render::Materials>()
                        .get(world().get<tw::render::MeshMaterial3d>(volumes().at(grid))->material)
                        ->standard;
  // The conversion to vec3 drops the alpha, so the glow is compared with the red's colour channels
  // only.
  EXPECT_EQ(mat.emissive, glm::vec3(kRed));
  EXPECT_EQ(mat.alpha_mode, tw::render::AlphaMode::Blend);
  EXPECT_TRUE(mat.unlit);
  ASSERT_TRUE(reset_grid_trip(world(), grid));
  frame();
  EXPECT_EQ(color_of(volumes().at(grid)), kBlue);
}

TEST_F(Volumes, ToggleReusesTheCachedMesh) {
  const Entity pole = place(B::PowerPole, {0, 0, 0});
  show(M::Power);
  const Entity grid = *world().get<PowerGridNode>(pole)->grid_id;
  const auto mesh = mesh_id(volumes().at(grid));
  // The grid component holds the same mesh id as the volume entity, which is how the mesh outlives
  // the volume when the view is switched off.
  EXPECT_EQ(world().get<PowerGrid>(grid)->volume_mesh, mesh);
  // Taken while the volume is showing. An equal count after the toggle, together with the equal
  // id, means the mesh was neither rebuilt nor duplicated.
  const std::size_t stored = world().resource<tw::render::Meshes>().size();
  show(M::Normal);
  EXPECT_TRUE(volumes().empty());
  show(M::Power);
  EXPECT_EQ(mesh_id(volumes().at(grid)), mesh);
  EXPECT_EQ(world().resource<tw::render::Meshes>().size(), stored) << "no mesh was built again";
}

// Volumes own their material and grids their cached mesh, wires their mesh: toggling the view and rebuilding
// grids frees what they replace, so the render stores stay the same size.
TEST_F(Volumes, RenderStoresStayFlatOverToggleAndRebuildCycles) {
  place(B::PowerPole, {0, 0, 0});
  place(B::PowerPole, {28, 0, 0});
  place(B::Generator, {-3, 0, 3});
  show(M::Power);
  frame();
  show(M::Normal);  // one cycle first: view materials are recycled from the second toggle on
  // The baseline is read with the view on, the state in which both loops below also end, so the
  // sizes can be compared directly.
  show(M::Power);
  auto sizes = [&] {
    return std::pair{world().resource<tw::render::Meshes>().size(), world().resource<tw::render::Materials>().size()};
  };
  const auto before = sizes();
  // Repeating makes a small leak plain: one mesh or material left behind per toggle would put the
  // store 100 entries over the baseline.
  for (int i = 0; i < 100; ++i) {
    show(M::Normal);
    show(M::Power);
  }
  EXPECT_EQ(sizes(), before) << "after 100 view toggles";
  for (int i = 0; i < 100; ++i) {
    const Entity middle = place(B::PowerPole, {14, 0, 0});  // joins the two grids: rebuilt volume and wires
    frame();
    frame();
    // Removing the pole brings back the starting layout of two grids. The store sizes are only
    // comparable because every round ends there.
    world().despawn(middle);
    frame();
    frame();
  }
  EXPECT_EQ(volumes().size(), 2u);
  EXPECT_EQ(sizes(), before) << "after 100 grid rebuilds";
}

TEST_F(Volumes, SummariesAreLogged) {
  // The capture has to exist before the first show(), since the "Spawned 0" line is written when
  // the view opens on an empty world.
  tw::test::LogCapture logs;
  show(M::Power);
  const Entity pole = place(B::PowerPole, {0, 0, 0});
  place(B::PowerPole, {40, 0, 0});
  frame();
  // The two poles were placed with the view already on, so their volumes exist by now. Leaving the
  // view logs two removals, and entering it again logs two spawns.
  show(M::Normal);
  show(M::Power);
  const Entity grid = *world().get<PowerGridNode>(pole)->grid_id;
  const std::string text = logs.text();
  EXPECT_NE(text.find("Spawned 0 power grid volume visualizations (one per grid)"), std::string::npos)
      << "the summary is logged also when nothing was spawned";
  EXPECT_NE(text.find("Despawned 2 power grid volume visualizations"), std::string::npos);
  // No generator was placed, hence has_power=false, and the poles are 40 apart, hence one node per
  // grid.
  EXPECT_NE(text.find(fmt::format("Spawning combined volume for grid {} with 1 nodes, has_power=false", grid)),
            std::string::npos);
  EXPECT_NE(text.find("Spawned 2 power grid volume visualizations (one per grid)"), std::string::npos);
}

// No node is rewritten when the only pole goes, so the removal itself must count as a change.
TEST_F(Volumes, DeletingTheLastPoleRemovesItsVolume) {
  const Entity a = place(B::PowerPole, {0, 0, 0});
  show(M::Power);
  ASSERT_EQ(volumes().size(), 1u);
  world().despawn(a);
  frame();
  frame();
  EXPECT_TRUE(grids().empty());
  EXPECT_TRUE(volumes().empty());
}

}  // namespace
}  // namespace tarn
