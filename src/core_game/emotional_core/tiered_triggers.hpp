#pragma once
// Tier-1 story triggers at run time: each frame the server finds the triggers whose watched memories or mood
// changed and whose conditions hold, queues them, and plays them one at a time — before-actions, then the
// dialogue, then after-actions once the dialogue has finished. Actions grant recipes and buildings and move
// the mood. Clients play the same trigger's dialogue when the server sends TriggerDialogueCommand.
//
// The rules below are pure over the runtime, the catalog and the remembered values; the systems in the .cpp
// apply them.
#include <string>
#include <vector>

#include "app/app.hpp"
#include "core_game/building_management/model.hpp"
#include "core_game/emotional_core/memories.hpp"
#include "core_game/emotional_core/trigger_catalog.hpp"
#include "core_game/emotional_core/trigger_runtime.hpp"

namespace tarn {

// Server to clients: play this trigger's dialogue.
struct TriggerDialogueCommand {
  TriggerSet set = TriggerSet::Tier1;
  std::string id;
};
TW_RECORD(TriggerDialogueCommand, set, id)

// Two mood values are `equal` within this distance.
inline constexpr float kMoodEqualEpsilon = 1.1920929e-7f;

// The watch keys that changed since the runtime's snapshots: always Unconditional; every memory group and
// mood axis before the first snapshot; otherwise only what differs (then MemoryGroup(Any) after the groups).
std::vector<TriggerWatchKey> changed_watch_keys(const TriggerSetRuntime& rt, const Memories& m, const Mood& mood);
bool trigger_eligible(const TriggerSetRuntime& rt, const std::string& id, const TriggerFireMode& mode, double clock);
bool condition_holds(const TriggerCondition& c, const Memories& m, const Mood& mood);
// The candidates to enqueue this evaluation, without repeats (their order is not meaningful).
std::vector<std::string> due_triggers(const TriggerSetRuntime& rt, const TriggerSetCatalog* catalog, const Memories& m,
                                      const Mood& mood, double clock);
// One evaluation: enqueues the due triggers and takes new snapshots.
void evaluate_triggers(TriggerSetRuntime& rt, const TriggerSetCatalog* catalog, const Memories& m, const Mood& mood,
                       double clock);
// Notes that a trigger started: Once joins fired_once, Cooldown stores clock + seconds.
void record_trigger_fired(TriggerSetRuntime& rt, const std::string& id, const TriggerFireMode& mode, double clock);

bool actions_grant_recipes(const std::vector<TriggerAction>& actions);
bool actions_grant_buildings(const std::vector<TriggerAction>& actions);
// Runs the actions in order. A grant without its permission set stops the program; AdjustMood without a mood
// is skipped.
void run_actions(const std::vector<TriggerAction>& actions, Mood* mood, RecipePermissions* recipes,
                 BuildPermissions* buildings);

// Client: plays the dialogue of the trigger the server started, from this peer's catalog in its own language; a
// trigger this peer does not know is logged and ignored.
void play_trigger_dialogue(tw::ecs::World& world, const TriggerDialogueCommand& command);

// The story's singletons a trigger's actions change: each the component of its one entity.
struct TriggerActionTargets {
  tw::ecs::Query<tw::ecs::Mut<Mood>>& moods;
  tw::ecs::Query<tw::ecs::Mut<RecipePermissions>>& recipes;
  tw::ecs::Query<tw::ecs::Mut<BuildPermissions>>& buildings;
};
// run_actions on the targets; a permission set is reached (and marked changed) only when the actions grant it.
void run_actions(const std::vector<TriggerAction>& actions, TriggerActionTargets& targets);

// Runs the after-dialogue actions of the active trigger of `set` and clears it; false without an active trigger.
bool complete_active_trigger(TieredTriggerRuntime* runtime, const TriggerCatalog& catalog, TriggerSet set,
                             TriggerActionTargets& targets);

// The trigger file loader, TriggerCatalog, the runtime singleton, the catalog population, and the evaluation
// and queue on the server while Tier1 runs.
struct TieredTriggers {
  void build(tw::app::App& app) const;
};

}  // namespace tarn
