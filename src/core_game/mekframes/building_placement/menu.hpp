#pragma once
// The build menu: the modal panel in which the pilot picks the building to place. Four category tabs on the
// left, a scrollable grid of the permitted buildings of the active category on the right; mouse hover and
// click, or directional focus and the interact action. Hovering or focusing a building previews its cost in
// the build-status HUD; choosing one closes the menu and sets BuildingPlacementMode to PlaceBuilding.
#include <array>
#include <optional>
#include <vector>

#include "app/app.hpp"
#include "core_game/building_management/building_registry.hpp"
#include "core_game/event_manager/input_overrides/input_overrides.hpp"
#include "core_game/mekframes/building_placement/states.hpp"
#include "core_game/mekframes/input_actions.hpp"
#include "core_game/mekframes/mekframe.hpp"
#include "ecs/ecs.hpp"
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
std::string building_display_name(tw::ecs::World& world, BuildingType building);

// Opens the menu unless a pop-up is shown (the menu is itself one).
void open_build_menu(tw::ecs::World& world);
void setup_build_menu_system(tw::ecs::World& world);
void cleanup_build_menu(tw::ecs::World& world);
// Chooses a building: PlaceBuilding with it, mirror cleared, menu closed.
void choose_building(tw::ecs::World& world, BuildingType building);

// The menu group: each runs only while a menu exists.
void update_right_column_content(tw::ecs::World& world);
void handle_category_buttons(
    tw::ecs::Query<const BuildMenuCategory&, const tw::ui::Interaction&, tw::ecs::Mut<SeenInteraction>> tabs,
    tw::ecs::Res<tw::app::State<MekframeBuildMenuState>> current,
    tw::ecs::ResMut<tw::app::NextState<MekframeBuildMenuState>> next, tw::ecs::ResMut<MekframeBuildMenuResource> menu);
void update_category_buttons(tw::ecs::World& world);
void handle_building_buttons(tw::ecs::World& world);
void build_menu_directional_navigation(MekframeActions in, tw::ecs::Res<ActiveActionBindings> bindings,
                                       std::optional<tw::ecs::Res<tw::app::Time<>>> time,
                                       tw::ecs::ResMut<UiNavRepeatState> repeat,
                                       tw::ecs::Res<tw::ui::DirectionalNavigationMap> map,
                                       tw::ecs::ResMut<tw::ui::InputFocus> focus);
void build_menu_focus_activation(tw::ecs::World& world);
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
void update_build_menu_scroll(tw::ecs::World& world);
void update_build_menu_cost_preview(tw::ecs::World& world);
void handle_build_menu_close(
    tw::ecs::Query<const tw::ui::Interaction&, tw::ecs::Mut<SeenInteraction>, tw::ecs::With<BuildMenuCloseButton>>
        close,
    tw::ecs::MessageWriter<InputRestrictionEvent> restrictions,
    tw::ecs::ResMut<tw::app::NextState<MekframeStates>> next);
void update_build_menu_localized_labels(tw::ecs::World& world);
// Shrinks a tab or building-button label that is wider than its box (from 16 px), so it is never broken inside a
// word nor pushed out of its button.
void fit_build_menu_labels(tw::ecs::World& world);

}  // namespace tarn
