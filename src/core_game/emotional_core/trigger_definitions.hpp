/*
 * Pairs plain value types with serial descriptions, so that a trigger file can be read into a
 * DialogueTriggerAsset without hand-written parsing. Where a value is one of several kinds, a
 * struct wraps a std::variant and its data_enum description gives the alternatives their names in
 * the file. Conditions and actions are additionally marked as tag-and-content records; watch keys
 * and fire modes are not. The types only hold and compare data and evaluate nothing themselves.
 */
#pragma once
// Trigger-group files (ending "d_group.ron"): what a story trigger watches, when it may fire, how often,
// what it does before and after its dialogue, and the dialogue itself per language.
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "core_game/building_management/building_type.hpp"
#include "core_game/emotional_core/memory_keys.hpp"
#include "core_game/event_manager/dialogue/dialogue_data.hpp"
#include "core_game/production/given_recipe.hpp"
#include "serial/schema.hpp"

namespace tarn {

// Also the key of TieredTriggerRuntime::sets. Tutorial has the value zero, so a value-initialised
// set, as in TriggerMetadata, means Tutorial.
enum class TriggerSet : std::uint8_t { Tutorial, Tier1 };
TW_ENUM(TriggerSet, Tutorial, Tier1)

struct TriggerWatchKey {
  // std::monostate stands first, so a default-constructed key is Unconditional and not some memory
  // group.
  std::variant<std::monostate, MemoryWatchGroup, MoodAxis> value;  // Unconditional, MemoryGroup, MoodAxis
  friend bool operator==(const TriggerWatchKey&, const TriggerWatchKey&) = default;
};
constexpr auto tw_describe(tw::serial::Tag<TriggerWatchKey>) {
  using namespace tw::serial;
  // The names have no link to the alternatives other than their position: monostate,
  // MemoryWatchGroup, MoodAxis. Reordering one list without the other would give a kind the wrong
  // name.
  return data_enum("TriggerWatchKey", &TriggerWatchKey::value, unit_variant("Unconditional"),
                   newtype_variant("MemoryGroup"), newtype_variant("MoodAxis"));
}

struct TriggerCooldown {
  // A length of time, whereas TriggerSetRuntime::cooldowns holds the clock time from which a
  // trigger may fire again.
  double seconds = 0;
  friend bool operator==(const TriggerCooldown&, const TriggerCooldown&) = default;
};
constexpr auto tw_describe(tw::serial::Tag<TriggerCooldown>) {
  return tw::serial::record<TriggerCooldown>("Cooldown", tw::serial::field("seconds", &TriggerCooldown::seconds));
}

// May fire again whenever its conditions hold.
struct FireRepeatable {
  friend bool operator==(const FireRepeatable&, const FireRepeatable&) = default;
};
// Fires at most once.
struct FireOnce {
  friend bool operator==(const FireOnce&, const FireOnce&) = default;
};

struct TriggerFireMode {
  // FireRepeatable is the first alternative, so metadata built in code without a fire mode is
  // repeatable.
  std::variant<FireRepeatable, FireOnce, TriggerCooldown> value;
  friend bool operator==(const TriggerFireMode&, const TriggerFireMode&) = default;
};
constexpr auto tw_describe(tw::serial::Tag<TriggerFireMode>) {
  using namespace tw::serial;
  // Repeatable and Once carry no data; Cooldown brings the fields of its own record, here
  // `seconds`.
  return data_enum("TriggerFireMode", &TriggerFireMode::value, unit_variant("Repeatable"), unit_variant("Once"),
                   struct_variant("Cooldown"));
}

struct MemoryAmountCondition {
  MemoryValue value{};
  ThresholdComparison comparison{};
  // Unsigned, so a negative threshold cannot be expressed here, unlike the float threshold of
  // MoodValueCondition.
  std::uint64_t threshold = 0;
  friend bool operator==(const MemoryAmountCondition&, const MemoryAmountCondition&) = default;
};
constexpr auto tw_describe(tw::serial::Tag<MemoryAmountCondition>) {
  using namespace tw::serial;
  return record<MemoryAmountCondition>("MemoryAmount", field("value", &MemoryAmountCondition::value),
                                       field("comparison", &MemoryAmountCondition::comparison),
                                       field("threshold", &MemoryAmountCondition::threshold));
}

struct MoodValueCondition {
  MoodAxis axis{};
  ScalarComparison comparison{};
  float threshold = 0;
  // The threshold compares as a float, so a condition holding NaN is not even equal to itself.
  friend bool operator==(const MoodValueCondition&, const MoodValueCondition&) = default;
};
constexpr auto tw_describe(tw::serial::Tag<MoodValueCondition>) {
  using namespace tw::serial;
  return record<MoodValueCondition>("MoodValue", field("axis", &MoodValueCondition::axis),
                                    field("comparison", &MoodValueCondition::comparison),
                                    field("threshold", &MoodValueCondition::threshold));
}

// Written as a tag-and-content record: `t` names the variant, `c` holds its record, in either order.
struct TriggerCondition {
  std::variant<MemoryAmountCondition, MoodValueCondition> value;
  friend bool operator==(const TriggerCondition&, const TriggerCondition&) = default;
};
constexpr auto tw_describe(tw::serial::Tag<TriggerCondition>) {
  using namespace tw::serial;
  // A mood condition thus has MoodValue under `t` and a record of axis, comparison and threshold
  // under `c`. The names follow the order of the variant's alternatives.
  return data_enum("TriggerCondition", &TriggerCondition::value, struct_variant("MemoryAmount"),
                   struct_variant("MoodValue"))
      .adjacently_tagged("t", "c");
}

struct AdjustMoodAction {
  MoodAxis axis{};
  // Signed, so the same action can express a fall as well as a rise.
  float amount = 0;
  friend bool operator==(const AdjustMoodAction&, const AdjustMoodAction&) = default;
};
constexpr auto tw_describe(tw::serial::Tag<AdjustMoodAction>) {
  using namespace tw::serial;
  return record<AdjustMoodAction>("AdjustMood", field("axis", &AdjustMoodAction::axis),
                                  field("amount", &AdjustMoodAction::amount));
}

struct GrantRecipesAction {
  std::vector<GivenRecipe> recipes;
  friend bool operator==(const GrantRecipesAction&, const GrantRecipesAction&) = default;
};
constexpr auto tw_describe(tw::serial::Tag<GrantRecipesAction>) {
  return tw::serial::record<GrantRecipesAction>("GrantRecipes",
                                                tw::serial::field("recipes", &GrantRecipesAction::recipes));
}

struct GrantBuildingsAction {
  std::vector<BuildingType> buildings;
  friend bool operator==(const GrantBuildingsAction&, const GrantBuildingsAction&) = default;
};
constexpr auto tw_describe(tw::serial::Tag<GrantBuildingsAction>) {
  return tw::serial::record<GrantBuildingsAction>("GrantBuildings",
                                                  tw::serial::field("buildings", &GrantBuildingsAction::buildings));
}

struct TriggerAction {
  std::variant<AdjustMoodAction, GrantRecipesAction, GrantBuildingsAction> value;
  friend bool operator==(const TriggerAction&, const TriggerAction&) = default;
};
constexpr auto tw_describe(tw::serial::Tag<TriggerAction>) {
  using namespace tw::serial;
  // A new kind of action needs an alternative in the variant and a name at the same position in
  // this list.
  return data_enum("TriggerAction", &TriggerAction::value, struct_variant("AdjustMood"), struct_variant("GrantRecipes"),
                   struct_variant("GrantBuildings"))
      .adjacently_tagged("t", "c");
}

struct TriggerMetadata {
  std::string id;  // the catalog's key; need not match the file name
  TriggerSet set{};
  std::vector<TriggerWatchKey> watch_keys;
  std::vector<TriggerCondition> conditions;  // all must hold
  TriggerFireMode fire_mode;
  std::vector<TriggerAction> before_dialogue;
  // Due once the active trigger's scene has ended, which handle_dialogue_completion in
  // tutorial.cpp reacts to.
  std::vector<TriggerAction> after_dialogue;
  // Vectors compare element by element, so the same conditions in another order make two metadata
  // unequal.
  friend bool operator==(const TriggerMetadata&, const TriggerMetadata&) = default;
};
// A new member joins operator== by itself, but must be added to this list to become part of the
// described record.
TW_RECORD(TriggerMetadata, id, set, watch_keys, conditions, fire_mode, before_dialogue, after_dialogue)

struct DialogueTriggerAsset {
  TriggerMetadata metadata;
  // The map need not hold every language, so a look-up has to allow for a missing entry.
  LocalizedDialogueGroup dialogue;
  friend bool operator==(const DialogueTriggerAsset&, const DialogueTriggerAsset&) = default;
};
TW_RECORD(DialogueTriggerAsset, metadata, dialogue)

inline constexpr const char* kTier1TriggerFolder = "core/event_data/dialogue/tier1";

}  // namespace tarn
