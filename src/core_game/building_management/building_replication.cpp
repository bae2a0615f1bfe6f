/*
 * Ties each replicated building component and client request to a named slot of the replication
 * order. Two helpers wrap the typed registration in a callback and pass it, with the slot, to
 * fill_replication_slot. Components also carry a mode that decides whether later changes are sent,
 * while requests share one channel.
 */
#include "core_game/building_management/building_replication.hpp"

#include "core_game/building_management/components.hpp"
#include "core_game/building_management/model.hpp"
#include "core_game/building_management/placement.hpp"
#include "core_game/building_management/tier1_core.hpp"
#include "networking/replication_order/replication_order.hpp"
#include "replication/replication.hpp"

namespace tarn {

namespace {

using tw::replication::ReplicationMode;
using S = ReplicationSlot;

// The callback captures the mode by value, so it does not depend on this call's parameter still
// existing.
template <class T>
void component(tw::app::App& app, S slot, ReplicationMode mode) {
  fill_replication_slot(app, slot, [mode](tw::app::App& a) { tw::replication::replicate<T>(a, mode); });
}

// Requests take no replication mode; the reliable ordered channel keeps a client's place and
// delete requests in the order it sent them.
template <class M>
void client_message(tw::app::App& app, S slot) {
  fill_replication_slot(app, slot, [](tw::app::App& a) {
    tw::replication::add_client_message<M>(a, tw::replication::Channel::ReliableOrdered);
  });
}

}  // namespace

void register_building_replication(tw::app::App& app) {
  // Once fits values that stay fixed after the first send. A component the server alters later
  // needs OnChange, or clients keep the first value.
  constexpr auto once = ReplicationMode::Once;
  constexpr auto change = ReplicationMode::OnChange;
  // Type and slot are paired by hand: component<Merger> with S::kSplitter would still compile, so
  // check both when adding a line.
  component<Building>(app, S::kBuilding, once);
  component<BuildingType>(app, S::kBuildingType, once);
  component<BuildingCycle>(app, S::kBuildingCycle, change);
  component<Tier1CoreInventory>(app, S::kTier1CoreInventory, change);
  // Rotation is sent on change, unlike the anchor and offset below, so a building may turn after
  // it is spawned but a new anchor would not reach clients.
  component<BuildingRotation>(app, S::kBuildingRotation, change);
  component<GridAnchor>(app, S::kGridAnchor, once);
  component<PositionOffset>(app, S::kPositionOffset, once);
  component<BeltConnections>(app, S::kBeltConnections, change);
  component<CurvedBelt>(app, S::kCurvedBelt, once);
  component<Fabricator>(app, S::kFabricator, once);
  component<GasExtractor>(app, S::kGasExtractor, once);
  component<NeedsBuildingMaterialFix>(app, S::kNeedsBuildingMaterialFix, once);
  component<PlayerDeletable>(app, S::kPlayerDeletable, once);
  component<CameraBoundsFootprint>(app, S::kCameraBoundsFootprint, once);
  component<Splitter>(app, S::kSplitter, change);
  component<Merger>(app, S::kMerger, change);
  component<LifterLevel1>(app, S::kLifterLevel1, change);
  component<LowererLevel1>(app, S::kLowererLevel1, change);
  component<StraightBelt>(app, S::kStraightBelt, once);
  component<BeltInputBuffer>(app, S::kBeltInputBuffer, change);
  component<BeltOutputBuffer>(app, S::kBeltOutputBuffer, change);
  component<MachineProduction>(app, S::kMachineProduction, change);
  component<ProductionTelemetry>(app, S::kProductionTelemetry, change);
  component<Tier1CoreStorage>(app, S::kTier1CoreStorage, change);
  component<Tier1CoreCrafters>(app, S::kTier1CoreCrafters, change);
  component<BuildPermissions>(app, S::kBuildPermissions, change);
  component<BuildPermissionsSingleton>(app, S::kBuildPermissionsSingleton, change);
  component<RecipePermissions>(app, S::kRecipePermissions, change);
  component<RecipePermissionsSingleton>(app, S::kRecipePermissionsSingleton, change);
  client_message<StartTier1CoreCraftRequest>(app, S::kStartTier1CoreCraftRequest);
  client_message<StopTier1CoreCraftRequest>(app, S::kStopTier1CoreCraftRequest);
  client_message<PlaceBuildingMessage>(app, S::kPlaceBuildingMessage);
  client_message<DeleteBuildingMessage>(app, S::kDeleteBuildingMessage);
}

}  // namespace tarn
