#pragma once
// Delete mode: the toggle switches MekframeStates to Deleting; the building aimed at within 5 m turns orange,
// holding the place action on it for 0.6 s turns it red and, when its whole refund fits into the mekframe's
// inventory, sends one DeleteBuildingMessage. A refund that does not fit shows its shortfall in the HUD.
#include <optional>
#include <utility>
#include <vector>

#include "app/app.hpp"
#include "core_game/building_management/components.hpp"
#include "core_game/building_management/placement.hpp"
#include "core_game/item_logistics/components/logistics_components.hpp"
#include "core_game/item_logistics/items/item_registry.hpp"
#include "core_game/item_logistics/logistics_networks/network_destruction.hpp"
#include "core_game/mekframes/building_placement/evaluation.hpp"
#include "core_game/mekframes/hud/hud.hpp"
#include "core_game/mekframes/input_actions.hpp"
#include "core_game/mekframes/mekframe.hpp"
#include "ecs/ecs.hpp"
#include "localization/runtime/runtime.hpp"
#include "render/render.hpp"
#include "transform/transform.hpp"

namespace tarn {

inline constexpr float kDeleteReach = 5.0f;
inline constexpr float kDeleteHoldSecs = 0.6f;
inline constexpr float kRefundWarningSecs = 2.5f;
inline constexpr std::uint32_t kDeleteAimMask = 0b1011;

enum class DeleteHighlight : std::uint8_t { Target, Hold };

struct DeleteTarget {
  std::vector<std::pair<tw::ecs::Entity, tw::render::Id<tw::render::Material>>> saved_materials;
  tw::ecs::Entity building;
  DeleteHighlight highlight = DeleteHighlight::Target;
};

struct DeleteModeState {
  std::optional<DeleteTarget> target;
  std::optional<tw::app::Timer> hold_timer;
};

struct DeleteHighlightMaterials {
  tw::render::Id<tw::render::Material> target_material;
  tw::render::Id<tw::render::Material> hold_material;
};

// The delete action enters Deleting (from Moving or Building) or returns to Moving; its plug-in runs it while
// building input is open.
void toggle_delete_mode(MekframeActions in, tw::ecs::Res<tw::app::State<MekframeStates>> state,
                        tw::ecs::ResMut<tw::app::NextState<MekframeStates>> next);
// What targeting and the hold read and write: the mode's state and the HUD's override, the highlight materials
// and what they recolour, the aim, the buildings and their refundable contents, the active mekframe.
struct DeleteModeView {
  using Materials = tw::ecs::Query<tw::ecs::Mut<tw::render::MeshMaterial3d>>;
  using Descendants = tw::ecs::Query<const tw::ecs::Children&>;
  using Nodes =
      tw::ecs::Query<tw::ecs::Has<Building>, tw::ecs::Has<PlayerDeletable>, tw::ecs::Opt<const tw::ecs::ChildOf>>;
  using Pilots = tw::ecs::Query<tw::ecs::Entity, const MekframeInventory&, tw::ecs::With<ActiveMekFrame>>;
  using Places = tw::ecs::Query<const tw::transform::Transform&, tw::ecs::With<ActiveMekFrame>>;
  using Refundable =
      tw::ecs::Query<const Building&, tw::ecs::Opt<const BeltInputBuffer>, tw::ecs::Opt<const BeltOutputBuffer>,
                     tw::ecs::Opt<const Tier1CoreInventory>, tw::ecs::Opt<const Splitter>, tw::ecs::Opt<const Merger>>;

  tw::ecs::ResMut<DeleteModeState> state;
  tw::ecs::ResMut<BuildStatusOverrideState> overrides;
  const DeleteHighlightMaterials& highlights;
  const LoadedLocalization* loc;
  const BuildingRegistry* registry;  // required once a refund is counted
  const ItemRegistry* items;         // likewise
  const tw::physics::PhysicsWorld* physics;
  PlacementView aim;
  Materials materials;
  Descendants children;
  Nodes nodes;
  Pilots pilots;
  Places places;
  Refundable refundable;
  BeltItemsView belts;

  // As a system parameter.
  static DeleteModeView from_params(tw::ecs::ResMut<DeleteModeState> state,
                                    tw::ecs::ResMut<BuildStatusOverrideState> overrides,
                                    tw::ecs::Res<DeleteHighlightMaterials> highlights,
                                    std::optional<tw::ecs::Res<LoadedLocalization>> loc,
                                    std::optional<tw::ecs::Res<BuildingRegistry>> registry,
                                    std::optional<tw::ecs::Res<ItemRegistry>> items,
                                    std::optional<tw::ecs::Res<tw::physics::PhysicsWorld>> physics, PlacementView aim,
                                    Materials materials, Descendants children, Nodes nodes, Pilots pilots,
                                    Places places, Refundable refundable, decltype(BeltItemsView::links) links,
                                    decltype(BeltItemsView::paths) paths, decltype(BeltItemsView::segments) segments);
};

void update_delete_target(DeleteModeView view);
void process_delete_hold(MekframeActions in, tw::ecs::Res<tw::app::Time<>> time, DeleteModeView view,
                         tw::ecs::MessageWriter<DeleteBuildingMessage> deletions);
void cleanup_delete_mode(tw::ecs::ResMut<DeleteModeState> state,
                         tw::ecs::Query<tw::ecs::Mut<tw::render::MeshMaterial3d>> materials,
                         std::optional<tw::ecs::ResMut<BuildStatusOverrideState>> overrides);

struct MekframeDeleteMode {
  void build(tw::app::App& app) const;
};

}  // namespace tarn
