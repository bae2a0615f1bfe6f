#pragma once
// Which input categories are blocked right now, and the one message that changes it. Input systems ask one
// question before acting on a press, as a run condition or inside a system that also acts while blocked:
//
//   app.add_systems(Update, systems(toggle_delete_mode).run_if(input_category_open(InputCategory::Building)));
//   if (!input_open(*overrides, InputCategory::Movement)) { /* send a still input */ }
//
// and writers send restrictions instead of touching the state:
//
//   restrictions.write(InputRestrictionEvent::disable_all());        // the story talks
//   restrictions.write(InputRestrictionEvent{InputRestrictionEvent::Kind::EnableCamera});
//   restrictions.write(InputRestrictionEvent{InputRestrictionEvent::Kind::ShowPopup});   // a panel opens
//
// A pop-up's close leaves a 0.2 s grace period (`popup_closing`) so the press that closed it does not also act
// on the world. The message is local to one process; every peer restricts its own player.
#include <cstdint>
#include <optional>
#include <string>

#include "app/app.hpp"
#include "app/schedule.hpp"

namespace tarn {

enum class InputCategory : std::uint8_t { Movement, Building, Camera, Menu };

inline constexpr double kPopupCloseGraceSecs = 0.2;

struct InputOverrideState {
  tw::app::Timer popup_close_timer = tw::app::Timer::from_seconds(kPopupCloseGraceSecs, tw::app::TimerMode::Once);
  std::optional<tw::app::Timer> movement_timer;  // present only while the block is timed
  std::optional<tw::app::Timer> building_timer;
  std::optional<tw::app::Timer> camera_timer;
  std::optional<tw::app::Timer> menu_timer;
  bool popup_open = false;
  bool popup_closing = false;  // hidden less than 0.2 s ago
  bool movement_disabled = false;
  bool building_disabled = false;
  bool camera_disabled = false;
  bool menu_disabled = false;
};

struct InputRestrictionEvent {
  enum class Kind : std::uint8_t {
    DisableMovement,
    DisableBuilding,
    DisableCameraMovement,
    DisableAllInput,
    DisableMenu,
    EnableMovement,
    EnableBuilding,
    EnableCamera,
    EnableMenu,
    EnableAllInput,
    ShowPopup,
    HidePopup,
  };
  Kind kind = Kind::EnableAllInput;
  std::optional<std::uint64_t> duration_ms;  // Disable kinds only; absent: until enabled again

  static InputRestrictionEvent disable_all(std::optional<std::uint64_t> ms = std::nullopt) {
    return {Kind::DisableAllInput, ms};
  }
  static InputRestrictionEvent enable_all() { return {Kind::EnableAllInput, std::nullopt}; }
};

// "DisableMovement { duration: Some(1500) }", "EnableCamera", ...: the form the trace log shows.
std::string debug_string(const InputRestrictionEvent& e);

// Whether the story layer leaves category c free (its own flag; a pop-up does not change it).
bool input_allowed(const InputOverrideState& s, InputCategory c);

// The one rule input systems follow: input of category c acts only while the story layer leaves c free and no
// pop-up is shown.
bool input_open(const InputOverrideState& s, InputCategory c);
// An interact press aims at the world behind a panel (placing, selecting, mining): it also waits out the
// pop-up's closing grace, so the press that closed a panel does not land in the world too.
bool interact_open(const InputOverrideState& s, InputCategory c);

// Run condition: input_open for c; open while the state does not exist (outside a game).
tw::app::Condition input_category_open(InputCategory c);
// Run condition: interact_open for c; open while the state does not exist.
tw::app::Condition interact_category_open(InputCategory c);
// Run condition: a pop-up is shown (for what pauses behind any pop-up whatever the story layer blocks).
tw::app::Condition popup_shown();

// Applies one event (the last event for a category wins when several arrive in one frame).
void apply_input_restriction(InputOverrideState& s, const InputRestrictionEvent& e);
// Advances the pop-up grace period and the timed blocks by one frame; a finished timer frees its category.
void tick_input_overrides(InputOverrideState& s, tw::app::Duration delta);

// The state (default: nothing blocked), the message and the two per-frame systems.
struct InputOverrides {
  void build(tw::app::App& app) const;
};

}  // namespace tarn
