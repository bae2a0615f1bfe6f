// Stage one of loading a save: choose and read the file, check it, clear the set-up's world, apply the state
// that needs no stage two and queue the buildings and belt chains.
#include "core_game/save_and_load/load_game.hpp"

#include <algorithm>
#include <deque>
#include <map>
#include <set>

#include <fmt/format.h>

#include "core_game/building_management/model.hpp"
#include "core_game/building_management/neighbour_services.hpp"
#include "core_game/building_management/spatial_grid.hpp"
#include "core_game/cameras.hpp"
#include "core_game/emotional_core/memories.hpp"
#include "core_game/emotional_core/story_states.hpp"
#include "core_game/game_modes.hpp"
#include "core_game/mekframes/mekframe.hpp"
#include "core_game/music_engine/music_engine.hpp"
#include "core_game/players.hpp"
#include "core_game/save_and_load/autosave.hpp"
#include "core_game/save_and_load/raw_load_io.hpp"
#include "game_state.hpp"
#include "log/log.hpp"
#include "settings/file.hpp"
#include "transform/transform.hpp"

namespace tarn {

using tw::ecs::Entity;
using tw::ecs::World;

namespace {

auto logger() { return tw::log::target("tarnwright::core_game::save_and_load::load_game"); }

// A SettingsEnvironment resource in the world takes precedence over the process environment, so
// whoever inserts one decides where load_game looks for the newest save.
tw::platform::EnvLookup load_env(const World& w) {
  const auto* env = w.get_resource<SettingsEnvironment>();
  return env ? env->env : tw::platform::process_env();
}

template <class T>
std::vector<Entity> carriers(World& w) {
  // The ids are gathered into a vector first, so the query has finished before a caller despawns
  // or changes the entities it found.
  std::vector<Entity> out;
  for (Entity e : w.query<Entity, tw::ecs::With<T>>()) out.push_back(e);
  return out;
}

// The component on the one entity marked `Marker`; nothing when there is none.
template <class T, class Marker>
T* singleton_mut(World& w) {
  // A marked entity without a T is passed over and the search goes on. Callers must test the
  // result, since null is an ordinary outcome here.
  for (Entity e : w.query<Entity, tw::ecs::With<Marker>>())
    if (T* t = w.get_mut<T>(e)) return t;
  return nullptr;
}

void prepare_buildings_for_load(World& w) {
  tw::ecs::Commands cmd = w.commands();
  for (Entity e : carriers<Building>(w)) cmd.entity(e).despawn();
  // The despawns are only queued until this flush. It has to run before the grid is emptied, so
  // that entities and grid are cleared together and the rest of the load meets no set-up building.
  w.flush();
  spatial_grid_clear(w.resource_mut<SpatialGrid>());
}

void despawn_existing_mekframes(World& w) {
  tw::ecs::Commands cmd = w.commands();
  for (Entity e : carriers<Mekframe>(w)) cmd.entity(e).despawn();
  // Flushing here keeps the removal ahead of load_mekframes, which spawns the saved mekframes into
  // the same world.
  w.flush();
}

// The mekframes in saved order, each with what fits of its items; the first whose items name an unknown item
// ends the step (the earlier ones stay).
std::optional<std::string> load_mekframes(World& w, const std::vector<MekframeSaveData>& saved) {
  const auto& items = w.resource<ItemRegistry>();
  for (const MekframeSaveData& m : saved) {
    // The items are resolved before anything is spawned. If the second of three mekframes names an
    // unknown item, the first is already in the world and neither the second nor the third is
    // spawned.
    auto inventory = mekframe_inventory_from_stacks(m.id, m.inventory, items);
    if (auto* err = std::get_if<std::string>(&inventory)) return *err;
    auto& loaded = std::get<LoadedInventory>(inventory);
    for (const std::string& left : loaded.left_out) logger()->error("{}; loaded without them", left);
    // The save holds (yaw, pitch, roll); the spawn takes pitch in x and yaw in y.
    const glm::vec3 angles{m.rotation.y, m.rotation.x, m.rotation.z};
    // A saved rotation of (1.5, 0.2, 0) reaches the spawn as (0.2, 1.5, 0).
    const Entity e =
        spawn_mekframe(w, MekframeSpawn{m.id, m.name, m.position, angles, m.camera_pitch}, MekframeAnnounce::No);
    w.entity_mut(e).insert(MekframeInventory{std::move(loaded.inventory)});
  }
  return std::nullopt;
}

void restore_global_camera(World& w, const GlobalCameraSaveData& saved) {
  const auto cams = carriers<GlobalCamera>(w);
  // Exactly one global camera is expected. With none or with several the view is left as it is,
  // and the load carries on.
  if (cams.size() != 1) {
    logger()->error("Global camera not found");
    return;
  }
  if (auto* t = w.get_mut<tw::transform::Transform>(cams[0])) {
    t->translation = saved.position;
    t->rotation = saved.rotation;
  }
  if (auto* c = w.get_mut<GlobalCameraController>(cams[0])) {
    // The look turns on from the view restored; a save made before any look holds yaw and pitch 0 beside the
    // spawn's rotation.
    look_from_rotation(*c, saved.rotation);
    // The controller's own position must agree with the transform set above, and the velocity is
    // zeroed so that no movement from before the load carries on from the restored place.
    c->last_position = saved.position;
    c->desired_velocity = glm::vec3(0.0f);
  }
}

// The stages whose dialogue ducks the music.
bool stage_ducks_music(TutorialState s) {
  switch (s) {
    case TutorialState::Start:
    case TutorialState::FirstLookAround:
    case TutorialState::FirstMekframe:
    case TutorialState::FirstCameraSwap:
    case TutorialState::FirstResourceGathering:
    case TutorialState::FirstOre:
      return true;
    // A stage added to TutorialState counts as not ducking until it is listed above.
    default:
      return false;
  }
}

void restore_story_state(World& w, const SavePayload& p) {
  tw::ecs::Commands cmd = w.commands();
  for (Entity e : carriers<MoodSingleton>(w)) cmd.entity(e).insert(p.mood, EmotionalStateReady{});
  for (Entity e : carriers<MemoriesSingleton>(w)) cmd.entity(e).insert(p.memories, EmotionalStateReady{});
  w.flush();
  w.resource_mut<tw::app::NextState<TutorialState>>().set(p.tutorial_state);
  w.resource_mut<tw::app::NextState<TriggerSet>>().set(p.trigger_set);
  if (auto* runtime = singleton_mut<TieredTriggerRuntime, TieredTriggerRuntimeSingleton>(w)) {
    // Only the Tier1 runtime is refilled, whichever trigger set was saved. The deque keeps the
    // queue in its saved order, while the set folds a repeated once-only trigger into one.
    restore_saved_runtime(
        runtime->set(TriggerSet::Tier1),
        std::deque<std::string>(p.tier1_trigger_queue.begin(), p.tier1_trigger_queue.end()), p.tier1_trigger_active,
        std::set<std::string>(p.tier1_triggers_once.begin(), p.tier1_triggers_once.end()),
        std::map<std::string, double>(p.tier1_trigger_cooldowns.begin(), p.tier1_trigger_cooldowns.end()));
  }
  // The music engine applies the saved timer once its entity is ready, and re-sends the duck then.
  const bool ducked = stage_ducks_music(p.tutorial_state);
  w.resource_mut<PendingMusicRestore>() =
      pending_restore_of({p.music.timer_elapsed, p.music.timer_duration, p.music.enabled, p.music.phase}, ducked);
  if (ducked) w.write_message(MusicCommand::duck(kDialogueDuck));
}

// The saved sets replace the current ones instead of being merged, so a permission granted during
// set-up but absent from the save is gone afterwards.
void replace_permissions(World& w, const SavePayload& p) {
  if (auto* builds = singleton_mut<BuildPermissions, BuildPermissionsSingleton>(w))
    builds->kinds = std::unordered_set<BuildingType>(p.build_permissions.begin(), p.build_permissions.end());
  if (auto* recipes = singleton_mut<RecipePermissions, RecipePermissionsSingleton>(w))
    recipes->recipes = std::unordered_set<GivenRecipe>(p.recipe_permissions.begin(), p.recipe_permissions.end());
  auto& acts = w.resource_mut<StageTwoActivities>();
  // Both flags are set even when a singleton was not found, so stage two does not wait for
  // permissions that have nowhere to go.
  acts.set(StageTwoActivities::BuildPermissionsReady);
  acts.set(StageTwoActivities::RecipePermissionsReady);
}

}  // namespace

std::string load_failed_reason(const std::string& message, const std::optional<std::filesystem::path>& save) {
  return save ? fmt::format("{}\n{}", message, save->string()) : message;
}

void abandon_load(World& w, const std::string& message) {
  logger()->error("{}", message);
  // A missing resource and an empty path come to the same thing: the notice then holds the message
  // alone, without a second line.
  const auto* save = w.get_resource<SaveBeingLoaded>();
  w.insert_resource(LoadFailed{load_failed_reason(message, save ? save->path : std::nullopt)});
  w.resource_mut<tw::app::NextState<GameSaveIO>>().set(GameSaveIO::Idle);
  w.resource_mut<tw::app::NextState<GameState>>().set(GameState::Menu);
}

void request_save_load(SaveLoadRequestTargets t, std::optional<std::filesystem::path> save) {
  if (save)
    t.cmd.insert_resource(SelectedSaveToLoad{std::move(*save)});
  else
    t.cmd.remove_resource<SelectedSaveToLoad>();
  t.pending.pending = true;
  t.game.set(GameState::Game);
}

SaveVersion1 migrate_save_version0(SaveVersion0 payload) {
  SaveVersion1 out;
  static_cast<SavePayload&>(out) = std::move(static_cast<SavePayload&>(payload));
  // A mekframe saved at height 2.0 comes out at 2.5. The shift must be applied once only, so
  // current_payload calls this for version 0 and leaves version 1 heights alone.
  for (MekframeSaveData& m : out.mekframes) m.position.y += 0.5f;
  return out;
}

SavePayload current_payload(SaveVersion version) {
  if (auto* v0 = std::get_if<SaveVersion0>(&version.value)) return migrate_save_version0(std::move(*v0));
  // std::get throws if the variant holds another alternative, so a new save version needs its own
  // branch before this line.
  return std::move(std::get<SaveVersion1>(version.value));
}

std::optional<std::string> damaged_save_problem(const SavePayload& p, const BuildingRegistry& registry) {
  for (BuildingType t : p.build_permissions)
    if (!registry.definition(t))
      return fmt::format("{}: saved build permission missing definition", building_type_id(t));
  // Without mekframes there is no id to collide with, so any next id is accepted, 0 included.
  if (!p.mekframes.empty()) {
    std::uint64_t max_id = 0;
    for (const auto& m : p.mekframes) max_id = std::max(max_id, m.id);
    // With saved ids 1, 4 and 7 the next id must be at least 8; 7 would be refused because it is
    // already taken.
    if (p.next_mekframe_id <= max_id)
      return fmt::format("next_mekframe_id {} must be greater than max saved id {}", p.next_mekframe_id, max_id);
  }
  return std::nullopt;
}

std::optional<std::string> load_terrain_diff(TerrainLibrary& library, const TerrainDiff& diff) {
  for (const auto& [tile, positions] : diff) {
    auto* data = library.find_mut({tile.first, tile.second});
    // Tiles handled before the missing one keep their removals; those after it are not reached.
    if (!data)
      return fmt::format("Tile at position ({}, {}) not found in terrain library when loading terrain diff", tile.first,
                         tile.second);
    for (const glm::vec3& p : positions) {
      // Entries are keyed by position, so a position saved twice marks the same entry again with
      // the same result.
      auto& entry = data->decorations[PositionKey::of(p)];
      entry.position = p;
      entry.collision = DecorationCollision::Removed;
    }
  }
  return std::nullopt;
}

void load_game(World& w) {
  // 1-2: the file, read and decoded; nothing is changed before it is known to be sound.
  std::optional<std::filesystem::path> path;
  // A pick counts for one load: a later Continue takes the newest save again.
  if (const auto* selected = w.get_resource<SelectedSaveToLoad>()) {
    // The path is copied out before the resource that holds it is removed.
    path = selected->path;
    w.remove_resource<SelectedSaveToLoad>();
  } else {
    path = latest_save_path(load_env(w));
  }
  // This is stored before the first step that can fail, because abandon_load takes the file name
  // from it. When no save was found it also overwrites the path of an earlier load.
  w.resource_mut<SaveBeingLoaded>().path = path;
  if (!path) return abandon_load(w, "No save file found to load");
  logger()->info("Loading save {}", path->string());
  SaveReadResult read = read_save_file(*path);
  if (auto* err = std::get_if<std::string>(&read)) return abandon_load(w, "Failed to load save data: " + *err);
  SavePayload payload = current_payload(std::move(std::get<SaveGameData>(read).save_version));
  if (auto problem = damaged_save_problem(payload, w.resource<BuildingRegistry>()))
    return abandon_load(w, "Failed to load save data: " + *problem);
  // This fills in payload.buildings in place, so it must come before the list is moved to
  // PendingLoadedBuildings. It is also the last step that can abandon the load here; later
  // failures are logged and the load goes on.
  if (auto problem = complete_mining_machines(payload.buildings, w.resource<BuildingRegistry>(),
                                              w.resource<ExtractionLocations>()))
    return abandon_load(w, "Failed to load save data: " + *problem);

  // 3-4: the set-up's buildings and mekframes make way.
  prepare_buildings_for_load(w);
  despawn_existing_mekframes(w);

  // 7-10: buildings for stage two; the permission sets exactly as saved.
  w.resource_mut<PendingLoadedBuildings>().buildings = std::move(payload.buildings);
  // The building list has been moved out of the payload by now and must not be read from it again.
  replace_permissions(w, payload);

  // 12-13
  if (auto err = load_mekframes(w, payload.mekframes)) logger()->error("Failed to load mekframes: {}", *err);
  // The flag is read from the list before the next line moves it away. With no saved chains the
  // step counts as done at once; with three it stays unset until apply_pending_segment_restores
  // has run.
  w.resource_mut<StageTwoActivities>().set(StageTwoActivities::SegmentRestore, payload.segments.empty());
  w.insert_resource(PendingSegmentRestores{std::move(payload.segments)});

  // 14-17
  if (auto* library = w.get_resource_mut<TerrainLibrary>()) {
    if (auto err = load_terrain_diff(*library, payload.terrain_diff_data))
      logger()->error("Failed to load terrain: {}", *err);
  }
  restore_global_camera(w, payload.global_camera);
  restore_story_state(w, payload);
  // The counter is written after the mekframes are spawned, so the saved value is the one that
  // stands.
  if (auto* next = singleton_mut<NextMekframeId, NextMekframeIdSingleton>(w)) next->value = payload.next_mekframe_id;

  w.resource_mut<tw::app::NextState<GameSaveIO>>().set(GameSaveIO::Idle);
}

}  // namespace tarn
