/*
 * Sets up the story layer when the app is built. On entering a game, the peer with authority
 * spawns one entity for Mood and one for Memories; other peers get theirs by replication. Each
 * entity is marked EmotionalStateReady at once unless a save is still being loaded. Event counting
 * and triggers come from the two nested plug-ins.
 */
#include "core_game/emotional_core/emotional_core_plugin.hpp"

#include "core_game/authority.hpp"

#include "core_game/emotional_core/emotional_events.hpp"
#include "core_game/emotional_core/memories.hpp"
#include "core_game/emotional_core/story_states.hpp"
#include "core_game/emotional_core/trigger_loading.hpp"
#include "core_game/emotional_core/trigger_runtime.hpp"
#include "core_game/emotional_core/tutorial.hpp"
#include "core_game/game_modes.hpp"
#include "game_state.hpp"
#include "networking/replication_order/replication_order.hpp"
#include "reflect/type_info.hpp"
#include "replication/replication.hpp"

namespace tarn {

TW_REFLECT_REGISTER(TutorialSingleton)
TW_REFLECT_REGISTER(TutorialState)

using namespace tw::ecs;
using namespace tw::app;

namespace {

// A new game's values are final at once; a loaded game's become final when the loader has written them (the
// loader then inserts EmotionalStateReady itself).
template <class Marker, class Value>
void spawn_story_singleton(Commands cmd, std::optional<Res<PendingSaveLoadRequest>> load) {
  // The entity leaves with the Game state, so no mood or counter carries over into the next game.
  auto e = cmd.spawn(Marker{}, Value{}, tw::replication::Replicated{}, DespawnOnExit(GameState::Game));
  // A missing request and one that is not pending both mean a new game. With a pending one the
  // zeros spawned here are placeholders, and marking them ready would let the story act before the
  // saved values arrive.
  if (!load || !(*load)->pending) e.insert(EmotionalStateReady{});
}

}  // namespace

// Value, marker and ready mark are registered separately, since a client needs the markers to find
// the entities and the ready mark to know their values are final.
void register_story_replication(App& app) {
  using tw::replication::replicate;
  using S = ReplicationSlot;
  fill_replication_slot(app, S::kMood, [](App& a) { replicate<Mood>(a); });
  fill_replication_slot(app, S::kMemories, [](App& a) { replicate<Memories>(a); });
  fill_replication_slot(app, S::kEmotionalStateReady, [](App& a) { replicate<EmotionalStateReady>(a); });
  fill_replication_slot(app, S::kMemoriesSingleton, [](App& a) { replicate<MemoriesSingleton>(a); });
  fill_replication_slot(app, S::kMoodSingleton, [](App& a) { replicate<MoodSingleton>(a); });
  fill_replication_slot(app, S::kNetworkedTriggerSet, [](App& a) { replicate<NetworkedTriggerSet>(a); });
  fill_replication_slot(app, S::kNetworkedTutorialState, [](App& a) { replicate<NetworkedTutorialState>(a); });
  fill_replication_slot(app, S::kTutorialSingleton, [](App& a) { replicate<TutorialSingleton>(a); });
  fill_replication_slot(app, S::kTieredTriggerRuntime, [](App& a) { replicate<TieredTriggerRuntime>(a); });
  fill_replication_slot(app, S::kTieredTriggerRuntimeSingleton,
                        [](App& a) { replicate<TieredTriggerRuntimeSingleton>(a); });
}

void EmotionalCore::build(App& app) const {
  add_emotional_core_assets(app);
  app.init_resource<PendingSaveLoadRequest>();
  // A joining client receives the singletons by replication instead.
  app.add_systems(OnEnter(GameState::Game), systems(spawn_story_singleton<MoodSingleton, Mood>,
                                                    spawn_story_singleton<MemoriesSingleton, Memories>)
                                                .run_if(authoritative()));
  app.add_plugins(EmotionalEvents{}, EmotionalTriggers{});
  // Tested once, while building: a replication registry added after this plug-in is not noticed
  // here.
  if (app.world().contains_resource<tw::replication::ReplicationRegistry>()) register_story_replication(app);
}

}  // namespace tarn
