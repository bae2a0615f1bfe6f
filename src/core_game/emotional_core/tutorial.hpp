#pragma once
// The tutorial: seven stages that talk the player through the first steps while the input categories open one
// by one; then the story hands over to the tier-1 triggers. The server drives the stages; joining clients follow
// the replicated singleton and restrict their own player's input the same way.
//
// The stage table and the advance rule are pure; the systems in the .cpp apply them.
#include <optional>
#include <vector>

#include "app/app.hpp"
#include "core_game/building_management/building_type.hpp"
#include "core_game/emotional_core/memories.hpp"
#include "core_game/emotional_core/story_states.hpp"
#include "core_game/event_manager/input_overrides/input_overrides.hpp"

namespace tarn {

struct MoodChange {
  MoodAxis axis{};
  float amount = 0.0f;
};

// What entering a stage adds to the mood.
std::vector<MoodChange> stage_mood(TutorialState stage);
// The input restrictions a stage imposes: everything disabled, then its categories enabled again.
std::vector<InputRestrictionEvent> stage_controls(TutorialState stage);
bool stage_has_dialogue(TutorialState stage);
// The buildings granted when the tutorial's last stage with dialogue ends.
const std::vector<BuildingType>& tutorial_granted_buildings();

// The stage the tutorial moves on to now, if any. `TutorialCompleted` hands over to Tier1 instead (none here).
std::optional<TutorialState> next_tutorial_stage(TutorialState stage, const Memories& m,
                                                 const TutorialStageTracker& tracker);

// Set when a game is entered to load a save: the stage the save restores is entered without its mood again,
// since the saved mood already holds it.
struct TutorialRestoreGuard {
  bool restoring = false;
};

// The story-position states and trackers, the tier-1 triggers, the tutorial stages, the dialogue-completion
// handling and the synchronisation of the story position with joining clients.
struct EmotionalTriggers {
  void build(tw::app::App& app) const;
};

}  // namespace tarn
