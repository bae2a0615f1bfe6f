/*
 * Turns key, pad and stick input into steps of the menu focus, decides when an interact press
 * counts for the focused button, and shrinks labels to fit their buttons. For a step, the input is
 * gathered into an ActionInput, reduced to at most one direction per run and applied to the shared
 * navigation map, while UiNavRepeatState carries the stick's direction and next repeat time
 * between runs. Labels are hidden when added, and a fitting pass sizes and reveals them once their
 * box has a width.
 */
#include "main_menu/focus/menu_focus.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <tuple>
#include <utility>
#include <vector>

#include "audio/audio.hpp"
#include "audio/audio_mix.hpp"
#include "ui/text_fit.hpp"

namespace tarn {

using namespace tw::ecs;
using tw::ui::CompassOctant;

namespace {

// Lies past the eight octants counted from zero, so after the stick has been centred any direction
// counts as new.
constexpr std::uint8_t kNoDirection = 8;

// East/West when |x| >= |y|, else North/South; the sign bit decides, so -0 counts as negative.
CompassOctant stick_direction(float x, float y) {
  if (std::abs(x) >= std::abs(y)) return std::signbit(x) ? CompassOctant::West : CompassOctant::East;
  return std::signbit(y) ? CompassOctant::South : CompassOctant::North;
}

// A new direction steps at once and sets a first delay of kNavFirstRepeatSecs, and holding it then
// repeats at intervals of kNavRepeatSecs. Pushed at time 10, the stick steps at 10 and next at 10
// + kNavFirstRepeatSecs.
std::optional<CompassOctant> stick_step(glm::vec2 v, double now, UiNavRepeatState& repeat) {
  // Compares squares, which spares the square root. Returning to the dead zone forgets the
  // direction, so a second push the same way steps immediately.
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
  // Counted from now rather than from the missed due time, so a long frame causes one step and not
  // a burst of them.
  repeat.next_repeat_at = now + kNavRepeatSecs;
  return d;
}

}  // namespace

std::optional<CompassOctant> move_focus_in_direction(const ActionInput& in, const ActiveActionBindings& b, double now,
                                                     UiNavRepeatState& repeat) {
  // Evaluated before the buttons so that the repeat state stays current even when a button press
  // decides the direction. The stick's own step is then dropped for that run.
  const std::optional<CompassOctant> stick = stick_step(in.stick(b.move_stick), now, repeat);
  const std::pair<const ActionBinding*, const ActionBinding*> bindings[] = {
      {&b.move_up, &b.nav_up}, {&b.move_down, &b.nav_down}, {&b.move_left, &b.nav_left}, {&b.move_right, &b.nav_right}};
  const CompassOctant directions[] = {CompassOctant::North, CompassOctant::South, CompassOctant::West,
                                      CompassOctant::East};
  // The array order settles simultaneous presses: up wins over down, then left, then right. Both
  // arrays must keep the same order.
  for (std::size_t i = 0; i < 4; ++i)
    if (in.just_pressed(*bindings[i].first) || in.just_pressed(*bindings[i].second)) return directions[i];
  return stick;
}

bool interact_by_key_or_pad(const ActionInput& in, const ActiveActionBindings& b) {
  if (!in.just_pressed(b.interact)) return false;
  // Interact can also be bound to a mouse button, whose press belongs to the button under the
  // pointer and not to the focused one. If a key and that mouse button go down together, the
  // result is false as well.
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
  // Without bindings no press can be recognised, so callers may run before the bindings exist.
  if (!bindings) return false;
  return interact_by_key_or_pad(action_input(**bindings, keys, mouse, pads), **bindings);
}

// Each sound gets an entity of its own, so callers keep no reference and a click does not replace
// a hover sound.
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

// Which labels shrink together: the size spawned with, the font and (by row) the row of buttons.
using LabelGroup = std::tuple<float, std::uint64_t, std::uint64_t>;

// The row is the label's explicit row if set, else the button's parent, else the button itself,
// which leaves a parentless button in a group of its own. By style the row stays 0, so labels of
// equal size and font form one group across rows.
LabelGroup label_group(const FittedMenuLabel& label, const tw::ui::TextFont& font, const FittedLabelBoxes& boxes,
                       Entity button, bool by_style) {
  std::uint64_t row = 0;
  if (!by_style) {
    const auto parent = boxes.get(button);
    const tw::ecs::ChildOf* of = parent ? std::get<1>(*parent) : nullptr;
    row = label.row ? label.row->to_bits() : of ? of->parent.to_bits() : button.to_bits();
  }
  return {label.size, font.asset.id(), row};
}

// Each label's size when it fits its parent's last layout (never below 10 px); labels of one group take the
// smallest size any of them needs. A label is shown once it has been fitted to a laid-out box.
void fit_labels(const std::optional<Res<tw::ui::UiScale>>& ui_scale, std::optional<ResMut<tw::ui::UiFonts>>& fonts,
                const std::optional<Res<tw::asset::AssetServer>>& server, FittedLabels& labels,
                const FittedLabelBoxes& boxes, FittedLabelShown& shown, bool by_style) {
  constexpr float kMinSize = 10.0f;
  if (!ui_scale) return;  // no UI layer, no layout to fit to
  const float scale = (*ui_scale)->factor;
  using Group = LabelGroup;
  struct Label {
    Entity e;
    Group group;
    float fitted;
  };
  std::vector<Label> fitted;
  // The shaping cache the measure fills is a memo, not a change of the fonts.
  tw::ui::UiFonts* measure = fonts ? &(*fonts).bypass_change_detection() : nullptr;
  const tw::asset::AssetServer* assets = server ? &(*server).get() : nullptr;
  std::map<Group, float> smallest;
  for (auto [e, label, parent, font, text] : labels) {
    const auto box = boxes.get(parent.parent);
    // Before its first layout a box has no width. Such a label is skipped: it stays as it is and
    // does not influence the size of its group.
    if (!box || !(std::get<0>(*box).size.x > 0)) continue;
    const Group group = label_group(label, font.get(), boxes, parent.parent, by_style);
    tw::ui::TextFont face = font.get();
    // Measures from the size spawned with, not the current one, so a label that was shrunk can
    // grow again when its box widens or its text gets shorter.
    face.font_size = label.size;
    // The box is divided by the UI scale before the insets come off: a width of 320 at scale 2
    // with insets of 12 leaves 160 - 12 = 148.
    const float room = std::get<0>(*box).size.x / scale - label.insets;
    const float size =
        measure ? tw::ui::fitted_font_size(*measure, assets, text.value, face, room, kMinSize) : face.font_size;
    // Keeps the group's minimum: labels needing 18 and 14 both end at 14.
    const auto [at, first] = smallest.emplace(group, size);
    if (!first) at->second = std::min(at->second, size);
    fitted.push_back({e, group, size});
  }
  // A second pass is needed because a group's smallest size is known only after its last label has
  // been measured.
  for (const Label& l : fitted) {
    if (auto font = labels.get(l.e); font) {
      auto& f = std::get<3>(*font);
      // Written only on a difference, so that an unchanged size does not mark the font as changed
      // on each run.
      if (const float size = smallest[l.group]; f.get().font_size != size) f->font_size = size;
    }
    if (auto visibility = shown.get(l.e)) visibility->set_if_neq(tw::render::Visibility::Inherited);
  }
}

}  // namespace

// Hides a new label until it has been fitted, so it does not appear at full size first. A label
// that already has a Visibility keeps it.
void FittedMenuLabel::on_add(World& world, Entity label) {
  if (!world.has<tw::render::Visibility>(label)) world.insert(label, tw::render::Visibility::Hidden);
}

// Groups by row, so buttons side by side match while another row may keep a larger size.
void fit_menu_labels(std::optional<Res<tw::ui::UiScale>> scale, std::optional<ResMut<tw::ui::UiFonts>> fonts,
                     std::optional<Res<tw::asset::AssetServer>> server, FittedLabels labels, FittedLabelBoxes boxes,
                     FittedLabelShown shown) {
  fit_labels(scale, fonts, server, labels, boxes, shown, false);
}

// Groups by spawned size and font alone, so matching labels share one size wherever they stand.
void fit_menu_labels_by_style(std::optional<Res<tw::ui::UiScale>> scale, std::optional<ResMut<tw::ui::UiFonts>> fonts,
                              std::optional<Res<tw::asset::AssetServer>> server, FittedLabels labels,
                              FittedLabelBoxes boxes, FittedLabelShown shown) {
  fit_labels(scale, fonts, server, labels, boxes, shown, true);
}

// Covers the bindings, keyboard and mouse resources, which navigate_menu_focus takes as plain Res
// parameters and not as optional ones.
tw::app::Condition input_layer_ready() {
  return tw::app::resource_exists<ActiveActionBindings>() &&
         tw::app::resource_exists<tw::input::ButtonInput<tw::input::KeyCode>>() &&
         tw::app::resource_exists<tw::input::ButtonInput<tw::input::MouseButton>>();
}

}  // namespace tarn
