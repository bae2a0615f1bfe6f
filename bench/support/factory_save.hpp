#pragma once
// The save of a large factory the load and join benches start from: half its buildings furnaces on a 3 m
// lattice (100 to a row, clear of the tile's edge), half straight belts in lines of ten, each line carrying 200 iron
// ore, all on the shipped terrain's first tile beside the core. Written once per size and process into the temporary
// folder.
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

#include "core_game/building_management/model.hpp"
#include "core_game/save_and_load/raw_save_io.hpp"
#include "core_game/save_and_load/schema/save_codec.hpp"

namespace tarn::bench {

inline constexpr int kBeltsPerLine = 10;
inline constexpr int kItemsPerLine = 200;

inline BuildingSaveData saved_furnace(int i) {
  return BuildingSaveData{
      BuildingType::Furnace,
      {8.5f + float(i % 100) * 3.0f, 2.0f, 8.5f + float(i / 100) * 3.0f},
      BuildingRotation::Degrees90,
      {BuildingComponentData{PlayerDeletable{}}, BuildingComponentData{BeltInputBuffer{ItemType::IronOre, 4}},
       BuildingComponentData{BeltOutputBuffer{ItemType::IronIngot, 1}},
       BuildingComponentData{MachineProduction{GivenRecipe::SmeltIronIngot}},
       BuildingComponentData{BuildingCycle{1.5f, 4.0f, true, true}},
       BuildingComponentData{ProductionTelemetry{60.0f, 12.0f, ItemType::IronIngot, 100.0}},
       BuildingComponentData{PowerConsumer{5.0f, true, true}}}};
}

// Belt `b` of line `line`: lines run along x, in columns of 150 lines east of the furnaces.
inline glm::ivec3 saved_belt_cell(int line, int b) { return {320 + (line / 150) * 12 + b, 2, 100 + line % 150}; }

inline int belt_lines(int buildings) { return (buildings - buildings / 2) / kBeltsPerLine; }

inline SaveGameData factory_save(int buildings) {
  SavePayload p;
  for (int i = 0; i < buildings / 2; ++i) p.buildings.push_back(saved_furnace(i));
  for (int line = 0; line < belt_lines(buildings); ++line) {
    SegmentSaveData s;
    for (int b = 0; b < kBeltsPerLine; ++b) {
      const glm::ivec3 c = saved_belt_cell(line, b);
      p.buildings.push_back({BuildingType::BeltStraightLevel0,
                             glm::vec3(c),
                             BuildingRotation::Degrees0,
                             {BuildingComponentData{StraightBelt{}}, BuildingComponentData{PlayerDeletable{}}}});
      s.belts.push_back(c);
    }
    for (int i = 0; i < kItemsPerLine; ++i)
      s.items.push_back({ItemType::IronOre, float(kItemsPerLine - i) * 0.05f, 1.0f});
    p.segments.push_back(std::move(s));
  }
  return current_save(std::move(p));
}

// This process's own file of the size, so neither an earlier run's file nor a parallel run's is read.
inline std::filesystem::path save_file(int buildings) {
  static std::map<int, std::filesystem::path> written;
  auto [it, fresh] = written.try_emplace(buildings);
  if (fresh) {
    it->second = std::filesystem::temp_directory_path() / ("tw_factory_bench_" + std::to_string(::getpid()) + "_" +
                                                           std::to_string(buildings) + "_2026-01-02_03-04-05.meksave");
    write_save_files(factory_save(buildings), it->second);
  }
  return it->second;
}

}  // namespace tarn::bench
