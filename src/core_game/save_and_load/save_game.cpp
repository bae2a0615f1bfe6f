/*
 * Gathers the world's state into one SavePayload and writes it as a manual save or an autosave.
 * save_game takes the kind from PendingSaveRequest, fixes the path and the prefix, and then hands
 * the collected payload to write_and_supersede. A missing terrain library, music repeater or state
 * resource leaves a default in the payload, but a missing or doubled singleton component panics
 * before the write is reached. The outcome stays in PendingSaveRequest, where the saving indicator
 * reads it.
 */
#include "core_game/save_and_load/save_game.hpp"

#include <algorithm>

#include "core_game/building_management/model.hpp"
#include "core_game/building_management/neighbour_services.hpp"
#include "core_game/emotional_core/story_states.hpp"
#include "core_game/panic.hpp"
#include "core_game/save_and_load/autosave.hpp"
#include "settings/file.hpp"

namespace tarn {

using tw::ecs::World;

namespace {

// The value of a component that exactly one entity carries.
template <class T>
const T& singleton(const World& w) {
  // None and two carriers both end in the panic, so index 0 below is in range. The reference is to
  // the world's own component, not to a copy.
  const auto carriers = entities_with<T>(w);
  if (carriers.size() != 1) panic("The query was expected to contain exactly one matching entity.");
  return *w.get<T>(carriers[0]);
}

template <class S>
S current_state(const World& w, S fallback) {
  const auto* s = w.get_resource<tw::app::State<S>>();
  return s ? s->get() : fallback;
}

// The sort makes the saved order independent of how the set iterates. Uniqueness comes from the
// set itself; nothing here drops duplicates.
template <class E, class Set>
std::vector<E> sorted_by_index(const Set& set) {
  std::vector<E> out(set.begin(), set.end());
  std::sort(out.begin(), out.end());
  return out;
}

// A SettingsEnvironment resource takes the place of the process environment when the save paths
// are worked out.
tw::platform::EnvLookup save_env(const World& w) {
  const auto* env = w.get_resource<SettingsEnvironment>();
  return env ? env->env : tw::platform::process_env();
}

}  // namespace

TerrainDiff collect_terrain_diff(const TerrainLibrary& library) {
  TerrainDiff out;
  // The map entry is created by the first removed decoration found: a tile with three decorations,
  // one of them removed, gets an entry with one position.
  for (const auto& [coord, tile] : library.tiles)
    for (const auto& [key, decoration] : tile.decorations)
      if (decoration.collision == DecorationCollision::Removed)
        out[TileKey{coord.x, coord.z}].push_back(decoration.position);
  return out;
}

// The fields are emptied before the null check, so a payload that is filled again keeps nothing
// from an earlier runtime.
void collect_emotional_state_save_data(const TriggerSetRuntime* tier1, SavePayload& p) {
  p.tier1_trigger_queue.clear();
  p.tier1_triggers_once.clear();
  p.tier1_trigger_cooldowns.clear();
  p.tier1_trigger_active.reset();
  if (!tier1) return;
  p.tier1_trigger_queue.assign(tier1->queue.begin(), tier1->queue.end());
  p.tier1_trigger_active = tier1->active;
  // Ordered containers: their iteration is already ascending byte order.
  p.tier1_triggers_once.assign(tier1->fired_once.begin(), tier1->fired_once.end());
  p.tier1_trigger_cooldowns.assign(tier1->cooldowns.begin(), tier1->cooldowns.end());
}

SavePayload collect_save_payload(const World& w) {
  // Every singleton first, so a broken world stops the save before anything is gathered.
  const Mood& mood = singleton<Mood>(w);
  const Memories& memories = singleton<Memories>(w);
  const BuildPermissions& builds = singleton<BuildPermissions>(w);
  const RecipePermissions& recipes = singleton<RecipePermissions>(w);
  const NextMekframeId& next_id = singleton<NextMekframeId>(w);
  const TieredTriggerRuntime& triggers = singleton<TieredTriggerRuntime>(w);

  SavePayload p;
  p.buildings = collect_building_save_data(w);
  p.mekframes = collect_mekframe_save_data(w);
  if (const auto* library = w.get_resource<TerrainLibrary>()) p.terrain_diff_data = collect_terrain_diff(*library);
  p.global_camera = collect_global_camera_save_data(w);
  if (const auto* repeater = w.get_resource<MusicRepeater>()) p.music = music_state_of(*repeater);
  p.segments = collect_segment_save_data(w);
  p.build_permissions = sorted_by_index<BuildingType>(builds.kinds);
  p.recipe_permissions = sorted_by_index<GivenRecipe>(recipes.recipes);
  collect_emotional_state_save_data(triggers.find(TriggerSet::Tier1), p);
  p.mood = mood;
  p.memories = memories;
  p.next_mekframe_id = next_id.value;
  // Both fallbacks equal the defaults that SavePayload declares for these fields.
  p.tutorial_state = current_state(w, TutorialState::WaitingForResources);
  p.trigger_set = current_state(w, TriggerSet::Tutorial);
  return p;
}

void save_game(World& w) {
  const SaveKind kind = w.resource<PendingSaveRequest>().kind;
  const tw::platform::EnvLookup env = save_env(w);
  std::filesystem::path path;
  std::string prefix;
  if (kind == SaveKind::Manual) {
    path = prepare_manual_save_path(env);
    prefix = save_prefix(SaveKind::Manual, std::nullopt);
  } else {
    // Path and prefix must both be taken before the slot advances, since they have to name the
    // same slot. The advance comes before the write and is not undone, so a failed autosave still
    // uses up its turn.
    auto& autosave = w.resource_mut<AutosaveState>();
    path = prepare_autosave_path(autosave.slot, env);
    prefix = save_prefix(SaveKind::Autosave, autosave.slot);
    autosave.slot = advance_autosave_slot(autosave.slot, autosave.slot_count);
  }
  // The older saves of this kind go only once the new one is in place, so a failed write loses nothing.
  const bool written = write_and_supersede(current_save(collect_save_payload(w)), path, prefix);
  // This must be set before Saving is left, because hide_saving_feedback reads it on exit to
  // choose between the failure text and the sound.
  w.resource_mut<PendingSaveRequest>().failed = !written;
  w.resource_mut<tw::app::NextState<GameSaveIO>>().set(GameSaveIO::Idle);
}

}  // namespace tarn
