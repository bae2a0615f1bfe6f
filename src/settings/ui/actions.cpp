// The settings buttons' actions and the restyle of their groups. Every action writes the record, applies it
// where something outside the record must follow at once, saves a copy, then updates the screen.
#include "settings/ui/actions.hpp"

#include "core_game/panic.hpp"
#include "log/log.hpp"
#include "settings/apply.hpp"
#include "settings/ui/building_blocks.hpp"
#include "settings/ui/styles.hpp"

namespace tarn {

using namespace tw::ecs;
using namespace tw::ui;
using Action = SettingsMenuAction;

namespace {

auto logger() { return tw::log::target("tarnwright::settings::ui"); }

const Color kUnselected = Color::srgb(0.1f, 0.1f, 0.1f, 0.9f);

// Gives the variant index of `T` by wrapping a default-built one, so the number follows the order
// of the alternatives by itself. restyle passes it on as the group to restyle, and
// restyle_settings_choice_buttons compares it with each button's action.
template <class T>
constexpr std::size_t variant_of() {
  return decltype(Action::value)(T{}).index();
}

std::optional<Mut<tw::window::Window>> first_primary(SettingsPrimaryWindows& windows) {
  for (auto w : windows) return w;
  return std::nullopt;
}

// Walks the whole query instead of stopping at the first match, because two primary windows must
// panic with `stop` just as none does.
Mut<tw::window::Window> required_primary(SettingsPrimaryWindows& windows, const char* stop) {
  std::optional<Mut<tw::window::Window>> found;
  std::size_t n = 0;
  for (auto w : windows) {
    if (!found) found = w;
    ++n;
  }
  if (n != 1) panic(stop);
  return *found;
}

std::pair<std::uint32_t, std::uint32_t> window_size(const tw::window::Window& w) {
  return {w.resolution.physical_width(), w.resolution.physical_height()};
}

// The size a native resolution means on monitor `m`; the window's own size without a catalog.
std::pair<std::uint32_t, std::uint32_t> native_size(const MonitorCatalog& catalog, const MonitorSetting& m,
                                                    const tw::window::Window& w) {
  if (const auto* e = resolve_monitor_entry(catalog, m)) return {e->width, e->height};
  return window_size(w);
}

std::pair<std::uint32_t, std::uint32_t> target_size(const Graphics& g, std::pair<std::uint32_t, std::uint32_t> native) {
  if (const auto* fixed = std::get_if<ResolutionFixed>(&g.resolution.value)) return {fixed->width, fixed->height};
  return native;
}

// Sets both scale factors to 1 together with the size, so that the width and height stand for
// pixels one to one.
void resize(tw::window::Window& w, std::pair<std::uint32_t, std::uint32_t> size) {
  w.resolution.width = float(size.first);
  w.resolution.height = float(size.second);
  w.resolution.scale_factor = 1.0f;
  w.resolution.scale_factor_override = 1.0f;
}

tw::window::MonitorSelection window_monitor(const MonitorSelection& m) {
  if (m.kind == MonitorSelection::Index) return tw::window::MonitorSelection::at(m.index);
  if (m.kind == MonitorSelection::Current) return tw::window::MonitorSelection::current();
  return tw::window::MonitorSelection::primary();
}

MonitorSelection selection_of(const MonitorSetting& m) {
  if (const auto* idx = std::get_if<MonitorIndex>(&m.value)) return MonitorSelection::at(idx->value);
  return MonitorSelection::primary();
}

// Windowed returns before the monitor is touched, so the window keeps the monitor it had last;
// borderless needs both the mode and the monitor.
void set_window_mode(tw::window::Window& w, const WindowMode& mode) {
  if (mode.kind == WindowMode::Windowed) {
    w.mode = tw::window::WindowMode::Windowed;
    return;
  }
  w.mode = tw::window::WindowMode::BorderlessFullscreen;
  w.monitor = window_monitor(mode.monitor);
}

void set_label_look(SettingsActionTexts& texts, const Children* children, float size, Color color) {
  if (!children) return;
  for (Entity child : *children)
    if (auto t = texts.get(child)) {
      auto [text_color, font, text, fitted] = *t;
      text_color->color = color;
      font->font_size = size;
      if (fitted) fitted->size = size;  // the fit shrinks from the new size, not the old one
    }
}

void set_label_text(SettingsActionTexts& texts, const Children* children, const std::string& value) {
  if (!children) return;
  // Index 2 is the Text column of SettingsActionTexts, so this must change along with the order of
  // that query.
  for (Entity child : *children)
    if (auto t = texts.get(child)) std::get<2>(*t)->value = value;
}

void save(SettingsActionContext& c) { save_settings_copy(c.settings.get(), c.env); }

// Brings the sliders on screen into line with a value set by a button. `match` gets the four
// family markers, null or false where a slider lacks them, and a hit gets a new SliderValue
// through the commands.
template <class Marker>
void set_sliders(SettingsActionContext& c, float value, Marker match) {
  for (auto [e, audio, sens, fov, frame] : c.sliders)
    if (match(audio, sens, fov, frame)) c.cmd.entity(e).insert(SliderValue{value});
}

// Stands in for restyle after a monitor change, because labels change as well as looks: the
// monitor buttons get theirs written anew, and the native resolution button names the size of
// `chosen`.
void relabel_monitors(SettingsActionContext& c, const MonitorCatalogEntry& chosen) {
  const Graphics& g = c.settings.get().graphics;
  const bool native = std::holds_alternative<ResolutionNative>(g.resolution.value);
  for (auto [e, action, bg, border, node, children] : c.buttons) {
    if (const auto* m = std::get_if<Action::SetMonitor>(&action.value)) {
      const MonitorCatalogEntry* own = resolve_monitor_entry(c.catalog, m->value);
      const bool selected = own && settings_action_selected(action, c.settings.get(), c.catalog);
      const ChoiceLook look = settings_choice_look(action, selected);
      bg->color = look.background.color;
      *border = look.border;
      *node = look.node;
      set_label_look(c.texts, children, look.text_size, look.text_color);
      if (own) set_label_text(c.texts, children, format_monitor_label(*own, c.localization));
    } else if (const auto* r = std::get_if<Action::SetResolution>(&action.value);
               r && std::holds_alternative<ResolutionNative>(r->value.value)) {
      // Native stays selected or not as it was; only the size it names moves, so choosing a 2560
      // by 1440 monitor makes the label "2560 × 1440". The look is set as well to put the font
      // back to full size, from which the new text is fitted afresh.
      const ChoiceLook look = settings_choice_look(action, native);
      set_label_text(c.texts, children, std::to_string(chosen.width) + " \u00D7 " + std::to_string(chosen.height));
      set_label_look(c.texts, children, look.text_size, look.text_color);
    }
  }
}

// Visitor with one overload for each alternative of SettingsMenuAction; std::visit does not
// compile when one is missing. A restyle comes after the write to the record, because it reads the
// selection from there.
struct Apply {
  SettingsActionContext& c;

  void operator()(const Action::SetResolution& a) {
    c.settings->graphics.resolution = a.value;
    // Without a window the choice is still recorded and saved. With an empty catalog a native
    // resolution means the window's own size, so the window keeps its size in pixels.
    if (auto w = first_primary(c.windows)) {
      const auto native = native_size(c.catalog, c.settings.get().graphics.monitor, w->get());
      resize(**w, target_size(c.settings.get().graphics, native));
    }
    save(c);
    restyle<Action::SetResolution>();
  }

  void operator()(const Action::SetUiScale& a) {
    auto windows = first_primary(c.windows);
    if (!windows) panic("Primary window missing when applying UI scale change");
    const auto [w, h] = window_size(windows->get());
    // Stops before the record is written, so a window without an area neither changes the preset
    // nor feeds a zero size to the automatic choice.
    if (w == 0 || h == 0) {
      logger()->warn("UI scale change ignored: the primary window reports a size of {}x{}", w, h);
      return;
    }
    c.settings->ui.preset = a.value;
    // Worked out for a fixed preset too, so the record holds the automatic value for the present
    // window size whichever preset is chosen.
    c.settings->ui.auto_preset = auto_ui_scale_preset_for_size(w, h);
    save(c);
    restyle<Action::SetUiScale>();
  }

  void operator()(const Action::SetControlGuidePreference& a) {
    c.settings->control_guide_preference = a.value;
    save(c);
    if (c.last_input && a.value != ControlGuidePreference::Auto) {
      // Indexed by the number of the preference, so the rows must keep the order of the enum and
      // cover each value. The guard above keeps Auto out, which leaves the last input source
      // alone.
      constexpr DeviceFamily families[] = {DeviceFamily::KeyboardMouse, DeviceFamily::KeyboardMouse, DeviceFamily::Xbox,
                                           DeviceFamily::SteamDeck};
      c.last_input->set_if_neq(LastInputSource{families[std::size_t(a.value)]});
    }
    restyle<Action::SetControlGuidePreference>();
  }

  void operator()(const Action::SetLanguage& a) {
    c.settings->language.language_code = LanguageTag{a.value};
    save(c);
    restyle<Action::SetLanguage>();
  }

  void operator()(const Action::SetWindowMode& a) {
    Mut<tw::window::Window> w = required_primary(c.windows, "Primary window missing when applying window mode change");
    Graphics& g = c.settings->graphics;
    if (a.value.kind == WindowMode::Windowed) {
      g.window_decorations = true;
      g.window_mode = WindowMode::windowed();
    } else {
      g.window_decorations = false;
      // Takes the monitor from the record and not from the action, whose monitor was fixed when
      // the screen was built. If monitor 1 was chosen since then, a button built for monitor 0
      // still opens fullscreen on 1.
      g.window_mode = WindowMode::borderless(selection_of(g.monitor));
    }
    set_window_mode(*w, g.window_mode);
    resize(*w, target_size(g, native_size(c.catalog, g.monitor, w.get())));
    save(c);
    restyle<Action::SetWindowMode>();
  }

  void operator()(const Action::SetVsync& a) {
    c.settings->graphics.vsync = a.value;
    Mut<tw::window::Window> w = required_primary(c.windows, "Primary window missing when applying VSync change");
    w->present_mode =
        a.value == VSyncSetting::On ? tw::window::PresentMode::AutoVsync : tw::window::PresentMode::AutoNoVsync;
    save(c);
    restyle<Action::SetVsync>();
  }

  void operator()(const Action::SetGraphicsPreset& a) {
    apply_graphics_preset(c.settings->graphics, a.value);
    save(c);
    restyle<Action::SetGraphicsPreset>();
  }

  void operator()(const Action::SetMonitor& a) {
    const MonitorCatalogEntry* chosen = resolve_monitor_entry(c.catalog, a.value);
    if (!chosen) {
      logger()->warn("Monitor selection {} ignored: monitor catalog is empty", monitor_setting_text(a.value));
      return;
    }
    Graphics& g = c.settings->graphics;
    // Stores the setting of the entry found, not the one asked for, so the record names the
    // monitor whose size is used below.
    g.monitor = chosen->setting;
    // A borderless mode carries its own copy of the monitor, which has to agree with the record's
    // monitor.
    if (g.window_mode.kind == WindowMode::BorderlessFullscreen) g.window_mode.monitor = selection_of(chosen->setting);
    if (auto w = first_primary(c.windows)) {
      set_window_mode(**w, g.window_mode);
      resize(**w, target_size(g, {chosen->width, chosen->height}));
    } else {
      logger()->warn("Primary window unavailable when applying monitor selection {}",
                     monitor_setting_text(chosen->setting));
    }
    save(c);
    relabel_monitors(c, *chosen);
  }

  void operator()(const Action::SetChromaticAberrationPreset& a) {
    c.settings->graphics.camera.lens.mekframe_lens_chromatic_aberration_preset = a.value;
    save(c);
    restyle<Action::SetChromaticAberrationPreset>();
  }

  void operator()(const Action::SetVolume& a) {
    volume_of(c.settings->sound, a.channel) = a.value;
    save(c);
    // The sliders are numbered 0 to 5, so a higher channel, say 9, is shown on slider 5.
    const std::uint8_t channel = a.channel > 5 ? 5 : a.channel;
    set_sliders(c, a.value, [&](const AudioSlider* s, auto*, auto*, bool) { return s && s->channel == channel; });
  }

  void operator()(const Action::SetSensitivity& a) {
    sensitivity_of(c.settings->input_sensitivity, a.kind) = a.value;
    save(c);
    const std::uint8_t kind = a.kind > 2 ? 2 : a.kind;
    set_sliders(c, a.value, [&](auto*, const SensitivitySlider* s, auto*, bool) { return s && s->kind == kind; });
  }

  void operator()(const Action::ResetFov& a) {
    const std::uint8_t camera = a.mekframe ? 1 : 0;
    // fov_of returns a reference that can be written, so the comparison runs on a copy and the
    // record is opened for writing only when the value differs from 55.
    GraphicsCamera current = c.settings.get().graphics.camera;
    if (fov_of(current, camera) != 55.0f) {
      fov_of(c.settings->graphics.camera, camera) = 55.0f;
      save(c);
    }
    set_sliders(c, 55.0f, [&](auto*, auto*, const GraphicsFovSlider* s, bool) { return s && s->camera == camera; });
  }

  void operator()(const Action::ResetFrameLimit&) {
    // A limit that is already off causes no write and no save. Otherwise the pacer, where there is
    // one, is switched off in the same step as the record.
    if (std::holds_alternative<FrameLimitCapped>(c.settings.get().graphics.frame_limit.value)) {
      c.settings->graphics.frame_limit = {FrameLimitUnlimited{}};
      if (c.pacer) **c.pacer = tw::window::FramePacer::off();
      save(c);
    }
    // 1 is the top of the slider's 0 to 1 range and stands here for no limit.
    set_sliders(c, 1.0f, [](auto*, auto*, auto*, bool frame) { return frame; });
  }

  template <class T>
  void restyle() {
    // No focused button is passed, so the one just used also takes the border of its state.
    restyle_settings_choice_buttons(c.buttons, c.texts, c.settings.get(), c.catalog, variant_of<T>(), std::nullopt);
  }
};

// These four belong to the reset buttons of slider rows, which have no selected state; without
// this test they would be given the 180 px node of a choice button.
bool styled_by_selection(const Action& a) {
  return !std::holds_alternative<Action::SetVolume>(a.value) &&
         !std::holds_alternative<Action::SetSensitivity>(a.value) &&
         !std::holds_alternative<Action::ResetFov>(a.value) &&
         !std::holds_alternative<Action::ResetFrameLimit>(a.value);
}

}  // namespace

// Both the building of the screen and the restyle take the look from here, so the two agree. A
// selected language gets 120 px, a 4 px border and size 17 text; an unselected VSync option gets
// 200 px, a 2 px border and size 15.
ChoiceLook settings_choice_look(const Action& action, bool selected) {
  const bool narrow = std::holds_alternative<Action::SetLanguage>(action.value) ||
                      std::holds_alternative<Action::SetGraphicsPreset>(action.value);
  const bool wide = std::holds_alternative<Action::SetWindowMode>(action.value) ||
                    std::holds_alternative<Action::SetVsync>(action.value);
  const bool language = std::holds_alternative<Action::SetLanguage>(action.value);
  const float width = narrow ? 120.0f : wide ? 200.0f : 180.0f;
  auto [node, border, background] = settings_choice_button_parts(width, language ? 4.0f : 3.0f, selected, kUnselected);
  const float plain_size = narrow ? 16.0f : 15.0f;
  return {node, border, background, selected ? 17.0f : plain_size,
          selected ? Color::white() : Color::srgb(0.9f, 0.9f, 0.9f)};
}

void restyle_settings_choice_buttons(SettingsActionButtons& buttons, SettingsActionTexts& texts,
                                     const SettingsGlobal& s, const MonitorCatalog& catalog,
                                     std::optional<std::size_t> only, std::optional<Entity> focused) {
  const std::size_t preset = variant_of<Action::SetGraphicsPreset>();
  for (auto [e, action, bg, border, node, children] : buttons) {
    if (!styled_by_selection(action)) continue;
    if (only ? action.value.index() != *only : action.value.index() == preset) continue;
    const ChoiceLook look = settings_choice_look(action, settings_action_selected(action, s, catalog));
    bg.set_if_neq(look.background);
    // An empty `focused` differs from every entity, so without one each button that gets this far
    // has its border set.
    if (focused != e) *border = look.border;
    if (action.value.index() == preset) continue;  // presets change colour only
    node.set_if_neq(look.node);
    set_label_look(texts, children, look.text_size, look.text_color);
  }
}

void apply_settings_menu_action(const Action& action, SettingsActionContext& c) { std::visit(Apply{c}, action.value); }

}  // namespace tarn
