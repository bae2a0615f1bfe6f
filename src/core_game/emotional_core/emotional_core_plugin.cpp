#include "core_game/emotional_core/emotional_core_plugin.hpp"

#include "core_game/emotional_core/emotional_events.hpp"
#include "core_game/emotional_core/memories.hpp"
#include "core_game/emotional_core/story_states.hpp"
#include "core_game/emotional_core/trigger_runtime.hpp"
#include "core_game/emotional_core/tutorial.hpp"
#include "core_game/game_modes.hpp"
#include "game_state.hpp"
#include "reflect/type_info.hpp"
#include "replication/replication.hpp"

namespace tarn {

TW_REFLECT_REGISTER(TutorialSingleton)

using namespace tw::ecs;
using namespace tw::app;
using core_game::ConnectingClient;
using core_game::PendingSaveLoadRequest;

namespace {

// A new game's values are final at once; a loaded game's become final when the loader has written them (the
// loader then inserts EmotionalStateReady itself).
template <class Marker, class Value>
void spawn_story_singleton(Commands cmd, std::optional<Res<PendingSaveLoadRequest>> load) {
  auto e = cmd.spawn(Marker{}, Value{}, tw::replication::Replicated{}, DespawnOnExit(GameState::Game));
  if (!load || !(*load)->pending) e.insert(EmotionalStateReady{});
}

}  // namespace

void register_story_replication(App& app) {
  using tw::replication::replicate;
  replicate<MemoriesSingleton>(app);
  replicate<Memories>(app);
  replicate<MoodSingleton>(app);
  replicate<Mood>(app);
  replicate<EmotionalStateReady>(app);
  replicate<TieredTriggerRuntimeSingleton>(app);
  replicate<TieredTriggerRuntime>(app);
  replicate<TutorialSingleton>(app);
  replicate<NetworkedTutorialState>(app);
  replicate<NetworkedTriggerSet>(app);
}

void EmotionalCore::build(App& app) const {
  app.init_resource<PendingSaveLoadRequest>();
  // A joining client receives the singletons by replication instead.
  app.add_systems(OnEnter(GameState::Game),
                  systems(spawn_story_singleton<MoodSingleton, Mood>, spawn_story_singleton<MemoriesSingleton, Memories>)
                      .run_if(Condition([](std::optional<Res<ConnectingClient>> c) { return !c.has_value(); })));
  app.add_plugins(EmotionalEvents{}, EmotionalTriggers{});
  if (app.world().contains_resource<tw::replication::ReplicationRegistry>()) register_story_replication(app);
}

}  // namespace tarn
