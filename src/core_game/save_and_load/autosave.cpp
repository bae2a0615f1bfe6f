/*
 * Funnels save requests into one pending save and produces autosave requests from a repeating
 * timer. Taking a request records its kind, raises the guard and moves the phase to Saving;
 * nothing here lowers the guard again.
 */
#include "core_game/save_and_load/autosave.hpp"

namespace tarn {

using namespace tw::ecs;
using namespace tw::app;

AutosaveState autosave_state_from(const AutosaveSettings& s) {
  AutosaveState st;
  st.timer = Timer::from_seconds(static_cast<float>(s.interval_secs), TimerMode::Repeating);
  // A paused timer does not advance on tick, so no autosave is requested.
  if (!s.enabled) st.timer.pause();
  st.slot = 1;
  st.slot_count = s.slot_count;
  return st;
}

std::uint8_t advance_autosave_slot(std::uint8_t slot, std::uint8_t slot_count) {
  // With 5 slots, 4 gives 5 and 5 gives 1; a slot above the count also returns to 1.
  return slot < slot_count ? static_cast<std::uint8_t>(slot + 1) : std::uint8_t{1};
}

bool save_requests_ready(MessageReader<SaveRequest> requests, Res<SaveRequestGuard> guard) {
  return !guard->value && !requests.is_empty();
}

void process_save_requests(MessageReader<SaveRequest> requests, ResMut<SaveRequestGuard> guard,
                           ResMut<PendingSaveRequest> pending, ResMut<NextState<GameSaveIO>> next) {
  std::optional<SaveKind> last;
  // Reads every request before the guard is checked, so those read while it is up are dropped, not
  // saved later.
  for (const SaveRequest& r : requests.read()) last = r.kind;
  if (!last || guard->value) return;
  pending->kind = *last;
  guard->value = true;
  next->set(GameSaveIO::Saving);
}

void init_autosave_state(std::optional<Res<SettingsGlobal>> settings, Commands cmd) {
  cmd.insert_resource(autosave_state_from(settings ? (*settings)->autosave : AutosaveSettings{}));
}

void tick_autosave_timer(Res<Time<>> time, ResMut<AutosaveState> state, MessageWriter<SaveRequest> requests) {
  state->timer.tick(time->delta());
  // A step spanning several periods still asks for one save.
  if (state->timer.just_finished()) requests.write({SaveKind::Autosave});
}

}  // namespace tarn
