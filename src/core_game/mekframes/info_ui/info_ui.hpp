#pragma once
// The mekframe information panel: opened and closed with the mekframe-information action in Mekframe mode
// (while no pop-up blocks it), closed by its close button or step back, rebuilt when the language changes. It shows a
// header and the active mekframe's inventory in an inventory grid, and raises the pop-up state while open.
//
//   app.add_plugins(MekframeInfoUi{});
#include <optional>

#include "app/app.hpp"
#include "asset/server.hpp"
#include "core_game/base_ui/base_ui_assets.hpp"
#include "core_game/event_manager/input_overrides/input_overrides.hpp"
#include "core_game/item_logistics/items/inventory.hpp"
#include "core_game/mekframes/components/components.hpp"
#include "core_game/players.hpp"
#include "core_game/shell_resources.hpp"
#include "core_game/ui/widgets/inventory_grid/inventory_grid.hpp"
#include "localization/runtime/runtime.hpp"
#include "splash_screen/controller_global/action_bindings.hpp"

namespace tarn {

struct MekframeInfoPopup {};
struct MekframeInfoCloseButton {};
struct MekframeInfoHeaderText {};

// The grid style of the panel's inventory.
InventoryGridStyle mekframe_info_grid_style();

// Builds the panel for an inventory of `slots` slots; none stops the program (an active mekframe is an invariant
// of Mekframe mode).
void spawn_mekframe_info_panel(tw::ecs::Commands& cmd, const BaseUiAssets& fonts, const LoadedLocalization& texts,
                               std::optional<std::size_t> slots);

// Opens or closes the panel on the information action (each device may be missing: nothing is pressed then); its
// plug-in runs it while menu input is open.
void handle_mekframe_info_toggle(std::optional<tw::ecs::Res<ActiveActionBindings>> bindings,
                                 std::optional<tw::ecs::Res<tw::input::ButtonInput<tw::input::KeyCode>>> keys,
                                 std::optional<tw::ecs::Res<tw::input::ButtonInput<tw::input::MouseButton>>> mouse,
                                 tw::ecs::Query<const tw::input::Gamepad&> pads,
                                 tw::ecs::Query<tw::ecs::Entity, tw::ecs::With<MekframeInfoPopup>> open,
                                 tw::ecs::Query<const MekframeInventory&, tw::ecs::With<ActiveMekFrame>> active,
                                 std::optional<tw::ecs::Res<BaseUiAssets>> fonts,
                                 std::optional<tw::ecs::Res<LoadedLocalization>> texts,
                                 tw::ecs::MessageWriter<InputRestrictionEvent> restrictions, tw::ecs::Commands cmd);
void handle_mekframe_info_close_button(tw::ecs::Commands cmd,
                                       tw::ecs::Query<const tw::ui::Interaction&, tw::ecs::Changed<tw::ui::Interaction>,
                                                      tw::ecs::With<MekframeInfoCloseButton>>
                                           buttons,
                                       tw::ecs::Query<tw::ecs::Entity, tw::ecs::With<MekframeInfoPopup>> open,
                                       tw::ecs::MessageWriter<InputRestrictionEvent> restrictions);
void handle_mekframe_info_step_back(tw::ecs::ResMut<StepBackRequest> request,
                                    tw::ecs::Query<tw::ecs::Entity, tw::ecs::With<MekframeInfoPopup>> open,
                                    tw::ecs::MessageWriter<InputRestrictionEvent> restrictions, tw::ecs::Commands cmd);
// Rebuilds the open panel (the language changed).
void refresh_mekframe_info_ui(tw::ecs::Query<tw::ecs::Entity, tw::ecs::With<MekframeInfoPopup>> open,
                              tw::ecs::Query<const MekframeInventory&, tw::ecs::With<ActiveMekFrame>> active,
                              tw::ecs::Res<BaseUiAssets> fonts, tw::ecs::Res<LoadedLocalization> texts,
                              tw::ecs::Commands cmd);
// Shrinks the header to its box's width.
void fit_mekframe_info_header(
    std::optional<tw::ecs::ResMut<tw::ui::UiFonts>> fonts, std::optional<tw::ecs::Res<tw::asset::AssetServer>> server,
    tw::ecs::Query<tw::ecs::Mut<tw::ui::TextFont>, const tw::ui::Text&, tw::ecs::With<MekframeInfoHeaderText>> headers);

struct MekframeInfoUi {
  void build(tw::app::App& app) const;
};

}  // namespace tarn
