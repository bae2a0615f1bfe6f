// Builds the settings screen: a centred panel with the title, one scrolling list of four sections (graphics,
// audio, controls, language) and the bottom bar; every row registers its focusable entries as it is built, so
// the grid follows the visual order.
#include <fmt/format.h>

#include "log/log.hpp"
#include "main_menu/focus/menu_focus.hpp"
#include "main_menu/menu_ui.hpp"
#include "settings/repair.hpp"
#include "settings/ui/building_blocks.hpp"
#include "settings/ui/settings_ui.hpp"
#include "settings/ui/styles.hpp"
#include "splash_screen/fast_assets.hpp"

namespace tarn {

using namespace tw::ecs;
using namespace tw::ui;
using Action = SettingsMenuAction;

namespace {

const Color kPanel = Color::srgb(0.1f, 0.1f, 0.1f, 0.9f);
constexpr float kLabelGap = 10;
// Room for the longest one-word row label ("UI-Skalierung") at its full size.
constexpr float kLabelMinWidth = 140;
// A choice button's 5 px padding and its border (4 px at most, a selected language) on both sides.
constexpr float kChoiceInsets = 18;

// Keeps references only, so it must not outlive the settings_menu_setup call that makes it. Its
// methods spawn their piece under a given parent and hand back the entity; choice_row also
// registers its buttons for navigation, while a caller of choice alone has to do that itself.
struct Builder {
  Commands& cmd;
  const SettingsMenu& t;
  const MainMenuAssets& assets;
  SettingsMenuNavigation& nav;
  const MonitorCatalog& catalog;

  Entity text(Entity parent, std::string s, float size, Color color = Color::white()) {
    TextFont f;
    f.asset = assets.font_oxanium_semibold;
    f.font_size = size;
    return cmd.spawn(Text{std::move(s)}, f, TextColor{color}, ChildOf{parent}).id();
  }

  Entity section(Entity parent, const std::string& header, bool first) {
    Node n;
    n.width = Val::Percent(100);
    n.padding = UiRect::all(Val::Px(15));
    n.border = UiRect::all(Val::Px(2));
    n.row_gap = Val::Px(10);
    n.flex_direction = FlexDirection::Column;
    // The sections keep their full height and overflow the list, which then scrolls; if they could
    // shrink, they would be squeezed into the visible part.
    n.flex_shrink = 0;
    // Adds to the list's row gap of 20 px, so that two sections stand 35 px apart.
    if (!first) n.margin.top = Val::Px(15);
    const Entity s = cmd.spawn(n, BorderColor::all(Color::white()),
                               BackgroundColor{Color::srgb(0.15f, 0.15f, 0.15f, 0.7f)}, ChildOf{parent})
                         .id();
    text(s, header, 24);
    return s;
  }

  // A setting row with its label; returns the row.
  Entity row(Entity section_entity, const std::string& label) {
    Node n;
    n.width = Val::Percent(100);
    n.margin.top = Val::Px(5);
    n.padding.top = n.padding.bottom = Val::Px(10);
    n.border.bottom = Val::Px(1);
    n.align_items = AlignItems::Center;
    n.justify_content = JustifyContent::SpaceBetween;
    const Entity r = cmd.spawn(n, BorderColor::all(Color::srgb(1, 1, 1, 0.2f)), ChildOf{section_entity}).id();
    // The label takes the room the row's controls leave and stays on one line in it, shrinking when a
    // translation is longer than that room; below its minimum the controls give way instead.
    Node cell;
    cell.flex_grow = 1;
    cell.min_width = Val::Px(kLabelMinWidth);
    cell.margin.right = Val::Px(kLabelGap);
    const Entity c = cmd.spawn(cell, ChildOf{r}).id();
    // 18 is the size the fit starts from; 0 says that the cell has no padding or border to
    // subtract.
    cmd.entity(text(c, label, 18)).insert(TextLayout{Justify::Left, LineBreak::NoWrap}, FittedMenuLabel{18, 0});
    return r;
  }

  // A row's controls; they narrow when the row's label is at its minimum and still short of room.
  Entity group(Entity parent, float gap) {
    Node n;
    n.column_gap = Val::Px(gap);
    n.align_items = AlignItems::Center;
    // A flex item does not shrink below its content unless its minimum is set to 0, and the
    // label's minimum width counts on the controls giving way.
    n.min_width = Val::Px(0);
    return cmd.spawn(n, ChildOf{parent}).id();
  }

  Entity choice(Entity parent, Action action, const std::string& label, const SettingsGlobal& s) {
    // Has to come before the spawn below, which moves `action` away.
    const bool selected = settings_action_selected(action, s, catalog);
    const ChoiceLook look = settings_choice_look(action, selected);
    const Entity b =
        cmd.spawn(Button{}, look.node, look.border, look.background, std::move(action), ChildOf{parent}).id();
    const Entity l = text(b, label, look.text_size, look.text_color);
    // The insets are taken off the button's width: a 120 px language button leaves 120 - 18 = 102
    // px for its label.
    cmd.entity(l).insert(TextLayout{Justify::Center, LineBreak::NoWrap},
                         FittedMenuLabel{look.text_size, kChoiceInsets});
    return b;
  }

  // The row's buttons, in the order of `items`.
  std::vector<Entity> choice_row(Entity section_entity, const std::string& label,
                                 std::vector<std::pair<Action, std::string>> items, const SettingsGlobal& s) {
    const Entity g = group(row(section_entity, label), 10);
    std::vector<Entity> buttons;
    for (auto& [action, text_label] : items) buttons.push_back(choice(g, std::move(action), text_label, s));
    push_settings_navigation_row(nav, buttons);
    return buttons;
  }
};

// Callers fill this by position, and four floats stand side by side, so a new order of the fields
// would compile and mix them up. `graphics_reset` picks the lower, 25 px reset button of the
// graphics section over the 28 px one.
struct SliderSpec {
  float value, start, end, step;
  int precision;
  std::string display;
  bool graphics_reset;
};

// Slider, its thumb, value display and reset button of one row; the caller adds the family's markers.
struct SliderParts {
  Entity slider, thumb, display, reset;
};

// Makes a whole slider row and registers the slider and its reset button for navigation. The reset
// button has no action until the caller inserts one, and without the family's marker set_sliders
// in the button actions cannot find the slider.
SliderParts slider_row(Builder& b, Entity section_entity, const std::string& label, const SliderSpec& spec) {
  const Entity g = b.group(b.row(section_entity, label), 20);
  Node n;
  n.width = Val::Px(300);
  n.flex_shrink = 0;  // a wide value text beside it must not narrow the track
  n.height = Val::Px(30);
  n.align_items = AlignItems::Center;
  n.justify_content = JustifyContent::Center;
  const Entity slider =
      b.cmd
          .spawn(n, Slider{TrackClick::Drag}, SliderValue{spec.value}, SliderRange{spec.start, spec.end},
                 SliderStep{spec.step}, SliderPrecision{spec.precision}, SliderDragState{}, ChildOf{g})
          .id();
  // Share of the range to the left of the thumb: 3 in a range from 1 to 5 gives (3 - 1) / (5 - 1)
  // = 0.5. An empty or reversed range puts the thumb in the middle instead of dividing by zero or
  // a negative number.
  const float fraction = spec.end > spec.start ? (spec.value - spec.start) / (spec.end - spec.start) : 0.5f;
  const Entity thumb = spawn_slider_track_and_thumb(b.cmd, slider, fraction);
  const Entity display = b.text(g, spec.display, 16);
  Node r;
  r.width = Val::Px(80);
  r.height = Val::Px(spec.graphics_reset ? 25 : 28);
  r.padding = UiRect::all(Val::Px(spec.graphics_reset ? 5 : 4));
  r.border = UiRect::all(Val::Px(2));
  r.align_items = AlignItems::Center;
  r.justify_content = JustifyContent::Center;
  const Color bg = spec.graphics_reset ? Color::srgb(0.2f, 0.2f, 0.2f, 0.8f) : kPanel;
  const Entity reset =
      b.cmd.spawn(Button{}, r, BorderColor::all(Color::srgb(0.7f, 0.7f, 0.7f)), BackgroundColor{bg}, ChildOf{g}).id();
  spawn_reset_label(b.cmd, reset, b.assets);
  push_settings_navigation_row(b.nav, {slider, reset}, std::pair{slider, reset});
  return {slider, thumb, display, reset};
}

// The size a native resolution stands for, as the graphics section labels it.
std::pair<std::uint32_t, std::uint32_t> native_label_size(const MonitorCatalog& catalog, const Graphics& g) {
  // Tries the chosen monitor, then a fixed resolution from the record, then 1920 by 1080 with a
  // warning. No window is at hand here, so the fallback differs from that of native_size in the
  // button actions.
  if (const auto* e = resolve_monitor_entry(catalog, g.monitor)) return {e->width, e->height};
  if (const auto* fixed = std::get_if<ResolutionFixed>(&g.resolution.value)) return {fixed->width, fixed->height};
  tw::log::target("tarnwright::settings::ui")
      ->warn("Monitor catalog empty during settings menu setup; defaulting native label to 1920\u00D71080");
  return {1920, 1080};
}

std::string size_text(std::uint32_t w, std::uint32_t h) { return fmt::format("{} \u00D7 {}", w, h); }

void spawn_graphics_section(Builder& b, Entity parent, const SettingsGlobal& s, const MonitorCatalog& catalog,
                            const LoadedLocalization& texts) {
  const auto& t = b.t;
  const Entity sec = b.section(parent, t.graphics, true);
  // Monitors.
  if (catalog.entries.empty()) {
    // With no monitors there is nothing to press, so this row is not registered for navigation.
    const Entity g = b.group(b.row(sec, t.monitor), 10);
    b.text(g, fmt::format("{} unavailable", t.monitor), 18);
  } else {
    std::vector<std::pair<Action, std::string>> items;
    for (const auto& e : catalog.entries)
      items.push_back({{Action::SetMonitor{e.setting}}, format_monitor_label(e, texts)});
    b.choice_row(sec, t.monitor, std::move(items), s);
  }
  const auto [nw, nh] = native_label_size(catalog, s.graphics);
  auto fixed = [](std::uint32_t w, std::uint32_t h) { return Action{Action::SetResolution{{ResolutionFixed{w, h}}}}; };
  b.choice_row(sec, t.resolution,
               {{{Action::SetResolution{{ResolutionNative{}}}}, size_text(nw, nh)},
                {fixed(2560, 1440), "2560 \u00D7 1440"},
                {fixed(1920, 1080), "1920 \u00D7 1080"},
                {fixed(1280, 800), "1280 \u00D7 800"}},
               s);
  using P = UiScalePreset;
  b.choice_row(sec, t.ui_scale,
               {{{Action::SetUiScale{P::Auto}}, t.ui_scale_auto},
                {{Action::SetUiScale{P::Percent100}}, t.ui_scale_100},
                {{Action::SetUiScale{P::Percent125}}, t.ui_scale_125},
                {{Action::SetUiScale{P::Percent150}}, t.ui_scale_150},
                {{Action::SetUiScale{P::Percent200}}, t.ui_scale_200}},
               s);
  // Same mapping as selection_of in the button actions: no index means the primary monitor. The
  // fullscreen action carries the monitor of this moment; SetWindowMode reads it from the record
  // again when it is applied.
  const auto* idx = std::get_if<MonitorIndex>(&s.graphics.monitor.value);
  const MonitorSelection on = idx ? MonitorSelection::at(idx->value) : MonitorSelection::primary();
  const auto modes = b.choice_row(sec, t.window_mode,
                                  {{{Action::SetWindowMode{WindowMode::windowed()}}, t.windowed},
                                   {{Action::SetWindowMode{WindowMode::borderless(on)}}, t.fullscreen}},
                                  s);
  // The buttons come back in the order of the items, so index 0 is windowed and 1 is fullscreen;
  // both names depend on that order.
  b.cmd.entity(modes[0]).insert(Name{"Settings::Windowed"});
  b.cmd.entity(modes[1]).insert(Name{"Settings::Fullscreen"});
  b.choice_row(
      sec, t.vsync,
      {{{Action::SetVsync{VSyncSetting::Off}}, t.vsync_off}, {{Action::SetVsync{VSyncSetting::On}}, t.vsync_on}}, s);
  // Camera 0 is the global one and 1 the mekframe one, the same numbers that ResetFov turns its
  // flag into.
  for (std::uint8_t cam : {std::uint8_t(0), std::uint8_t(1)}) {
    // fov_of returns a writable reference, so it works on a copy and the const record stays as it
    // is.
    GraphicsCamera camera = s.graphics.camera;
    const float v = fov_of(camera, cam);
    const auto p = slider_row(b, sec, cam == 0 ? t.global_camera_fov : t.mekframe_camera_fov,
                              {v, kFovRange.min, kFovRange.max, 1.0f, 0, fov_text(v), true});
    b.cmd.entity(p.slider).insert(GraphicsFovSlider{cam});
    b.cmd.entity(p.display).insert(GraphicsFovDisplay{cam});
    b.cmd.entity(p.reset).insert(GraphicsFovResetButton{cam}, Action{Action::ResetFov{cam == 1}});
  }
  using C = ChromaticAberrationPreset;
  b.choice_row(sec, t.chromatic_aberration,
               {{{Action::SetChromaticAberrationPreset{C::High}}, t.chromatic_aberration_high},
                {{Action::SetChromaticAberrationPreset{C::Standard}}, t.chromatic_aberration_standard},
                {{Action::SetChromaticAberrationPreset{C::Low}}, t.chromatic_aberration_low},
                {{Action::SetChromaticAberrationPreset{C::Off}}, t.chromatic_aberration_off}},
               s);
  b.choice_row(sec, t.graphics_presets,
               {{{Action::SetGraphicsPreset{GraphicsPreset::High}}, t.preset_high},
                {{Action::SetGraphicsPreset{GraphicsPreset::Medium}}, t.preset_medium},
                {{Action::SetGraphicsPreset{GraphicsPreset::Low}}, t.preset_low},
                {{Action::SetGraphicsPreset{GraphicsPreset::Minimal}}, t.preset_minimal}},
               s);
  // The slider holds a position from 0 to 1, not a frame rate; the text beside it shows the rate,
  // so a cap of 144 reads "144 FPS" whatever the position is.
  const float fl = slider_from_frame_limit(s.graphics.frame_limit);
  const auto* capped = std::get_if<FrameLimitCapped>(&s.graphics.frame_limit.value);
  const std::string fl_text = capped ? fmt::format("{} FPS", capped->fps) : t.frame_limit_unlimited;
  const auto p = slider_row(b, sec, t.frame_limit, {fl, 0.0f, 1.0f, 0.01f, 2, fl_text, true});
  b.cmd.entity(p.slider).insert(FrameLimitSlider{});
  b.cmd.entity(p.display).insert(FrameLimitDisplay{});
  b.cmd.entity(p.reset).insert(FrameLimitResetButton{}, Action{Action::ResetFrameLimit{}});
}

// Reset values by channel, in the order of the labels in spawn_audio_controls_language: master,
// menu, machine, music, dialogue, ambient. A reset of the music slider, channel 3, therefore goes
// to 0.3.
constexpr float kVolumeDefaults[] = {1.0f, 0.55f, 1.0f, 0.3f, 0.5f, 0.15f};
// By kind: mouse, move stick, look stick.
constexpr float kSensitivityDefaults[] = {0.002f, 1.0f, 2.5f};

void spawn_audio_slider_row(Builder& b, Entity sec, const std::string& label, std::uint8_t channel, float value,
                            float reset_value) {
  const auto p =
      slider_row(b, sec, label, {value, kVolumeRange.min, kVolumeRange.max, 0.01f, 2, volume_text(value), false});
  b.cmd.entity(p.slider).insert(AudioSlider{channel});
  b.cmd.entity(p.thumb).insert(Name{"Settings::VolumeThumb" + std::to_string(channel)});
  b.cmd.entity(p.display).insert(AudioPercentageDisplay{channel});
  // The reset is an ordinary SetVolume with a stored value, so it is saved and moves the slider by
  // the same path as that action.
  b.cmd.entity(p.reset).insert(AudioResetButton{reset_value, channel}, Action{Action::SetVolume{reset_value, channel}});
}

void spawn_sensitivity_slider_row(Builder& b, Entity sec, const std::string& label, std::uint8_t kind,
                                  const InputSensitivity& sens) {
  struct Step {
    float step;
    int precision;
  };
  // Step and decimals by kind. The mouse works in thousandths, with a default of 0.002, so a step
  // of 0.05 would jump 25 times that; it gets 0.0005 and four decimals to show it.
  constexpr Step steps[] = {{0.0005f, 4}, {0.05f, 2}, {0.05f, 2}};
  // `kind` has to be 0, 1 or 2, since it indexes the steps, the ranges and the defaults.
  const Step& r = steps[kind];
  const SettingRange& range = kSensitivityRanges[kind];
  InputSensitivity copy = sens;
  const float v = sensitivity_of(copy, kind);
  const auto p =
      slider_row(b, sec, label, {v, range.min, range.max, r.step, r.precision, sensitivity_text(v, kind), false});
  const float reset_value = kSensitivityDefaults[kind];
  b.cmd.entity(p.slider).insert(SensitivitySlider{kind});
  b.cmd.entity(p.display).insert(SensitivityValueDisplay{kind});
  b.cmd.entity(p.reset).insert(SensitivityResetButton{reset_value, kind},
                               Action{Action::SetSensitivity{reset_value, kind}});
}

void spawn_audio_controls_language(Builder& b, Entity parent, const SettingsGlobal& s) {
  const auto& t = b.t;
  const Entity audio = b.section(parent, t.audio, false);
  // The position in this list is the channel number stored in the slider and in its reset action,
  // so it must stay in step with kVolumeDefaults and volume_of.
  const std::string* labels[] = {&t.master_audio, &t.menu_audio,     &t.machine_audio,
                                 &t.music_audio,  &t.dialogue_audio, &t.ambient_audio};
  Sound sound = s.sound;
  for (std::uint8_t c = 0; c < 6; ++c)
    spawn_audio_slider_row(b, audio, *labels[c], c, volume_of(sound, c), kVolumeDefaults[c]);

  const Entity controls = b.section(parent, t.controls, false);
  const std::string* sens[] = {&t.mouse_sensitivity, &t.move_stick_sensitivity, &t.look_stick_sensitivity};
  for (std::uint8_t k = 0; k < 3; ++k) spawn_sensitivity_slider_row(b, controls, *sens[k], k, s.input_sensitivity);
  using G = ControlGuidePreference;
  b.choice_row(controls, t.control_guide_display,
               {{{Action::SetControlGuidePreference{G::Auto}}, t.control_guide_auto},
                {{Action::SetControlGuidePreference{G::KeyboardMouse}}, t.control_guide_keyboard_mouse},
                {{Action::SetControlGuidePreference{G::Xbox}}, t.control_guide_xbox},
                {{Action::SetControlGuidePreference{G::SteamDeck}}, t.control_guide_steam_deck}},
               s);

  const Entity language = b.section(parent, t.language, false);
  // Built by hand because this row has no label of its own and is centred; choice_row would add a
  // label cell. It therefore has to register its two buttons itself.
  Node n;
  n.width = Val::Percent(100);
  n.margin.top = Val::Px(5);
  n.padding.top = n.padding.bottom = Val::Px(15);
  n.column_gap = Val::Px(20);
  n.align_items = AlignItems::Center;
  n.justify_content = JustifyContent::Center;
  const Entity row = b.cmd.spawn(n, ChildOf{language}).id();
  const Entity en = b.choice(row, {Action::SetLanguage{LanguageCode::EnUS}}, t.english, s);
  const Entity de = b.choice(row, {Action::SetLanguage{LanguageCode::DeDE}}, t.german, s);
  b.cmd.entity(en).insert(Name{"Settings::English"});
  b.cmd.entity(de).insert(Name{"Settings::Deutsch"});
  push_settings_navigation_row(b.nav, {en, de});
}

// A button of the bottom bar `bar`, whose labels keep one size.
template <class Marker>
Entity bottom_button(Builder& b, Entity bar, Entity parent, const std::string& label, const char* name) {
  // The button carries `Marker` and no SettingsMenuAction, so the restyle of the choice buttons
  // does not reach it.
  Node n = menu_button_node(200, 40, 2);
  // This padding and the 2 px border make up the 20 px that the label's fit takes off, 2 * (8 +
  // 2), so change them together.
  n.padding = UiRect::all(Val::Px(8));
  const Entity e = b.cmd
                       .spawn(Button{}, n, BorderColor::all(Color::white()), BackgroundColor{kPanel}, Marker{},
                              Name{name}, ChildOf{parent})
                       .id();
  // A label longer than the button (its 8 px padding and 2 px borders) shrinks rather than wrapping.
  b.cmd.entity(b.text(e, label, 16))
      .insert(TextLayout{Justify::Center, LineBreak::NoWrap}, FittedMenuLabel{16, 20, bar});
  return e;
}

Entity spawn_root(Builder& b) {
  Node n;
  n.position_type = PositionType::Absolute;
  // The panel has a fixed size whatever its content, so what does not fit has to scroll in the
  // list between the two bars.
  n.width = Val::Px(1100);
  n.height = Val::Px(720);
  n.margin = UiRect::all(Val::Auto());
  n.padding = UiRect::all(Val::Px(20));
  n.border = UiRect::all(Val::Px(4));
  n.flex_direction = FlexDirection::Column;
  n.align_self = AlignSelf::Center;
  n.align_content = AlignContent::FlexStart;
  const Entity root = b.cmd
                          .spawn(n, BorderColor::all(Color::white()), BackgroundColor{kPanel}, OnSettingsScreen{},
                                 GlobalZIndex{kMenuOverGameGlobalZ}, Name{"SettingsScreen"})
                          .id();
  Node bar;
  bar.width = Val::Percent(100);
  bar.height = Val::Px(50);
  // Keeps the title bar at its height when the content is taller than the panel; the list gives
  // way instead.
  bar.flex_shrink = 0;
  bar.margin.bottom = Val::Px(10);
  bar.padding.bottom = Val::Px(10);
  bar.border.bottom = Val::Px(2);
  bar.align_items = AlignItems::Center;
  bar.align_content = AlignContent::Center;
  bar.justify_content = JustifyContent::Center;
  const Entity title_bar = b.cmd.spawn(bar, BorderColor::all(Color::white()), ChildOf{root}).id();
  TextFont f;
  f.asset = b.assets.font_xolonium_bold;
  f.font_size = 32;
  b.cmd.spawn(Text{b.t.settings}, f, TextColor{Color::white()}, ChildOf{title_bar});
  return root;
}

void spawn_bottom_bar(Builder& b, Entity root) {
  Node bar;
  bar.width = Val::Percent(100);
  bar.flex_shrink = 0;
  bar.margin.top = Val::Px(15);
  bar.padding.top = Val::Px(20);
  bar.border.top = Val::Px(2);
  bar.align_items = AlignItems::Center;
  // With two children, the back button goes to the left end and the group of undo and restore to
  // the right end.
  bar.justify_content = JustifyContent::SpaceBetween;
  const Entity e = b.cmd.spawn(bar, BorderColor::all(Color::white()), ChildOf{root}).id();
  const Entity back = bottom_button<SettingsBackButton>(b, e, e, b.t.back_to_game, "Settings::Back");
  Node g;
  g.column_gap = Val::Px(10);
  const Entity group = b.cmd.spawn(g, ChildOf{e}).id();
  const Entity undo = bottom_button<SettingsUndoButton>(b, e, group, b.t.undo, "Settings::Undo");
  const Entity restore =
      bottom_button<SettingsRestoreDefaultsButton>(b, e, group, b.t.restore_defaults, "Settings::RestoreDefaults");
  // Left to right as on screen. The call comes after the sections' rows, which makes this the last
  // row of the grid.
  push_settings_navigation_row(b.nav, {back, undo, restore});
}

}  // namespace

// Moves the thumb right by a share of the slider's width and back by the same share of its own, so
// for fractions from 0 to 1 it stays within the track. At 0 its left edge meets the left end, at 1
// its right edge meets the right end, and at 0.5 its centre is in the middle.
void place_slider_thumb(Node& thumb, float fraction) {
  thumb.left = Val::Percent(100.0f * fraction);
  thumb.margin.left = Val::Px(-kSliderThumbSize * fraction);
}

// The track is spawned before the thumb so that the thumb is drawn over it. Neither gets a
// vertical position here; the slider's own centring places them.
Entity spawn_slider_track_and_thumb(Commands& cmd, Entity slider, float fraction) {
  Node track;
  track.position_type = PositionType::Absolute;
  track.width = Val::Percent(100);
  track.height = Val::Px(4);
  track.border = UiRect::all(Val::Px(1));
  // The track lets the pointer through, so a press on it reaches the slider itself.
  cmd.spawn(track, BackgroundColor{Color::srgb(0.3f, 0.3f, 0.3f, 0.8f)},
            BorderColor::all(Color::srgb(0.5f, 0.5f, 0.5f)), Pickable::ignore(), ChildOf{slider});
  Node thumb;
  thumb.position_type = PositionType::Absolute;
  thumb.width = thumb.height = Val::Px(kSliderThumbSize);
  thumb.border = UiRect::all(Val::Px(2));
  place_slider_thumb(thumb, fraction);
  return cmd
      .spawn(thumb, SliderThumb{}, BackgroundColor{Color::srgb(0.9f, 0.9f, 1.0f)},
             BorderColor::all(Color::srgb(0.7f, 0.7f, 0.8f)), ChildOf{slider})
      .id();
}

void spawn_reset_label(Commands& cmd, Entity reset_button, const MainMenuAssets& assets) {
  TextFont f;
  f.asset = assets.font_oxanium_semibold;
  f.font_size = 14;
  cmd.spawn(Text{"Reset"}, f, TextColor{Color::white()}, ChildOf{reset_button});
}

void settings_menu_setup(Commands cmd, Res<LoadedLocalization> texts, Res<SettingsGlobal> settings,
                         Res<MainMenuAssets> assets, Res<MonitorCatalog> catalog, ResMut<DirectionalNavigationMap> map,
                         ResMut<InputFocus> focus, ResMut<SettingsMenuNavigation> nav,
                         ResMut<SettingsFocusState> focus_state, Res<SettingsUiRestoreState> restore) {
  // Starts from nothing: the map, the focus and the row list may still name entities of an earlier
  // visit, and the new rows must not mix with those. The builder below adds to `nav` in place, so
  // the reset has to come first.
  clear_menu_focus(*map, *focus);
  *nav = SettingsMenuNavigation{};
  *focus_state = SettingsFocusState{};
  Builder b{cmd, texts->main_menu.settings_menu, *assets, *nav, *catalog};
  const Entity root = spawn_root(b);
  Node list;
  list.width = Val::Percent(100);
  list.flex_grow = 1;
  list.flex_shrink = 1;
  // Lets the list become smaller than its content, so that it scrolls instead of pushing the
  // bottom bar out of the fixed panel.
  list.min_height = Val::Px(0);
  list.padding.right = Val::Px(10);
  list.row_gap = Val::Px(20);
  list.flex_direction = FlexDirection::Column;
  list.overflow = Overflow::scroll_y();
  const Entity scroll = cmd.spawn(list, ScrollPosition{}, SettingsScrollArea{}, ChildOf{root}).id();
  // Has to follow the reset of `nav` above, which would wipe it.
  nav->scroll_area = scroll;
  spawn_graphics_section(b, scroll, *settings, *catalog, *texts);
  spawn_audio_controls_language(b, scroll, *settings);
  spawn_bottom_bar(b, root);
  // Needs the complete list of rows, so it runs after the bottom bar has added the last one.
  build_settings_navigation_map(*nav, *map);
  // With no entry to start on, the focus stays cleared.
  if (auto first = settings_initial_focus(*nav, *restore)) focus->focused = *first;
}

}  // namespace tarn
