#pragma once
// The settings screen: one screen for the main menu (MenuState Settings) and for a running game (GameMode
// Settings). Every change is applied and written to config.toml at once; undo returns to the settings the
// screen was opened with, restore defaults to the defaults (the language stays).
//
//   app.add_plugins(SettingsUiPlugin{});                 // after ui_scaling_plugin and menu_plugin
//   add_settings_screen_entry_exit(app, GameMode::Settings, true);   // another way in (a running game's)
//
// The screen is a grid of rows for keys and pad (SettingsMenuNavigation); the pure rules below (the map, the
// initial focus, the frame-limit mapping, the presets, the value texts, the scroll steps) are what the
// systems in layout.cpp, actions.cpp, navigation.cpp, scroll.cpp and sliders.cpp apply.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app/app.hpp"
#include "game_state.hpp"
#include "localization/runtime/runtime.hpp"
#include "main_menu/menu_plugin.hpp"
#include "main_menu/monitor_catalog.hpp"
#include "settings/settings.hpp"
#include "settings/systems.hpp"
#include "splash_screen/fast_assets.hpp"
#include "ui/plugin.hpp"

namespace tarn {

enum class GraphicsPreset : std::uint8_t { High, Medium, Low, Minimal };

// What activating a settings button does.
struct SettingsMenuAction {
  struct SetResolution {
    ResolutionSetting value;
  };
  struct SetUiScale {
    UiScalePreset value;
  };
  struct SetControlGuidePreference {
    ControlGuidePreference value;
  };
  struct SetLanguage {
    LanguageCode value;
  };
  struct SetWindowMode {
    WindowMode value;
  };
  struct SetVsync {
    VSyncSetting value;
  };
  struct SetGraphicsPreset {
    GraphicsPreset value;
  };
  struct SetMonitor {
    MonitorSetting value;
  };
  struct SetChromaticAberrationPreset {
    ChromaticAberrationPreset value;
  };
  struct SetVolume {
    float value;
    std::uint8_t channel;
  };
  struct SetSensitivity {
    float value;
    std::uint8_t kind;
  };
  struct ResetFov {
    bool mekframe;
  };
  struct ResetFrameLimit {};
  std::variant<SetResolution, SetUiScale, SetControlGuidePreference, SetLanguage, SetWindowMode, SetVsync,
               SetGraphicsPreset, SetMonitor, SetChromaticAberrationPreset, SetVolume, SetSensitivity, ResetFov,
               ResetFrameLimit>
      value;
};

// ---- Markers of the screen's entities
struct SettingsScrollArea {};
struct SettingsBackButton {};
struct SettingsUndoButton {};
struct SettingsRestoreDefaultsButton {};
struct AudioSlider {
  std::uint8_t channel = 0;
};  // 0 master, 1 menu, 2 machine, 3 music, 4 dialogue, 5 ambient
struct AudioPercentageDisplay {
  std::uint8_t channel = 0;
};
struct AudioResetButton {
  float value = 0;
  std::uint8_t channel = 0;
};
struct SensitivitySlider {
  std::uint8_t kind = 0;
};  // 0 mouse look, 1 move stick, 2 look stick
struct SensitivityValueDisplay {
  std::uint8_t kind = 0;
};
struct SensitivityResetButton {
  float value = 0;
  std::uint8_t kind = 0;
};
struct GraphicsFovSlider {
  std::uint8_t camera = 0;
};  // 0 overview camera, 1 mekframe
struct GraphicsFovDisplay {
  std::uint8_t camera = 0;
};
struct GraphicsFovResetButton {
  std::uint8_t camera = 0;
};
struct FrameLimitSlider {};
struct FrameLimitDisplay {};
struct FrameLimitResetButton {};

// ---- Resources that outlive the screen
struct SettingsMenuNavigation {
  using Link = std::optional<std::pair<tw::ecs::Entity, tw::ecs::Entity>>;  // (slider, reset button)
  std::vector<std::vector<tw::ecs::Entity>> rows;
  std::vector<Link> row_links;
  std::map<tw::ecs::Entity, std::size_t> row_of_entity;
  std::optional<tw::ecs::Entity> scroll_area;
};
struct SettingsFocusState {
  enum class Highlight : std::uint8_t { None, Button, SliderThumb } highlight = Highlight::None;
  tw::ecs::Entity highlighted_entity{};
  tw::ui::Color saved_border_color = tw::ui::Color::white();
  tw::ui::UiRect saved_thumb_border{};
  std::optional<tw::ecs::Entity> last_focus;
};
struct GamepadSliderAdjustState {
  std::optional<double> last_adjust_time;  // elapsed seconds
};
struct SettingsFocusPosition {
  std::size_t row = 0;
  std::optional<std::size_t> column;
  friend bool operator==(const SettingsFocusPosition&, const SettingsFocusPosition&) = default;
};
struct SettingsUiRestoreState {
  bool pending = false;
  std::optional<SettingsFocusPosition> focus;
  std::optional<float> scroll_ratio;
  // The offset the list was laid out at when the restore moved it after that layout: the layout's rects are
  // that far from where the list now stands until the next layout.
  std::optional<float> laid_out_scroll;
};

// ---- The row grid
// Appends a row (nothing for an empty list), keeping rows, links and the entity map aligned.
void push_settings_navigation_row(SettingsMenuNavigation& nav, std::vector<tw::ecs::Entity> entities,
                                  SettingsMenuNavigation::Link link = std::nullopt);
// Clears `map` and links the rows: slider rows down to their reset button, plain rows looping left/right,
// neighbouring rows up/down (no wrap at the ends).
void build_settings_navigation_map(const SettingsMenuNavigation& nav, tw::ui::DirectionalNavigationMap& map);
// The first entry, or the captured position (its row's first entry when the column is gone).
std::optional<tw::ecs::Entity> settings_initial_focus(const SettingsMenuNavigation& nav,
                                                      const SettingsUiRestoreState& restore);
// The focused entity's (row, column), if it stands in the grid.
std::optional<SettingsFocusPosition> settings_focus_position(const SettingsMenuNavigation& nav,
                                                             std::optional<tw::ecs::Entity> focused);

// ---- Values and their texts
FrameLimitSetting frame_limit_from_slider(float v);  // above 0.95 unlimited, else 30..240 fps
float slider_from_frame_limit(const FrameLimitSetting& limit);
std::string frame_limit_text(float v, const std::string& unlimited_text);
std::string volume_text(float v);                               // "37%"
std::string sensitivity_text(float v, std::uint8_t kind);       // "0.0020", "1.00"
std::string fov_text(float v);                                  // "90°"
float& volume_of(Sound& s, std::uint8_t channel);               // above 4: ambient
float& sensitivity_of(InputSensitivity& s, std::uint8_t kind);  // above 1: look stick
float& fov_of(GraphicsCamera& c, std::uint8_t camera);

void apply_graphics_preset(Graphics& g, GraphicsPreset p);
std::optional<GraphicsPreset> matching_graphics_preset(const Graphics& g);

// The catalog entry a monitor setting names: its index, else the primary entry, else the first.
const MonitorCatalogEntry* resolve_monitor_entry(const MonitorCatalog& catalog, const MonitorSetting& m);
std::string monitor_setting_text(const MonitorSetting& m);  // "Primary", "Index(1)"

// Whether a choice button's payload is the current setting (volumes, sensitivities and resets never are). A
// monitor button is also the current one when the setting says primary and names its monitor (the one marked
// primary, else the first).
bool settings_action_selected(const SettingsMenuAction& action, const SettingsGlobal& s, const MonitorCatalog& catalog);

// The scroll offset that brings `focus` (top, bottom in physical pixels) into `viewport`; nothing when it is in
// view or the change is 0.1 logical pixels or less.
std::optional<float> settings_auto_scroll_target(float viewport_top, float viewport_bottom, float focus_top,
                                                 float focus_bottom, float current, float inverse_scale,
                                                 float max_scroll);

// The entry and exit systems of a settings screen on one state value: insert the marker, snapshot, monitor
// catalog and set-up on entry; marker, screen, navigation and snapshot gone on exit.
// `with_marker_and_catalog` false: the state's owner inserts and removes the marker, refreshes the catalog and
// despawns the screen itself (the main menu does).
template <class S>
void add_settings_screen_entry_exit(tw::app::App& app, S value, bool with_marker_and_catalog);

void settings_menu_setup(tw::ecs::Commands cmd, tw::ecs::Res<LoadedLocalization> texts,
                         tw::ecs::Res<SettingsGlobal> settings, tw::ecs::Res<MainMenuAssets> assets,
                         tw::ecs::Res<MonitorCatalog> catalog, tw::ecs::ResMut<tw::ui::DirectionalNavigationMap> map,
                         tw::ecs::ResMut<tw::ui::InputFocus> focus, tw::ecs::ResMut<SettingsMenuNavigation> nav,
                         tw::ecs::ResMut<SettingsFocusState> focus_state, tw::ecs::Res<SettingsUiRestoreState> restore);
void clear_settings_navigation(tw::ecs::ResMut<tw::ui::DirectionalNavigationMap> map,
                               tw::ecs::ResMut<tw::ui::InputFocus> focus, tw::ecs::ResMut<SettingsMenuNavigation> nav,
                               tw::ecs::ResMut<SettingsFocusState> state);
void clear_settings_snapshot(tw::ecs::Commands cmd);

struct SettingsUiPlugin {
  void build(tw::app::App& app) const;
};

template <class S>
void add_settings_screen_entry_exit(tw::app::App& app, S value, bool with_marker_and_catalog) {
  using namespace tw::ecs;
  auto insert_marker = [](Commands cmd) { cmd.insert_resource(SettingsMenuActive{}); };
  auto remove_marker = [](Commands cmd) { cmd.remove_resource<SettingsMenuActive>(); };
  if (with_marker_and_catalog) {
    app.add_systems(tw::app::OnEnter(value), tw::app::systems(insert_marker, capture_settings_snapshot,
                                                              refresh_monitor_catalog, settings_menu_setup)
                                                 .chain());
    app.add_systems(tw::app::OnExit(value), tw::app::systems(remove_marker, despawn_screen<OnSettingsScreen>,
                                                             clear_settings_navigation, clear_settings_snapshot));
  } else {
    // The menus insert the marker and refresh the catalog before these run.
    app.add_systems(tw::app::OnEnter(value), tw::app::systems(capture_settings_snapshot, settings_menu_setup).chain());
    app.add_systems(tw::app::OnExit(value), tw::app::systems(clear_settings_navigation, clear_settings_snapshot));
  }
}

}  // namespace tarn
