/*
 * Keeps one flag and one optional timer per input category, plus the pop-up's own state, in
 * InputOverrideState. Restriction messages change it in PostUpdate through
 * apply_input_restriction, and tick_input_overrides runs the timers down in Update, so a new timer
 * gets its first tick in the next frame. The query functions and run conditions only read the
 * result. Pop-ups never touch the category flags, so closing one leaves the story layer's blocks
 * as they were.
 */
#include "core_game/event_manager/input_overrides/input_overrides.hpp"

#include <array>
#include <chrono>

#include "core_game/asset_handles/game_loading.hpp"
#include "core_game/event_manager/input_overrides/input_override_systems.hpp"
#include "log/log.hpp"

namespace tarn {

using namespace tw::ecs;
using namespace tw::app;
using Kind = InputRestrictionEvent::Kind;

namespace {

// Pointers to members, so that disable, enable and the ticking loop serve every category with the
// same code.
struct CategorySlot {
  bool InputOverrideState::*flag;
  std::optional<Timer> InputOverrideState::*timer;
};

// In ticking order: movement, building, camera, menu.
constexpr std::array<CategorySlot, 4> kSlots{{
    {&InputOverrideState::movement_disabled, &InputOverrideState::movement_timer},
    {&InputOverrideState::building_disabled, &InputOverrideState::building_timer},
    {&InputOverrideState::camera_disabled, &InputOverrideState::camera_timer},
    {&InputOverrideState::menu_disabled, &InputOverrideState::menu_timer},
}};

// Indexes by the enum's value, so kSlots must keep the order of InputCategory: Camera is 2 and
// finds the third slot.
const CategorySlot& slot(InputCategory c) { return kSlots[std::size_t(c)]; }

// The newest block replaces the old one rather than extending it. An untimed block must clear the
// timer: after a 1500 ms block followed by an untimed one, the leftover timer would otherwise free
// the category early.
void disable(InputOverrideState& s, const CategorySlot& c, std::optional<std::uint64_t> ms) {
  s.*c.flag = true;
  if (ms)
    s.*c.timer = Timer(std::chrono::duration_cast<Duration>(std::chrono::milliseconds(*ms)), TimerMode::Once);
  else
    (s.*c.timer).reset();
}

// Dropping the timer too keeps an old countdown from ending a block that is set later.
void enable(InputOverrideState& s, const CategorySlot& c) {
  s.*c.flag = false;
  (s.*c.timer).reset();
}

void process_input_restriction_events(MessageReader<InputRestrictionEvent> events, ResMut<InputOverrideState> state) {
  for (const InputRestrictionEvent& e : events.read()) {
    tw::log::target("tarnwright::input_overrides")->trace("InputRestrictionEvent: {}", debug_string(e));
    apply_input_restriction(*state, e);
  }
}

void update_popup_timers(Res<Time<>> time, ResMut<InputOverrideState> state) {
  tick_input_overrides(*state, time->delta());
}

}  // namespace

// kNames is indexed by the kind's value and must follow the order of Kind.
std::string debug_string(const InputRestrictionEvent& e) {
  static constexpr std::array<const char*, 12> kNames{"DisableMovement", "DisableBuilding", "DisableCameraMovement",
                                                      "DisableAllInput", "DisableMenu",     "EnableMovement",
                                                      "EnableBuilding",  "EnableCamera",    "EnableMenu",
                                                      "EnableAllInput",  "ShowPopup",       "HidePopup"};
  std::string out = kNames[std::size_t(e.kind)];
  // Relies on the Disable kinds coming first in the enum: DisableMenu is 4 and EnableMovement is
  // 5, so only values 0 to 4 print a duration.
  if (e.kind <= Kind::DisableMenu)
    out += e.duration_ms ? " { duration: Some(" + std::to_string(*e.duration_ms) + ") }" : " { duration: None }";
  return out;
}

bool input_allowed(const InputOverrideState& s, InputCategory c) { return !(s.*slot(c).flag); }

bool input_open(const InputOverrideState& s, InputCategory c) { return input_allowed(s, c) && !s.popup_open; }

bool interact_open(const InputOverrideState& s, InputCategory c) { return input_open(s, c) && !s.popup_closing; }

Condition input_category_open(InputCategory c) {
  return Condition([c](std::optional<Res<InputOverrideState>> s) { return !s || input_open(**s, c); });
}

Condition interact_category_open(InputCategory c) {
  return Condition([c](std::optional<Res<InputOverrideState>> s) { return !s || interact_open(**s, c); });
}

Condition popup_shown() {
  // Unlike the two conditions above, a missing state gives false here: outside a game no pop-up is
  // shown.
  return Condition([](std::optional<Res<InputOverrideState>> s) { return s && (*s)->popup_open; });
}

void apply_input_restriction(InputOverrideState& s, const InputRestrictionEvent& e) {
  switch (e.kind) {
    case Kind::DisableMovement:
      disable(s, slot(InputCategory::Movement), e.duration_ms);
      break;
    case Kind::DisableBuilding:
      disable(s, slot(InputCategory::Building), e.duration_ms);
      break;
    case Kind::DisableCameraMovement:
      disable(s, slot(InputCategory::Camera), e.duration_ms);
      break;
    case Kind::DisableMenu:
      disable(s, slot(InputCategory::Menu), e.duration_ms);
      break;
    case Kind::DisableAllInput:
      for (const CategorySlot& c : kSlots) disable(s, c, e.duration_ms);
      break;
    case Kind::EnableMovement:
      enable(s, slot(InputCategory::Movement));
      break;
    case Kind::EnableBuilding:
      enable(s, slot(InputCategory::Building));
      break;
    case Kind::EnableCamera:
      enable(s, slot(InputCategory::Camera));
      break;
    case Kind::EnableMenu:
      enable(s, slot(InputCategory::Menu));
      break;
    case Kind::EnableAllInput:
      for (const CategorySlot& c : kSlots) enable(s, c);
      break;
    case Kind::ShowPopup:
      s.popup_open = true;
      break;
    case Kind::HidePopup:
      // A hide with no pop-up open starts no grace period, so a stray or repeated HidePopup does
      // not hold back interact presses.
      if (!s.popup_open) break;
      s.popup_open = false;
      s.popup_closing = true;
      // The timer runs once and stays finished, so it must be rewound for each close to get its
      // full 0.2 s.
      s.popup_close_timer.reset();
      break;
  }
}

void tick_input_overrides(InputOverrideState& s, Duration delta) {
  if (s.popup_closing && s.popup_close_timer.tick(delta).just_finished()) s.popup_closing = false;
  for (const CategorySlot& c : kSlots) {
    std::optional<Timer>& t = s.*c.timer;
    // enable empties the optional that t refers to, so t must not be used after this call.
    if (t && t->tick(delta).just_finished()) enable(s, c);
  }
}

void InputOverrides::build(App& app) const {
  add_per_game_resource<InputOverrideState>(app);
  app.add_message<InputRestrictionEvent>();
  // Restrictions are applied after every Update writer of the frame (a tutorial stage entered in a game's last
  // frame must not land after the state was reset for the next game); readers see them from the next frame, as
  // they would in any order within Update.
  app.add_systems(PostUpdate, systems(process_input_restriction_events).in_set(InputOverrideSystems::Apply));
  app.add_systems(Update, update_popup_timers);
}

}  // namespace tarn
