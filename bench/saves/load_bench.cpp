// Loading a large factory: reading the 10,000-building save with 100,000 belt items (decompress and decode),
// stage two's spawning of every saved building through the shared spawner with its records put back, and the
// whole load (read, spawn, belt items back into their segments) in one.
#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>

#include <benchmark/benchmark.h>

#include "../support/shipped_definitions.hpp"
#include "app/app.hpp"
#include "core_game/building_management/building_management_plugin.hpp"
#include "core_game/game_modes.hpp"
#include "core_game/item_logistics/logistics_networks/relationships.hpp"
#include "core_game/item_logistics/logistics_networks/segments.hpp"
#include "core_game/save_and_load/load_game.hpp"
#include "core_game/save_and_load/raw_load_io.hpp"
#include "core_game/save_and_load/raw_save_io.hpp"
#include "core_game/save_and_load/schema/save_codec.hpp"
#include "game_state.hpp"
#include "src/core_game/item_logistics/test_registry.hpp"

namespace tarn {
namespace {

constexpr int kMachines = 5000;
constexpr int kBelts = 5000;  // 500 lines of 10: 10,000 buildings in all
constexpr int kBeltsPerLine = 10;
constexpr int kItemsPerLine = 200;  // 100,000 items

BuildingSaveData machine(int i) {
  return BuildingSaveData{
      BuildingType::Furnace,
      {float(i % 100) * 3.0f + 0.5f, 2.0f, float(i / 100) * 3.0f + 0.5f},
      BuildingRotation::Degrees90,
      {BuildingComponentData{PlayerDeletable{}}, BuildingComponentData{BeltInputBuffer{ItemType::IronOre, 4}},
       BuildingComponentData{BeltOutputBuffer{ItemType::IronIngot, 1}},
       BuildingComponentData{MachineProduction{GivenRecipe::SmeltIronIngot}},
       BuildingComponentData{BuildingCycle{1.5f, 4.0f, true, true}},
       BuildingComponentData{ProductionTelemetry{60.0f, 12.0f, ItemType::IronIngot, 100.0}},
       BuildingComponentData{PowerConsumer{5.0f, true, true}}}};
}

SaveGameData big_save() {
  SavePayload p;
  for (int i = 0; i < kMachines; ++i) p.buildings.push_back(machine(i));
  for (int i = 0; i < kBelts; ++i)
    p.buildings.push_back({BuildingType::BeltStraightLevel0,
                           {float(i % 10), 2.0f, float(400 + i / 10)},
                           BuildingRotation::Degrees0,
                           {BuildingComponentData{StraightBelt{}}, BuildingComponentData{PlayerDeletable{}}}});
  for (int line = 0; line < kBelts / kBeltsPerLine; ++line) {
    SegmentSaveData s;
    for (int b = 0; b < kBeltsPerLine; ++b) s.belts.push_back({b, 2, 400 + line});
    for (int i = 0; i < kItemsPerLine; ++i)
      s.items.push_back({ItemType::IronOre, float(kItemsPerLine - i) * 0.05f, 1.0f});
    p.segments.push_back(std::move(s));
  }
  return current_save(std::move(p));
}

const std::filesystem::path& save_file() {
  static const std::filesystem::path path = [] {
    const auto p = std::filesystem::temp_directory_path() / "tw_load_bench_save_2026-01-02_03-04-05.meksave";
    write_save_files(big_save(), p);
    return p;
  }();
  return path;
}

std::unique_ptr<tw::app::App> make_app() {
  static const ItemRegistry items = test::uniform_registry(100);
  auto app = std::make_unique<tw::app::App>();
  app->add_plugins(tw::app::MinimalPlugins{});
  app->init_state<GameState>();
  app->add_sub_state<GameMode>(GameState::Game);
  app->add_plugins(BuildingManagement{});
  auto& w = app->world();
  populate_building_registry(w.resource_mut<BuildingRegistry>(), bench::ShippedDefinitions::get().building_files());
  w.insert_resource(ItemRegistry(items));
  w.insert_resource(RecipeRegistry(bench::ShippedDefinitions::get().recipes));
  w.insert_resource(ExtractionLocations{});
  w.insert_resource(
      SupportRayCast{[](glm::vec3 o, glm::vec3, float, std::uint32_t) -> std::optional<float> { return o.y - 1.5f; }});
  w.init_resource<StageTwoActivities>();
  w.init_resource<PendingLoadedBuildings>();
  w.init_resource<NextBeltItemId>();
  w.resource_mut<tw::app::NextState<GameState>>().set(GameState::Game);
  app->update(std::chrono::milliseconds(0));
  return app;
}

void BM_ReadSaveFile(benchmark::State& state) {
  const auto& path = save_file();
  for (auto _ : state) {
    SaveReadResult r = read_save_file(path);
    if (!std::holds_alternative<SaveGameData>(r)) state.SkipWithError(std::get<std::string>(r).c_str());
    benchmark::DoNotOptimize(&r);
  }
  state.counters["file_bytes"] = double(std::filesystem::file_size(path));
}
BENCHMARK(BM_ReadSaveFile)->Unit(benchmark::kMillisecond);

void BM_SpawnSavedBuildings(benchmark::State& state) {
  const SavePayload payload = current_payload(std::get<SaveGameData>(read_save_file(save_file())).save_version);
  for (auto _ : state) {
    state.PauseTiming();
    auto app = make_app();
    auto& w = app->world();
    w.resource_mut<StageTwoActivities>().set(StageTwoActivities::InitialTerrain);
    w.resource_mut<PendingLoadedBuildings>().buildings = payload.buildings;
    state.ResumeTiming();
    spawn_pending_loaded_buildings(w);
    state.PauseTiming();
    app.reset();
    state.ResumeTiming();
  }
  state.counters["buildings"] = double(payload.buildings.size());
}
BENCHMARK(BM_SpawnSavedBuildings)->Unit(benchmark::kMillisecond)->Iterations(3);

// One segment per line of restored belts, head first, as the logistics layer builds them in stage two (that
// rebuild is outside this benchmark: it is the belt systems' work, not the save's).
void spawn_line_segments(tw::ecs::World& w) {
  std::map<int, std::vector<std::pair<int, tw::ecs::Entity>>> lines;
  for (auto [e, at] : w.query<tw::ecs::Entity, const BeltConnectableThingAdded&>())
    lines[at.cell.z].push_back({at.cell.x, e});
  for (auto& [z, belts] : lines) {
    std::sort(belts.begin(), belts.end());
    RawSegmentTopology topology;
    for (const auto& belt : belts) topology.path.push_back(belt.second);
    w.spawn(std::move(topology));
  }
}

std::size_t restored_items(tw::ecs::World& w) {
  std::size_t n = 0;
  for (const SegmentTraffic& t : w.query<const SegmentTraffic&>()) n += t.items.size();
  return n;
}

// The whole load of the large factory: decompress, decode and migrate the file, spawn its buildings, put its
// belt items back into their segments.
void BM_LoadWholeSave(benchmark::State& state) {
  const auto& path = save_file();
  std::size_t items = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto app = make_app();
    auto& w = app->world();
    w.resource_mut<StageTwoActivities>().set(StageTwoActivities::InitialTerrain);
    state.ResumeTiming();
    SavePayload payload = current_payload(std::get<SaveGameData>(read_save_file(path)).save_version);
    w.resource_mut<PendingLoadedBuildings>().buildings = std::move(payload.buildings);
    w.insert_resource(PendingSegmentRestores{std::move(payload.segments)});
    spawn_pending_loaded_buildings(w);
    state.PauseTiming();
    spawn_line_segments(w);
    state.ResumeTiming();
    apply_pending_segment_restores(w);
    state.PauseTiming();
    items = restored_items(w);
    if (items != std::size_t(kBelts / kBeltsPerLine * kItemsPerLine)) state.SkipWithError("belt items not restored");
    app.reset();
    state.ResumeTiming();
  }
  state.counters["items"] = double(items);
  state.counters["file_bytes"] = double(std::filesystem::file_size(path));
}
BENCHMARK(BM_LoadWholeSave)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace tarn
