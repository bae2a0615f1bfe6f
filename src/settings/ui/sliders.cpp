// The twelve sliders at run time: a changed value is stored and saved, its text and thumb follow, the reset
// buttons put the default back, and the sliders and choice buttons follow changes made elsewhere (undo,
// restore defaults).
#include <cmath>

#include "log/log.hpp"
#include "settings/apply.hpp"
#include "settings/ui/screen_systems.hpp"
#include "settings/ui/styles.hpp"

namespace tarn {

using namespace tw::ecs;
using namespace tw::ui;

namespace {

// Writes one string to the given entities that carry a Text; an entity without one is skipped.
// set_if_neq leaves a text that already reads the same untouched, so an unchanged label does not
// count as changed.
void set_texts(Query<Mut<Text>>& texts, const std::vector<Entity>& targets, const std::string& value) {
  for (Entity e : targets)
    if (auto t = texts.get(e)) t->set_if_neq(Text{value});
}

}  // namespace

// Carries moved volume sliders into the settings. Sliders can also be given a SliderValue by
// handle_audio_reset_buttons and sync_slider_values_from_settings, both of which insert the value
// the settings already hold. The equality test below then finds nothing new, so neither causes
// another save or sends the change round in a circle.
void handle_audio_slider_changes(Query<const SliderValue&, const AudioSlider&, Changed<SliderValue>> changed,
                                 ResMut<SettingsGlobal> settings, std::optional<Res<SettingsEnvironment>> env) {
  bool stored = false;
  for (auto [value, slider] : changed) {
    // volume_of hands back a reference into the Sound it is given, so the lookup runs on a local
    // copy. The settings are opened for writing only once the value is known to differ, which
    // matters because the sync systems below react to settings.is_changed().
    Sound sound = settings.get().sound;
    if (volume_of(sound, slider.channel) == value.value) continue;
    volume_of(settings->sound, slider.channel) = value.value;
    stored = true;
  }
  // One save after the loop covers all channels that changed in this run, and no save happens when
  // none of them differed.
  if (stored) save_settings_copy(settings.get(), get_ptr(env));
}

// Works like the audio handler, with the slider's kind picking the field: compare on a copy, write
// when different, save once at the end.
void handle_sensitivity_slider_changes(
    Query<const SliderValue&, const SensitivitySlider&, Changed<SliderValue>> changed, ResMut<SettingsGlobal> settings,
    std::optional<Res<SettingsEnvironment>> env) {
  bool stored = false;
  for (auto [value, slider] : changed) {
    InputSensitivity sens = settings.get().input_sensitivity;
    if (sensitivity_of(sens, slider.kind) == value.value) continue;
    sensitivity_of(settings->input_sensitivity, slider.kind) = value.value;
    stored = true;
  }
  if (stored) save_settings_copy(settings.get(), get_ptr(env));
}

void handle_graphics_fov_slider_changes(
    Query<const SliderValue&, const GraphicsFovSlider&, Changed<SliderValue>> changed, ResMut<SettingsGlobal> settings,
    std::optional<Res<SettingsEnvironment>> env) {
  bool stored = false;
  for (auto [value, slider] : changed) {
    // The test is written as a negated "inside" check so that NaN is turned away too: both
    // comparisons are false for NaN, and the negation makes the branch run. With value < 45 ||
    // value > 110 a NaN would pass and reach the saved settings. The bounds 45 and 110 themselves
    // are accepted.
    if (!(value.value >= 45.0f && value.value <= 110.0f)) {
      tw::log::target("tarnwright::settings::ui")
          ->error("Graphics FOV slider produced value {} outside expected [{}, {}] degrees", value.value, 45, 110);
      // A rejected value is logged and leaves the stored angle as it was; the remaining sliders
      // are still handled.
      continue;
    }
    GraphicsCamera camera = settings.get().graphics.camera;
    if (fov_of(camera, slider.camera) == value.value) continue;
    fov_of(settings->graphics.camera, slider.camera) = value.value;
    stored = true;
  }
  if (stored) save_settings_copy(settings.get(), get_ptr(env));
}

void handle_frame_limit_slider_changes(Query<const SliderValue&, With<FrameLimitSlider>, Changed<SliderValue>> changed,
                                       ResMut<SettingsGlobal> settings,
                                       std::optional<ResMut<tw::window::FramePacer>> pacer,
                                       std::optional<Res<SettingsEnvironment>> env) {
  for (const SliderValue& value : changed) {
    // The slider position is converted first and compared as a setting, so a move that converts to
    // the limit already stored neither saves nor touches the pacer.
    const FrameLimitSetting next = frame_limit_from_slider(value.value);
    if (next == settings.get().graphics.frame_limit) continue;
    settings->graphics.frame_limit = next;
    // The new limit takes effect at once when a FramePacer resource exists. Without one the
    // setting is still stored and saved.
    if (pacer) **pacer = frame_pacer_from_settings(next);
    save_settings_copy(settings.get(), get_ptr(env));
  }
}

// The text is made from the slider's own value, not from the settings, so it does not depend on
// whether the handler that stores the value has run yet. Several displays may show the same
// channel; they all get the text.
void update_audio_percentage_displays(Query<const SliderValue&, const AudioSlider&, Changed<SliderValue>> changed,
                                      Query<Entity, const AudioPercentageDisplay&> displays, Query<Mut<Text>> texts) {
  for (auto [value, slider] : changed) {
    std::vector<Entity> targets;
    for (auto [e, d] : displays)
      if (d.channel == slider.channel) targets.push_back(e);
    set_texts(texts, targets, volume_text(value.value));
  }
}

void update_sensitivity_value_displays(
    Query<const SliderValue&, const SensitivitySlider&, Changed<SliderValue>> changed,
    Query<Entity, const SensitivityValueDisplay&> displays, Query<Mut<Text>> texts) {
  for (auto [value, slider] : changed) {
    std::vector<Entity> targets;
    for (auto [e, d] : displays)
      if (d.kind == slider.kind) targets.push_back(e);
    // The kind goes into the formatting as well as the matching, so the same number can be written
    // differently for different kinds.
    set_texts(texts, targets, sensitivity_text(value.value, slider.kind));
  }
}

void update_graphics_fov_displays(Query<const SliderValue&, const GraphicsFovSlider&, Changed<SliderValue>> changed,
                                  Query<Entity, const GraphicsFovDisplay&> displays, Query<Mut<Text>> texts) {
  for (auto [value, slider] : changed) {
    std::vector<Entity> targets;
    for (auto [e, d] : displays)
      if (d.camera == slider.camera) targets.push_back(e);
    set_texts(texts, targets, fov_text(value.value));
  }
}

void update_frame_limit_display(Query<const SliderValue&, With<FrameLimitSlider>, Changed<SliderValue>> changed,
                                Query<Entity, With<FrameLimitDisplay>> displays, Query<Mut<Text>> texts,
                                Res<LoadedLocalization> localization) {
  // Frame limit displays carry no key to match on, so the targets are gathered once for all
  // changed sliders instead of per slider as in the systems above.
  std::vector<Entity> targets;
  for (Entity e : displays) targets.push_back(e);
  for (const SliderValue& value : changed)
    set_texts(texts, targets,
              frame_limit_text(value.value, localization->main_menu.settings_menu.frame_limit_unlimited));
}

void update_slider_thumb_positions(
    Query<const SliderValue&, const SliderRange&, const Children&, Changed<SliderValue>> changed,
    Query<Mut<Node>, With<SliderThumb>> thumbs) {
  for (auto [value, range, children] : changed) {
    // Position of the value within its range, from 0 at the start to 1 at the end: 55 in a range
    // of 45 to 110 gives 10 / 65, about 0.15. An empty or reversed range puts the thumb in the
    // middle, which also avoids dividing by zero. The result is not clamped here.
    const float f = range.start < range.end ? (value.value - range.start) / (range.end - range.start) : 0.5f;
    // Only direct children are looked at, and those without SliderThumb, such as the track, are
    // passed over. A thumb nested deeper would not move.
    for (Entity child : children)
      if (auto t = thumbs.get(child)) {
        // The thumb is placed on a copy, and the real node is opened for writing only if its left
        // edge or left margin differs. If place_slider_thumb ever changes another field, add it to
        // this comparison, or a change in that field alone is lost.
        Node placed = t->get();
        place_slider_thumb(placed, f);
        if (placed.left != t->get().left || placed.margin.left != t->get().margin.left) t->get_mut() = placed;
      }
  }
}

// The default comes from the button's own AudioResetButton component, so this system holds no
// table of defaults. A press stores and saves the value even if the channel already has it.
void handle_audio_reset_buttons(Query<const Interaction&, const AudioResetButton&, Changed<Interaction>> pressed,
                                Query<Entity, const AudioSlider&> sliders, ResMut<SettingsGlobal> settings,
                                std::optional<Res<SettingsEnvironment>> env, Commands cmd,
                                std::optional<Res<tw::asset::AssetServer>> server,
                                std::optional<Res<MainMenuAssets>> assets) {
  for (auto [interaction, reset] : pressed) {
    // Changed<Interaction> also lets through buttons that have just been released or hovered, so
    // anything but a press is dropped here.
    if (interaction != Interaction::Pressed) continue;
    volume_of(settings->sound, reset.channel) = reset.value;
    save_settings_copy(settings.get(), get_ptr(env));
    // The sliders are updated after the setting, so handle_audio_slider_changes finds both equal.
    // The inserted value is what moves the text and the thumb.
    for (auto [e, s] : sliders)
      if (s.channel == reset.channel) cmd.entity(e).insert(SliderValue{reset.value});
    play_settings_click(cmd, get_ptr(server), get_ptr(assets));
  }
}

void handle_sensitivity_reset_buttons(
    Query<const Interaction&, const SensitivityResetButton&, Changed<Interaction>> pressed,
    Query<Entity, const SensitivitySlider&> sliders, ResMut<SettingsGlobal> settings,
    std::optional<Res<SettingsEnvironment>> env, Commands cmd, std::optional<Res<tw::asset::AssetServer>> server,
    std::optional<Res<MainMenuAssets>> assets) {
  for (auto [interaction, reset] : pressed) {
    if (interaction != Interaction::Pressed) continue;
    sensitivity_of(settings->input_sensitivity, reset.kind) = reset.value;
    save_settings_copy(settings.get(), get_ptr(env));
    for (auto [e, s] : sliders)
      if (s.kind == reset.kind) cmd.entity(e).insert(SliderValue{reset.value});
    play_settings_click(cmd, get_ptr(server), get_ptr(assets));
  }
}

void handle_graphics_fov_reset_buttons(
    Query<const Interaction&, const GraphicsFovResetButton&, Changed<Interaction>> pressed,
    Query<Entity, const GraphicsFovSlider&> sliders, ResMut<SettingsGlobal> settings,
    std::optional<Res<SettingsEnvironment>> env, Commands cmd, std::optional<Res<tw::asset::AssetServer>> server,
    std::optional<Res<MainMenuAssets>> assets) {
  bool stored = false;
  for (auto [interaction, reset] : pressed) {
    if (interaction != Interaction::Pressed) continue;
    // A reference into the settings, so the assignment below writes the stored angle directly.
    float& fov = fov_of(settings->graphics.camera, reset.camera);
    if (fov != 55.0f) {
      fov = 55.0f;
      stored = true;
    }
    // The slider is set even when the stored angle was already 55. The two can differ: a slider
    // value of 120 is refused by handle_graphics_fov_slider_changes and never reaches the
    // settings, and this brings the slider back in line.
    for (auto [e, s] : sliders)
      if (s.camera == reset.camera) cmd.entity(e).insert(SliderValue{55.0f});
    play_settings_click(cmd, get_ptr(server), get_ptr(assets));
  }
  if (stored) save_settings_copy(settings.get(), get_ptr(env));
}

void handle_frame_limit_reset_button(
    Query<const Interaction&, With<FrameLimitResetButton>, Changed<Interaction>> pressed,
    Query<Entity, With<FrameLimitSlider>> sliders, ResMut<SettingsGlobal> settings,
    std::optional<ResMut<tw::window::FramePacer>> pacer, std::optional<Res<SettingsEnvironment>> env, Commands cmd,
    std::optional<Res<tw::asset::AssetServer>> server, std::optional<Res<MainMenuAssets>> assets) {
  for (const Interaction& interaction : pressed) {
    if (interaction != Interaction::Pressed) continue;
    // Unlimited is the default, so only a capped limit needs storing, saving and switching the
    // pacer off.
    if (std::holds_alternative<FrameLimitCapped>(settings.get().graphics.frame_limit.value)) {
      settings->graphics.frame_limit = {FrameLimitUnlimited{}};
      if (pacer) **pacer = tw::window::FramePacer::off();
      save_settings_copy(settings.get(), get_ptr(env));
    }
    // 1.0 is the slider position that goes with the unlimited default. It is set on each press,
    // whether or not the setting changed.
    for (Entity e : sliders) cmd.entity(e).insert(SliderValue{1.0f});
    play_settings_click(cmd, get_ptr(server), get_ptr(assets));
  }
}

// The opposite direction to the change handlers: settings to sliders. After a handler has stored a
// slider's value, this system also sees changed settings, but the slider already agrees and is
// left alone.
void sync_slider_values_from_settings(
    Res<SettingsGlobal> settings, Res<tw::app::Time<>> time, Res<GamepadSliderAdjustState> adjust,
    Query<const SliderDragState&> drags,
    Query<Entity, const SliderValue&, Opt<const AudioSlider>, Opt<const SensitivitySlider>,
          Opt<const GraphicsFovSlider>, Has<FrameLimitSlider>>
        sliders,
    Commands cmd) {
  if (!settings.is_changed()) return;
  // A single slider being dragged holds back the sync of all of them, so the thumb is not pulled
  // from under the pointer.
  for (const SliderDragState& d : drags)
    if (d.dragging) return;
  const double now = time->elapsed_secs_f64();
  // The same protection for gamepad adjustment, for 0.15 seconds after the last step. With a step
  // at 10.0 s, a run at 10.1 s returns and one at 10.2 s goes on. A recorded time later than now
  // is ignored, so it cannot block the sync.
  if (adjust->last_adjust_time && *adjust->last_adjust_time <= now && now - *adjust->last_adjust_time <= 0.15) return;
  // A local copy, because the lookup helpers need a record they can hand out references into and
  // Res is read-only.
  SettingsGlobal s = *settings;
  // One pass serves all four slider kinds: the marker found on the entity decides which setting is
  // its target. A slider with none of them keeps an empty target and is skipped.
  for (auto [e, value, audio, sens, fov, frame] : sliders) {
    std::optional<float> target;
    float tolerance = 0.001f;
    if (audio) target = volume_of(s.sound, audio->channel);
    if (fov) target = fov_of(s.graphics.camera, fov->camera);
    if (frame) target = slider_from_frame_limit(s.graphics.frame_limit);
    if (sens) {
      target = sensitivity_of(s.input_sensitivity, sens->kind);
      // Sensitivities are compared ten times more finely. A difference of 0.0005 is ignored for a
      // volume but rewrites a sensitivity slider.
      tolerance = 0.0001f;
    }
    if (target && std::abs(value.value - *target) > tolerance) cmd.entity(e).insert(SliderValue{*target});
  }
}

void sync_button_visuals_from_settings(Res<SettingsGlobal> settings, Res<InputFocus> focus,
                                       SettingsActionButtons buttons, SettingsActionTexts texts,
                                       std::optional<Res<MonitorCatalog>> catalog) {
  if (!settings.is_changed()) return;
  // Stands in when the monitor catalogue resource does not exist, so the buttons are still
  // restyled.
  const MonitorCatalog none;
  restyle_settings_choice_buttons(buttons, texts, *settings, catalog ? **catalog : none, std::nullopt, focus->focused);
}

void setting_menu_action(ResMut<SettingsGlobal> settings, Commands cmd,
                         Query<Entity, const Interaction&, With<SettingsMenuAction>, Changed<Interaction>> pressed,
                         SettingsActionButtons buttons, SettingsActionTexts texts, SettingsActionSliders sliders,
                         Res<MonitorCatalog> catalog, Res<LoadedLocalization> localization,
                         SettingsPrimaryWindows windows, std::optional<ResMut<tw::window::FramePacer>> pacer,
                         std::optional<ResMut<LastInputSource>> last_input, std::optional<Res<SettingsEnvironment>> env,
                         std::optional<Res<tw::asset::AssetServer>> server, std::optional<Res<MainMenuAssets>> assets) {
  // The pressed entities are collected before anything is applied, so applying an action does not
  // happen while the query is being walked.
  std::vector<Entity> hits;
  for (auto [e, interaction] : pressed)
    if (interaction == Interaction::Pressed) hits.push_back(e);
  for (Entity e : hits) {
    auto b = buttons.get(e);
    if (!b) continue;
    // Copied out of the component, because the context below hands the same buttons query to
    // apply_settings_menu_action.
    const SettingsMenuAction action = std::get<1>(*b);
    SettingsActionContext c{settings,      cmd,     buttons, texts,      sliders,     *catalog,
                            *localization, windows, pacer,   last_input, get_ptr(env)};
    apply_settings_menu_action(action, c);
    play_settings_click(cmd, get_ptr(server), get_ptr(assets));
  }
}

}  // namespace tarn
