#pragma once
// The one fixed order of every replicated component, relation, client message and server event. Both peers
// must make the same registrations in the same order (the fingerprint compared at connect covers it), yet each
// feature registers its own records in its own plug-in: a feature fills its slot with the registration, and the
// registrations run in slot order once every plug-in is built (App::finish). Reordering the slots changes the
// fingerprint, so copies of different orders refuse each other.
//
//   fill_replication_slot(app, ReplicationSlot::kBuilding, [](tw::app::App& a) {
//     tw::replication::replicate<Building>(a, tw::replication::ReplicationMode::Once);
//   });
//
// A slot nobody fills (a test app without that feature) registers nothing. A slot filled after the
// registrations ran (a plug-in added after the first update) registers at once, behind the others. Filling a
// slot twice is a programming fault and throws.
#include <array>
#include <cstdint>
#include <functional>

#include "app/app.hpp"

namespace tarn {

enum class ReplicationSlot : std::uint8_t {
  // The relation that keeps a belt and its segment in one update.
  kBelongToSegmentRelation,
  // Components.
  kBuilding,
  kBuildingType,
  kBuildingCycle,
  kTier1CoreInventory,
  kBuildingRotation,
  kGridAnchor,
  kPositionOffset,
  kBeltConnections,
  kCurvedBelt,
  kFabricator,
  kGasExtractor,
  kNeedsBuildingMaterialFix,
  kPlayerDeletable,
  kCameraBoundsFootprint,
  kSplitter,
  kMerger,
  kLifterLevel1,
  kLowererLevel1,
  kStraightBelt,
  kBeltInputBuffer,
  kBeltOutputBuffer,
  kBelongToSegment,
  kRawSegmentTopology,
  kSegmentTraffic,
  kBeltConnectableThingAdded,
  kLogisticsSink,
  kLogisticsSource,
  kLogisticsSourceAgain,  // registered twice on purpose: sent once, counted twice in the fingerprint
  kMachineProduction,
  kProductionTelemetry,
  kTier1CoreStorage,
  kTier1CoreCrafters,
  kPowerConsumer,
  kPowerProducer,
  kPowerGrid,
  kPowerGridMarker,
  kPowerGridNode,
  kPowerGridDirty,
  kPowerGridDirtySingleton,
  kPowerWireConnections,
  kPowerWireConnectionsSingleton,
  kMekframe,
  kMekframeInventory,
  kMekframeMiningTask,
  kControlledBy,
  kMekframeControllerState,
  kTransform,
  kMood,
  kMemories,
  kEmotionalStateReady,
  kMemoriesSingleton,
  kMoodSingleton,
  kNetworkedTriggerSet,
  kNetworkedTutorialState,
  kTutorialSingleton,
  kTieredTriggerRuntime,
  kTieredTriggerRuntimeSingleton,
  kLinearVelocity,
  kNextMekframeId,
  kNextMekframeIdSingleton,
  kBuildPermissions,
  kBuildPermissionsSingleton,
  kRecipePermissions,
  kRecipePermissionsSingleton,
  // Client messages and server events.
  kMekframeMovementInput,
  kClaimMekframeRequest,
  kReleaseMekframeRequest,
  kMekframeClaimed,
  kNoMekframeAvailable,
  kClientIdAssigned,
  kTriggerDialogueCommand,
  kStartMiningRequest,
  kStopMiningRequest,
  kSelectRecipeRequest,
  kStartTier1CoreCraftRequest,
  kStopTier1CoreCraftRequest,
  kInventoryTransferRequest,
  kResetGridRequest,
  kCheatRefillInventoryRequest,
  kCheatUnlockBuildingsRequest,
  // The building layer's requests come after all of the above.
  kPlaceBuildingMessage,
  kDeleteBuildingMessage,
  kCount
};

inline constexpr std::size_t kReplicationSlotCount = static_cast<std::size_t>(ReplicationSlot::kCount);

using SlotRegistration = std::function<void(tw::app::App&)>;

// The filled slots of this app (a resource) and the order they run in.
struct ReplicationSlots {
  std::array<SlotRegistration, kReplicationSlotCount> fills;
  // Slot positions in the order they run; the identity unless a test reorders them.
  std::array<std::size_t, kReplicationSlotCount> order = identity_order();
  bool applied = false;

  static std::array<std::size_t, kReplicationSlotCount> identity_order();
};

// Adds the resource; its finish runs the filled slots in order where the replication layer was added (an app
// without it registers nothing).
struct ReplicationOrderPlugin {
  void build(tw::app::App& app) const;
  void finish(tw::app::App& app) const;
};

void fill_replication_slot(tw::app::App& app, ReplicationSlot slot, SlotRegistration registration);

// Runs every filled slot in order, once; App::finish calls it, tests may call it earlier.
void apply_replication_slots(tw::app::App& app);

}  // namespace tarn
