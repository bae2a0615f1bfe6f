/*
 * Files triggers by set and id and answers lookups for the trigger systems. populate_tier1_catalog
 * copies the loaded assets in through add, then reports its loading step done. The pointers and
 * references handed out lead into the catalog's own maps, so they must not be kept after the
 * catalog is emptied.
 */
#include "core_game/emotional_core/trigger_catalog.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "asset/server.hpp"
#include "core_game/emotional_core/emotional_triggers/tiered/tier1_trigger_assets.hpp"
#include "core_game/game_modes.hpp"
#include "core_game/panic.hpp"

namespace tarn {

void TriggerCatalog::add(TriggerMetadata definition, LocalizedDialogueGroup dialogue) {
  TriggerSetCatalog& c = sets[definition.set];
  // Copied before definition is moved into the map below, since the dialogue is filed under the
  // same id afterwards.
  const std::string id = definition.id;
  for (const TriggerWatchKey& key : definition.watch_keys) {
    std::vector<std::string>& ids = c.watch_index[key];
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
  }
  c.definitions.insert_or_assign(id, std::move(definition));
  c.dialogues.insert_or_assign(id, std::move(dialogue));
}

const TriggerMetadata* TriggerCatalog::definition(TriggerSet set, const std::string& id) const {
  auto s = sets.find(set);
  if (s == sets.end()) return nullptr;
  auto d = s->second.definitions.find(id);
  return d == s->second.definitions.end() ? nullptr : &d->second;
}

const DialogueGroupData* TriggerCatalog::dialogue(TriggerSet set, const std::string& id, LanguageCode language) const {
  auto s = sets.find(set);
  if (s == sets.end()) return nullptr;
  auto d = s->second.dialogues.find(id);
  if (d == s->second.dialogues.end()) return nullptr;
  auto v = d->second.variants.find(language);
  return v == d->second.variants.end() ? nullptr : &v->second;
}

// A miss returns a shared empty list, so callers can loop over the result without a check and the
// reference stays valid.
const std::vector<std::string>& TriggerCatalog::watchers(TriggerSet set, const TriggerWatchKey& key) const {
  static const std::vector<std::string> kNone;
  auto s = sets.find(set);
  if (s == sets.end()) return kNone;
  auto w = s->second.watch_index.find(key);
  return w == s->second.watch_index.end() ? kNone : w->second;
}

void populate_tier1_catalog(tw::ecs::World& world) {
  const auto& assets = world.resource<Tier1TriggerAssets>();
  const auto& server = world.resource<tw::asset::AssetServer>();
  auto& catalog = world.resource_mut<TriggerCatalog>();
  for (const auto& handle : assets.triggers) {
    const DialogueTriggerAsset* asset = server.get(handle);
    if (asset == nullptr)
      panic(fmt::format("Tier1 trigger asset not yet loaded: Handle({}, \"{}\")", handle.id(), handle.path()));
    // Also makes a repeated run harmless: ids already filed are left as they are.
    if (catalog.definition(TriggerSet::Tier1, asset->metadata.id) != nullptr) continue;
    catalog.add(asset->metadata, asset->dialogue);
  }
  // Set only after the loop, so the catalog is not reported ready while files are still being
  // copied.
  world.resource_mut<StageTwoActivities>().set(StageTwoActivities::Tier1CatalogReady);
}

}  // namespace tarn
