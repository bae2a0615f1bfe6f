#pragma once
// Keyboard, mouse and gamepads as ECS resources, components and messages, fed from the window's SDL events.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <glm/vec2.hpp>

#include "app/app.hpp"
#include "input/button_input.hpp"

union SDL_Event;

namespace tw::input {

// Physical keys, by the W3C UI Events code names; `Unidentified` for keys without one.
enum class KeyCode : std::uint16_t {
  Unidentified,
#define X(name, sdl) name,
#include "input/keycodes.inc"
#undef X
};
std::string_view key_code_name(KeyCode k);                         // "KeyA", "ShiftLeft", "Unidentified"
std::optional<KeyCode> key_code_from_name(std::string_view name);  // exact W3C name
KeyCode key_code_from_sdl_scancode(int scancode);                  // Unidentified when unmapped
int sdl_scancode_of(KeyCode k);                                    // 0 for Unidentified

struct MouseButton {
  enum Kind : std::uint8_t { Left, Right, Middle, Back, Forward, Other } kind = Left;
  std::uint16_t n = 0;  // only for Other
  static MouseButton other(std::uint16_t n) { return {Other, n}; }
  friend bool operator==(const MouseButton&, const MouseButton&) = default;
};
MouseButton mouse_button_from_sdl(std::uint8_t sdl_button);

// Relative pointer movement since the last event, in physical pixels.
struct MouseMotion {
  glm::vec2 delta{0.0f};
};
enum class MouseScrollUnit : std::uint8_t { Line, Pixel };
struct MouseWheel {
  MouseScrollUnit unit = MouseScrollUnit::Line;
  float x = 0.0f;
  float y = 0.0f;
};
// Sum of the motion and scroll of the current frame.
struct AccumulatedMouseMotion {
  glm::vec2 delta{0.0f};
};
struct AccumulatedMouseScroll {
  MouseScrollUnit unit = MouseScrollUnit::Line;
  glm::vec2 delta{0.0f};
};
struct CursorMoved {
  glm::vec2 position{0.0f};
};

struct KeyboardInput {
  KeyCode key = KeyCode::Unidentified;
  bool pressed = false;
  bool repeat = false;
};
struct MouseButtonInput {
  MouseButton button;
  bool pressed = false;
};

struct GamepadButton {
  enum Kind : std::uint8_t {
    South,
    East,
    North,
    West,
    C,
    Z,
    LeftTrigger,
    LeftTrigger2,
    RightTrigger,
    RightTrigger2,
    Select,
    Start,
    Mode,
    LeftThumb,
    RightThumb,
    DPadUp,
    DPadDown,
    DPadLeft,
    DPadRight,
    Other
  } kind = South;
  std::uint8_t n = 0;  // only for Other
  static GamepadButton other(std::uint8_t n) { return {Other, n}; }
  friend bool operator==(const GamepadButton&, const GamepadButton&) = default;
  friend bool operator<(const GamepadButton& a, const GamepadButton& b) {
    return a.kind != b.kind ? a.kind < b.kind : a.n < b.n;
  }
};
struct GamepadAxis {
  enum Kind : std::uint8_t { LeftStickX, LeftStickY, LeftZ, RightStickX, RightStickY, RightZ, Other } kind = LeftStickX;
  std::uint8_t n = 0;
  friend bool operator==(const GamepadAxis&, const GamepadAxis&) = default;
  friend bool operator<(const GamepadAxis& a, const GamepadAxis& b) {
    return a.kind != b.kind ? a.kind < b.kind : a.n < b.n;
  }
};

// Where an SDL game-controller button or axis lands. The lower (analogue) shoulder control is `LeftTrigger` /
// `RightTrigger`; the upper bumper is `LeftTrigger2` / `RightTrigger2`: the binding names "left_trigger" and
// "left_bumper" rely on this.
struct SdlButtonMapping {
  int sdl_button;  // SDL_GameControllerButton
  GamepadButton button;
};
struct SdlTriggerMapping {
  int sdl_axis;  // SDL_GameControllerAxis of an analogue trigger
  GamepadButton button;
  GamepadAxis axis;
};
struct SdlAxisMapping {
  int sdl_axis;
  GamepadAxis axis;
  bool invert;  // SDL's stick Y grows downwards; ours grows upwards
};
const std::vector<SdlButtonMapping>& sdl_button_table();
const std::vector<SdlTriggerMapping>& sdl_trigger_table();
const std::vector<SdlAxisMapping>& sdl_axis_table();
std::optional<GamepadButton> gamepad_button_from_sdl(int sdl_button);

// A trigger value above this counts as the button being pressed.
inline constexpr float kTriggerPressThreshold = 0.75f;
inline constexpr float kTriggerReleaseThreshold = 0.65f;

// One entity per connected pad.
struct Gamepad {
  std::optional<std::string> name;
  std::optional<std::uint16_t> vendor_id, product_id;
  ButtonInput<GamepadButton> buttons;
  std::map<GamepadButton, float> analog;  // 0..1 per button (digital buttons 0 or 1)
  std::map<GamepadAxis, float> axes;      // -1..1 sticks, 0..1 triggers

  bool pressed(GamepadButton b) const { return buttons.pressed(b); }
  bool just_pressed(GamepadButton b) const { return buttons.just_pressed(b); }
  bool just_released(GamepadButton b) const { return buttons.just_released(b); }
  float get(GamepadButton b) const {
    auto it = analog.find(b);
    return it == analog.end() ? 0.0f : it->second;
  }
  float get(GamepadAxis a) const {
    auto it = axes.find(a);
    return it == axes.end() ? 0.0f : it->second;
  }
  glm::vec2 left_stick() const { return {get({GamepadAxis::LeftStickX}), get({GamepadAxis::LeftStickY})}; }
  glm::vec2 right_stick() const { return {get({GamepadAxis::RightStickX}), get({GamepadAxis::RightStickY})}; }
};

// A pad's button or axis moved, with its new value: buttons 0..1 (analogue for the triggers, whose button
// state also follows the press thresholds), sticks -1..1 (y up), triggers 0..1 as LeftZ / RightZ. Written in
// event order, once per change of value; these are what tell which device the player is using.
struct GamepadButtonChangedEvent {
  ecs::Entity entity;
  GamepadButton button;
  bool pressed = false;
  float value = 0.0f;
};
struct GamepadAxisChangedEvent {
  ecs::Entity entity;
  GamepadAxis axis;
  float value = 0.0f;
};

struct GamepadConnectionEvent {
  ecs::Entity gamepad;
  bool connected = true;
  std::optional<std::string> name;
};

// Applies one SDL event to the input state of `world` (keyboard, mouse, pads). Exposed for tests and the runner.
void process_sdl_event(ecs::World& world, const SDL_Event& ev);

// Resources ButtonInput<KeyCode>, ButtonInput<MouseButton>, AccumulatedMouseMotion/Scroll; messages above;
// pads' SDL events arrive as SDL_CONTROLLER* events, so the pads' Gamepad components and messages follow them;
// PreUpdate: clears the just-states, then applies the frame's SDL events collected by the window runner.
// Pads connected before start-up are opened when the plug-in first runs.
struct InputPlugin {
  void build(app::App& app);
};

}  // namespace tw::input
