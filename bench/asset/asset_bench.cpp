// Loading every collection headless: the splash's fast asset set, then the game's sixteen collections and the
// canonical model registry, from a fresh app (embedded map, asset server and worker pool included).
#include <benchmark/benchmark.h>

#include "game_fixture.hpp"

namespace {

using namespace tarn;
using namespace tarn::testing;

bool load_everything(const tw::asset::EmbeddedTable& table, benchmark::State& state) {
  tw::app::App app;
  build_game_app(app, table);
  if (!step_until(app, [&] { return state_of<SplashLoadingTracker>(app) == SplashLoadingTracker::Loaded; })) {
    state.SkipWithError("splash loading did not finish");
    return false;
  }
  app.world().resource_mut<tw::app::NextState<LoadingTracker>>().set(LoadingTracker::Loading);
  if (!step_until(app, [&] { return state_of<LoadingTracker>(app) == LoadingTracker::Loaded; })) {
    state.SkipWithError("game loading did not finish");
    return false;
  }
  return true;
}

// The shipped table linked into this program (the full content tree once every generator has run).
void BM_LoadAllCollectionsShipped(benchmark::State& state) {
  auto table = tw::asset::linked_embedded_table();
  tw::asset::EmbeddedAssetReader reader(table);
  tw::asset::testing::FixtureTable needed;
  add_game_content(needed);
  for (const auto& e : std::vector<std::string>{"fast.assets.ron", "core/terrain/skybox.ktx2",
                                                "core/mekframes/tier0_mekframe/Mekframe_01.glb"})
    if (!reader.read(e)) {
      state.SkipWithError(("content not generated: " + e).c_str());
      return;
    }
  for (auto _ : state) {
    try {
      if (!load_everything(table, state)) return;
    } catch (const std::exception& e) {
      state.SkipWithError(e.what());
      return;
    }
  }
}
BENCHMARK(BM_LoadAllCollectionsShipped)->Unit(benchmark::kMillisecond)->UseRealTime();

// Small placeholder files at every path: the fixed cost of the machinery.
void BM_LoadAllCollectionsPlaceholders(benchmark::State& state) {
  tw::asset::testing::FixtureTable fixtures;
  add_game_content(fixtures);
  auto table = fixtures.table();
  for (auto _ : state)
    if (!load_everything(table, state)) return;
}
BENCHMARK(BM_LoadAllCollectionsPlaceholders)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
