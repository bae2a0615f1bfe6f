// The settings list's scroll position: the mouse wheel over it, keeping the focused entry in view, and keeping
// focus and scroll across the rebuild after a change of language.
#include <fmt/format.h>
#include <algorithm>

#include "log/log.hpp"
#include "settings/ui/screen_systems.hpp"

namespace tarn {

using namespace tw::ecs;
using namespace tw::ui;

namespace {

// Moves the settings list for three reasons: wheel input over it, a focus change to an entry out
// of view, and a rebuild that should end up where the old list stood. The rebuild runs through
// SettingsUiRestoreState: capture stores focus and scroll ratio, apply turns the ratio into an
// offset and notes the offset before the move, and the automatic scroll uses that note once to
// correct outdated rectangles. The scroll area comes from SettingsMenuNavigation, except for the
// wheel, which finds it by its marker.
auto logger() { return tw::log::target("tarnwright::settings::ui::scroll"); }

// The wheel moves two logical pixels per pixel of input; a line is 16 pixels.
constexpr float kWheelFactor = 2.0f;
constexpr float kLinePixels = 16.0f;

// Counts `e` as under itself, and ends with false at an entity that has no parent.
bool under(Entity e, Entity ancestor, const Query<const ChildOf&>& parents) {
  for (std::optional<Entity> at = e; at;) {
    if (*at == ancestor) return true;
    auto p = parents.get(*at);
    at = p ? std::optional<Entity>((*p).parent) : std::nullopt;
  }
  return false;
}

}  // namespace

void update_settings_scroll_position(
    MessageReader<MouseWheelMessage> wheel, Res<UiHoverMap> hover, Query<const ChildOf&> parents,
    Query<Entity, Mut<ScrollPosition>, const Node&, const ComputedNode&, With<SettingsScrollArea>> areas) {
  for (const MouseWheelMessage& m : wheel.read()) {
    bool applied = false;
    logger()->info("=== SCROLL DEBUG: HoverMap analysis ===");
    logger()->info("  Pointer count: {}", hover->map.size());
    for (const auto& [pointer, entities] : hover->map) {
      logger()->info("  Hovered entity count: {}", entities.size());
      for (Entity hovered : entities)
        for (auto [area, scroll, node, computed] : areas) {
          if (!under(hovered, area, parents)) continue;
          logger()->info("    -> Found SettingsScrollArea: {}", area);
          const Vec2 delta{m.delta.x * kWheelFactor, m.delta.y * kWheelFactor};
          // The factor is already in the delta: one line goes in as 2 with a line length of 16,
          // while pixel input uses a length of 1.
          const float line = m.unit == WheelUnit::Line ? kLinePixels : 1.0f;
          ScrollPosition next =
              scroll_by_wheel(scroll.get(), delta, m.unit, node.overflow, computed.max_scroll(), line);
          scroll.set_if_neq(next);
          logger()->info("  -> SCROLL APPLIED");
          applied = true;
        }
    }
    if (!applied) logger()->info("  -> SCROLL NOT APPLIED");
  }
}

void settings_focus_auto_scroll(Res<InputFocus> focus, Res<SettingsMenuNavigation> nav, Query<const ChildOf&> parents,
                                Query<const ComputedNode&> computed,
                                Query<Mut<ScrollPosition>, const Node&, const ComputedNode&> areas,
                                ResMut<SettingsUiRestoreState> restore) {
  // Taken and cleared before any early return, so the note cannot reach a later run, when the
  // layout has caught up.
  const std::optional<float> laid_out = restore.get().laid_out_scroll;
  if (laid_out) restore->laid_out_scroll.reset();
  if (!focus.is_changed() || !focus->focused || !nav->scroll_area) return;
  const Entity f = *focus->focused;
  const Entity area = *nav->scroll_area;
  if (f != area && !under(f, area, parents)) {
    logger()->info("settings_focus_auto_scroll: focused {} not under scroll area {}", f, area);
    return;
  }
  auto a = areas.get(area);
  if (!a) {
    logger()->info("settings_focus_auto_scroll: missing scroll node data for {}", area);
    return;
  }
  auto [scroll, node, view] = *a;
  if (node.overflow.y != OverflowAxis::Scroll) {
    logger()->info("settings_focus_auto_scroll: scroll area {} overflow.y not scroll", area);
    return;
  }
  auto fc = computed.get(f);
  if (!fc) {
    logger()->info("settings_focus_auto_scroll: missing focus node data for {}", f);
    return;
  }
  const ComputedNode& target = *fc;
  const float current = scroll.get().y;
  // A restore after the layout moved the list by (current - laid out) logical pixels.
  const float moved = laid_out && view.inverse_scale_factor > 0 ? (current - *laid_out) / view.inverse_scale_factor : 0;
  // Everything here is in physical pixels. With current 50, laid out at 20 and an inverse scale of
  // 0.5, `moved` is 60, and the focus rectangle is taken 60 pixels higher than the layout recorded
  // it.
  const float vt = view.position.y, vb = view.position.y + view.size.y;
  const float ft = target.position.y - moved, fb = target.position.y + target.size.y - moved;
  const auto next =
      settings_auto_scroll_target(vt, vb, ft, fb, current, view.inverse_scale_factor, view.max_scroll().y);
  if (!next) {
    logger()->info("settings_focus_auto_scroll: focus in view {} viewport [{}, {}] focus [{}, {}]", f, vt, vb, ft, fb);
    return;
  }
  logger()->info("settings_focus_auto_scroll: focus {} viewport [{}, {}] focus_rect [{}, {}] scroll {} -> {} max {}", f,
                 vt, vb, ft, fb, current, *next, view.max_scroll().y);
  scroll->y = *next;
}

void capture_settings_ui_restore(Res<InputFocus> focus, Res<SettingsMenuNavigation> nav,
                                 Query<const ScrollPosition&, const ComputedNode&> areas,
                                 ResMut<SettingsUiRestoreState> restore) {
  restore->focus = settings_focus_position(*nav, focus->focused);
  // Cleared first, so that without a scroll area no ratio from an earlier capture is left to be
  // applied.
  restore->scroll_ratio.reset();
  if (nav->scroll_area)
    if (auto a = areas.get(*nav->scroll_area)) {
      auto [scroll, computed] = *a;
      const float max = computed.max_scroll().y;
      // A list that fits has a range of 0, and dividing by it would give NaN. The ratio carries
      // over to a list of another length: 150 of 300 is 0.5, which becomes 200 when the new range
      // is 400.
      restore->scroll_ratio = max == 0 ? 0.0f : std::clamp(scroll.y / max, 0.0f, 1.0f);
    }
  restore->pending = true;
}

void apply_settings_ui_scroll_restore(ResMut<SettingsUiRestoreState> restore, Res<SettingsMenuNavigation> nav,
                                      Query<Mut<ScrollPosition>, const ComputedNode&> areas) {
  if (!restore->pending) return;
  if (restore->scroll_ratio) {
    // This return and the next leave the capture pending, so a later run tries again once the list
    // exists.
    if (!nav->scroll_area) return;
    auto a = areas.get(*nav->scroll_area);
    if (!a) return;
    auto [scroll, computed] = *a;
    const float max = computed.max_scroll().y;
    // Has to be read before the next line overwrites the offset.
    restore->laid_out_scroll = scroll.get().y;
    // The outer max keeps the offset at 0 even if the range is negative.
    scroll->y = std::max(0.0f, std::min(*restore->scroll_ratio * max, max));
  }
  restore->pending = false;
}

void clear_settings_ui_restore(ResMut<SettingsUiRestoreState> restore) {
  if (restore.get().pending) restore->pending = false;
}

}  // namespace tarn
