// Grid rebuild over a large factory, per-tick evaluation and one grid's coverage mesh.
#include <benchmark/benchmark.h>

#include <chrono>
#include <optional>
#include <random>

#include "app/app.hpp"
#include "core_game/building_management/components.hpp"
#include "core_game/building_management/model.hpp"
#include "core_game/game_modes.hpp"
#include "core_game/power/components.hpp"
#include "core_game/power/grid_rebuild.hpp"
#include "core_game/power/marching_cubes.hpp"
#include "core_game/power/power_plugin.hpp"
#include "game_state.hpp"
#include "transform/transform.hpp"

namespace {

using namespace tarn;
using tw::ecs::Entity;

// Poles on a jittered 12 m lattice (so most neighbours join) with two members per pole nearby.
struct Factory {
  std::vector<PowerNodeSample> nodes;
  std::vector<PowerMemberSample> consumers, producers;
};

Factory make_factory(std::size_t poles) {
  std::mt19937 rng(42);
  std::uniform_real_distribution<float> jitter(-2.0f, 2.0f);
  Factory f;
  const auto side = std::size_t(std::ceil(std::sqrt(double(poles))));
  std::uint32_t id = 1;
  for (std::size_t i = 0; i < poles; ++i) {
    const float x = float(i % side) * 12.0f + jitter(rng), z = float(i / side) * 12.0f + jitter(rng);
    f.nodes.push_back({Entity(id++, 0), {x, 0, z}, 15.0f, 6.0f});
    f.consumers.push_back({Entity(id++, 0), {x + 4.0f + jitter(rng), 0, z + jitter(rng)}});
    if (i % 10 == 0) {
      f.producers.push_back({Entity(id++, 0), {x + jitter(rng), 0, z + 5.0f}});
    } else {
      f.consumers.push_back({Entity(id++, 0), {x + jitter(rng), 0, z - 5.0f}});
    }
  }
  return f;
}

void BM_GridLayout(benchmark::State& state) {
  const Factory f = make_factory(std::size_t(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(compute_grid_layout(f.nodes, f.consumers, f.producers));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_GridLayout)->RangeMultiplier(4)->Range(625, 10000)->Complexity()->Unit(benchmark::kMillisecond);

// The factory above spawned into an app with the power plug-in. Outside the game only what a benchmark calls runs;
// in the game (a host's, Global mode) every frame runs the power chain and the wires, which hang from the
// buildings' anchor cells.
enum class Frames { Idle, InGame };

struct PowerWorld {
  tw::app::App app;
  std::vector<Entity> machines;
  Entity dirty_entity{};

  explicit PowerWorld(std::size_t poles, Frames frames = Frames::Idle) {
    if (frames == Frames::InGame) {
      app.add_plugins(tw::app::MinimalPlugins{});
      app.insert_state(GameState::Game);
      app.add_sub_state<GameMode>(GameState::Game);
      app.add_plugins(PowerPlugin{});
      app.world().resource_mut<tw::app::NextState<GameMode>>().set(GameMode::Global);
      app.update(std::chrono::milliseconds(16));  // enters the game: the power singletons
    } else {
      app.add_plugins(PowerPlugin{});
      app.world().run_system_once(spawn_power_singletons);
    }
    for (Entity e : app.world().query<Entity, tw::ecs::With<PowerGridDirtySingleton>>()) dirty_entity = e;
    const Factory f = make_factory(poles);
    auto at = [&](glm::vec3 p) {
      auto e = app.world().spawn(
          tw::transform::GlobalTransform{tw::transform::Transform::from_translation(p).compute_matrix()});
      if (frames == Frames::InGame) e.insert(GridAnchor{glm::ivec3(glm::round(p))});
      return e;
    };
    for (const auto& n : f.nodes) at(n.position).insert(PowerGridNode{std::nullopt, n.range, n.height});
    for (const auto& c : f.consumers) {
      machines.push_back(
          at(c.position).insert(PowerConsumer{1.0f, false, false}, BuildingCycle{1, 1, true, true}).id());
    }
    for (const auto& p : f.producers) at(p.position).insert(PowerProducer{100.0f, 100.0f, true});
    app.update(std::chrono::milliseconds(16));
  }
};

// The whole rebuild system over the world: 10,000 poles with 20,000 producers and consumers.
void BM_RebuildSystem(benchmark::State& state) {
  PowerWorld w(std::size_t(state.range(0)));
  for (auto _ : state) {
    w.app.world().get_mut<PowerGridDirty>(w.dirty_entity)->value = true;
    rebuild_grids_if_dirty(w.app.world());
  }
}
BENCHMARK(BM_RebuildSystem)->Arg(10000)->Unit(benchmark::kMillisecond);

// One pole added to (even iterations) or removed from (odd) the world above: the observers mark the grids dirty
// and the rebuild system follows; the first iteration also fills the index from the world's first rebuild. The pole
// stands among four lattice poles and joins their grid.
void BM_AddRemoveOnePole(benchmark::State& state) {
  PowerWorld w(std::size_t(state.range(0)));
  const glm::vec3 between{6.0f, 0.0f, 6.0f};
  std::optional<Entity> pole;
  rebuild_grids_if_dirty(w.app.world());  // the world's first rebuild, outside the timing
  for (auto _ : state) {
    if (pole) {
      w.app.world().despawn(*pole);
      pole.reset();
    } else {
      pole =
          w.app.world()
              .spawn(
                  tw::transform::GlobalTransform{tw::transform::Transform::from_translation(between).compute_matrix()},
                  PowerGridNode{std::nullopt, 15.0f, 6.0f})
              .id();
    }
    rebuild_grids_if_dirty(w.app.world());
  }
}
// The cost of one change should not grow with the world: 1k, 10k and 100k poles.
BENCHMARK(BM_AddRemoveOnePole)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// A chain of poles 12 m apart whose middle pole is removed (even iterations: the grid splits in halves) and put
// back (odd: the halves join): the worst case of the short path, which searches the smaller part in full.
void BM_SplitChainInHalf(benchmark::State& state) {
  PowerWorld w(0);
  const auto poles = std::size_t(state.range(0));
  auto at = [](float x) {
    return tw::transform::GlobalTransform{tw::transform::Transform::from_translation({x, 0.0f, 0.0f}).compute_matrix()};
  };
  for (std::size_t i = 0; i < poles; ++i) {
    if (i != poles / 2) w.app.world().spawn(at(float(i) * 12.0f), PowerGridNode{std::nullopt, 15.0f, 6.0f});
  }
  std::optional<Entity> middle;
  auto place_middle = [&] {
    middle = w.app.world().spawn(at(float(poles / 2) * 12.0f), PowerGridNode{std::nullopt, 15.0f, 6.0f}).id();
  };
  place_middle();
  rebuild_grids_if_dirty(w.app.world());
  for (auto _ : state) {
    if (middle) {
      w.app.world().despawn(*middle);
      middle.reset();
    } else {
      place_middle();
    }
    rebuild_grids_if_dirty(w.app.world());
  }
}
BENCHMARK(BM_SplitChainInHalf)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

std::size_t powered_machines(PowerWorld& w) {
  std::size_t n = 0;
  for (Entity m : w.machines) n += w.app.world().get<PowerConsumer>(m)->powered ? 1 : 0;
  return n;
}

// One frame of the chain without a rebuild: drawing, totals and powered state. Fails unless the frames power
// every machine, and unless a frame powers one again that was switched off by hand.
void BM_EvaluationTick(benchmark::State& state) {
  PowerWorld w(std::size_t(state.range(0)), Frames::InGame);
  if (powered_machines(w) != w.machines.size()) {
    state.SkipWithError("the power chain did not power the machines");
    return;
  }
  for (auto _ : state) w.app.update(std::chrono::milliseconds(16));
  w.app.world().get_mut<PowerConsumer>(w.machines.front())->powered = false;
  w.app.update(std::chrono::milliseconds(16));
  if (powered_machines(w) != w.machines.size()) state.SkipWithError("the power chain did not run in the frames");
  state.counters["machines"] = double(w.machines.size());
}
BENCHMARK(BM_EvaluationTick)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_VolumeMesh(benchmark::State& state) {
  // A grid of a few dozen poles on a 12 m lattice.
  std::vector<VolumeNodeSample> nodes;
  const int side = int(state.range(0));
  for (int i = 0; i < side; ++i) {
    for (int j = 0; j < side; ++j) nodes.push_back({float(i) * 12.0f, 0, float(j) * 12.0f, 15.0f, 2.0f});
  }
  std::size_t vertices = 0;
  for (auto _ : state) {
    auto mesh = build_power_view_volume_mesh(nodes);
    vertices = mesh.positions.size();
    benchmark::DoNotOptimize(mesh);
  }
  state.counters["nodes"] = double(nodes.size());
  state.counters["vertices"] = double(vertices);
}
BENCHMARK(BM_VolumeMesh)->Arg(1)->Arg(3)->Arg(6)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
