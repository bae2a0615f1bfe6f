#pragma once
// The control guide: one row per action that makes sense now, each with the glyphs of the device family in use
// and a short label, under the heading "Controls" in the slide-out panel. `create_control_guide_ui` builds the
// empty frame when the game's assets are in; `update_control_guide_ui` rebuilds the rows from scratch on the
// triggers BaseUi registers. What the rows are is a pure function of the situation:
//
//   auto mode = decide_control_guide_mode(situation);
//   auto rows = visible_entries(control_guide_entries(mode, texts, actions, dialogue_playing), context);
#include <optional>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "core_game/base_ui/base_ui.hpp"
#include "core_game/building_management/model.hpp"
#include "core_game/event_manager/dialogue/display_dialogue.hpp"
#include "core_game/event_manager/input_overrides/input_overrides.hpp"
#include "core_game/mekframes/building_placement/states.hpp"
#include "core_game/mekframes/components/components.hpp"
#include "core_game/mekframes/mekframe.hpp"
#include "core_game/players.hpp"
#include "splash_screen/controller_global/action_bindings.hpp"
#include "splash_screen/controller_global/input_devices.hpp"

namespace tarn {

// The list node the rows go into.
struct ControlGuidePanel {
  tw::ecs::Entity list;
};

enum class ControlGuideMode : std::uint8_t {
  Loading = 0,
  Global = 1,
  MekframeMoving = 2,
  BuildingSelect = 3,
  BuildingPlace = 4,
  Deleting = 5,
  Mining = 6,
  InMenu = 7,
  Popup = 8,
};

enum class GuideCondition : std::uint8_t {
  Always,
  HasMekframe,
  HasTwoMekframes,
  CanBuild,
  MovementAllowed,
  CameraAllowed,
  BuildingAllowed,
};

struct ControlGuideEntry {
  ActionGlyphs glyphs;
  std::string label;
  GuideCondition condition = GuideCondition::Always;
};

// What decides the mode. `placing_building`: build mode has a building chosen for placement.
struct GuideSituation {
  GameMode mode = GameMode::Loading;
  bool popup = false;
  std::optional<MekframeStates> pilot;
  bool placing_building = false;
  bool mining = false;  // the local player's mekframe carries a mining task
};

struct GuideContext {
  std::size_t mekframes = 0;
  bool any_building_permitted = false;
  bool movement_allowed = true;
  bool camera_allowed = true;
  bool building_allowed = true;
};

ControlGuideMode decide_control_guide_mode(const GuideSituation& s);
GuideContext guide_context(const InputOverrideState& overrides, std::size_t mekframes, bool any_building_permitted);
bool condition_holds(GuideCondition c, const GuideContext& ctx);
// The entries of a mode in display order, the dialogue skip last while a dialogue plays; none for Loading.
std::vector<ControlGuideEntry> control_guide_entries(ControlGuideMode mode, const LoadedLocalization& texts,
                                                     const ActionMapResource& actions, bool dialogue_playing);
std::vector<ControlGuideEntry> visible_entries(std::vector<ControlGuideEntry> entries, const GuideContext& ctx);

// The images and size a row shows for the family in use (gamepad glyphs only when the icons exist and the
// action has some).
struct RowGlyphs {
  std::vector<tw::asset::Handle<tw::asset::Image>> images;
  float width = 40, height = 40;
};
RowGlyphs row_glyphs(const ActionGlyphs& glyphs, DeviceFamily family, const GamepadIcons* icons);

void create_control_guide_ui(tw::ecs::Commands cmd, tw::ecs::Res<LoadedLocalization> texts,
                             tw::ecs::Res<BaseUiAssets> fonts);
// What the guide asks of the world: the local player's mekframe, the mekframes that mine, the build permissions.
using ControlGuidePlayers = tw::ecs::Query<const ControlledMekframe&, tw::ecs::With<LocalPlayer>>;
using ControlGuideMining = tw::ecs::Query<tw::ecs::Entity, tw::ecs::With<MekframeMiningTask>>;
using ControlGuidePermits = tw::ecs::Query<const BuildPermissions&, tw::ecs::With<BuildPermissionsSingleton>>;
// Rebuilds the rows for the current situation (run on each of the triggers below).
void update_control_guide_ui(std::optional<tw::ecs::Res<ControlGuidePanel>> panel,
                             tw::ecs::Query<tw::ecs::Entity, tw::ecs::With<tw::ui::Node>> nodes,
                             std::optional<tw::ecs::Res<LoadedLocalization>> texts,
                             std::optional<tw::ecs::Res<BaseUiAssets>> fonts,
                             std::optional<tw::ecs::Res<InputOverrideState>> overrides,
                             std::optional<tw::ecs::Res<tw::app::State<GameMode>>> game_mode,
                             std::optional<tw::ecs::Res<tw::app::State<MekframeStates>>> pilot,
                             std::optional<tw::ecs::Res<tw::app::State<BuildingPlacementMode>>> placing,
                             ControlGuidePlayers players, ControlGuideMining mining,
                             std::optional<tw::ecs::Res<ActionMapResource>> actions,
                             std::optional<tw::ecs::Res<DialogueDisplayState>> dialogue,
                             tw::ecs::Query<tw::ecs::Entity, tw::ecs::With<Mekframe>> mekframes,
                             ControlGuidePermits permits, std::optional<tw::ecs::Res<ControllerType>> controller,
                             std::optional<tw::ecs::Res<GamepadIcons>> icons, tw::ecs::Commands cmd);

// Run conditions of three rebuild triggers: the pilot's state or build mode's choice changed; the build
// permissions on their singleton changed (or were added); a flag of the input restrictions changed (the state
// itself is written every frame, its timers tick).
tw::app::Condition control_guide_mekframe_state_changed();
tw::app::Condition input_restrictions_changed();
// A dialogue started or ended (the display state is written every frame while one plays).
tw::app::Condition dialogue_playing_changed();
tw::app::Condition build_permissions_changed();

}  // namespace tarn
