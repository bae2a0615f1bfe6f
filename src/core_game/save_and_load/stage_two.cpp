/*
 * Decides when a requested save starts loading during setup and when that load counts as done. Two
 * pure functions judge the StageTwoActivities flags, the pending request and GameSaveIO, and the
 * systems apply their answers. A load starts once the setup flags are in and GameSaveIO is Idle,
 * and it is finished when GameSaveIO is back at Idle with SaveLoadInProgress still set. Without a
 * request the load is reported finished straight away.
 */
#include "core_game/save_and_load/stage_two.hpp"

namespace tarn {

bool setup_reports_in(const StageTwoActivities& acts) {
  using F = StageTwoActivities;
  // VisualsLoaded is not in this list, so a load does not wait for the visuals.
  for (std::size_t f :
       {F::WorldSetup, F::InitialTerrain, F::MusicReady, F::ExtractionLocationsReady, F::ExtractionMarkersReady,
        F::BuildPermissionsReady, F::RecipePermissionsReady, F::Tier1CatalogReady})
    if (!acts.get(f)) return false;
  return true;
}

SaveLoadStep next_save_load_step(const StageTwoActivities& acts, bool load_pending, GameSaveIO io) {
  if (!load_pending) return SaveLoadStep::NoLoadPending;
  // This test comes before the start condition, which can hold again once GameSaveIO is back at
  // Idle; without it the same load would start twice.
  if (acts.get(StageTwoActivities::SaveLoadInProgress)) return SaveLoadStep::Nothing;
  if (setup_reports_in(acts) && io == GameSaveIO::Idle) return SaveLoadStep::StartLoad;
  return SaveLoadStep::Nothing;
}

// Idle is seen before a load as well as after it, and SaveLoadInProgress tells the two apart. The
// requested change to Loading must therefore have taken effect before this is asked, or the old
// Idle would pass for the end of the load.
bool save_load_completed(const StageTwoActivities& acts, bool load_pending, GameSaveIO io) {
  return load_pending && io == GameSaveIO::Idle && setup_reports_in(acts) &&
         !acts.get(StageTwoActivities::SaveLoadFinished) && acts.get(StageTwoActivities::SaveLoadInProgress);
}

namespace {

using Activities = tw::ecs::ResMut<StageTwoActivities>;
using Io = std::optional<tw::ecs::Res<tw::app::State<GameSaveIO>>>;
using PendingLoad = std::optional<tw::ecs::ResMut<PendingSaveLoadRequest>>;

GameSaveIO current_io(const Io& io) { return io ? (*io)->get() : GameSaveIO::Idle; }

template <class P>
bool load_pending(const std::optional<P>& p) {
  return p && p->get().pending;
}

// The board is marked changed only when a flag changes.
void set_flag(Activities& acts, std::size_t flag, bool value = true) {
  if (acts.get().get(flag) != value) acts->set(flag, value);
}

}  // namespace

void update_visual_loading_state(tw::ecs::Query<tw::ecs::Entity, tw::ecs::With<StillLoading>> still_loading,
                                 Activities acts) {
  // The flag falls again if an entity with StillLoading turns up later.
  set_flag(acts, StageTwoActivities::VisualsLoaded, still_loading.is_empty());
}

void manage_save_loading(Activities acts, std::optional<tw::ecs::Res<PendingSaveLoadRequest>> pending, Io io,
                         std::optional<tw::ecs::ResMut<tw::app::NextState<GameSaveIO>>> next_io) {
  switch (next_save_load_step(acts.get(), load_pending(pending), current_io(io))) {
    case SaveLoadStep::NoLoadPending:
      set_flag(acts, StageTwoActivities::SaveLoadFinished);
      set_flag(acts, StageTwoActivities::SaveLoadInProgress, false);
      break;
    case SaveLoadStep::StartLoad:
      set_flag(acts, StageTwoActivities::SaveLoadInProgress);
      set_flag(acts, StageTwoActivities::SaveLoadFinished, false);
      if (next_io) (*next_io)->set(GameSaveIO::Loading);
      break;
    // A load asked for after the board said finished (a new game's frame came first) is not finished.
    case SaveLoadStep::Nothing:
      set_flag(acts, StageTwoActivities::SaveLoadFinished, false);
      break;
  }
}

void check_save_loading_completion(Activities acts, PendingLoad pending, Io io) {
  // Getting past this line proves that the optional holds a request, so it can be dereferenced
  // below.
  if (!save_load_completed(acts.get(), load_pending(pending), current_io(io))) return;
  (*pending)->pending = false;
  // With the request cleared, the next manage_save_loading takes the NoLoadPending branch, which
  // keeps both flags at these values.
  set_flag(acts, StageTwoActivities::SaveLoadFinished);
  set_flag(acts, StageTwoActivities::SaveLoadInProgress, false);
}

}  // namespace tarn
