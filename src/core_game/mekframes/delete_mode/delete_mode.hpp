#pragma once
// Delete mode: the toggle switches MekframeStates to Deleting; the building aimed at within 5 m turns orange,
// holding the place action on it for 0.6 s turns it red and, when its whole refund fits into the mekframe's
// inventory, sends one DeleteBuildingMessage. A refund that does not fit shows its shortfall in the HUD.
#include <optional>
#include <utility>
#include <vector>

#include "app/app.hpp"
#include "core_game/building_management/placement.hpp"
#include "core_game/mekframes/input_actions.hpp"
#include "core_game/mekframes/mekframe.hpp"
#include "ecs/ecs.hpp"
#include "render/render.hpp"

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

// The refund of a building with its belt items, and the part that would not fit (empty: all fits).
std::vector<CostLine> delete_refund_shortfall(tw::ecs::World& world, tw::ecs::Entity building,
                                              const Inventory& inventory);

// The delete action enters Deleting (from Moving or Building) or returns to Moving; its plug-in runs it while
// building input is open.
void toggle_delete_mode(MekframeActions in, tw::ecs::Res<tw::app::State<MekframeStates>> state,
                        tw::ecs::ResMut<tw::app::NextState<MekframeStates>> next);
void update_delete_target(tw::ecs::World& world);
void process_delete_hold(tw::ecs::World& world);
void cleanup_delete_mode(tw::ecs::World& world);

struct MekframeDeleteMode {
  void build(tw::app::App& app) const;
};

}  // namespace tarn
