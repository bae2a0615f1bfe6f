#pragma once
// One operation applies a settings button's action, whether it was clicked or activated with the focus: it
// changes the record, carries the change to the window, the frame pacer, the glyph family or the sliders,
// saves a copy and restyles the button's group.
#include <optional>

#include "localization/runtime/runtime.hpp"
#include "main_menu/focus/menu_focus.hpp"
#include "settings/file.hpp"
#include "settings/ui/settings_ui.hpp"
#include "splash_screen/controller_global/input_devices.hpp"
#include "window/window.hpp"

namespace tarn {

using SettingsActionButtons = tw::ecs::Query<tw::ecs::Entity, const SettingsMenuAction&,
                                             tw::ecs::Mut<tw::ui::BackgroundColor>, tw::ecs::Mut<tw::ui::BorderColor>,
                                             tw::ecs::Mut<tw::ui::Node>, tw::ecs::Opt<const tw::ecs::Children>>;
using SettingsActionTexts = tw::ecs::Query<tw::ecs::Mut<tw::ui::TextColor>, tw::ecs::Mut<tw::ui::TextFont>,
                                           tw::ecs::Mut<tw::ui::Text>, tw::ecs::Opt<FittedMenuLabel>>;
using SettingsActionSliders =
    tw::ecs::Query<tw::ecs::Entity, tw::ecs::Opt<const AudioSlider>, tw::ecs::Opt<const SensitivitySlider>,
                   tw::ecs::Opt<const GraphicsFovSlider>, tw::ecs::Has<FrameLimitSlider>,
                   tw::ecs::With<tw::ui::Slider>>;
using SettingsPrimaryWindows =
    tw::ecs::Query<tw::ecs::Mut<tw::window::Window>, tw::ecs::With<tw::window::PrimaryWindow>>;

struct SettingsActionContext {
  tw::ecs::ResMut<SettingsGlobal>& settings;
  tw::ecs::Commands& cmd;
  SettingsActionButtons& buttons;
  SettingsActionTexts& texts;
  SettingsActionSliders& sliders;
  const MonitorCatalog& catalog;
  const LoadedLocalization& localization;
  SettingsPrimaryWindows& windows;
  std::optional<tw::ecs::ResMut<tw::window::FramePacer>>& pacer;
  std::optional<tw::ecs::ResMut<LastInputSource>>& last_input;
  const SettingsEnvironment* env;
};

void apply_settings_menu_action(const SettingsMenuAction& action, SettingsActionContext& c);

// Gives every choice button the look of whether its option is the current setting. `only` limits it to one
// group (a variant index of SettingsMenuAction); without it the graphics presets are left alone and the
// focused button keeps its highlighted border.
void restyle_settings_choice_buttons(SettingsActionButtons& buttons, SettingsActionTexts& texts,
                                     const SettingsGlobal& s, const MonitorCatalog& catalog,
                                     std::optional<std::size_t> only, std::optional<tw::ecs::Entity> focused);

}  // namespace tarn
