#pragma once
// Save requests and the autosave timer. Every save starts as a SaveRequest message (the in-game menu's save
// entry, the debug save key, or the autosave timer); the requests of a frame become at most one save, of the
// kind of the last one, and only while no save runs or shows its feedback (SaveRequestGuard).
//
//   MessageWriter<SaveRequest> w;  w.write({SaveKind::Manual});   // ignored while the guard is up
//
// Autosaves rotate through the slots 1..slot_count: the save itself advances the slot (advance_autosave_slot).
#include <cstdint>

#include "app/app.hpp"
#include "core_game/save_and_load/raw_save_io.hpp"
#include "input/input.hpp"
#include "settings/settings.hpp"

namespace tarn {

// The save-and-load phase: a save starts only from Idle; Loading lasts the one frame of load stage one.
enum class GameSaveIO : std::uint8_t { Idle, Saving, Loading };

struct SaveRequest {
  SaveKind kind = SaveKind::Manual;
};

// True from the moment a request is taken until the saving indicator of that save has gone.
struct SaveRequestGuard {
  bool value = false;
};

// The kind of the request the running (or last) save carries out, and whether its file failed to be written.
struct PendingSaveRequest {
  SaveKind kind = SaveKind::Manual;
  bool failed = false;
};

struct AutosaveState {
  tw::app::Timer timer;
  std::uint8_t slot = 1;  // where the next autosave goes
  std::uint8_t slot_count = 5;
};

// The state of a newly entered game: a repeating timer of the interval, paused for good when autosave is off.
AutosaveState autosave_state_from(const AutosaveSettings& s);
// The slot after `slot`: the next one while below slot_count, else 1 (so slot_count 0 or 1 keeps slot 1).
std::uint8_t advance_autosave_slot(std::uint8_t slot, std::uint8_t slot_count);

// Run condition: the guard is down and a request is waiting.
bool save_requests_ready(tw::ecs::MessageReader<SaveRequest> requests, tw::ecs::Res<SaveRequestGuard> guard);

void process_save_requests(tw::ecs::MessageReader<SaveRequest> requests, tw::ecs::ResMut<SaveRequestGuard> guard,
                           tw::ecs::ResMut<PendingSaveRequest> pending,
                           tw::ecs::ResMut<tw::app::NextState<GameSaveIO>> next);

void init_autosave_state(std::optional<tw::ecs::Res<SettingsGlobal>> settings, tw::ecs::Commands cmd);

void tick_autosave_timer(tw::ecs::Res<tw::app::Time<>> time, tw::ecs::ResMut<AutosaveState> state,
                         tw::ecs::MessageWriter<SaveRequest> requests);

}  // namespace tarn
