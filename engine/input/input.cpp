/*
 * Turns SDL events into the input state and messages that game systems read. Each PreUpdate clears
 * the previous frame's just-states and sums, opens the pads already present on its first run, and
 * feeds the collected events in order to process_sdl_event. That function translates SDL codes
 * through the lookup tables, updates the resources and writes the messages. GamepadRegistry links
 * SDL's instance ids to the entities holding a Gamepad, so a pad's events find their component
 * through pad_of and change it through set_button and set_axis.
 */
#include "input/input.hpp"

#include <SDL.h>

#include <array>
#include <unordered_map>

#include "log/log.hpp"
#include "window/window.hpp"

namespace tw::input {

namespace {

struct KeyEntry {
  KeyCode code;
  std::string_view name;
  SDL_Scancode scancode;
};

// Generated from the same keycodes.inc as KeyCode, so enum, names and scancodes stay in step.
// Unidentified is not in that list, which is why the lookups below handle it themselves.
constexpr KeyEntry kKeys[] = {
#define X(n, sdl) {KeyCode::n, #n, sdl},
#include "input/keycodes.inc"
#undef X
};

// Per pad: SDL controller handle and the trigger hysteresis state.
struct PadSlot {
  SDL_GameController* controller = nullptr;
  ecs::Entity entity{};
};
// Keyed by instance id, which stays with a pad for as long as it is connected; a device index can
// shift when another pad comes or goes.
struct GamepadRegistry {
  std::unordered_map<SDL_JoystickID, PadSlot> pads;
  bool initialised = false;
};

void open_pad(ecs::World& world, int device_index) {
  auto& reg = world.resource_mut<GamepadRegistry>();
  if (!SDL_IsGameController(device_index)) return;
  SDL_GameController* gc = SDL_GameControllerOpen(device_index);
  if (!gc) return;
  SDL_JoystickID id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(gc));
  // A pad opened at start-up can also raise an added event. SDL counts opens per controller, so
  // this close only undoes the second open, and no second entity or connection message appears.
  if (reg.pads.count(id)) {
    SDL_GameControllerClose(gc);
    return;
  }
  Gamepad pad;
  if (const char* n = SDL_GameControllerName(gc)) pad.name = n;
  if (auto v = SDL_GameControllerGetVendor(gc)) pad.vendor_id = v;
  if (auto p = SDL_GameControllerGetProduct(gc)) pad.product_id = p;
  // Copied before pad is moved into the world, because the message below still needs it.
  std::optional<std::string> name = pad.name;
  ecs::Entity e = world.spawn(std::move(pad)).id();
  world.resource_mut<GamepadRegistry>().pads[id] = PadSlot{gc, e};
  world.write_message(GamepadConnectionEvent{e, true, name});
}

void close_pad(ecs::World& world, SDL_JoystickID id) {
  auto& reg = world.resource_mut<GamepadRegistry>();
  auto it = reg.pads.find(id);
  if (it == reg.pads.end()) return;
  // Copied out, since erasing the entry invalidates the iterator while the handle and entity are
  // still needed.
  PadSlot slot = it->second;
  reg.pads.erase(it);
  if (slot.controller) SDL_GameControllerClose(slot.controller);
  std::optional<std::string> name;
  // The name has to be read before the despawn. Readers of the message find the entity already
  // gone, so the name travels with it.
  if (const Gamepad* g = world.get<Gamepad>(slot.entity)) name = g->name;
  world.write_message(GamepadConnectionEvent{slot.entity, false, name});
  world.despawn(slot.entity);
}

struct PadRef {
  ecs::Entity entity;
  Gamepad* pad;
};
// Empty for an id that is not registered or whose entity has lost its Gamepad; callers then drop
// the event. The pointer leads into the world's own storage, so use it at once and do not keep it.
std::optional<PadRef> pad_of(ecs::World& world, SDL_JoystickID id) {
  auto* reg = world.get_resource<GamepadRegistry>();
  if (!reg) return std::nullopt;
  auto it = reg->pads.find(id);
  if (it == reg->pads.end()) return std::nullopt;
  Gamepad* pad = world.get_mut<Gamepad>(it->second.entity);
  if (!pad) return std::nullopt;
  return PadRef{it->second.entity, pad};
}

void set_button(ecs::World& world, const PadRef& p, GamepadButton b, float value, bool pressed) {
  // Compared before anything is written, or the old state would be lost. A button without an entry
  // reads as 0 and not pressed, so releasing one that was never pressed writes no message. A
  // trigger going from 0.80 to 0.90 does write one, although it stays pressed.
  const bool changed = p.pad->get(b) != value || p.pad->pressed(b) != pressed;
  p.pad->analog[b] = value;
  if (pressed)
    p.pad->buttons.press(b);
  else
    p.pad->buttons.release(b);
  if (changed) world.write_message(GamepadButtonChangedEvent{p.entity, b, pressed, value});
}

void set_axis(ecs::World& world, const PadRef& p, GamepadAxis a, float value) {
  // The first value of an axis is stored and reported even when it is 0, as there is no entry yet
  // to compare with.
  if (auto it = p.pad->axes.find(a); it != p.pad->axes.end() && it->second == value) return;
  p.pad->axes[a] = value;
  world.write_message(GamepadAxisChangedEvent{p.entity, a, value});
}

}  // namespace

std::string_view key_code_name(KeyCode k) {
  for (const KeyEntry& e : kKeys)
    if (e.code == k) return e.name;
  return "Unidentified";
}

std::optional<KeyCode> key_code_from_name(std::string_view name) {
  if (name == "Unidentified") return KeyCode::Unidentified;
  for (const KeyEntry& e : kKeys)
    if (e.name == name) return e.code;
  return std::nullopt;
}

// Uses an array built on the first call, so each key event costs one index instead of a scan of
// kKeys. Scancodes without an entry keep the Unidentified they were filled with, and the range
// check guards the index.
KeyCode key_code_from_sdl_scancode(int scancode) {
  static const auto table = [] {
    std::array<KeyCode, SDL_NUM_SCANCODES> t{};
    t.fill(KeyCode::Unidentified);
    for (const KeyEntry& e : kKeys) t[e.scancode] = e.code;
    return t;
  }();
  if (scancode < 0 || scancode >= SDL_NUM_SCANCODES) return KeyCode::Unidentified;
  return table[static_cast<std::size_t>(scancode)];
}

int sdl_scancode_of(KeyCode k) {
  for (const KeyEntry& e : kKeys)
    if (e.code == k) return e.scancode;
  return SDL_SCANCODE_UNKNOWN;
}

MouseButton mouse_button_from_sdl(std::uint8_t b) {
  switch (b) {
    case SDL_BUTTON_LEFT:
      return {MouseButton::Left};
    case SDL_BUTTON_RIGHT:
      return {MouseButton::Right};
    case SDL_BUTTON_MIDDLE:
      return {MouseButton::Middle};
    case SDL_BUTTON_X1:
      return {MouseButton::Back};
    case SDL_BUTTON_X2:
      return {MouseButton::Forward};
    default:
      // Keeps SDL's number, so two extra buttons such as 6 and 7 remain distinct.
      return MouseButton::other(b);
  }
}

const std::vector<SdlButtonMapping>& sdl_button_table() {
  static const std::vector<SdlButtonMapping> t = {
      {SDL_CONTROLLER_BUTTON_A, {GamepadButton::South}},
      {SDL_CONTROLLER_BUTTON_B, {GamepadButton::East}},
      {SDL_CONTROLLER_BUTTON_X, {GamepadButton::West}},
      {SDL_CONTROLLER_BUTTON_Y, {GamepadButton::North}},
      {SDL_CONTROLLER_BUTTON_BACK, {GamepadButton::Select}},
      {SDL_CONTROLLER_BUTTON_GUIDE, {GamepadButton::Mode}},
      {SDL_CONTROLLER_BUTTON_START, {GamepadButton::Start}},
      {SDL_CONTROLLER_BUTTON_LEFTSTICK, {GamepadButton::LeftThumb}},
      {SDL_CONTROLLER_BUTTON_RIGHTSTICK, {GamepadButton::RightThumb}},
      {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, {GamepadButton::LeftTrigger2}},    // bumper
      {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, {GamepadButton::RightTrigger2}},  // bumper
      {SDL_CONTROLLER_BUTTON_DPAD_UP, {GamepadButton::DPadUp}},
      {SDL_CONTROLLER_BUTTON_DPAD_DOWN, {GamepadButton::DPadDown}},
      {SDL_CONTROLLER_BUTTON_DPAD_LEFT, {GamepadButton::DPadLeft}},
      {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, {GamepadButton::DPadRight}},
      {SDL_CONTROLLER_BUTTON_MISC1, {GamepadButton::C}},
      {SDL_CONTROLLER_BUTTON_PADDLE1, GamepadButton::other(SDL_CONTROLLER_BUTTON_PADDLE1)},
      {SDL_CONTROLLER_BUTTON_PADDLE2, GamepadButton::other(SDL_CONTROLLER_BUTTON_PADDLE2)},
      {SDL_CONTROLLER_BUTTON_PADDLE3, GamepadButton::other(SDL_CONTROLLER_BUTTON_PADDLE3)},
      {SDL_CONTROLLER_BUTTON_PADDLE4, GamepadButton::other(SDL_CONTROLLER_BUTTON_PADDLE4)},
      {SDL_CONTROLLER_BUTTON_TOUCHPAD, {GamepadButton::Z}},
  };
  return t;
}

const std::vector<SdlTriggerMapping>& sdl_trigger_table() {
  static const std::vector<SdlTriggerMapping> t = {
      {SDL_CONTROLLER_AXIS_TRIGGERLEFT, {GamepadButton::LeftTrigger}, {GamepadAxis::LeftZ}},
      {SDL_CONTROLLER_AXIS_TRIGGERRIGHT, {GamepadButton::RightTrigger}, {GamepadAxis::RightZ}},
  };
  return t;
}

const std::vector<SdlAxisMapping>& sdl_axis_table() {
  static const std::vector<SdlAxisMapping> t = {
      {SDL_CONTROLLER_AXIS_LEFTX, {GamepadAxis::LeftStickX}, false},
      {SDL_CONTROLLER_AXIS_LEFTY, {GamepadAxis::LeftStickY}, true},
      {SDL_CONTROLLER_AXIS_RIGHTX, {GamepadAxis::RightStickX}, false},
      {SDL_CONTROLLER_AXIS_RIGHTY, {GamepadAxis::RightStickY}, true},
  };
  return t;
}

std::optional<GamepadButton> gamepad_button_from_sdl(int sdl_button) {
  for (const auto& m : sdl_button_table())
    if (m.sdl_button == sdl_button) return m.button;
  // Buttons missing from the table keep their SDL number as Other, which has to fit its 8-bit n;
  // SDL's invalid button, -1, gives no value.
  if (sdl_button >= 0 && sdl_button < 256) return GamepadButton::other(static_cast<std::uint8_t>(sdl_button));
  return std::nullopt;
}

void process_sdl_event(ecs::World& world, const SDL_Event& ev) {
  switch (ev.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      KeyCode k = key_code_from_sdl_scancode(ev.key.keysym.scancode);
      bool down = ev.type == SDL_KEYDOWN;
      // Repeats reach readers only through the message. Applied to the state, a repeat arriving
      // after release_all would count as a fresh press of a key that was held all along.
      if (!ev.key.repeat) {
        auto& keys = world.resource_mut<ButtonInput<KeyCode>>();
        if (down)
          keys.press(k);
        else
          keys.release(k);
      }
      world.write_message(KeyboardInput{k, down, ev.key.repeat != 0});
      break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      MouseButton b = mouse_button_from_sdl(ev.button.button);
      bool down = ev.type == SDL_MOUSEBUTTONDOWN;
      auto& mb = world.resource_mut<ButtonInput<MouseButton>>();
      if (down)
        mb.press(b);
      else
        mb.release(b);
      world.write_message(MouseButtonInput{b, down});
      break;
    }
    case SDL_MOUSEMOTION: {
      glm::vec2 d{static_cast<float>(ev.motion.xrel), static_cast<float>(ev.motion.yrel)};
      // Sums the frame while each event still gets its own message: (3, 0) and (2, -1) leave a
      // delta of (5, -1).
      world.resource_mut<AccumulatedMouseMotion>().delta += d;
      world.write_message(MouseMotion{d});
      world.write_message(CursorMoved{{static_cast<float>(ev.motion.x), static_cast<float>(ev.motion.y)}});
      break;
    }
    case SDL_MOUSEWHEEL: {
      // SDL reports notches (lines); the precise values carry fractional wheel motion.
      float x = ev.wheel.preciseX, y = ev.wheel.preciseY;
      // A flipped device reports both axes with opposite signs; negating them gives all readers
      // one direction.
      if (ev.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) {
        x = -x;
        y = -y;
      }
      world.write_message(MouseWheel{MouseScrollUnit::Line, x, y});
      auto& acc = world.resource_mut<AccumulatedMouseScroll>();
      acc.unit = MouseScrollUnit::Line;
      acc.delta += glm::vec2(x, y);
      break;
    }
    case SDL_CONTROLLERDEVICEADDED:
      // For an added pad, which is a device index, as open_pad expects; for a removed one it is
      // the instance id, the key of the registry.
      open_pad(world, ev.cdevice.which);
      break;
    case SDL_CONTROLLERDEVICEREMOVED:
      close_pad(world, ev.cdevice.which);
      break;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP: {
      auto pad = pad_of(world, ev.cbutton.which);
      auto b = gamepad_button_from_sdl(ev.cbutton.button);
      if (!pad || !b) break;
      bool down = ev.type == SDL_CONTROLLERBUTTONDOWN;
      set_button(world, *pad, *b, down ? 1.0f : 0.0f, down);
      break;
    }
    case SDL_CONTROLLERAXISMOTION: {
      auto pad = pad_of(world, ev.caxis.which);
      if (!pad) break;
      float raw = static_cast<float>(ev.caxis.value);
      for (const auto& t : sdl_trigger_table()) {
        if (t.sdl_axis != ev.caxis.axis) continue;
        float v = std::clamp(raw / 32767.0f, 0.0f, 1.0f);
        set_axis(world, *pad, t.axis, v);
        bool was = pad->pad->buttons.pressed(t.button);
        // Two thresholds keep a trigger resting near one of them from flickering. Raw 25000 gives
        // 0.763 and presses; easing back to 22000 gives 0.671, still above 0.65, so it stays
        // pressed; 21000 gives 0.641 and releases. The same 0.671 on the way up would not press.
        bool now = was ? v > kTriggerReleaseThreshold : v > kTriggerPressThreshold;
        set_button(world, *pad, t.button, v, now);
      }
      for (const auto& a : sdl_axis_table()) {
        if (a.sdl_axis != ev.caxis.axis) continue;
        // The range of a signed 16-bit value is uneven: -32768 / 32767 falls just below -1 and is
        // clamped.
        float v = std::clamp(raw / 32767.0f, -1.0f, 1.0f);
        set_axis(world, *pad, a.axis, a.invert ? -v : v);
      }
      break;
    }
    default:
      break;
  }
}

void InputPlugin::build(app::App& app) {
  app.init_resource<ButtonInput<KeyCode>>()
      .init_resource<ButtonInput<MouseButton>>()
      .init_resource<AccumulatedMouseMotion>()
      .init_resource<AccumulatedMouseScroll>()
      .init_resource<GamepadRegistry>()
      .add_message<KeyboardInput>()
      .add_message<MouseButtonInput>()
      .add_message<MouseMotion>()
      .add_message<MouseWheel>()
      .add_message<CursorMoved>()
      .add_message<GamepadConnectionEvent>()
      .add_message<GamepadButtonChangedEvent>()
      .add_message<GamepadAxisChangedEvent>();
  // The clearing must come before the events are applied, or the just-states of this frame would
  // be wiped before any later system could read them.
  app.add_systems(app::PreUpdate, [](ecs::World& world) {
    world.resource_mut<ButtonInput<KeyCode>>().clear();
    world.resource_mut<ButtonInput<MouseButton>>().clear();
    world.resource_mut<AccumulatedMouseMotion>().delta = {0, 0};
    world.resource_mut<AccumulatedMouseScroll>().delta = {0, 0};
    for (Gamepad& g : world.query<Gamepad&>()) g.buttons.clear();
    auto& reg = world.resource_mut<GamepadRegistry>();
    if (!reg.initialised) {
      // Set before the attempt, so it happens once per world even if SDL is not running or the
      // subsystem fails to start.
      reg.initialised = true;
      // Pads plugged in before start-up raise no added event with every driver: open them here.
      if ((SDL_WasInit(SDL_INIT_VIDEO) || SDL_WasInit(SDL_INIT_GAMECONTROLLER)) &&
          SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0) {
        SDL_GameControllerEventState(SDL_ENABLE);
        for (int i = 0; i < SDL_NumJoysticks(); ++i) open_pad(world, i);
      }
    }
    auto* events = world.get_resource<window::SdlEvents>();
    if (!events) return;
    // Works on a copy, as handling an event writes to the same world and may spawn or despawn pad
    // entities.
    std::vector<SDL_Event> evs = events->events;
    // A key tapped within one batch ends up not pressed, yet both just pressed and just released,
    // so a quick tap is not lost.
    for (const SDL_Event& ev : evs) process_sdl_event(world, ev);
    // Keys held while the window loses focus never report their release.
    for (const SDL_Event& ev : evs)
      if (ev.type == SDL_WINDOWEVENT && ev.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
        // Runs after the whole batch, so presses from this same frame are released too. The held
        // keys show up as just released, but no KeyboardInput message is written for them, and
        // pads keep their state.
        world.resource_mut<ButtonInput<KeyCode>>().release_all();
        world.resource_mut<ButtonInput<MouseButton>>().release_all();
      }
  });
}

}  // namespace tw::input
