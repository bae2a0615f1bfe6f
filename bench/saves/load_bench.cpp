// Loading a large factory. Reading the 10,000-building save with 100,000 belt items (decompress and decode)
// alone; then, in the game without its window (every plug-in that observes buildings running), stage two's
// spawning of every saved building through the shared spawner, and the whole load as the player waits for it:
// Continue on a save of 4,000 or 10,000 buildings (support/factory_save.hpp) until every stage-two report is in,
// the one-second completion delay left out.
#include <filesystem>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "../support/factory_save.hpp"
#include "../support/headless_game.hpp"
#include "core_game/building_management/model.hpp"
#include "core_game/item_logistics/logistics_networks/segments.hpp"
#include "core_game/save_and_load/load_game.hpp"
#include "core_game/save_and_load/raw_load_io.hpp"

namespace tarn {
namespace {

using bench::kItemsPerLine;
using bench::save_file;

std::size_t count_buildings(tw::ecs::World& w) { return w.query<const Building&>().count(); }

std::size_t restored_items(tw::ecs::World& w) {
  std::size_t n = 0;
  for (const SegmentTraffic& t : w.query<const SegmentTraffic&>()) n += t.items.size();
  return n;
}

// A new game, played: the world a load is spawned into.
std::unique_ptr<bench::HeadlessGame> game_in_play() {
  auto game = std::make_unique<bench::HeadlessGame>();
  game->world().resource_mut<tw::app::NextState<GameState>>().set(GameState::Game);
  game->frames_until([&] { return game->in_play(); });
  return game;
}

void BM_ReadSaveFile(benchmark::State& state) {
  const auto path = save_file(10000);
  for (auto _ : state) {
    SaveReadResult r = read_save_file(path);
    if (!std::holds_alternative<SaveGameData>(r)) state.SkipWithError(std::get<std::string>(r).c_str());
    benchmark::DoNotOptimize(&r);
  }
  state.counters["file_bytes"] = double(std::filesystem::file_size(path));
}
BENCHMARK(BM_ReadSaveFile)->Unit(benchmark::kMillisecond);

// Stage two's spawn of every saved building into a game in play, with the game's observers of buildings.
void BM_SpawnSavedBuildings(benchmark::State& state) {
  const int n = int(state.range(0));
  const SavePayload payload = current_payload(std::get<SaveGameData>(read_save_file(save_file(n))).save_version);
  std::size_t spawned = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto game = game_in_play();
    auto& w = game->world();
    const std::size_t before = count_buildings(w);
    w.resource_mut<StageTwoActivities>().set(StageTwoActivities::LoadedBuildings, false);
    w.resource_mut<PendingLoadedBuildings>().buildings = payload.buildings;
    state.ResumeTiming();
    spawn_pending_loaded_buildings(w);
    state.PauseTiming();
    spawned = count_buildings(w) - before;
    game.reset();
    state.ResumeTiming();
  }
  if (spawned != payload.buildings.size()) state.SkipWithError("not every saved building was spawned");
  state.counters["buildings"] = double(spawned);
}
BENCHMARK(BM_SpawnSavedBuildings)
    ->ArgName("buildings")
    ->Arg(4000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

// Continue on the save, as the main menu asks for it, until every stage-two report is in; then, untimed, the
// completion delay into play, where the buildings and their belt items are checked.
void BM_LoadWholeSave(benchmark::State& state) {
  const int n = int(state.range(0));
  const auto path = save_file(n);
  std::size_t items = 0, buildings = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto game = std::make_unique<bench::HeadlessGame>();
    state.ResumeTiming();
    game->ask_to_load(path);
    game->frames_until([&] { return game->loaded(); });
    state.PauseTiming();
    game->frames_until([&] { return game->in_play(); }, std::chrono::seconds(30));
    items = restored_items(game->world());
    buildings = count_buildings(game->world());
    game.reset();
    state.ResumeTiming();
  }
  if (items != std::size_t(bench::belt_lines(n) * kItemsPerLine)) state.SkipWithError("belt items not restored");
  if (buildings < std::size_t(n)) state.SkipWithError("not every saved building came back");
  state.counters["buildings"] = double(buildings);
  state.counters["items"] = double(items);
  state.counters["file_bytes"] = double(std::filesystem::file_size(path));
}
BENCHMARK(BM_LoadWholeSave)->ArgName("buildings")->Arg(4000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
}  // namespace tarn
