/*
 * Turns changes in the remembered values and the mood into story dialogues, one at a time.
 * evaluate_tier1_triggers hands the catalog to evaluate_triggers, which queues the due ids in the
 * TriggerSetRuntime and then stores fresh snapshots to compare against next time.
 * drive_trigger_queue takes the front id, runs its before-dialogue actions, starts the scene,
 * tells the clients and marks the id active. The queue then stands still until
 * complete_active_trigger runs the after-dialogue actions and clears that mark. Clients come in
 * through play_trigger_dialogue, which starts the scene and touches neither actions nor runtime.
 */
#include "core_game/emotional_core/tiered_triggers.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include <fmt/format.h>

#include "core_game/asset_handles/game_loading.hpp"
#include "core_game/authority.hpp"
#include "core_game/emotional_core/trigger_loading.hpp"
#include "core_game/event_manager/dialogue/dialogue_library.hpp"
#include "core_game/event_manager/dialogue/display_dialogue.hpp"
#include "core_game/game_modes.hpp"
#include "core_game/panic.hpp"
#include "dialogue_models/language_code.hpp"
#include "game_state.hpp"
#include "log/log.hpp"
#include "networking/replication_order/replication_order.hpp"
#include "replication/replication.hpp"
#include "serial/enum_ids.hpp"
#include "settings/settings.hpp"

namespace tarn {

using namespace tw::ecs;
using namespace tw::app;

namespace {

auto logger() { return tw::log::target("tarnwright::emotional_core"); }

// Any is left out because changed_watch_keys derives it from these five. A group missing here
// would never be reported, so triggers watching it alone would not be examined.
constexpr MemoryWatchGroup kGroups[] = {MemoryWatchGroup::Buildings, MemoryWatchGroup::BuildingMenus,
                                        MemoryWatchGroup::Items, MemoryWatchGroup::CameraSwitches,
                                        MemoryWatchGroup::Mekframes};
constexpr MoodAxis kAxes[] = {MoodAxis::Security, MoodAxis::Confidence, MoodAxis::Organized, MoodAxis::Nature,
                              MoodAxis::Efficient};

bool group_differs(MemoryWatchGroup g, const Memories& a, const Memories& b) {
  switch (g) {
    case MemoryWatchGroup::Buildings:
      return a.buildings != b.buildings;
    case MemoryWatchGroup::BuildingMenus:
      return a.building_menus != b.building_menus;
    case MemoryWatchGroup::Items:
      return a.items != b.items;
    case MemoryWatchGroup::CameraSwitches:
      return a.camera_switches != b.camera_switches;
    case MemoryWatchGroup::Mekframes:
      return a.mekframes != b.mekframes;
    case MemoryWatchGroup::Any:
      return a != b;
  }
  return false;
}

// The comparison is the condition's enumerator cast to int, so the enumerators must keep matching
// these numbers. With value 3 and threshold 3, code 1 (>=) holds and code 0 (>) does not.
template <class T>
bool compare(T value, int comparison, T threshold) {
  switch (comparison) {
    case 0:
      return value > threshold;
    case 1:
      return value >= threshold;
    case 2:
      return value == threshold;
    case 3:
      return value < threshold;
    default:
      return value <= threshold;
  }
}

// The runtime leaves with GameState::Game, so each game entered starts with an empty one: no
// queue, no fired ids and no snapshots.
void spawn_trigger_runtime_singleton(Commands cmd) {
  cmd.spawn(TieredTriggerRuntimeSingleton{}, TieredTriggerRuntime{}, tw::replication::Replicated{},
            DespawnOnExit(GameState::Game));
}

void evaluate_tier1_triggers(Res<Time<>> time, Single<const Memories&, With<MemoriesSingleton>> memories,
                             Single<const Mood&, With<MoodSingleton>> mood,
                             Single<Mut<TieredTriggerRuntime>, With<TieredTriggerRuntimeSingleton>> runtime,
                             Res<TriggerCatalog> catalog) {
  auto set = catalog->sets.find(TriggerSet::Tier1);
  // A set the catalog lacks is passed as null: nothing is queued, but the snapshots are still
  // taken.
  evaluate_triggers((*runtime)->set(TriggerSet::Tier1), set == catalog->sets.end() ? nullptr : &set->second, *memories,
                    *mood, time->elapsed_secs_f64());
}

// Null when the query has no single match; otherwise the component is taken mutably, which marks
// it changed.
template <class C>
C* only(Query<Mut<C>>& q) {
  auto one = q.single();
  return one ? &one->get_mut() : nullptr;
}

// Present once the replication slot is filled.
using TriggerBroadcast = std::optional<ResMut<Messages<tw::replication::ToClients<TriggerDialogueCommand>>>>;

// Starts the front of the queue when nothing else is being said.
void drive_trigger_queue(std::optional<Res<DialogueDisplayState>> display,
                         std::optional<Res<StartDialogueRequest>> requested, Res<State<TriggerSet>> current,
                         Query<Mut<TieredTriggerRuntime>> runtimes, Res<TriggerCatalog> catalog, Query<Mut<Mood>> moods,
                         Query<Mut<RecipePermissions>> recipes, Query<Mut<BuildPermissions>> buildings,
                         std::optional<Res<SettingsGlobal>> settings, ResMut<DialogueRandom> random,
                         ResMut<DialogueSceneIds> ids, MessageWriter<MusicCommand> music, TriggerBroadcast to_clients,
                         Res<Time<>> time, Commands cmd) {
  // A scene on display or one already requested holds the queue back, whoever started it.
  if ((display && (*display)->scene) || requested) return;
  const TriggerSet set = current->get();
  auto runtime = runtimes.single();
  if (!runtime) return;
  // Looks through the read-only side first, so idle frames never take the replicated runtime
  // mutably. An active trigger blocks the queue even after its scene has left the display, until
  // complete_active_trigger clears it.
  const TriggerSetRuntime* queued = (*runtime).get().find(set);
  if (queued == nullptr || queued->active || queued->queue.empty()) return;
  TriggerSetRuntime& rt = (*runtime)->set(set);
  // Copied, because pop_front destroys the string that front refers to. The conditions are not
  // tested again here: a trigger queued while they held starts even if they have stopped holding
  // since.
  const std::string id = rt.queue.front();
  rt.queue.pop_front();

  const TriggerMetadata* def = catalog->definition(set, id);
  if (def == nullptr) {
    // Only a restored save can queue an id the files no longer define; it is dropped like an unknown active id.
    logger()->error("Trigger definition missing for set {} id {}", tw::serial::enum_name(set, "?"), id);
    // The id has already left the queue, so the next run moves on to the one behind it instead of
    // failing on the same id again.
    return;
  }
  logger()->info("Trigger {}:{} started", tw::serial::enum_name(set, "?"), id);
  TriggerActionTargets targets{moods, recipes, buildings};
  // These actions take effect before the scene starts, so whatever they grant is already in place
  // while the dialogue plays.
  run_actions(def->before_dialogue, targets);

  const LanguageCode language = current_language(get_ptr(settings));
  const DialogueGroupData* scenes = catalog->dialogue(set, id, language);
  // The lookup does not fall back to another language, so a trigger without scenes in this
  // process's language stops the program here, whereas play_trigger_dialogue only warns.
  if (scenes == nullptr)
    panic(fmt::format("Dialogue missing for trigger {}:{} language {}", tw::serial::enum_name(set, "?"), id,
                      tw::serial::enum_name(language, "?")));
  start_dialogue_scene(cmd, *random, *ids, music, *scenes);
  // The server has just started its own scene, so the broadcast leaves it out; otherwise it would
  // be told to play the dialogue a second time.
  if (to_clients)
    (*to_clients)->write({tw::replication::SendMode::broadcast_except(tw::replication::ClientId::server()), {set, id}});

  // Recorded at the start of the dialogue, not its end, so a cooldown runs while the scene is
  // still playing.
  record_trigger_fired(rt, id, def->fire_mode, time->elapsed_secs_f64());
  rt.active = id;
}

// The command is captured by value because the queued function runs after this observer has
// returned.
void play_trigger_dialogue_from_server(On<TriggerDialogueCommand> cmd, Commands commands) {
  // Queued: the scene's start reads the catalog and settings and spawns the dialogue through the world.
  commands.queue([c = *cmd](World& w) { play_trigger_dialogue(w, c); });
}

}  // namespace

// A missing catalog, an unknown id and a dialogue without this peer's language all end in the same
// warning.
void play_trigger_dialogue(World& w, const TriggerDialogueCommand& c) {
  const auto* catalog = w.get_resource<TriggerCatalog>();
  const DialogueGroupData* scenes =
      catalog ? catalog->dialogue(c.set, c.id, current_language(w.get_resource<SettingsGlobal>())) : nullptr;
  if (scenes == nullptr) {
    logger()->warn("Ignoring TriggerDialogueCommand for unknown trigger {}:{}", tw::serial::enum_name(c.set, "?"),
                   c.id);
    return;
  }
  start_dialogue_scene(w, *scenes);
}

// The unconditional key comes first and is present each time, so only the fire mode and conditions
// hold back triggers that watch it. If just the items changed, the result is unconditional, Items,
// Any; before the first snapshot it is twelve keys: one unconditional, five groups, Any and five
// axes.
std::vector<TriggerWatchKey> changed_watch_keys(const TriggerSetRuntime& rt, const Memories& m, const Mood& mood) {
  std::vector<TriggerWatchKey> keys{TriggerWatchKey{std::monostate{}}};
  bool any = false;
  for (MemoryWatchGroup g : kGroups) {
    if (rt.memories_snapshot && !group_differs(g, m, *rt.memories_snapshot)) continue;
    keys.push_back(TriggerWatchKey{g});
    any = true;
  }
  if (any) keys.push_back(TriggerWatchKey{MemoryWatchGroup::Any});
  for (MoodAxis a : kAxes) {
    // Exact comparison: the smallest movement of an axis counts as a change, even one that
    // condition_holds would treat as equal.
    if (rt.mood_snapshot && mood_axis(mood, a) == mood_axis(*rt.mood_snapshot, a)) continue;
    keys.push_back(TriggerWatchKey{a});
  }
  return keys;
}

// The clock must be the one given to record_trigger_fired, since cooldowns hold absolute end
// times. The end itself counts as over: with 130 stored, a clock of 130 is eligible.
bool trigger_eligible(const TriggerSetRuntime& rt, const std::string& id, const TriggerFireMode& mode, double clock) {
  if (std::holds_alternative<FireOnce>(mode.value)) return !rt.fired_once.contains(id);
  if (std::holds_alternative<TriggerCooldown>(mode.value)) {
    auto it = rt.cooldowns.find(id);
    return it == rt.cooldowns.end() || clock >= it->second;
  }
  return true;
}

bool condition_holds(const TriggerCondition& c, const Memories& m, const Mood& mood) {
  if (const auto* amount = std::get_if<MemoryAmountCondition>(&c.value))
    return compare(memory_value(m, amount->value), int(amount->comparison), amount->threshold);
  // Relies on the condition being one of two kinds; std::get throws on a third, so a new kind
  // needs its own branch above.
  const auto& mv = std::get<MoodValueCondition>(c.value);
  const float value = mood_axis(mood, mv.axis);
  // The tolerance is absolute, so it only helps small values. From 2 upward neighbouring floats
  // lie further apart than it, and the test becomes exact equality.
  if (mv.comparison == ScalarComparison::Equal) return std::fabs(value - mv.threshold) <= kMoodEqualEpsilon;
  return compare(value, int(mv.comparison), mv.threshold);
}

std::vector<std::string> due_triggers(const TriggerSetRuntime& rt, const TriggerSetCatalog* catalog, const Memories& m,
                                      const Mood& mood, double clock) {
  std::vector<std::string> due;
  if (catalog == nullptr) return due;
  std::set<std::string> seen;
  for (const TriggerWatchKey& key : changed_watch_keys(rt, m, mood)) {
    auto watchers = catalog->watch_index.find(key);
    if (watchers == catalog->watch_index.end()) continue;
    for (const std::string& id : watchers->second) {
      // A trigger watching both Items and Any turns up under both keys when an item changes; the
      // second meeting is skipped, whether or not the first made it due.
      if (!seen.insert(id).second) continue;
      auto def = catalog->definitions.find(id);
      if (def == catalog->definitions.end() || !trigger_eligible(rt, id, def->second.fire_mode, clock)) continue;
      const auto& conditions = def->second.conditions;
      // An empty condition list counts as holding, so such a trigger is due whenever a watched key
      // is reported and its fire mode allows it.
      if (std::all_of(conditions.begin(), conditions.end(),
                      [&](const TriggerCondition& c) { return condition_holds(c, m, mood); }))
        due.push_back(id);
    }
  }
  return due;
}

void evaluate_triggers(TriggerSetRuntime& rt, const TriggerSetCatalog* catalog, const Memories& m, const Mood& mood,
                       double clock) {
  for (const std::string& id : due_triggers(rt, catalog, m, mood, clock)) enqueue(rt, id);
  // Must follow due_triggers, which would otherwise compare the values with themselves and find no
  // change. The snapshots advance for rejected triggers too: one still cooling down is examined
  // again only when a key it watches is next reported.
  rt.memories_snapshot = m;
  rt.mood_snapshot = mood;
}

// A cooldown of 30 seconds started at clock 100 stores 130, replacing an earlier end time. Other
// modes leave no trace and stay eligible.
void record_trigger_fired(TriggerSetRuntime& rt, const std::string& id, const TriggerFireMode& mode, double clock) {
  if (std::holds_alternative<FireOnce>(mode.value)) rt.fired_once.insert(id);
  if (const auto* cooldown = std::get_if<TriggerCooldown>(&mode.value))
    rt.cooldowns.insert_or_assign(id, clock + cooldown->seconds);
}

bool actions_grant_recipes(const std::vector<TriggerAction>& actions) {
  return std::any_of(actions.begin(), actions.end(),
                     [](const TriggerAction& a) { return std::holds_alternative<GrantRecipesAction>(a.value); });
}

bool actions_grant_buildings(const std::vector<TriggerAction>& actions) {
  return std::any_of(actions.begin(), actions.end(),
                     [](const TriggerAction& a) { return std::holds_alternative<GrantBuildingsAction>(a.value); });
}

namespace {
// What the story hands the player shows in the log, so a play-through can tell when it happened.
template <typename T, typename Id>
void log_grant(std::string_view what, const std::vector<T>& granted, Id id) {
  // Names what the action lists, not what was newly added to the permission set.
  std::string names;
  for (const T& g : granted) names += (names.empty() ? "" : ", ") + std::string(id(g));
  logger()->info("Story granted {}: {}", what, names);
}
}  // namespace

void run_actions(const std::vector<TriggerAction>& actions, Mood* mood, RecipePermissions* recipes,
                 BuildPermissions* buildings) {
  for (const TriggerAction& a : actions) {
    if (const auto* adjust = std::get_if<AdjustMoodAction>(&a.value)) {
      if (mood) mood_axis(*mood, adjust->axis) += adjust->amount;
    } else if (const auto* grant = std::get_if<GrantRecipesAction>(&a.value)) {
      // Null also arrives here when the targets' query has no single match; stopping keeps a story
      // grant from being lost silently.
      if (!recipes) panic("grant_recipes action requires RecipePermissions resource");
      recipes->recipes.insert(grant->recipes.begin(), grant->recipes.end());
      log_grant("recipes", grant->recipes, given_recipe_id);
    } else if (const auto* build = std::get_if<GrantBuildingsAction>(&a.value)) {
      if (!buildings) panic("grant_buildings action requires BuildPermissions resource");
      buildings->kinds.insert(build->buildings.begin(), build->buildings.end());
      log_grant("buildings", build->buildings, building_type_id);
    }
  }
}

// The mood is taken mutably whatever the list holds, even when it is empty; the permission sets
// are looked up only if a grant needs them.
void run_actions(const std::vector<TriggerAction>& actions, TriggerActionTargets& targets) {
  run_actions(actions, only(targets.moods), actions_grant_recipes(actions) ? only(targets.recipes) : nullptr,
              actions_grant_buildings(actions) ? only(targets.buildings) : nullptr);
}

bool complete_active_trigger(TieredTriggerRuntime* runtime, const TriggerCatalog& catalog, TriggerSet set,
                             TriggerActionTargets& targets) {
  if (runtime == nullptr || runtime->find(set) == nullptr || !runtime->find(set)->active) return false;
  const std::string id = *runtime->set(set).active;
  // If the definition is gone, its actions are skipped but the mark is still cleared, so the queue
  // cannot stay blocked behind that id.
  if (const TriggerMetadata* def = catalog.definition(set, id)) run_actions(def->after_dialogue, targets);
  runtime->set(set).active.reset();
  return true;
}

void TieredTriggers::build(App& app) const {
  if (const auto* server = app.world().get_resource<tw::asset::AssetServer>()) register_trigger_loaders(*server);
  add_per_game_resource<TriggerCatalog>(app);
  // The queue starts dialogue scenes itself, with or without the playback plug-in.
  app.init_resource<DialogueRandom>().init_resource<DialogueSceneIds>();
  // A joining client receives the runtime by replication instead.
  app.add_systems(OnEnter(GameState::Game), systems(spawn_trigger_runtime_singleton).run_if(authoritative()));
  // Every process fills the catalog: a client needs it to play the dialogue of the triggers the server starts.
  app.add_systems(OnEnter(GameMode::StageTwoLoading), populate_tier1_catalog);
  // Evaluation before the driver, so a trigger queued in a frame can start in that frame.
  app.add_systems(Update, systems(evaluate_tier1_triggers, drive_trigger_queue)
                              .chain()
                              .run_if(in_state(GameState::Game) && in_state(TriggerSet::Tier1) &&
                                      any_with_component<EmotionalStateReady>() && authoritative()));
  // Without a replication registry there is neither event nor observer here, and the queue plays
  // its scenes locally.
  if (app.world().contains_resource<tw::replication::ReplicationRegistry>()) {
    fill_replication_slot(app, ReplicationSlot::kTriggerDialogueCommand, [](App& a) {
      tw::replication::add_server_event<TriggerDialogueCommand>(a, tw::replication::Channel::ReliableOrdered);
    });
    app.add_observer(play_trigger_dialogue_from_server);
  }
}

}  // namespace tarn
