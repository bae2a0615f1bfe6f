#include "main_menu/focus/menu_focus.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "audio/audio.hpp"
#include "audio/audio_mix.hpp"
#include "ui/text_fit.hpp"

namespace tarn {

using namespace tw::ecs;
using tw::ui::CompassOctant;

namespace {

constexpr std::uint8_t kNoDirection = 8;

// East/West when |x| >= |y|, else North/South; the sign bit decides, so -0 counts as negative.
CompassOctant stick_direction(float x, float y) {
  if (std::abs(x) >= std::abs(y)) return std::signbit(x) ? CompassOctant::West : CompassOctant::East;
  return std::signbit(y) ? CompassOctant::South : CompassOctant::North;
}

std::optional<CompassOctant> stick_step(glm::vec2 v, double now, UiNavRepeatState& repeat) {
  if (v.x * v.x + v.y * v.y < kNavStickDeadZone * kNavStickDeadZone) {
    repeat.direction = kNoDirection;
    return std::nullopt;
  }
  const CompassOctant d = stick_direction(v.x, v.y);
  if (repeat.direction != std::uint8_t(d)) {
    repeat.direction = std::uint8_t(d);
    repeat.next_repeat_at = now + kNavFirstRepeatSecs;
    return d;
  }
  if (now < repeat.next_repeat_at) return std::nullopt;
  repeat.next_repeat_at = now + kNavRepeatSecs;
  return d;
}

}  // namespace

std::optional<CompassOctant> move_focus_in_direction(const ActionInput& in, const ActiveActionBindings& b, double now,
                                                     UiNavRepeatState& repeat) {
  const std::optional<CompassOctant> stick = stick_step(in.stick(b.move_stick), now, repeat);
  const std::pair<const ActionBinding*, const ActionBinding*> bindings[] = {
      {&b.move_up, &b.nav_up}, {&b.move_down, &b.nav_down}, {&b.move_left, &b.nav_left}, {&b.move_right, &b.nav_right}};
  const CompassOctant directions[] = {CompassOctant::North, CompassOctant::South, CompassOctant::West,
                                      CompassOctant::East};
  for (std::size_t i = 0; i < 4; ++i)
    if (in.just_pressed(*bindings[i].first) || in.just_pressed(*bindings[i].second)) return directions[i];
  return stick;
}

bool interact_by_key_or_pad(const ActionInput& in, const ActiveActionBindings& b) {
  if (!in.just_pressed(b.interact)) return false;
  return !(b.interact.mouse_button && in.mouse.just_pressed(*b.interact.mouse_button));
}

void navigate_menu_focus(Res<ActiveActionBindings> bindings, Res<tw::input::ButtonInput<tw::input::KeyCode>> keys,
                         Res<tw::input::ButtonInput<tw::input::MouseButton>> mouse,
                         Query<const tw::input::Gamepad&> pads, Res<tw::app::Time<>> time,
                         ResMut<UiNavRepeatState> repeat, ResMut<tw::ui::InputFocus> focus,
                         Res<tw::ui::DirectionalNavigationMap> map) {
  const ActionInput in = action_input(*bindings, *keys, *mouse, pads);
  if (auto d = move_focus_in_direction(in, *bindings, time->elapsed_secs_f64(), *repeat))
    tw::ui::navigate_focus(focus, *map, *d);
}

bool interact_pressed(const std::optional<Res<ActiveActionBindings>>& bindings,
                      const tw::input::ButtonInput<tw::input::KeyCode>& keys,
                      const tw::input::ButtonInput<tw::input::MouseButton>& mouse,
                      const Query<const tw::input::Gamepad&>& pads) {
  if (!bindings) return false;
  return interact_by_key_or_pad(action_input(**bindings, keys, mouse, pads), **bindings);
}

void play_menu_sound(Commands& cmd, const tw::asset::AssetServer& server,
                     const tw::asset::Handle<tw::asset::AudioClip>& clip) {
  cmd.spawn(tw::audio::AudioPlayer{server.get_shared(clip)}, tw::audio::PlaybackSettings::despawn().with_volume(1.0f),
            MenuAudio{});
}

void clear_menu_focus(tw::ui::DirectionalNavigationMap& map, tw::ui::InputFocus& focus) {
  map.clear();
  focus.clear();
}

namespace {

// Each label's size when it fits its parent's last layout (never below 10 px); labels with one group key take
// the smallest size any of them needs.
void fit_labels(World& w, bool by_style) {
  constexpr float kMinSize = 10.0f;
  const auto* ui_scale = w.get_resource<tw::ui::UiScale>();
  if (!ui_scale) return;  // no UI layer, no layout to fit to
  const float scale = ui_scale->factor;
  // The size spawned with and the font, or (alone) the entity itself.
  using Group = std::pair<float, std::uint64_t>;
  struct Label {
    Entity e;
    float size;
    float room;
    Group group;
  };
  std::vector<Label> labels;
  for (auto [e, label, parent, font] :
       w.query<Entity, const FittedMenuLabel&, const ChildOf&, const tw::ui::TextFont&>())
    if (const auto* box = w.get<tw::ui::ComputedNode>(parent.parent); box && box->size.x > 0)
      labels.push_back({e, label.size, box->size.x / scale - label.insets,
                        by_style ? Group{label.size, font.asset.id()} : Group{-1.0f, e.to_bits()}});
  // Measured outside the query: the measure reaches into the font resources.
  std::map<Group, float> smallest;
  for (const Label& l : labels) {
    tw::ui::TextFont font = *w.get<tw::ui::TextFont>(l.e);
    font.font_size = l.size;
    const float fitted = tw::ui::fitted_font_size(w, w.get<tw::ui::Text>(l.e)->value, font, l.room, kMinSize);
    const auto [at, first] = smallest.emplace(l.group, fitted);
    if (!first) at->second = std::min(at->second, fitted);
  }
  for (const Label& l : labels)
    if (const float size = smallest[l.group]; w.get<tw::ui::TextFont>(l.e)->font_size != size)
      w.get_mut<tw::ui::TextFont>(l.e)->font_size = size;
}

}  // namespace

// Exclusive, as the labels are measured through the font assets, which only the world reaches.
void fit_menu_labels(World& w) { fit_labels(w, false); }

void fit_menu_labels_by_style(World& w) { fit_labels(w, true); }

tw::app::Condition input_layer_ready() {
  return tw::app::resource_exists<ActiveActionBindings>() &&
         tw::app::resource_exists<tw::input::ButtonInput<tw::input::KeyCode>>() &&
         tw::app::resource_exists<tw::input::ButtonInput<tw::input::MouseButton>>();
}

}  // namespace tarn
