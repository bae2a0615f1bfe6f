#pragma once
// The story triggers of each trigger set, by id, with their dialogues and the index from watch key to the
// triggers that watch it. Filled from the tier-1 trigger files when stage-two loading begins; emptied when the
// game is left.
//
//   const TriggerMetadata* def = catalog.definition(TriggerSet::Tier1, "tier1.make_bascrete");
//   for (const std::string& id : catalog.watchers(TriggerSet::Tier1, TriggerWatchKey{MemoryWatchGroup::Items})) ...
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "core_game/emotional_core/trigger_definitions.hpp"
#include "ecs/ecs.hpp"

namespace tarn {

struct TriggerWatchKeyLess {
  bool operator()(const TriggerWatchKey& a, const TriggerWatchKey& b) const { return a.value < b.value; }
};

struct TriggerSetCatalog {
  std::unordered_map<std::string, TriggerMetadata> definitions;
  std::unordered_map<std::string, LocalizedDialogueGroup> dialogues;
  std::map<TriggerWatchKey, std::vector<std::string>, TriggerWatchKeyLess> watch_index;  // ids in filing order
};

struct TriggerCatalog {
  std::map<TriggerSet, TriggerSetCatalog> sets;

  // Files the trigger under its own set and id; each watch key lists the id once.
  void add(TriggerMetadata definition, LocalizedDialogueGroup dialogue);
  const TriggerMetadata* definition(TriggerSet set, const std::string& id) const;
  // The scenes of that language, or none (there is no fallback to another language).
  const DialogueGroupData* dialogue(TriggerSet set, const std::string& id, LanguageCode language) const;
  const std::vector<std::string>& watchers(TriggerSet set, const TriggerWatchKey& key) const;
};

// On entering stage-two loading, on every process: copies each loaded tier-1 trigger file into the catalog
// (the first file with an id wins) and reports the catalog ready. Stops the program on a file not loaded.
void populate_tier1_catalog(tw::ecs::World& world);

}  // namespace tarn
