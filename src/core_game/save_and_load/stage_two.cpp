#include "core_game/save_and_load/stage_two.hpp"

namespace tarn {

using tw::ecs::World;

bool setup_reports_in(const StageTwoActivities& acts) {
  using F = StageTwoActivities;
  for (std::size_t f :
       {F::WorldSetup, F::InitialTerrain, F::MusicReady, F::ExtractionLocationsReady, F::ExtractionMarkersReady,
        F::BuildPermissionsReady, F::RecipePermissionsReady, F::Tier1CatalogReady})
    if (!acts.get(f)) return false;
  return true;
}

SaveLoadStep next_save_load_step(const StageTwoActivities& acts, bool load_pending, GameSaveIO io) {
  if (!load_pending) return SaveLoadStep::NoLoadPending;
  if (acts.get(StageTwoActivities::SaveLoadInProgress)) return SaveLoadStep::Nothing;
  if (setup_reports_in(acts) && io == GameSaveIO::Idle) return SaveLoadStep::StartLoad;
  return SaveLoadStep::Nothing;
}

bool save_load_completed(const StageTwoActivities& acts, bool load_pending, GameSaveIO io) {
  return load_pending && io == GameSaveIO::Idle && setup_reports_in(acts) &&
         !acts.get(StageTwoActivities::SaveLoadFinished) && acts.get(StageTwoActivities::SaveLoadInProgress);
}

namespace {

GameSaveIO current_io(const World& world) {
  const auto* s = world.get_resource<tw::app::State<GameSaveIO>>();
  return s ? s->get() : GameSaveIO::Idle;
}

bool load_pending(const World& world) {
  const auto* p = world.get_resource<PendingSaveLoadRequest>();
  return p && p->pending;
}

}  // namespace

void update_visual_loading_state(World& world) {
  bool any = false;
  for ([[maybe_unused]] tw::ecs::Entity e : world.query<tw::ecs::Entity, tw::ecs::With<StillLoading>>()) {
    any = true;
    break;
  }
  world.resource_mut<StageTwoActivities>().set(StageTwoActivities::VisualsLoaded, !any);
}

void manage_save_loading(World& world) {
  auto& acts = world.resource_mut<StageTwoActivities>();
  switch (next_save_load_step(acts, load_pending(world), current_io(world))) {
    case SaveLoadStep::NoLoadPending:
      acts.set(StageTwoActivities::SaveLoadFinished);
      acts.set(StageTwoActivities::SaveLoadInProgress, false);
      break;
    case SaveLoadStep::StartLoad:
      acts.set(StageTwoActivities::SaveLoadInProgress);
      acts.set(StageTwoActivities::SaveLoadFinished, false);
      world.resource_mut<tw::app::NextState<GameSaveIO>>().set(GameSaveIO::Loading);
      break;
    // A load asked for after the board said finished (a new game's frame came first) is not finished.
    case SaveLoadStep::Nothing:
      acts.set(StageTwoActivities::SaveLoadFinished, false);
      break;
  }
}

void check_save_loading_completion(World& world) {
  auto& acts = world.resource_mut<StageTwoActivities>();
  if (!save_load_completed(acts, load_pending(world), current_io(world))) return;
  world.resource_mut<PendingSaveLoadRequest>().pending = false;
  acts.set(StageTwoActivities::SaveLoadFinished);
  acts.set(StageTwoActivities::SaveLoadInProgress, false);
}

}  // namespace tarn
