// The terrain as shipped, in the whole game: a new game over the embedded content (one tile with its 13,684
// decorations), then frames with the overview camera standing still and frames in which it crosses the border
// between tile (0, 0) and tile (1, 0). The camera bounds are widened over both tiles, as buildings along the
// edge would widen them, so the camera may stand on either side.
#include <benchmark/benchmark.h>

#include "core_game/camera_bounds.hpp"
#include "core_game/cameras.hpp"
#include "core_game/core_game.hpp"
#include "core_game/terrain_v3/streaming.hpp"
#include "game_fixture.hpp"
#include "game_state.hpp"
#include "input/input.hpp"
#include "physics/physics.hpp"
#include "scene/scene.hpp"
#include "transform/transform.hpp"

namespace {

using namespace tarn;
using tw::ecs::Entity;

struct ShippedGame {
  tw::asset::EmbeddedTable table = tw::asset::linked_embedded_table();
  tw::app::App app;
  bool ready = false;

  ShippedGame() {
    app.add_plugins(tw::app::MinimalPlugins{}, tw::asset::EmbeddedAssetPlugin{table}, tw::asset::AssetPlugin{},
                    tw::transform::TransformPlugin{}, tw::scene::ScenePlugin{}, tw::physics::PhysicsPlugin{},
                    tw::input::InputPlugin{});
    app.init_state<tarn::GameState>();
    app.add_plugins(game_plugin);
    app.update(std::chrono::milliseconds(1));
    app.world().resource_mut<tw::app::NextState<tarn::GameState>>().set(tarn::GameState::Game);
    ready = tarn::testing::step_until(app, [&] {
      const auto* acts = app.world().get_resource<StageTwoActivities>();
      return acts && acts->get(StageTwoActivities::InitialTerrain);
    });
    if (!ready) return;
    // Let the rocks' scenes and colliders settle before measuring.
    for (int i = 0; i < 30; ++i) app.update(std::chrono::milliseconds(16));
    app.world().spawn(grid_cells_under_rect(0, 0, 1024, 512, 16));
  }
  Entity camera() {
    for (auto [e, t] : app.world().query<Entity, const tw::transform::Transform&, tw::ecs::With<GlobalCamera>>())
      return e;
    return Entity::PLACEHOLDER;
  }
};

bool skip_unless_ready(const ShippedGame& g, benchmark::State& state) {
  if (g.ready) return false;
  state.SkipWithError("the shipped terrain did not come up (content not generated?)");
  return true;
}

void BM_ShippedTerrainQuietFrame(benchmark::State& state) {
  ShippedGame g;
  if (skip_unless_ready(g, state)) return;
  for (auto _ : state) g.app.update(std::chrono::milliseconds(16));
  state.counters["entities"] = double(g.app.world().entity_count());
}
BENCHMARK(BM_ShippedTerrainQuietFrame)->Unit(benchmark::kMillisecond);

// One frame per iteration; the camera alternates between x = 500 and x = 524.
void BM_ShippedTerrainBorderCrossing(benchmark::State& state) {
  ShippedGame g;
  if (skip_unless_ready(g, state)) return;
  const Entity cam = g.camera();
  bool east = false;
  std::size_t crossings = 0;
  std::optional<TileCoord> last;
  for (auto _ : state) {
    east = !east;
    g.app.world().get_mut<tw::transform::Transform>(cam)->translation.x = east ? 524.0f : 500.0f;
    g.app.update(std::chrono::milliseconds(16));
    const auto now = g.app.world().resource<CameraStreamingState>().current_tile;
    crossings += now != last ? 1 : 0;
    last = now;
  }
  state.counters["crossings"] = double(crossings);
}
BENCHMARK(BM_ShippedTerrainBorderCrossing)->Unit(benchmark::kMillisecond)->Iterations(40);

}  // namespace
