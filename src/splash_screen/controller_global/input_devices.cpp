/*
 * Follows the connected pads and the player's latest input, and keeps the displayed glyph family
 * in step with them and with the settings. Small pure functions make the decisions; the systems
 * gather messages and resources, call them and store the results. Connection changes, settings
 * changes and fresh input all end in apply_controller_type, which updates ControllerType and
 * GamepadIcons together. LastInputSource links the systems: input tracking writes it, and the
 * other two read it when they resolve the preference.
 */
#include "splash_screen/controller_global/input_devices.hpp"

#include <cmath>

#include "settings/input_names.hpp"

namespace tarn {

using namespace tw::ecs;
using namespace tw::input;

// The returned text is a string literal, so it stays valid for the whole run and must not be
// freed.
const char* to_string(DeviceFamily f) {
  switch (f) {
    case DeviceFamily::KeyboardMouse:
      return "KeyboardMouse";
    case DeviceFamily::Xbox:
      return "Xbox";
    case DeviceFamily::SteamDeck:
      return "SteamDeck";
  }
  return "KeyboardMouse";
}

// Uses find instead of the index operator, which would insert an entry and could not be used in a
// const method.
DeviceFamily ConnectedControllerKinds::family_of(Entity pad) const {
  auto it = kinds.find(pad);
  return it == kinds.end() ? DeviceFamily::Xbox : it->second;
}

// The name is tested before it is dereferenced. The search word must stay in lower case because
// the name is lowered first: "My STEAM Pad" becomes "my steam pad" and matches.
DeviceFamily classify_gamepad(const std::optional<std::string>& name) {
  if (name && unicode_lower(*name).find("steam") != std::string::npos) return DeviceFamily::SteamDeck;
  return DeviceFamily::Xbox;
}

// The last family matters only for Auto. With the Xbox preference, for example, a last input from
// the keyboard still gives Xbox.
DeviceFamily resolve_controller_type(ControlGuidePreference preference, DeviceFamily last) {
  using P = ControlGuidePreference;
  switch (preference) {
    case P::Auto:
      return last;
    case P::KeyboardMouse:
      return DeviceFamily::KeyboardMouse;
    case P::Xbox:
      return DeviceFamily::Xbox;
    case P::SteamDeck:
      return DeviceFamily::SteamDeck;
  }
  return last;
}

// KeyboardMouse also gets a full pad set, so gamepad glyph ids can be drawn before any pad has
// been used.
GamepadIcons gamepad_icons_for(DeviceFamily family, const XboxSeriesAssets& xbox, const SteamDeckAssets& deck) {
  return family == DeviceFamily::SteamDeck ? steam_deck_gamepad_icons(deck) : xbox_gamepad_icons(xbox);
}

// Keyboard and mouse win even if a pad is set as well. An empty result tells the caller to keep
// the previous source.
std::optional<DeviceFamily> decisive_input_source(const FrameInput& in, const ConnectedControllerKinds& kinds) {
  if (in.keyboard_mouse) return DeviceFamily::KeyboardMouse;
  if (in.pad) return kinds.family_of(*in.pad);
  return std::nullopt;
}

// Handles three cases: a new family is stored and its set built; the same family with a set
// present returns early; the same family without a set still builds one. The last case matters at
// the start, when the type is already KeyboardMouse but no icons may exist yet.
void apply_controller_type(DeviceFamily family, ResMut<ControllerType>& type,
                           std::optional<ResMut<GamepadIcons>>& icons, Commands& cmd, const XboxSeriesAssets& xbox,
                           const SteamDeckAssets& deck) {
  // Compares through get() and writes through the arrow only on a real difference, so an unchanged
  // family does not count as a change.
  if (type.get().family != family) {
    type->family = family;
  } else if (icons) {
    return;
  }
  GamepadIcons set = gamepad_icons_for(family, xbox, deck);
  if (icons) {
    **icons = std::move(set);
  } else {
    cmd.insert_resource(std::move(set));
  }
}

namespace {

// Clearing first drops pads that have left. The returned list holds the same pads in query order,
// for callers that also rebuild the bindings.
std::vector<Entity> classify_into(const GamepadsWithNames& pads, ConnectedControllerKinds& kinds) {
  kinds.kinds.clear();
  std::vector<Entity> list;
  for (auto [e, pad] : pads) {
    list.push_back(e);
    kinds.kinds[e] = classify_gamepad(pad.name);
  }
  return list;
}

// Keyboard and mouse streams, each read only up to its first qualifying message.
bool read_keyboard_mouse(MessageReader<KeyboardInput>& keys, MessageReader<MouseButtonInput>& buttons,
                         MessageReader<MouseMotion>& motion) {
  // A hit in one stream does not end the function; the other two are still visited.
  bool found = false;
  // Releases are skipped, so letting go of a key does not make the keyboard the latest source.
  for (const KeyboardInput& k : keys.read())
    if (k.pressed) {
      found = true;
      break;
    }
  for (const MouseButtonInput& b : buttons.read())
    if (b.pressed) {
      found = true;
      break;
    }
  if (!motion.is_empty()) {
    // Any motion message counts, however small, as no threshold is applied.
    for (const MouseMotion& m : motion.read()) {
      (void)m;
      found = true;
      break;
    }
  }
  return found;
}

// Returns the pad of the first message that reaches the threshold, not of the strongest one. The
// limit is inclusive and ignores the sign: with 0.2, an axis at -0.3 counts and one at 0.1 does
// not.
template <class M>
std::optional<Entity> first_pad_message(MessageReader<M>& r, float threshold) {
  for (const M& m : r.read())
    if (std::abs(m.value) >= threshold) return m.entity;
  return std::nullopt;
}

}  // namespace

// Needs only the kinds map, so the returned pad list is dropped.
void classify_connected_gamepads(GamepadsWithNames pads, ResMut<ConnectedControllerKinds> kinds) {
  classify_into(pads, *kinds);
}

void handle_gamepad_change(Commands cmd, GamepadsWithNames pads, Res<SettingsGlobal> settings,
                           Res<LastInputSource> last, ResMut<ConnectedControllerKinds> kinds,
                           ResMut<ControllerType> type, std::optional<ResMut<ActiveActionBindings>> bindings,
                           std::optional<ResMut<GamepadIcons>> icons, Res<XboxSeriesAssets> xbox,
                           Res<SteamDeckAssets> deck) {
  // Classifying inside the argument list refreshes the kinds map and supplies the new pad list in
  // one pass.
  ActiveActionBindings rebuilt = action_bindings_from_settings(*settings, classify_into(pads, *kinds));
  if (bindings) {
    **bindings = std::move(rebuilt);
  } else {
    cmd.insert_resource(std::move(rebuilt));
  }
  // The last source is only read here, so under Auto plugging in a pad does not switch the glyphs
  // until that pad is used.
  apply_controller_type(resolve_controller_type(settings->control_guide_preference, last->family), type, icons, cmd,
                        *xbox, *deck);
}

void track_last_input_source(Commands cmd, MessageReader<KeyboardInput> keys, MessageReader<MouseButtonInput> buttons,
                             MessageReader<MouseMotion> motion, MessageReader<GamepadButtonChangedEvent> pad_buttons,
                             MessageReader<GamepadAxisChangedEvent> pad_axes, Res<ConnectedControllerKinds> kinds,
                             Res<SettingsGlobal> settings, ResMut<LastInputSource> last, ResMut<ControllerType> type,
                             std::optional<ResMut<GamepadIcons>> icons, Res<XboxSeriesAssets> xbox,
                             Res<SteamDeckAssets> deck) {
  FrameInput in;
  in.keyboard_mouse = read_keyboard_mouse(keys, buttons, motion);
  // The pad streams wait while keyboard or mouse decided the frame.
  if (!in.keyboard_mouse) {
    in.pad = first_pad_message(pad_buttons, kPadButtonThreshold);
    // Axis messages are looked at only if no button message qualified.
    if (!in.pad) in.pad = first_pad_message(pad_axes, kPadAxisThreshold);
  }
  const std::optional<DeviceFamily> source = decisive_input_source(in, *kinds);
  // Leaving early when the family is the same keeps LastInputSource from being written every
  // frame.
  if (!source || *source == last.get().family) return;
  // Stored under a forced preference too, so a later switch back to Auto starts from the device
  // really in use.
  last->family = *source;
  if (settings->control_guide_preference == ControlGuidePreference::Auto)
    apply_controller_type(*source, type, icons, cmd, *xbox, *deck);
}

void refresh_action_bindings_on_settings_change(Commands cmd, Res<SettingsGlobal> settings,
                                                Res<KeyboardMouseAssets> kbm, Res<LastInputSource> last,
                                                std::optional<ResMut<ActiveActionBindings>> bindings,
                                                std::optional<ResMut<ActionMapResource>> map,
                                                ResMut<ControllerType> type, std::optional<ResMut<GamepadIcons>> icons,
                                                Res<XboxSeriesAssets> xbox, Res<SteamDeckAssets> deck) {
  const SettingsGlobal& s = *settings;
  // The map is rebuilt whole from the three binding groups, so no entry of the old settings
  // lingers.
  ActionMapResource rebuilt_map = build_action_map(s.key_bindings, s.mouse_bindings, s.gamepad_bindings, *kbm);
  if (map) {
    **map = std::move(rebuilt_map);
  } else {
    cmd.insert_resource(std::move(rebuilt_map));
  }
  // The pad list does not come from the settings, so it is copied out before the old bindings are
  // overwritten. Without existing bindings it starts empty.
  std::vector<Entity> pads = bindings ? bindings->get().gamepads : std::vector<Entity>{};
  ActiveActionBindings rebuilt = action_bindings_from_settings(s, std::move(pads));
  if (bindings) {
    **bindings = std::move(rebuilt);
  } else {
    cmd.insert_resource(std::move(rebuilt));
  }
  // The preference itself may be what changed: going from Auto to SteamDeck switches the glyphs
  // here without waiting for input.
  apply_controller_type(resolve_controller_type(s.control_guide_preference, last->family), type, icons, cmd, *xbox,
                        *deck);
}

}  // namespace tarn
