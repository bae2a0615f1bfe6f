#pragma once
// The story's position: which story layer runs (`TriggerSet`, in trigger_definitions.hpp) and the tutorial's
// stage (`TutorialState`), both application-wide states; how far the current stage's dialogue has got
// (`TutorialStageTracker`, server only); and the replicated singleton through which joining clients follow both.
//
// Saves write the states by variant name ("FirstMekframe", "Tier1"); the wire carries their index as a varint.
#include <cstdint>
#include <optional>

#include "core_game/emotional_core/trigger_definitions.hpp"
#include "reflect/traits.hpp"
#include "serial/schema.hpp"

namespace tarn {

enum class TutorialState : std::uint8_t {
  WaitingForResources,
  Start,
  FirstLookAround,
  FirstMekframe,
  FirstCameraSwap,
  FirstResourceGathering,
  FirstOre,
  TutorialCompleted,
};
TW_ENUM(TutorialState, WaitingForResources, Start, FirstLookAround, FirstMekframe, FirstCameraSwap,
        FirstResourceGathering, FirstOre, TutorialCompleted)
TW_REFLECT(TutorialState, "tarnwright::core_game::emotional_core::emotional_triggers::tutorial_states",
           tw::reflect::kState)

struct TutorialStageTracker {
  bool playing = false;                       // a stage dialogue is playing
  bool finished = false;                      // the current stage's dialogue has finished
  std::optional<TutorialState> last_entered;  // the stage whose entry was last performed
  std::optional<TutorialState> pending;       // a stage whose dialogue could not start yet
  std::uint64_t scene = 0;                    // the stage dialogue's scene id: only its end finishes the stage
  friend bool operator==(const TutorialStageTracker&, const TutorialStageTracker&) = default;
};

// Client: the stage whose input restrictions were last applied from the replicated singleton.
struct ClientControlTracker {
  std::optional<TutorialState> applied;
};

// The one entity carrying the networked story position.
struct TutorialSingleton {};
TW_UNIT_RECORD(TutorialSingleton)
TW_REFLECT(TutorialSingleton, "tarnwright::core_game::emotional_core::emotional_triggers::tutorial_states",
           tw::reflect::kComponent | tw::reflect::kSerialize | tw::reflect::kDefault)

struct NetworkedTutorialState {
  TutorialState state = TutorialState::WaitingForResources;
  friend bool operator==(const NetworkedTutorialState&, const NetworkedTutorialState&) = default;
};
TW_WRAPPER(NetworkedTutorialState, state)

struct NetworkedTriggerSet {
  TriggerSet set = TriggerSet::Tutorial;
  friend bool operator==(const NetworkedTriggerSet&, const NetworkedTriggerSet&) = default;
};
TW_WRAPPER(NetworkedTriggerSet, set)

}  // namespace tarn
