/*
 * Turns the key, mouse and gamepad sections of the settings into one table of actions, tests those
 * actions against the devices, and picks the images the control guide shows for them. The input
 * table and the guide are both derived through bindings_from_sections, so they agree on what is
 * bound. setup_action_map publishes the two as resources. Input systems then wrap the table's
 * listed pads and the frame's devices in an ActionInput, whose methods forward to the free test
 * functions. Pads outside the list have no effect.
 */
#include "splash_screen/controller_global/action_bindings.hpp"

#include <algorithm>
#include <cmath>

namespace tarn {

using namespace tw::input;
using ImageHandle = tw::asset::Handle<tw::asset::Image>;

namespace {

// The three places in an entry are key, mouse button and pad button, and {} marks a part the
// action does not have. An action added to ActiveActionBindings must be assigned here too;
// otherwise it keeps its default from the struct and ignores the settings. The pad list is left
// empty for the caller.
ActiveActionBindings bindings_from_sections(const KeyBindings& k, const MouseBindings& m, const GamepadBindings& g) {
  ActiveActionBindings b;
  // The four movement actions have no pad button; on a pad, movement is read from move_stick.
  b.move_up = {k.move_up, {}, {}};
  b.move_down = {k.move_down, {}, {}};
  b.move_left = {k.move_left, {}, {}};
  b.move_right = {k.move_right, {}, {}};
  b.jump = {k.jump, {}, g.jump};
  b.nav_up = {{}, {}, g.nav_up};
  b.nav_down = {{}, {}, g.nav_down};
  b.nav_left = {{}, {}, g.nav_left};
  b.nav_right = {{}, {}, g.nav_right};
  b.enter_mekframe_mode = {k.enter_mekframe_mode, {}, g.enter_mekframe_mode};
  b.exit_to_root_mode = {k.exit_to_root_mode, {}, g.exit_to_root_mode};
  b.toggle_menu = {k.toggle_menu, {}, g.toggle_menu};
  // The sections name this action and the next one differently: "enter" on the keyboard side and
  // "toggle" on the pad side feed the same entry.
  b.building_mode = {k.enter_building_mode, {}, g.toggle_building_mode};
  b.movement_mode = {k.enter_movement_mode, {}, g.toggle_movement_mode};
  b.change_mekframe = {k.change_mekframe, {}, g.change_mekframe};
  b.rotate_object = {k.rotate_object, {}, g.rotate_object};
  b.delete_building = {k.delete_building, {}, g.delete_building};
  b.mirror_building = {k.mirror_building, {}, g.mirror_building};
  b.mekframe_information = {k.mekframe_information, {}, g.mekframe_information};
  b.interact = {{}, m.interact, g.interact};
  b.step_back = {{}, m.step_back, g.step_back};
  b.skip_dialogue = {k.skip_dialogue, {}, g.skip_dialogue};
  b.cycle_global_view = {k.cycle_global_view, {}, g.cycle_global_view};
  b.move_stick = {g.move_stick.horizontal, g.move_stick.vertical};
  b.look_stick = {g.look_stick.horizontal, g.look_stick.vertical};
  b.zoom_in_button = g.zoom_in_button;
  b.zoom_out_button = g.zoom_out_button;
  return b;
}

// The glyph ids of the buttons, in order, leaving out buttons without one and repeats.
std::vector<GlyphId> glyph_list(std::initializer_list<std::optional<GamepadButton>> buttons) {
  std::vector<GlyphId> out;
  for (const auto& b : buttons) {
    const std::optional<GlyphId> id = b ? gamepad_glyph_id(*b) : std::nullopt;
    // Repeats are found by glyph id, not by button, so two buttons that share a glyph also show
    // once. The first one's place in the order is kept.
    if (id && std::find(out.begin(), out.end(), *id) == out.end()) out.push_back(*id);
  }
  return out;
}

ImageHandle key_image(const KeyboardMouseAssets& kbm, const ActionBinding& b) {
  // An action without a key and a key without an image both end as an empty handle, so callers
  // need no separate check.
  if (!b.key) return {};
  return keyboard_glyph(kbm, *b.key).value_or(ImageHandle{});
}

// A keyed entry: the key image and the glyph of the action's pad button.
ActionGlyphs key_entry(const KeyboardMouseAssets& kbm, const ActionBinding& b) {
  return ActionGlyphs{{}, glyph_list({b.gamepad_button}), key_image(kbm, b), {}, {}};
}

// A mouse entry: the mouse image and the glyph of the action's pad button.
ActionGlyphs mouse_entry(const KeyboardMouseAssets& kbm, const ActionBinding& b) {
  ImageHandle image = b.mouse_button ? mouse_glyph(kbm, *b.mouse_button) : ImageHandle{};
  return ActionGlyphs{{}, glyph_list({b.gamepad_button}), std::move(image), {}, {}};
}

// A movement key: its image and the movement stick.
ActionGlyphs movement_entry(const KeyboardMouseAssets& kbm, const ActionBinding& b) {
  // The stick glyph is fixed because movement actions carry no pad button from which glyph_list
  // could get one.
  return ActionGlyphs{{}, {kGlyphLeftStick}, key_image(kbm, b), {}, {}};
}

}  // namespace

ActiveActionBindings action_bindings_from_settings(const SettingsGlobal& s, std::vector<tw::ecs::Entity> gamepads) {
  ActiveActionBindings b = bindings_from_sections(s.key_bindings, s.mouse_bindings, s.gamepad_bindings);
  b.gamepads = std::move(gamepads);
  return b;
}

// One part being down is enough, and absent parts are skipped. The first match ends the search.
bool action_held(const ActionBinding& b, const ButtonInput<KeyCode>& keys, const ButtonInput<MouseButton>& mouse,
                 std::span<const Gamepad* const> pads) {
  if (b.key && keys.pressed(*b.key)) return true;
  if (b.mouse_button && mouse.pressed(*b.mouse_button)) return true;
  if (b.gamepad_button)
    for (const Gamepad* p : pads)
      if (p->pressed(*b.gamepad_button)) return true;
  return false;
}

// Parts are tested independently: if Space is already held for jump and the pad button then goes
// down, this is true again. Code that needs a single start per hold must track that itself.
bool action_just_pressed(const ActionBinding& b, const ButtonInput<KeyCode>& keys,
                         const ButtonInput<MouseButton>& mouse, std::span<const Gamepad* const> pads) {
  if (b.key && keys.just_pressed(*b.key)) return true;
  if (b.mouse_button && mouse.just_pressed(*b.mouse_button)) return true;
  if (b.gamepad_button)
    for (const Gamepad* p : pads)
      if (p->just_pressed(*b.gamepad_button)) return true;
  return false;
}

// The axes are chosen separately, so the result can mix pads: (0.3, -0.9) and (-0.5, 0.2) give
// (-0.5, -0.9). That vector is slightly longer than 1, so a caller that needs a unit limit must
// clamp it. On equal magnitude the earlier pad wins. No dead zone is applied here.
glm::vec2 read_axis_pair(const AxisPairBinding& b, std::span<const Gamepad* const> pads) {
  glm::vec2 v(0.0f);
  for (const Gamepad* p : pads) {
    const float x = p->get(b.x), y = p->get(b.y);
    if (std::abs(x) > std::abs(v.x)) v.x = x;
    if (std::abs(y) > std::abs(v.y)) v.y = y;
  }
  return v;
}

// The pointers refer to the Gamepad components themselves, so use them within the running system
// and do not store them. Entities the query no longer finds are dropped from the result, while the
// list in the bindings stays as it is.
std::vector<const Gamepad*> listed_gamepads(const ActiveActionBindings& b, const tw::ecs::Query<const Gamepad&>& pads) {
  std::vector<const Gamepad*> out;
  for (tw::ecs::Entity e : b.gamepads)
    if (auto pad = pads.get(e)) out.push_back(&*pad);
  return out;
}

float ActionInput::button_value(GamepadButton b) const {
  // Starting from 0 gives 0 without pads and keeps the result from going negative.
  float v = 0.0f;
  for (const Gamepad* p : pads) v = std::max(v, p->get(b));
  return v;
}

// The result keeps references to keys and mouse as well as the pad pointers, so it must not
// outlive the arguments; build a new one each frame.
ActionInput action_input(const ActiveActionBindings& b, const ButtonInput<KeyCode>& keys,
                         const ButtonInput<MouseButton>& mouse, const tw::ecs::Query<const Gamepad&>& pads) {
  return ActionInput{keys, mouse, listed_gamepads(b, pads)};
}

// Goes through the same section mapping as the input table but needs no pads, since glyphs depend
// on bindings alone.
ActionMapResource build_action_map(const KeyBindings& keys, const MouseBindings& mouse, const GamepadBindings& pad,
                                   const KeyboardMouseAssets& kbm) {
  const ActiveActionBindings b = bindings_from_sections(keys, mouse, pad);
  ActionMapResource m;
  // Both zoom buttons share one entry; if they are bound to the same button, its glyph appears
  // once. The mouse image is fixed.
  m.zoom = ActionGlyphs{{}, glyph_list({b.zoom_in_button, b.zoom_out_button}), kbm.keyboard_mouse_middle, {}, {}};
  m.move_up = movement_entry(kbm, b.move_up);
  m.move_down = movement_entry(kbm, b.move_down);
  m.move_left = movement_entry(kbm, b.move_left);
  m.move_right = movement_entry(kbm, b.move_right);
  m.jump = key_entry(kbm, b.jump);
  m.enter_mekframe_mode = key_entry(kbm, b.enter_mekframe_mode);
  m.exit_to_root_mode = key_entry(kbm, b.exit_to_root_mode);
  m.toggle_menu = key_entry(kbm, b.toggle_menu);
  m.building_mode = key_entry(kbm, b.building_mode);
  m.movement_mode = key_entry(kbm, b.movement_mode);
  m.change_mekframe = key_entry(kbm, b.change_mekframe);
  m.rotate_object = key_entry(kbm, b.rotate_object);
  m.delete_building = key_entry(kbm, b.delete_building);
  m.mirror_building = key_entry(kbm, b.mirror_building);
  m.mekframe_information = key_entry(kbm, b.mekframe_information);
  m.skip_dialogue = key_entry(kbm, b.skip_dialogue);
  m.interact = mouse_entry(kbm, b.interact);
  m.step_back = mouse_entry(kbm, b.step_back);
  // Fixed glyphs: this entry and look are not derived from the bindings.
  m.navigate = ActionGlyphs{{}, {kGlyphDpad, kGlyphLeftStick}, kbm.keyboard_mouse_simple, {}, {}};
  // The key images run up, left, down, right, which with the default keys reads W, A, S, D. The up
  // key is also given as the single glyph, the one used when the list is empty.
  m.move = ActionGlyphs{{key_image(kbm, b.move_up), key_image(kbm, b.move_left), key_image(kbm, b.move_down),
                         key_image(kbm, b.move_right)},
                        {kGlyphLeftStick},
                        key_image(kbm, b.move_up),
                        glm::vec2(26.0f, 26.0f),
                        {}};
  m.look = ActionGlyphs{{}, {kGlyphRightStick}, kbm.keyboard_mouse_simple, {}, {}};
  m.cycle_global_view = key_entry(kbm, b.cycle_global_view);
  return m;
}

// Both resources are built from the same settings in one run, so the guide and the input table
// start out matching. The pad list holds the gamepads present at this moment, in query order.
void setup_action_map(tw::ecs::Commands cmd, tw::ecs::Res<SettingsGlobal> settings,
                      tw::ecs::Res<KeyboardMouseAssets> kbm,
                      tw::ecs::Query<tw::ecs::Entity, tw::ecs::With<Gamepad>> pads) {
  std::vector<tw::ecs::Entity> list;
  for (tw::ecs::Entity e : pads) list.push_back(e);
  const SettingsGlobal& s = *settings;
  cmd.insert_resource(build_action_map(s.key_bindings, s.mouse_bindings, s.gamepad_bindings, *kbm));
  cmd.insert_resource(action_bindings_from_settings(s, std::move(list)));
}

}  // namespace tarn
