#pragma once
// The build menu: the modal panel in which the pilot picks the building to place. Four category tabs on the
// left, a scrollable grid of the permitted buildings of the active category on the right; mouse hover and
// click, or directional focus and the interact action. Hovering or focusing a building previews its cost in
// the build-status HUD; choosing one closes the menu and sets BuildingPlacementMode to PlaceBuilding.
#include <array>
#include <optional>
#include <vector>

#include "app/app.hpp"
#include "asset/server.hpp"
#include "core_game/building_management/building_registry.hpp"
#include "core_game/event_manager/input_overrides/input_overrides.hpp"
#include "core_game/mekframes/building_placement/evaluation.hpp"
#include "core_game/mekframes/building_placement/states.hpp"
#include "core_game/mekframes/hud/hud.hpp"
#include "core_game/mekframes/input_actions.hpp"
#include "core_game/mekframes/mekframe.hpp"
#include "ecs/ecs.hpp"
#include "localization/runtime/runtime.hpp"
#include "ui/plugin.hpp"

namespace tarn {

struct MekframeBuildMenuResource {
  std::vector<tw::ecs::Entity> building_buttons;
  std::array<std::optional<tw::ecs::Entity>, 4> category_buttons;
  std::optional<tw::ecs::Entity> scroll_area;
  MekframeBuildMenuState active_category = MekframeBuildMenuState::Production;
  std::optional<BuildingType> previewed_building;
};

struct BuildMenu {};
// The last Interaction a menu button was seen with, so a press is acted on once.
struct SeenInteraction {
  tw::ui::Interaction last = tw::ui::Interaction::None;
  friend bool operator==(const SeenInteraction&, const SeenInteraction&) = default;
};
struct BuildMenuTitleText {};
struct BuildMenuCloseButton {};
struct BuildMenuCloseText {};
struct BuildMenuButton {};
struct BuildMenuCategoryLabel {
  MekframeBuildMenuState category{};
};
struct BuildMenuScrollArea {};
struct RightColumnContent {};
struct BuildingButton {
  BuildingType building{};
};
// The name on a building button and the text shown when a category has none, relabelled with the language.
struct BuildingButtonLabel {
  BuildingType building{};
};
struct BuildMenuNoBuildingsText {};
struct BuildMenuCategory {
  MekframeBuildMenuState category{};
};

inline constexpr std::size_t kBuildMenuColumns = 4;
inline constexpr float kBuildMenuRowPixels = 157.0f;

// The permitted kinds of a category, in definition order.
std::vector<BuildingType> build_menu_buildings(const BuildingRegistry& registry, const BuildPermissions& permissions,
                                               MekframeBuildMenuState category);
// The navigation map of the menu from its tab and building buttons.
void rebuild_build_menu_navigation(const MekframeBuildMenuResource& menu, tw::ui::DirectionalNavigationMap& map);
// The building's name under core.buildings; its id text where the locale has none.
std::string building_display_name(const LoadedLocalization* loc, BuildingType building);
std::string building_display_name(tw::ecs::World& world, BuildingType building);

// Opens the menu unless a pop-up is shown (the menu is itself one).
void open_build_menu(tw::ecs::World& world);
void setup_build_menu_system(tw::ecs::World& world);
void cleanup_build_menu(tw::ecs::World& world);
// What choosing a building writes: PlaceBuilding with it, mirror cleared, the menu (a pop-up) closed and its
// cost preview dropped.
struct BuildingChoice {
  tw::ecs::ResMut<tw::app::NextState<BuildingPlacementMode>>& mode;
  tw::ecs::ResMut<BuildingRotationState>& rotation;
  tw::ecs::MessageWriter<InputRestrictionEvent>& popups;
  tw::ecs::ResMut<MekframeBuildMenuResource>& menu;
  std::optional<tw::ecs::ResMut<BuildStatusOverrideState>>& overrides;
  const tw::ecs::Query<tw::ecs::Entity, tw::ecs::With<BuildMenu>>& menus;
  tw::ecs::Commands& cmd;

  void choose(BuildingType building);
};

// The menu group: each runs only while a menu exists.
void update_right_column_content(tw::ecs::World& world);
void handle_category_buttons(
    tw::ecs::Query<const BuildMenuCategory&, const tw::ui::Interaction&, tw::ecs::Mut<SeenInteraction>> tabs,
    tw::ecs::Res<tw::app::State<MekframeBuildMenuState>> current,
    tw::ecs::ResMut<tw::app::NextState<MekframeBuildMenuState>> next, tw::ecs::ResMut<MekframeBuildMenuResource> menu);
// The tabs as their style follows the active category and the pointer.
using CategoryTabs = tw::ecs::Query<const BuildMenuCategory&, tw::ecs::Opt<const tw::ui::Interaction>,
                                    tw::ecs::Mut<tw::ui::BackgroundColor>, tw::ecs::Mut<tw::ui::BorderColor>,
                                    tw::ecs::Mut<tw::ui::Node>, tw::ecs::Opt<const tw::ecs::Children>>;
void update_category_buttons(CategoryTabs tabs, tw::ecs::Query<tw::ecs::Mut<tw::ui::TextColor>> texts,
                             tw::ecs::Res<tw::app::State<MekframeBuildMenuState>> current);
using Menus = tw::ecs::Query<tw::ecs::Entity, tw::ecs::With<BuildMenu>>;
void handle_building_buttons(
    tw::ecs::Query<const BuildingButton&, const tw::ui::Interaction&, tw::ecs::Mut<SeenInteraction>> buttons,
    std::optional<tw::ecs::Res<BuildingRegistry>> registry,
    tw::ecs::ResMut<tw::app::NextState<BuildingPlacementMode>> mode, tw::ecs::ResMut<BuildingRotationState> rotation,
    tw::ecs::MessageWriter<InputRestrictionEvent> popups, tw::ecs::ResMut<MekframeBuildMenuResource> menu,
    std::optional<tw::ecs::ResMut<BuildStatusOverrideState>> overrides, Menus menus, tw::ecs::Commands cmd);
void build_menu_directional_navigation(MekframeActions in, tw::ecs::Res<ActiveActionBindings> bindings,
                                       std::optional<tw::ecs::Res<tw::app::Time<>>> time,
                                       tw::ecs::ResMut<UiNavRepeatState> repeat,
                                       tw::ecs::Res<tw::ui::DirectionalNavigationMap> map,
                                       tw::ecs::ResMut<tw::ui::InputFocus> focus);
void build_menu_focus_activation(
    MekframeActions in, tw::ecs::Res<tw::ui::InputFocus> focus,
    tw::ecs::Query<tw::ecs::Opt<const BuildMenuCategory>, tw::ecs::Opt<const BuildingButton>> focusable,
    std::optional<tw::ecs::Res<BuildingRegistry>> registry,
    tw::ecs::ResMut<tw::app::NextState<MekframeBuildMenuState>> tab,
    tw::ecs::ResMut<tw::app::NextState<BuildingPlacementMode>> mode, tw::ecs::ResMut<BuildingRotationState> rotation,
    tw::ecs::MessageWriter<InputRestrictionEvent> popups, tw::ecs::ResMut<MekframeBuildMenuResource> menu,
    std::optional<tw::ecs::ResMut<BuildStatusOverrideState>> overrides, Menus menus, tw::ecs::Commands cmd);
void sync_category_focus_navigation(tw::ecs::Res<tw::ui::InputFocus> focus,
                                    tw::ecs::Query<const BuildMenuCategory&> tabs,
                                    tw::ecs::Res<tw::app::State<MekframeBuildMenuState>> current,
                                    tw::ecs::ResMut<tw::app::NextState<MekframeBuildMenuState>> next);
void update_building_button_focus_visuals(
    tw::ecs::Res<tw::ui::InputFocus> focus,
    tw::ecs::Query<tw::ecs::Entity, tw::ecs::Mut<tw::ui::BackgroundColor>, tw::ecs::Mut<tw::ui::BorderColor>,
                   tw::ecs::With<BuildingButton>>
        buttons);
void sync_build_menu_focus_scroll(tw::ecs::Res<MekframeBuildMenuResource> res, tw::ecs::Res<tw::ui::InputFocus> focus,
                                  tw::ecs::Query<tw::ecs::Mut<tw::ui::ScrollPosition>> scrolls);
// The wheel scrolls the menu's scroll area under the pointer.
void update_build_menu_scroll(
    std::optional<tw::ecs::Res<tw::ecs::Messages<tw::ui::MouseWheelMessage>>> wheel,
    std::optional<tw::ecs::Res<tw::ui::UiHoverMap>> hover, tw::ecs::Local<tw::ecs::MessageCursor> read,
    tw::ecs::Query<tw::ecs::Has<BuildMenuScrollArea>, tw::ecs::Opt<const tw::ecs::ChildOf>> nodes,
    tw::ecs::Query<tw::ecs::Mut<tw::ui::ScrollPosition>> scrolls);
void update_build_menu_cost_preview(
    tw::ecs::Query<const BuildingButton&, tw::ecs::Opt<const tw::ui::Interaction>> buttons,
    tw::ecs::Res<tw::ui::InputFocus> focus, PlacementView view, std::optional<tw::ecs::Res<LoadedLocalization>> loc,
    tw::ecs::ResMut<MekframeBuildMenuResource> menu, tw::ecs::ResMut<BuildStatusOverrideState> overrides);
void handle_build_menu_close(
    tw::ecs::Query<const tw::ui::Interaction&, tw::ecs::Mut<SeenInteraction>, tw::ecs::With<BuildMenuCloseButton>>
        close,
    tw::ecs::MessageWriter<InputRestrictionEvent> restrictions,
    tw::ecs::ResMut<tw::app::NextState<MekframeStates>> next);
// Every text of the menu in the loaded language.
void update_build_menu_localized_labels(
    std::optional<tw::ecs::Res<LoadedLocalization>> loc,
    tw::ecs::Query<tw::ecs::Mut<tw::ui::Text>, tw::ecs::Opt<const BuildMenuCategoryLabel>,
                   tw::ecs::Opt<const BuildingButtonLabel>, tw::ecs::Has<BuildMenuTitleText>,
                   tw::ecs::Has<BuildMenuCloseText>, tw::ecs::Has<BuildMenuNoBuildingsText>>
        texts);
// Shrinks a tab or building-button label that is wider than its box (from 16 px), so it is never broken inside a
// word nor pushed out of its button.
using BuildMenuLabels =
    tw::ecs::Query<tw::ecs::Mut<tw::ui::TextFont>, const tw::ui::Text&, tw::ecs::Has<BuildMenuCategoryLabel>,
                   tw::ecs::Or<tw::ecs::With<BuildMenuCategoryLabel>, tw::ecs::With<BuildingButtonLabel>>>;
void fit_build_menu_labels(std::optional<tw::ecs::ResMut<tw::ui::UiFonts>> fonts,
                           std::optional<tw::ecs::Res<tw::asset::AssetServer>> server, BuildMenuLabels labels);

}  // namespace tarn
