#pragma once
// Which pads are connected and of what kind, which device family the player used last, and the glyph family
// the interface shows (`ControllerType`, with its `GamepadIcons`).
//
// The rules are pure functions (classify_gamepad, resolve_controller_type, decisive_input_source); the systems
// below apply them. `apply_controller_type` is the only writer of `ControllerType` after start-up.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>

#include "ecs/ecs.hpp"
#include "input/input.hpp"
#include "settings/settings.hpp"
#include "splash_screen/controller_global/action_bindings.hpp"
#include "splash_screen/controller_global/glyphs.hpp"
#include "splash_screen/fast_assets.hpp"

namespace tarn {

enum class DeviceFamily : std::uint8_t { KeyboardMouse = 0, Xbox = 1, SteamDeck = 2 };
const char* to_string(DeviceFamily f);

// The glyph family the interface shows.
struct ControllerType {
  DeviceFamily family = DeviceFamily::KeyboardMouse;
  friend bool operator==(const ControllerType&, const ControllerType&) = default;
};
// The family of the latest decisive input.
struct LastInputSource {
  DeviceFamily family = DeviceFamily::KeyboardMouse;
  friend bool operator==(const LastInputSource&, const LastInputSource&) = default;
};
// Pad entity -> Xbox or SteamDeck; rebuilt whole on every connection change.
struct ConnectedControllerKinds {
  std::unordered_map<tw::ecs::Entity, DeviceFamily> kinds;
  // A pad missing from the map counts as Xbox.
  DeviceFamily family_of(tw::ecs::Entity pad) const;
};

// SteamDeck when the name, in lower case, contains "steam"; otherwise (and without a name) Xbox.
DeviceFamily classify_gamepad(const std::optional<std::string>& name);
// auto follows the last input source; the other preferences force their family.
DeviceFamily resolve_controller_type(ControlGuidePreference preference, DeviceFamily last);
// The glyph set of a family: the Steam Deck set for SteamDeck, the Xbox set for Xbox and KeyboardMouse.
GamepadIcons gamepad_icons_for(DeviceFamily family, const XboxSeriesAssets& xbox, const SteamDeckAssets& deck);

// What one frame's input messages showed, as track_last_input_source reads them: keyboard and mouse first (a
// key or mouse button press, or mouse motion); only without those the pad streams, buttons before axes.
struct FrameInput {
  bool keyboard_mouse = false;
  std::optional<tw::ecs::Entity> pad;  // the pad of the first qualifying button or axis message
};
inline constexpr float kPadButtonThreshold = 0.5f;  // |value| of a button message that counts
inline constexpr float kPadAxisThreshold = 0.2f;    // |value| of an axis message that counts
// The family of the frame's decisive input; none when nothing qualified.
std::optional<DeviceFamily> decisive_input_source(const FrameInput& in, const ConnectedControllerKinds& kinds);

// Stores the family when it differs (marking ControllerType changed, which rebuilds the control guide) and
// creates or replaces GamepadIcons; with the family unchanged an existing set is left alone.
void apply_controller_type(DeviceFamily family, tw::ecs::ResMut<ControllerType>& type,
                           std::optional<tw::ecs::ResMut<GamepadIcons>>& icons, tw::ecs::Commands& cmd,
                           const XboxSeriesAssets& xbox, const SteamDeckAssets& deck);

// ---- Systems (registered by ControllerGlobalPlugin)

using GamepadsWithNames = tw::ecs::Query<tw::ecs::Entity, const tw::input::Gamepad&>;

// Pads present when the fast asset set is in (connected before start-up) are classified at once.
void classify_connected_gamepads(GamepadsWithNames pads, tw::ecs::ResMut<ConnectedControllerKinds> kinds);

// On a connection change: reclassifies every pad, rebuilds the bindings with the new pad list and re-applies
// the controller type.
void handle_gamepad_change(tw::ecs::Commands cmd, GamepadsWithNames pads, tw::ecs::Res<SettingsGlobal> settings,
                           tw::ecs::Res<LastInputSource> last, tw::ecs::ResMut<ConnectedControllerKinds> kinds,
                           tw::ecs::ResMut<ControllerType> type,
                           std::optional<tw::ecs::ResMut<ActiveActionBindings>> bindings,
                           std::optional<tw::ecs::ResMut<GamepadIcons>> icons, tw::ecs::Res<XboxSeriesAssets> xbox,
                           tw::ecs::Res<SteamDeckAssets> deck);

// Each frame: the family of the decisive input becomes LastInputSource; with the auto preference, the
// controller type follows it.
void track_last_input_source(tw::ecs::Commands cmd, tw::ecs::MessageReader<tw::input::KeyboardInput> keys,
                             tw::ecs::MessageReader<tw::input::MouseButtonInput> buttons,
                             tw::ecs::MessageReader<tw::input::MouseMotion> motion,
                             tw::ecs::MessageReader<tw::input::GamepadButtonChangedEvent> pad_buttons,
                             tw::ecs::MessageReader<tw::input::GamepadAxisChangedEvent> pad_axes,
                             tw::ecs::Res<ConnectedControllerKinds> kinds, tw::ecs::Res<SettingsGlobal> settings,
                             tw::ecs::ResMut<LastInputSource> last, tw::ecs::ResMut<ControllerType> type,
                             std::optional<tw::ecs::ResMut<GamepadIcons>> icons, tw::ecs::Res<XboxSeriesAssets> xbox,
                             tw::ecs::Res<SteamDeckAssets> deck);

// On any change of the settings: new action map and bindings (keeping the pad list), then the controller type
// of the preference.
void refresh_action_bindings_on_settings_change(
    tw::ecs::Commands cmd, tw::ecs::Res<SettingsGlobal> settings, tw::ecs::Res<KeyboardMouseAssets> kbm,
    tw::ecs::Res<LastInputSource> last, std::optional<tw::ecs::ResMut<ActiveActionBindings>> bindings,
    std::optional<tw::ecs::ResMut<ActionMapResource>> map, tw::ecs::ResMut<ControllerType> type,
    std::optional<tw::ecs::ResMut<GamepadIcons>> icons, tw::ecs::Res<XboxSeriesAssets> xbox,
    tw::ecs::Res<SteamDeckAssets> deck);

}  // namespace tarn
