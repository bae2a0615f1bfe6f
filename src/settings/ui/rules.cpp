// The settings screen's pure rules: the row grid and its map, value texts, presets and monitor look-ups.
#include <fmt/format.h>
#include <algorithm>
#include <cmath>

#include "settings/ui/settings_ui.hpp"

namespace tarn {

using tw::ecs::Entity;
using tw::ui::CompassOctant;

// Turns the settings screen's state into decisions without touching the world: entities become a
// navigation map and focus positions, slider values become settings and texts, and settings are
// matched against presets, monitors and button payloads. Rows go in first through
// push_settings_navigation_row, and build_settings_navigation_map then reads the finished grid.
// Empty lists are dropped on the way in, so a row added here has a first entry and a link slot at
// its own index. The map builder and settings_initial_focus rely on both. The remaining functions
// keep no state and work only on their arguments.
void push_settings_navigation_row(SettingsMenuNavigation& nav, std::vector<Entity> entities,
                                  SettingsMenuNavigation::Link link) {
  if (entities.empty()) return;
  // The size before the push is the index the new row is about to get, so this has to come before
  // push_back. An entity pushed twice is mapped to its later row.
  for (Entity e : entities) nav.row_of_entity[e] = nav.rows.size();
  nav.rows.push_back(std::move(entities));
  nav.row_links.push_back(link);
}

namespace {

// The downward edges from row i into row i + 1.
void link_neighbour_rows(const SettingsMenuNavigation& nav, std::size_t i, tw::ui::DirectionalNavigationMap& map) {
  const auto& upper = nav.rows[i];
  const auto& lower = nav.rows[i + 1];
  const auto& upper_link = nav.row_links[i];
  const auto& lower_link = nav.row_links[i + 1];
  // A linked row is entered at its slider and left through its reset button, so two of them in a
  // row read slider, reset, slider, reset on the way down. A plain row below is entered at its
  // first entity.
  if (upper_link) {
    map.add_symmetrical_edge(upper_link->second, lower_link ? lower_link->first : lower.front(), CompassOctant::South);
  } else if (lower_link) {
    for (Entity e : upper) map.add_symmetrical_edge(e, lower_link->first, CompassOctant::South);
  } else {
    // The last entity of the shorter row stands in for the columns it lacks: three above and two
    // below pair up as 0-0, 1-1 and 2-1. Both rows must be non-empty, or size() - 1 would wrap
    // around.
    const std::size_t n = std::max(upper.size(), lower.size());
    for (std::size_t k = 0; k < n; ++k)
      map.add_symmetrical_edge(upper[std::min(k, upper.size() - 1)], lower[std::min(k, lower.size() - 1)],
                               CompassOctant::South);
  }
}

}  // namespace

void build_settings_navigation_map(const SettingsMenuNavigation& nav, tw::ui::DirectionalNavigationMap& map) {
  map.clear();
  for (std::size_t i = 0; i < nav.rows.size(); ++i) {
    // A linked row gets no sideways loop, and a plain row of one entity gets no edge of its own.
    if (const auto& link = nav.row_links[i])
      map.add_symmetrical_edge(link->first, link->second, CompassOctant::South);
    else if (nav.rows[i].size() >= 2)
      map.add_looping_edges(nav.rows[i], CompassOctant::East);
  }
  // Written as i + 1 < size() because size() - 1 would wrap around for an empty grid.
  for (std::size_t i = 0; i + 1 < nav.rows.size(); ++i) link_neighbour_rows(nav, i, map);
}

// Has to be called while the capture is still pending, so before apply_settings_ui_scroll_restore
// clears the flag. A captured row beyond the rebuilt grid falls through to the first row.
std::optional<Entity> settings_initial_focus(const SettingsMenuNavigation& nav, const SettingsUiRestoreState& restore) {
  // A capture counts only for the rebuild it was taken for; a later opening starts at the top.
  if (restore.pending && restore.focus && restore.focus->row < nav.rows.size()) {
    const auto& row = nav.rows[restore.focus->row];
    const auto col = restore.focus->column;
    return col && *col < row.size() ? row[*col] : row.front();
  }
  if (nav.rows.empty()) return std::nullopt;
  return nav.rows.front().front();
}

// The map gives the row and a search of that row gives the column. The column stays empty if the
// row does not hold the entity.
std::optional<SettingsFocusPosition> settings_focus_position(const SettingsMenuNavigation& nav,
                                                             std::optional<Entity> focused) {
  if (!focused || nav.row_of_entity.empty()) return std::nullopt;
  auto it = nav.row_of_entity.find(*focused);
  if (it == nav.row_of_entity.end()) return std::nullopt;
  SettingsFocusPosition p{it->second, std::nullopt};
  if (p.row < nav.rows.size()) {
    const auto& row = nav.rows[p.row];
    if (auto c = std::find(row.begin(), row.end(), *focused); c != row.end()) p.column = std::size_t(c - row.begin());
  }
  return p;
}

// ---- Values

namespace {
long nearest(float x) { return std::lround(x); }  // halves away from zero
}  // namespace

// The lower 95 % of the slider spans the capped range: 0.475 gives 0.5 * 210 + 30 = 135 fps, and
// 0.95 itself still gives 240.
FrameLimitSetting frame_limit_from_slider(float v) {
  if (v > 0.95f) return {FrameLimitUnlimited{}};
  const long fps = nearest(v / 0.95f * 210.0f + 30.0f);
  // The clamp keeps the narrowing cast in range: v = -0.2 comes out as -14, which would otherwise
  // wrap to a large cap.
  return {FrameLimitCapped{static_cast<std::uint16_t>(std::clamp(fps, 0L, 65535L))}};
}

// Inverse of frame_limit_from_slider between 30 and 240 fps: 135 goes back to 0.475. A cap outside
// that range sits at the nearer end, so reading the slider back yields 30 or 240 and not the
// stored cap.
float slider_from_frame_limit(const FrameLimitSetting& limit) {
  const auto* capped = std::get_if<FrameLimitCapped>(&limit.value);
  if (!capped) return 1.0f;
  return (std::clamp(float(capped->fps), 30.0f, 240.0f) - 30.0f) / 210.0f * 0.95f;
}

// Goes through the setting, so the text shows the same rounded number that would be stored.
std::string frame_limit_text(float v, const std::string& unlimited_text) {
  const auto limit = frame_limit_from_slider(v);
  if (const auto* capped = std::get_if<FrameLimitCapped>(&limit.value)) return fmt::format("{} FPS", capped->fps);
  return unlimited_text;
}

std::string volume_text(float v) { return fmt::format("{}%", nearest(v * 100.0f)); }

// With two decimals a mouse look value of 0.002 would read "0.00".
std::string sensitivity_text(float v, std::uint8_t kind) {
  return kind == 0 ? fmt::format("{:.4f}", v) : fmt::format("{:.2f}", v);
}

std::string fov_text(float v) { return fmt::format("{:.0f}\u00B0", v); }

// The reference points into `s`, which has to outlive it; callers can read or write through it.
float& volume_of(Sound& s, std::uint8_t channel) {
  switch (channel) {
    case 0:
      return s.master_volume;
    case 1:
      return s.menu_volume;
    case 2:
      return s.machine_volume;
    case 3:
      return s.music_volume;
    case 4:
      return s.dialogue_volume;
    default:
      return s.ambient_volume;
  }
}

float& sensitivity_of(InputSensitivity& s, std::uint8_t kind) {
  return kind == 0 ? s.mouse_look : kind == 1 ? s.move_stick : s.look_stick;
}

float& fov_of(GraphicsCamera& c, std::uint8_t camera) {
  return camera == 0 ? c.global_fov_degrees : c.mekframe_fov_degrees;
}

// The preset's enum value indexes the tables, so their order must stay High, Medium, Low, Minimal.
// Fields not assigned here keep their values.
void apply_graphics_preset(Graphics& g, GraphicsPreset p) {
  const int i = int(p);
  const bool rich = p == GraphicsPreset::High || p == GraphicsPreset::Medium;
  constexpr GraphicsQuality quality[] = {GraphicsQuality::High, GraphicsQuality::Medium, GraphicsQuality::Low,
                                         GraphicsQuality::Low};
  constexpr TerrainQuality terrain[] = {TerrainQuality::High, TerrainQuality::Medium, TerrainQuality::Low,
                                        TerrainQuality::Minimal};
  constexpr float distance[] = {100.0f, 80.0f, 60.0f, 30.0f};
  constexpr std::uint8_t cascades[] = {3, 3, 2, 1};
  constexpr ShadowQuality shadow[] = {ShadowQuality::High, ShadowQuality::Medium, ShadowQuality::Low,
                                      ShadowQuality::Low};
  constexpr SsaoQuality ssao[] = {SsaoQuality::High, SsaoQuality::Medium, SsaoQuality::Low, SsaoQuality::Low};
  g.graphics_quality = quality[i];
  g.terrain_quality = terrain[i];
  g.shadows.enabled = p != GraphicsPreset::Minimal;
  g.shadows.max_distance = distance[i];
  g.shadows.num_cascades = cascades[i];
  g.shadows.quality = shadow[i];
  auto& c = g.camera;
  c.ssao.enabled = rich;
  c.ssao.quality = ssao[i];
  // The same for all presets, so choosing one also overwrites an earlier change to this field.
  c.ssao.object_thickness = 0.5f;
  c.bloom.enabled = c.taa.enabled = c.volumetric_fog.enabled = c.volumetric_light.enabled = rich;
  c.volumetric_fog.ambient_intensity = 0.0f;
  c.skybox.enabled = c.occlusion_culling.enabled = c.depth_prepass.enabled = true;
}

// Compares only bloom, TAA, SSAO and the shadows' switch and quality; another terrain quality
// leaves the match as it is. A mix, such as bloom on and TAA off, makes both flags false and
// matches nothing.
std::optional<GraphicsPreset> matching_graphics_preset(const Graphics& g) {
  const auto& c = g.camera;
  const bool on = c.bloom.enabled && c.taa.enabled && c.ssao.enabled && g.shadows.enabled;
  const bool off = !c.bloom.enabled && !c.taa.enabled && !c.ssao.enabled;
  if (on && g.shadows.quality == ShadowQuality::High) return GraphicsPreset::High;
  if (on && g.shadows.quality == ShadowQuality::Medium) return GraphicsPreset::Medium;
  if (off && g.shadows.enabled && g.shadows.quality == ShadowQuality::Low) return GraphicsPreset::Low;
  // Shadow quality is not compared here: apply_graphics_preset gives Low and Minimal the same one,
  // and the shadow switch tells them apart.
  if (off && !g.shadows.enabled) return GraphicsPreset::Minimal;
  return std::nullopt;
}

// The result points into catalog.entries and is null only when that is empty. Index 2 in a catalog
// holding 0 and 1 falls through to the primary entry.
const MonitorCatalogEntry* resolve_monitor_entry(const MonitorCatalog& catalog, const MonitorSetting& m) {
  if (const auto* idx = std::get_if<MonitorIndex>(&m.value))
    for (const auto& e : catalog.entries)
      if (e.index == idx->value) return &e;
  for (const auto& e : catalog.entries)
    if (e.is_primary) return &e;
  return catalog.entries.empty() ? nullptr : &catalog.entries.front();
}

std::string monitor_setting_text(const MonitorSetting& m) {
  if (const auto* idx = std::get_if<MonitorIndex>(&m.value)) return fmt::format("Index({})", idx->value);
  return "Primary";
}

namespace {

bool same_resolution(const ResolutionSetting& a, const ResolutionSetting& b) { return a == b; }

struct Selected {
  const SettingsGlobal& s;
  const MonitorCatalog& catalog;
  bool operator()(const SettingsMenuAction::SetResolution& a) const {
    return same_resolution(a.value, s.graphics.resolution);
  }
  bool operator()(const SettingsMenuAction::SetUiScale& a) const { return a.value == s.ui.preset; }
  bool operator()(const SettingsMenuAction::SetControlGuidePreference& a) const {
    return a.value == s.control_guide_preference;
  }
  bool operator()(const SettingsMenuAction::SetLanguage& a) const { return s.language.language_code == a.value; }
  // Only the kind counts, whatever else the window mode holds.
  bool operator()(const SettingsMenuAction::SetWindowMode& a) const {
    return a.value.kind == s.graphics.window_mode.kind;
  }
  bool operator()(const SettingsMenuAction::SetVsync& a) const { return a.value == s.graphics.vsync; }
  bool operator()(const SettingsMenuAction::SetMonitor& a) const {
    if (a.value == s.graphics.monitor) return true;
    // "Primary" names whichever monitor it resolves to: the one marked primary, else the first.
    if (!std::holds_alternative<MonitorPrimary>(s.graphics.monitor.value)) return false;
    const MonitorCatalogEntry* current = resolve_monitor_entry(catalog, s.graphics.monitor);
    return current && current->setting == a.value;
  }
  bool operator()(const SettingsMenuAction::SetChromaticAberrationPreset& a) const {
    return a.value == s.graphics.camera.lens.mekframe_lens_chromatic_aberration_preset;
  }
  bool operator()(const SettingsMenuAction::SetGraphicsPreset& a) const {
    // An empty optional equals no preset, so a mixed set-up leaves all preset buttons unselected.
    return matching_graphics_preset(s.graphics) == a.value;
  }
  // An exact overload wins over this template. A new action type without its own overload
  // therefore compiles and counts as not selected.
  template <class Other>
  bool operator()(const Other&) const {
    return false;
  }
};

}  // namespace

bool settings_action_selected(const SettingsMenuAction& action, const SettingsGlobal& s,
                              const MonitorCatalog& catalog) {
  return std::visit(Selected{s, catalog}, action.value);
}

// The rectangles are in physical pixels, `current` and `max_scroll` in logical ones. With viewport
// 100 to 500, focus 520 to 560, inverse scale 0.5 and current 40, the delta of 60 becomes 30 and
// the target 70.
std::optional<float> settings_auto_scroll_target(float viewport_top, float viewport_bottom, float focus_top,
                                                 float focus_bottom, float current, float inverse_scale,
                                                 float max_scroll) {
  float delta = 0;
  // The top edge is tested first, so an entry that sticks out at both ends is aligned by its top.
  if (focus_top < viewport_top)
    delta = focus_top - viewport_top;
  else if (focus_bottom > viewport_bottom)
    delta = focus_bottom - viewport_bottom;
  else
    return std::nullopt;
  // std::clamp needs its upper bound at or above the lower one, hence the floor of 0 under
  // max_scroll.
  const float target = std::clamp(current + delta * inverse_scale, 0.0f, std::max(max_scroll, 0.0f));
  if (std::abs(current - target) <= 0.1f) return std::nullopt;
  return target;
}

}  // namespace tarn
