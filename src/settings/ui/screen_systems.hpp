/*
 * Declares the systems that carry input into the shared SettingsGlobal record and the record back
 * to the widgets. Slider changes feed two groups that use the same queries: one takes the record
 * mutably, the other the value texts. The sync systems take the record read-only and go the other
 * way. Focus, the row grid and SettingsUiRestoreState tie navigation and scrolling together. A
 * rebuild needs an order: capture before the old list goes, apply once the new one is laid out,
 * then the automatic scroll. Resources taken as std::optional may be absent; the others are
 * required.
 */
#pragma once
// The settings screen's systems, registered by SettingsUiPlugin (plugin.cpp); declared here for the plug-in
// and for tests that run them on a world of their own.
#include <optional>

#include "asset/server.hpp"
#include "settings/ui/actions.hpp"
#include "splash_screen/controller_global/action_bindings.hpp"
#include "splash_screen/fast_assets.hpp"

namespace tarn {

// ---- Keys, pad and stick (navigation.cpp)
void settings_directional_navigation(std::optional<tw::ecs::Res<ActiveActionBindings>> bindings,
                                     tw::ecs::Res<tw::input::ButtonInput<tw::input::KeyCode>> keys,
                                     tw::ecs::Res<tw::input::ButtonInput<tw::input::MouseButton>> mouse,
                                     tw::ecs::Query<const tw::input::Gamepad&> pads, tw::ecs::Res<tw::app::Time<>> time,
                                     tw::ecs::ResMut<GamepadSliderAdjustState> adjust,
                                     tw::ecs::ResMut<UiNavRepeatState> repeat,
                                     tw::ecs::ResMut<tw::ui::InputFocus> focus,
                                     tw::ecs::Res<tw::ui::DirectionalNavigationMap> map,
                                     tw::ecs::Query<const tw::ui::SliderValue&, const tw::ui::SliderRange&,
                                                    const tw::ui::SliderStep&, tw::ecs::Has<tw::ui::Disabled>>
                                         sliders,
                                     tw::ecs::Commands cmd);
// Takes the focus read-only: it can act on the focused entry but not move the focus. It has the
// same button, text and slider sets as setting_menu_action, so a change to what an action needs
// usually concerns both signatures.
void settings_focus_activation(
    std::optional<tw::ecs::Res<ActiveActionBindings>> bindings,
    tw::ecs::Res<tw::input::ButtonInput<tw::input::KeyCode>> keys,
    tw::ecs::Res<tw::input::ButtonInput<tw::input::MouseButton>> mouse, tw::ecs::Query<const tw::input::Gamepad&> pads,
    tw::ecs::Res<tw::ui::InputFocus> focus, tw::ecs::ResMut<SettingsGlobal> settings, tw::ecs::Commands cmd,
    SettingsActionButtons buttons, SettingsActionTexts texts, SettingsActionSliders sliders,
    tw::ecs::Res<MonitorCatalog> catalog, tw::ecs::Res<LoadedLocalization> localization, SettingsPrimaryWindows windows,
    std::optional<tw::ecs::ResMut<tw::window::FramePacer>> pacer,
    std::optional<tw::ecs::ResMut<LastInputSource>> last_input, std::optional<tw::ecs::Res<SettingsEnvironment>> env,
    std::optional<tw::ecs::Res<tw::asset::AssetServer>> server, std::optional<tw::ecs::Res<MainMenuAssets>> assets);
// The state is mutable because a highlight has to be undone later: it holds the highlighted entity
// with its earlier border colour and thumb border. The last two queries lead from a slider through
// its children to its thumb.
void settings_focus_visuals(
    tw::ecs::Res<tw::ui::InputFocus> focus, tw::ecs::ResMut<SettingsFocusState> state,
    tw::ecs::Query<tw::ecs::Mut<tw::ui::BorderColor>, tw::ecs::Opt<tw::ui::Node>, tw::ecs::Has<tw::ui::SliderThumb>>
        borders,
    tw::ecs::Query<const tw::ecs::Children&, tw::ecs::With<tw::ui::Slider>> sliders,
    tw::ecs::Query<tw::ecs::Entity, tw::ecs::With<tw::ui::SliderThumb>> thumbs,
    std::optional<tw::ecs::Res<tw::asset::AssetServer>> server, std::optional<tw::ecs::Res<MainMenuAssets>> assets,
    tw::ecs::Commands cmd);
// Takes no focus, so it cannot depend on which entry is focused; handle_settings_back_activation
// can.
void handle_settings_step_back(std::optional<tw::ecs::Res<ActiveActionBindings>> bindings,
                               tw::ecs::Res<tw::input::ButtonInput<tw::input::KeyCode>> keys,
                               tw::ecs::Res<tw::input::ButtonInput<tw::input::MouseButton>> mouse,
                               tw::ecs::Query<const tw::input::Gamepad&> pads,
                               std::optional<tw::ecs::Res<tw::asset::AssetServer>> server,
                               std::optional<tw::ecs::Res<MainMenuAssets>> assets, tw::ecs::Commands cmd);
// Has both the focus and the entities marked SettingsBackButton, which is what it takes to tell
// whether the back button is the focused entry.
void handle_settings_back_activation(std::optional<tw::ecs::Res<ActiveActionBindings>> bindings,
                                     tw::ecs::Res<tw::input::ButtonInput<tw::input::KeyCode>> keys,
                                     tw::ecs::Res<tw::input::ButtonInput<tw::input::MouseButton>> mouse,
                                     tw::ecs::Query<const tw::input::Gamepad&> pads,
                                     tw::ecs::Res<tw::ui::InputFocus> focus,
                                     tw::ecs::Query<tw::ecs::Entity, tw::ecs::With<SettingsBackButton>> back_buttons,
                                     std::optional<tw::ecs::Res<tw::asset::AssetServer>> server,
                                     std::optional<tw::ecs::Res<MainMenuAssets>> assets, tw::ecs::Commands cmd);
// The pointer's way back. The Changed filter narrows it to buttons whose interaction has just
// changed, so one that is merely held down does not match again.
void handle_settings_back_click(
    tw::ecs::Query<const tw::ui::Interaction&, tw::ecs::With<SettingsBackButton>, tw::ecs::Changed<tw::ui::Interaction>>
        clicked,
    std::optional<tw::ecs::Res<tw::asset::AssetServer>> server, std::optional<tw::ecs::Res<MainMenuAssets>> assets,
    tw::ecs::Commands cmd);

// ---- Scrolling and the rebuild (scroll.cpp)
void update_settings_scroll_position(
    tw::ecs::MessageReader<tw::ui::MouseWheelMessage> wheel, tw::ecs::Res<tw::ui::UiHoverMap> hover,
    tw::ecs::Query<const tw::ecs::ChildOf&> parents,
    tw::ecs::Query<tw::ecs::Entity, tw::ecs::Mut<tw::ui::ScrollPosition>, const tw::ui::Node&,
                   const tw::ui::ComputedNode&, tw::ecs::With<SettingsScrollArea>>
        areas);
// Acts only when the focus has changed, so a list scrolled away with the wheel is not pulled back
// to the focused entry. Run it after apply_settings_ui_scroll_restore and before the next layout,
// because the offset left there describes the rectangles of the layout before.
void settings_focus_auto_scroll(
    tw::ecs::Res<tw::ui::InputFocus> focus, tw::ecs::Res<SettingsMenuNavigation> nav,
    tw::ecs::Query<const tw::ecs::ChildOf&> parents, tw::ecs::Query<const tw::ui::ComputedNode&> computed,
    tw::ecs::Query<tw::ecs::Mut<tw::ui::ScrollPosition>, const tw::ui::Node&, const tw::ui::ComputedNode&> areas,
    tw::ecs::ResMut<SettingsUiRestoreState> restore);
// Has to run while the old rows and scroll area still exist. It stores a (row, column) and a ratio
// because the entities themselves do not outlast a rebuild. A focus outside the grid stores no
// position, yet the capture is still marked pending.
void capture_settings_ui_restore(tw::ecs::Res<tw::ui::InputFocus> focus, tw::ecs::Res<SettingsMenuNavigation> nav,
                                 tw::ecs::Query<const tw::ui::ScrollPosition&, const tw::ui::ComputedNode&> areas,
                                 tw::ecs::ResMut<SettingsUiRestoreState> restore);
// Needs the new list's computed size, since the captured ratio is multiplied by the new scroll
// range. It also ends the pending state, so the initial focus has to be chosen before it.
void apply_settings_ui_scroll_restore(
    tw::ecs::ResMut<SettingsUiRestoreState> restore, tw::ecs::Res<SettingsMenuNavigation> nav,
    tw::ecs::Query<tw::ecs::Mut<tw::ui::ScrollPosition>, const tw::ui::ComputedNode&> areas);
// Drops a capture that is not to be used; otherwise the next opening would start at the old
// position. Only the flag is cleared: the stored focus and ratio stay and are ignored until the
// next capture overwrites them.
void clear_settings_ui_restore(tw::ecs::ResMut<SettingsUiRestoreState> restore);

// ---- Sliders, value texts, resets and following the record (sliders.cpp)
using SettingsEnvRes = std::optional<tw::ecs::Res<SettingsEnvironment>>;
// AudioSlider::channel uses the numbering of volume_of, which turns it into a field of the record.
void handle_audio_slider_changes(
    tw::ecs::Query<const tw::ui::SliderValue&, const AudioSlider&, tw::ecs::Changed<tw::ui::SliderValue>> changed,
    tw::ecs::ResMut<SettingsGlobal> settings, SettingsEnvRes env);
// SensitivitySlider::kind is numbered as in sensitivity_of, where anything above 1 means the look
// stick.
void handle_sensitivity_slider_changes(
    tw::ecs::Query<const tw::ui::SliderValue&, const SensitivitySlider&, tw::ecs::Changed<tw::ui::SliderValue>> changed,
    tw::ecs::ResMut<SettingsGlobal> settings, SettingsEnvRes env);
// GraphicsFovSlider::camera is numbered as in fov_of: 0 is the global field of view, any other
// number the mekframe's.
void handle_graphics_fov_slider_changes(
    tw::ecs::Query<const tw::ui::SliderValue&, const GraphicsFovSlider&, tw::ecs::Changed<tw::ui::SliderValue>> changed,
    tw::ecs::ResMut<SettingsGlobal> settings, SettingsEnvRes env);
// The slider's value is a position, not a frame rate; frame_limit_from_slider converts it. Unlike
// the three handlers above, this one also gets the frame pacer, which may be absent.
void handle_frame_limit_slider_changes(
    tw::ecs::Query<const tw::ui::SliderValue&, tw::ecs::With<FrameLimitSlider>, tw::ecs::Changed<tw::ui::SliderValue>>
        changed,
    tw::ecs::ResMut<SettingsGlobal> settings, std::optional<tw::ecs::ResMut<tw::window::FramePacer>> pacer,
    SettingsEnvRes env);
// The text is reached in two steps: `displays` yields the entities with their channel, and `texts`
// gives mutable access to the one that matches. Keep the channel numbers of slider and display
// equal, or the wrong percentage is updated.
void update_audio_percentage_displays(
    tw::ecs::Query<const tw::ui::SliderValue&, const AudioSlider&, tw::ecs::Changed<tw::ui::SliderValue>> changed,
    tw::ecs::Query<tw::ecs::Entity, const AudioPercentageDisplay&> displays,
    tw::ecs::Query<tw::ecs::Mut<tw::ui::Text>> texts);
// The kind links slider and display and also selects the number of decimals in sensitivity_text.
void update_sensitivity_value_displays(
    tw::ecs::Query<const tw::ui::SliderValue&, const SensitivitySlider&, tw::ecs::Changed<tw::ui::SliderValue>> changed,
    tw::ecs::Query<tw::ecs::Entity, const SensitivityValueDisplay&> displays,
    tw::ecs::Query<tw::ecs::Mut<tw::ui::Text>> texts);
// Built like the two above, with the camera number as the link between slider and display.
void update_graphics_fov_displays(
    tw::ecs::Query<const tw::ui::SliderValue&, const GraphicsFovSlider&, tw::ecs::Changed<tw::ui::SliderValue>> changed,
    tw::ecs::Query<tw::ecs::Entity, const GraphicsFovDisplay&> displays,
    tw::ecs::Query<tw::ecs::Mut<tw::ui::Text>> texts);
// The only display system here that takes the localization: the text for no limit is a word, and
// frame_limit_text expects it from its caller.
void update_frame_limit_display(
    tw::ecs::Query<const tw::ui::SliderValue&, tw::ecs::With<FrameLimitSlider>, tw::ecs::Changed<tw::ui::SliderValue>>
        changed,
    tw::ecs::Query<tw::ecs::Entity, tw::ecs::With<FrameLimitDisplay>> displays,
    tw::ecs::Query<tw::ecs::Mut<tw::ui::Text>> texts, tw::ecs::Res<LoadedLocalization> localization);
// Names no slider marker, so it covers audio, sensitivity, field of view and frame limit sliders
// alike. The filter watches the value only; a change of the range alone does not match.
void update_slider_thumb_positions(
    tw::ecs::Query<const tw::ui::SliderValue&, const tw::ui::SliderRange&, const tw::ecs::Children&,
                   tw::ecs::Changed<tw::ui::SliderValue>>
        changed,
    tw::ecs::Query<tw::ecs::Mut<tw::ui::Node>, tw::ecs::With<tw::ui::SliderThumb>> thumbs);
// The button carries the volume to return to as well as its channel, so that number is fixed when
// the button is created. The sliders are there to find the one with the same channel.
void handle_audio_reset_buttons(
    tw::ecs::Query<const tw::ui::Interaction&, const AudioResetButton&, tw::ecs::Changed<tw::ui::Interaction>> pressed,
    tw::ecs::Query<tw::ecs::Entity, const AudioSlider&> sliders, tw::ecs::ResMut<SettingsGlobal> settings,
    SettingsEnvRes env, tw::ecs::Commands cmd, std::optional<tw::ecs::Res<tw::asset::AssetServer>> server,
    std::optional<tw::ecs::Res<MainMenuAssets>> assets);
// As for audio, the button brings its own value, here paired with a kind.
void handle_sensitivity_reset_buttons(
    tw::ecs::Query<const tw::ui::Interaction&, const SensitivityResetButton&, tw::ecs::Changed<tw::ui::Interaction>>
        pressed,
    tw::ecs::Query<tw::ecs::Entity, const SensitivitySlider&> sliders, tw::ecs::ResMut<SettingsGlobal> settings,
    SettingsEnvRes env, tw::ecs::Commands cmd, std::optional<tw::ecs::Res<tw::asset::AssetServer>> server,
    std::optional<tw::ecs::Res<MainMenuAssets>> assets);
// GraphicsFovResetButton holds a camera number and no value, so the angle to return to cannot come
// from the button.
void handle_graphics_fov_reset_buttons(
    tw::ecs::Query<const tw::ui::Interaction&, const GraphicsFovResetButton&, tw::ecs::Changed<tw::ui::Interaction>>
        pressed,
    tw::ecs::Query<tw::ecs::Entity, const GraphicsFovSlider&> sliders, tw::ecs::ResMut<SettingsGlobal> settings,
    SettingsEnvRes env, tw::ecs::Commands cmd, std::optional<tw::ecs::Res<tw::asset::AssetServer>> server,
    std::optional<tw::ecs::Res<MainMenuAssets>> assets);
// The marker is empty because there is a single frame limit and nothing to tell apart. Like the
// slider handler it gets the pacer besides the record.
void handle_frame_limit_reset_button(tw::ecs::Query<const tw::ui::Interaction&, tw::ecs::With<FrameLimitResetButton>,
                                                    tw::ecs::Changed<tw::ui::Interaction>>
                                         pressed,
                                     tw::ecs::Query<tw::ecs::Entity, tw::ecs::With<FrameLimitSlider>> sliders,
                                     tw::ecs::ResMut<SettingsGlobal> settings,
                                     std::optional<tw::ecs::ResMut<tw::window::FramePacer>> pacer, SettingsEnvRes env,
                                     tw::ecs::Commands cmd, std::optional<tw::ecs::Res<tw::asset::AssetServer>> server,
                                     std::optional<tw::ecs::Res<MainMenuAssets>> assets);
// The optional markers tell which setting a slider stands for. SliderValue is read-only here, so a
// new value has to go out through the commands. Drag states, the time and the last pad adjustment
// let it tell a slider the user is moving from an idle one.
void sync_slider_values_from_settings(
    tw::ecs::Res<SettingsGlobal> settings, tw::ecs::Res<tw::app::Time<>> time,
    tw::ecs::Res<GamepadSliderAdjustState> adjust, tw::ecs::Query<const tw::ui::SliderDragState&> drags,
    tw::ecs::Query<tw::ecs::Entity, const tw::ui::SliderValue&, tw::ecs::Opt<const AudioSlider>,
                   tw::ecs::Opt<const SensitivitySlider>, tw::ecs::Opt<const GraphicsFovSlider>,
                   tw::ecs::Has<FrameLimitSlider>>
        sliders,
    tw::ecs::Commands cmd);
// Works from the record and not from a press, so it also covers changes made by undo or restore
// defaults. The catalog is optional here but required by the systems that carry out an action.
void sync_button_visuals_from_settings(tw::ecs::Res<SettingsGlobal> settings, tw::ecs::Res<tw::ui::InputFocus> focus,
                                       SettingsActionButtons buttons, SettingsActionTexts texts,
                                       std::optional<tw::ecs::Res<MonitorCatalog>> catalog);
// The query yields only the entity and its interaction; the action itself has to be looked up
// through `buttons`.
void setting_menu_action(tw::ecs::ResMut<SettingsGlobal> settings, tw::ecs::Commands cmd,
                         tw::ecs::Query<tw::ecs::Entity, const tw::ui::Interaction&, tw::ecs::With<SettingsMenuAction>,
                                        tw::ecs::Changed<tw::ui::Interaction>>
                             pressed,
                         SettingsActionButtons buttons, SettingsActionTexts texts, SettingsActionSliders sliders,
                         tw::ecs::Res<MonitorCatalog> catalog, tw::ecs::Res<LoadedLocalization> localization,
                         SettingsPrimaryWindows windows, std::optional<tw::ecs::ResMut<tw::window::FramePacer>> pacer,
                         std::optional<tw::ecs::ResMut<LastInputSource>> last_input, SettingsEnvRes env,
                         std::optional<tw::ecs::Res<tw::asset::AssetServer>> server,
                         std::optional<tw::ecs::Res<MainMenuAssets>> assets);

// ---- Undo and restore defaults (plugin.cpp)
void handle_settings_undo_button(
    tw::ecs::ResMut<SettingsGlobal> settings, std::optional<tw::ecs::Res<SettingsSnapshot>> snapshot,
    tw::ecs::Query<const tw::ui::Interaction&, tw::ecs::With<SettingsUndoButton>, tw::ecs::Changed<tw::ui::Interaction>>
        pressed,
    SettingsEnvRes env);
// Takes no snapshot, unlike undo: it returns to the defaults, not to the settings the screen was
// opened with.
void handle_settings_restore_defaults_button(
    tw::ecs::ResMut<SettingsGlobal> settings,
    tw::ecs::Query<const tw::ui::Interaction&, tw::ecs::With<SettingsRestoreDefaultsButton>,
                   tw::ecs::Changed<tw::ui::Interaction>>
        pressed,
    SettingsEnvRes env);

}  // namespace tarn
