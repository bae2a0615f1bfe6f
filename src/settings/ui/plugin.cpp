// SettingsUiPlugin: the settings screen's resources and systems, the undo and restore-defaults buttons, and the
// main menu's way in. Every system runs only while SettingsMenuActive exists (the screen is open).
#include "game_state.hpp"
#include "main_menu/focus/menu_focus.hpp"
#include "settings/ui/screen_systems.hpp"
#include "settings/ui/styles.hpp"

namespace tarn {

using namespace tw::ecs;
using namespace tw::app;
using namespace tw::ui;

// Writes the current settings to file, through the given environment if there is one and through
// the save overload without one if env is null.
void save_settings_copy(const SettingsGlobal& s, const SettingsEnvironment* env) {
  const SettingsGlobal copy = s;
  if (env)
    save_settings_file(copy, env->env);
  else
    save_settings_file(copy);
}

// Silent unless both the asset server and the menu assets are there, so callers can pass null
// pointers without checking them first.
void play_settings_click(Commands& cmd, const tw::asset::AssetServer* server, const MainMenuAssets* assets) {
  if (server && assets) play_menu_sound(cmd, *server, assets->mouse_click_sound);
}

// Once the snapshot is gone, the undo button does nothing, because its handler skips presses
// without one.
void clear_settings_snapshot(Commands cmd) { cmd.remove_resource<SettingsSnapshot>(); }

// Puts the whole settings object back to the snapshot and saves it at once. The snapshot is only
// read, so it stays available for another undo after further changes.
void handle_settings_undo_button(ResMut<SettingsGlobal> settings, std::optional<Res<SettingsSnapshot>> snapshot,
                                 Query<const Interaction&, With<SettingsUndoButton>, Changed<Interaction>> pressed,
                                 SettingsEnvRes env) {
  for (const Interaction& i : pressed) {
    // Changes to any state other than Pressed, such as the release, also pass the Changed filter
    // and are dropped here.
    if (i != Interaction::Pressed || !snapshot) continue;
    *settings = (*snapshot)->settings;
    save_settings_copy(settings.get(), get_ptr(env));
  }
}

// Resets everything except the language. The snapshot is not touched, so an undo can still bring
// back the settings from before the reset.
void handle_settings_restore_defaults_button(
    ResMut<SettingsGlobal> settings,
    Query<const Interaction&, With<SettingsRestoreDefaultsButton>, Changed<Interaction>> pressed, SettingsEnvRes env) {
  for (const Interaction& i : pressed) {
    if (i != Interaction::Pressed) continue;
    // Must be read before the defaults overwrite it. With language code "de", the settings end up
    // as the defaults plus "de", and that mix is what gets saved.
    const auto language = settings.get().language.language_code;
    *settings = default_settings();
    settings->language.language_code = language;
    save_settings_copy(settings.get(), get_ptr(env));
  }
}

namespace {

// Labels that let systems be ordered against a whole step instead of against single functions.
// Rebuild is used in Update, ScrollRestore in PostUpdate.
enum class SettingsUiSet { Rebuild, Wheel, ScrollRestore };

// The texts were reloaded (a change of language) while the screen is open.
Condition texts_reloaded() {
  // Both halves are needed: without the second, a change of language with the screen closed would
  // run settings_menu_setup and build a screen nobody opened.
  return resource_exists_and_changed<LoadedLocalization>() && resource_exists<SettingsMenuActive>();
}

}  // namespace

// Registers resources first, then the systems. Those in Update that work on the screen's entities
// are mostly ordered after Rebuild, so that in the frame of a language change they meet the new
// entities and not the despawned ones.
void SettingsUiPlugin::build(App& app) const {
  app.init_resource<SettingsMenuNavigation>()
      .init_resource<SettingsFocusState>()
      .init_resource<GamepadSliderAdjustState>()
      .init_resource<SettingsUiRestoreState>();
  // These two are created only if absent, so an instance inserted earlier in the app keeps its
  // contents.
  if (!app.world().contains_resource<MonitorCatalog>()) app.init_resource<MonitorCatalog>();
  if (!app.world().contains_resource<UiNavRepeatState>()) app.init_resource<UiNavRepeatState>();
  // One condition shared by the registrations below, and negated for the clean-up that belongs to
  // the closed screen.
  const Condition open = resource_exists<SettingsMenuActive>();

  // A change of language rebuilds the open screen within the frame, before the wheel reads the list.
  app.add_systems(Update, systems(capture_settings_ui_restore, despawn_screen<OnSettingsScreen>, settings_menu_setup)
                              .chain()
                              .run_if(texts_reloaded())
                              .in_set(SettingsUiSet::Rebuild));
  // The restore waits for the rebuilt list's first layout; the auto-scroll then moves a restored focus into view.
  app.add_systems(PostUpdate, systems(apply_settings_ui_scroll_restore)
                                  .run_if(open)
                                  .after(UiSystems::Layout)
                                  .in_set(SettingsUiSet::ScrollRestore));
  // Runs on the opposite condition, so a scroll restore still pending when the screen closes is
  // not carried into the next opening.
  app.add_systems(Update, systems(clear_settings_ui_restore).run_if(!open));
  app.add_systems(Update, systems(fit_menu_labels).run_if(open));
  app.add_systems(Update, systems(update_settings_scroll_position).run_if(open).after(SettingsUiSet::Rebuild));
  // There is no chain here, so these three must not rely on their order among themselves. The
  // highlight copes with that because it compares the focus with the last one it stored and
  // catches up on its next run.
  app.add_systems(Update, systems(settings_directional_navigation, settings_focus_visuals, settings_focus_activation)
                              .run_if(open)
                              .after(SettingsUiSet::Rebuild));
  // Needs the sizes of this frame's layout and the restored scroll position; running before the
  // restore would let the restore overwrite its scrolling.
  app.add_systems(
      PostUpdate,
      systems(settings_focus_auto_scroll).run_if(open).after(UiSystems::Layout).after(SettingsUiSet::ScrollRestore));
  app.add_systems(Update, systems(handle_graphics_fov_slider_changes, handle_graphics_fov_reset_buttons,
                                  update_graphics_fov_displays, handle_frame_limit_slider_changes,
                                  handle_frame_limit_reset_button, update_frame_limit_display)
                              .run_if(open)
                              .after(SettingsUiSet::Rebuild));
  app.add_systems(Update, systems(handle_audio_slider_changes, handle_audio_reset_buttons,
                                  update_audio_percentage_displays, update_slider_thumb_positions)
                              .run_if(open)
                              .after(SettingsUiSet::Rebuild));
  app.add_systems(Update, systems(handle_sensitivity_slider_changes, handle_sensitivity_reset_buttons,
                                  update_sensitivity_value_displays)
                              .run_if(open)
                              .after(SettingsUiSet::Rebuild));
  // Undo and restore defaults only write the settings; the two sync systems beside them bring
  // buttons and sliders in line with the new values.
  app.add_systems(Update,
                  systems(setting_menu_action, sync_button_visuals_from_settings, sync_slider_values_from_settings,
                          handle_settings_undo_button, handle_settings_restore_defaults_button)
                      .run_if(open)
                      .after(SettingsUiSet::Rebuild));
  // Mouse, interact on the focused back button, and the step-back binding are separate systems,
  // but all end in the same trigger.
  app.add_systems(Update,
                  systems(handle_settings_back_click, handle_settings_back_activation, handle_settings_step_back)
                      .run_if(open)
                      .after(SettingsUiSet::Rebuild));

  // The main menu's way in: the menus insert the marker and refresh the catalog, these build the screen.
  add_settings_screen_entry_exit(app, MenuState::Settings, false);
  app.insert_resource(SettingsScreensPresent{});
}

}  // namespace tarn
