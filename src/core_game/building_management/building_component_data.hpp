#pragma once
// The tagged component records of a building definition (and of a saved building): each entry names a
// component kind and holds its starting value. Alternative i is variant i; the order is fixed.
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core_game/building_management/components.hpp"
#include "core_game/extraction_sites/registry.hpp"
#include "core_game/item_logistics/components/logistics_components.hpp"
#include "core_game/power/components.hpp"
#include "serial/schema.hpp"

namespace tarn {

struct BuildingComponentData {
  using Value = std::variant<Fabricator, MachineProduction, BeltInputBuffer, NeedsBuildingMaterialFix, PlayerDeletable,
                             BeltConnections, BeltOutputBuffer, BuildingCycle, ProductionTelemetry, StraightBelt,
                             CurvedBelt, GasExtractor, ExtractionSiteAssignment, Tier1CoreStorage, Splitter, Merger,
                             LifterLevel1, LowererLevel1, PositionOffset, PowerProducer, PowerConsumer, PowerGridNode>;
  Value value;

  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&value);
  }
  friend bool operator==(const BuildingComponentData&, const BuildingComponentData&) = default;
};

constexpr auto tw_describe(tw::serial::Tag<BuildingComponentData>) {
  using namespace tw::serial;
  return data_enum(
      "BuildingComponentData", &BuildingComponentData::value, newtype_variant("Fabricator"),
      newtype_variant("MachineProduction"), newtype_variant("BeltInputBuffer"),
      newtype_variant("NeedsBuildingMaterialFix"), newtype_variant("PlayerDeletable"),
      newtype_variant("BeltConnections"), newtype_variant("BeltOutputBuffer"), newtype_variant("BuildingCycle"),
      newtype_variant("ProductionTelemetry"), newtype_variant("StraightBelt"), newtype_variant("CurvedBelt"),
      newtype_variant("GasExtractor"), newtype_variant("ExtractionSiteAssignment"), newtype_variant("Tier1CoreStorage"),
      newtype_variant("Splitter"), newtype_variant("Merger"), newtype_variant("LifterLevel1"),
      newtype_variant("LowererLevel1"), newtype_variant("PositionOffset"), newtype_variant("PowerProducer"),
      newtype_variant("PowerConsumer"), newtype_variant("PowerGridNode"));
}

inline constexpr std::size_t kBuildingComponentKindCount = 22;

// The first problem of a record in the list (see record_problem), or nothing.
std::optional<std::string> component_problem(const BuildingComponentData& c);
static_assert(std::variant_size_v<BuildingComponentData::Value> == kBuildingComponentKindCount);

}  // namespace tarn
