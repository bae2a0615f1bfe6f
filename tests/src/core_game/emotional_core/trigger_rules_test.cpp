// The story's pure rules: which watch keys changed, when a trigger is eligible, how conditions compare, which
// triggers are due, the counting rules and the tutorial's advance rule.
#include <gtest/gtest.h>

#include "core_game/emotional_core/emotional_events.hpp"
#include "core_game/emotional_core/tiered_triggers.hpp"
#include "core_game/emotional_core/tutorial.hpp"
#include "support/log_capture.hpp"

namespace tarn {
namespace {

using M = MemoryValue;
using W = MemoryWatchGroup;

// The two overloads pick the alternative of the watch key by argument type, so the tests write a
// memory group and a mood axis the same way.
TriggerWatchKey key(W g) { return TriggerWatchKey{g}; }
TriggerWatchKey key(MoodAxis a) { return TriggerWatchKey{a}; }
// The empty alternative stands for a key that counts as changed on every evaluation.
const TriggerWatchKey kUnconditional{std::monostate{}};

TriggerCondition memory(M v, ThresholdComparison c, std::uint64_t t) { return {MemoryAmountCondition{v, c, t}}; }
TriggerCondition mood_is(MoodAxis a, ScalarComparison c, float t) { return {MoodValueCondition{a, c, t}}; }

// Each trigger goes into the Tier1 set, which is why the tests look the catalog up under that key.
// It fires once unless a mode is given, and both action lists stay empty.
TriggerMetadata trigger(std::string id, std::vector<TriggerWatchKey> watch, std::vector<TriggerCondition> conditions,
                        TriggerFireMode mode = {FireOnce{}}) {
  return TriggerMetadata{std::move(id), TriggerSet::Tier1, std::move(watch), std::move(conditions), mode, {}, {}};
}

TEST(TriggerRules, ChangedWatchKeysFollowTheSnapshots) {
  TriggerSetRuntime rt;
  Memories m;
  Mood mood;
  const std::vector<TriggerWatchKey> first = changed_watch_keys(rt, m, mood);
  // The comparison covers the order too: the unconditional key, the memory groups, Any after them,
  // and then the mood axes.
  const std::vector<TriggerWatchKey> everything{kUnconditional,
                                                key(W::Buildings),
                                                key(W::BuildingMenus),
                                                key(W::Items),
                                                key(W::CameraSwitches),
                                                key(W::Mekframes),
                                                key(W::Any),
                                                key(MoodAxis::Security),
                                                key(MoodAxis::Confidence),
                                                key(MoodAxis::Organized),
                                                key(MoodAxis::Nature),
                                                key(MoodAxis::Efficient)};
  EXPECT_EQ(first, everything) << "before the first snapshot everything counts as changed";

  // With both snapshots equal to the current values, only the unconditional key is left.
  rt.memories_snapshot = m;
  rt.mood_snapshot = mood;
  EXPECT_EQ(changed_watch_keys(rt, m, mood), std::vector<TriggerWatchKey>{kUnconditional});
  // Two counters in different groups and one mood axis change. Any appears once, however many
  // groups changed, and the untouched groups and axes stay out.
  m.items.screws = 1;
  m.mekframes.tier0_mekframe = 1;
  mood.nature = -0.5f;
  EXPECT_EQ(changed_watch_keys(rt, m, mood),
            (std::vector<TriggerWatchKey>{kUnconditional, key(W::Items), key(W::Mekframes), key(W::Any),
                                          key(MoodAxis::Nature)}));
}

TEST(TriggerRules, ConditionsCompareCountersExactlyAndMoodWithinAnEpsilon) {
  Memories m;
  Mood mood;
  // A fresh counter is 0, and 0 < 1 holds: a counter that was never raised still takes part in
  // comparisons.
  EXPECT_TRUE(condition_holds(memory(M::ItemsIronOre, ThresholdComparison::LessThan, 1), m, mood));
  m.items.iron_ore = 3;
  struct Row {
    ThresholdComparison c;
    std::uint64_t t;
    bool holds;
  };
  // The counter is 3 throughout. The thresholds of 3 separate the strict comparisons from the
  // inclusive ones, and LessOrEqual gets 2 because 3 <= 2 must fail.
  for (Row r : {Row{ThresholdComparison::GreaterThan, 3, false}, Row{ThresholdComparison::GreaterOrEqual, 3, true},
                Row{ThresholdComparison::Equal, 3, true}, Row{ThresholdComparison::LessThan, 3, false},
                Row{ThresholdComparison::LessOrEqual, 2, false}})
    EXPECT_EQ(condition_holds(memory(M::ItemsIronOre, r.c, r.t), m, mood), r.holds) << int(r.c);

  mood.security = 10.0000001f;
  EXPECT_TRUE(condition_holds(mood_is(MoodAxis::Security, ScalarComparison::Equal, 10.0f), m, mood));
  // A difference of 0.001 is already outside the tolerance, so Equal fails and GreaterThan holds
  // for the same value.
  mood.security = 10.001f;
  EXPECT_FALSE(condition_holds(mood_is(MoodAxis::Security, ScalarComparison::Equal, 10.0f), m, mood));
  EXPECT_TRUE(condition_holds(mood_is(MoodAxis::Security, ScalarComparison::GreaterThan, 10.0f), m, mood));
}

TEST(TriggerRules, FireModesDecideEligibility) {
  TriggerSetRuntime rt;
  const TriggerFireMode cooldown{TriggerCooldown{30.0}};
  // Fired at 100 with a cooldown of 30 seconds, so the trigger is barred at 129.9 and free again
  // at exactly 130.
  record_trigger_fired(rt, "c", cooldown, 100.0);
  EXPECT_FALSE(trigger_eligible(rt, "c", cooldown, 129.9));
  EXPECT_TRUE(trigger_eligible(rt, "c", cooldown, 130.0));
  // A trigger that fires once stays barred however much time passes.
  record_trigger_fired(rt, "o", {FireOnce{}}, 0.0);
  EXPECT_FALSE(trigger_eligible(rt, "o", {FireOnce{}}, 1e9));
  record_trigger_fired(rt, "r", {FireRepeatable{}}, 0.0);
  EXPECT_TRUE(trigger_eligible(rt, "r", {FireRepeatable{}}, 0.0));
  // The single entries belong to c and o, so r has left no trace in either container.
  EXPECT_TRUE(rt.cooldowns.size() == 1 && rt.fired_once.size() == 1) << "Repeatable records nothing";
}

TEST(TriggerRules, OnlyWatchedChangesMakeATriggerDue) {
  TriggerCatalog catalog;
  // The three triggers differ in what they watch: a group, the unconditional key and nothing at
  // all.
  catalog.add(trigger("ore", {key(W::Items)}, {memory(M::ItemsIronOre, ThresholdComparison::GreaterOrEqual, 1)}), {});
  catalog.add(trigger("always", {kUnconditional}, {}, {FireRepeatable{}}), {});
  catalog.add(trigger("never", {}, {}), {});
  const TriggerSetCatalog* c = &catalog.sets.at(TriggerSet::Tier1);

  TriggerSetRuntime rt;
  Memories m;
  Mood mood;
  // There are no snapshots yet, so every key counts as changed. The ore trigger is looked at but
  // fails with 0 ore, while the one without keys is passed over although it has no condition to
  // fail.
  evaluate_triggers(rt, c, m, mood, 0.0);
  EXPECT_EQ(rt.queue, std::deque<std::string>{"always"}) << "no watch key: never a candidate";

  m.items.iron_ore = 1;  // the watched items group changed and the condition holds
  evaluate_triggers(rt, c, m, mood, 1.0);
  EXPECT_EQ(rt.queue, (std::deque<std::string>{"always", "ore"})) << "a repeatable waiting is not queued twice";

  TriggerCatalog building_watch;
  building_watch.add(
      trigger("ore", {key(W::Buildings)}, {memory(M::ItemsIronOre, ThresholdComparison::GreaterOrEqual, 1)}), {});
  // The snapshots are filled in by hand; without them the first evaluation would treat the
  // buildings group as changed and queue the trigger at once.
  TriggerSetRuntime later;
  later.memories_snapshot = Memories{};
  later.mood_snapshot = Mood{};
  Memories items_only;
  items_only.items.iron_ore = 1;
  const TriggerSetCatalog* bw = &building_watch.sets.at(TriggerSet::Tier1);
  evaluate_triggers(later, bw, items_only, mood, 0.0);
  EXPECT_TRUE(later.queue.empty()) << "true through an unwatched group: waits";
  // Keeps the ore and adds a merger. The condition does not mention mergers: the watched group
  // decides when a trigger is looked at, the condition whether it is queued.
  Memories with_building = items_only;
  with_building.buildings.merger = 1;
  evaluate_triggers(later, bw, with_building, mood, 0.0);
  EXPECT_EQ(later.queue, std::deque<std::string>{"ore"});
}

TEST(TriggerRules, ActionsAdjustMoodAndGrantPermissions) {
  Mood mood;
  mood.nature = 3.0f;
  RecipePermissions recipes;
  BuildPermissions buildings;
  // Must exist before the actions run, or their log lines would be missed.
  tw::test::LogCapture log;
  // The power pole is granted twice on purpose; the permissions must still hold one kind. The mood
  // goes from 3 to 3 - 5 = -2, so it is not held at zero.
  run_actions({{AdjustMoodAction{MoodAxis::Nature, -5.0f}},
               {GrantRecipesAction{{GivenRecipe::SmeltBascrete, GivenRecipe::HandcraftIronIngot}}},
               {GrantBuildingsAction{{BuildingType::PowerPole}}},
               {GrantBuildingsAction{{BuildingType::PowerPole}}}},
              &mood, &recipes, &buildings);
  EXPECT_FLOAT_EQ(mood.nature, -2.0f);
  EXPECT_EQ(recipes.recipes.size(), 2u);
  EXPECT_EQ(buildings.kinds.size(), 1u);
  // A play-through reads from the log what the story handed out.
  const std::string lines = log.text();
  EXPECT_NE(lines.find("Story granted recipes: smelt_bascrete, handcraft_iron_ingot"), std::string::npos) << lines;
  EXPECT_NE(lines.find("Story granted buildings: power_pole"), std::string::npos) << lines;
  // Only the permissions this action needs are reported as missing. The death test runs the call
  // in a child process, so the test itself carries on.
  EXPECT_DEATH(run_actions({{GrantRecipesAction{{GivenRecipe::SmeltBascrete}}}}, &mood, nullptr, nullptr),
               "grant_recipes action requires RecipePermissions resource");
}

TEST(StoryCounting, CameraSwitchesAndPanelsFollowTheirRules) {
  using G = GameMode;
  // The mode being entered comes first and the mode being left second. Only moves between Global
  // and Mekframe count; the loading and menu cases below give nothing.
  EXPECT_EQ(camera_switch_on_enter(G::Mekframe, G::Global), CameraSwitch::FromGlobalToMekframe);
  EXPECT_EQ(camera_switch_on_enter(G::Global, G::Mekframe), CameraSwitch::ToGlobal);
  EXPECT_EQ(camera_switch_on_enter(G::Global, G::StageTwoLoading), std::nullopt);
  EXPECT_EQ(camera_switch_on_enter(G::Global, G::MainMenu), std::nullopt);
  EXPECT_EQ(camera_switch_on_enter(G::Mekframe, G::MainMenu), std::nullopt);

  Memories m;
  // The first call brings the counter to 2^64 - 1, so adding 2 wraps it round to 1.
  count_items_produced(m, ItemType::Screws, ~std::uint64_t{0});
  count_items_produced(m, ItemType::Screws, 2);
  EXPECT_EQ(m.items.screws, 1u) << "wrapping addition";
  EXPECT_DEATH(count_mekframe_built(m, "tier1_mekframe"), "Unknown mekframe type: tier1_mekframe");
  EXPECT_DEATH(count_building_menu_opened(m, BuildingType::Merger),
               "BuildingMenuOpened: unsupported building type Merger");
}

TEST(TutorialRules, StagesAdvanceOnWhatThePlayerDid) {
  using S = TutorialState;
  Memories m;
  // The two trackers differ only in their first two flags: one has its dialogue still running, the
  // other has it finished.
  TutorialStageTracker playing{true, false, S::FirstCameraSwap, std::nullopt};
  TutorialStageTracker done{false, true, S::FirstCameraSwap, std::nullopt};
  EXPECT_EQ(next_tutorial_stage(S::Start, m, playing), std::nullopt);
  EXPECT_EQ(next_tutorial_stage(S::Start, m, done), S::FirstLookAround);
  // One switch each way is not enough; with a second return to the mekframe the stage moves on,
  // but only once its dialogue is done.
  m.camera_switches.to_global = 1;
  m.camera_switches.from_global_to_mekframe = 1;
  EXPECT_EQ(next_tutorial_stage(S::FirstCameraSwap, m, done), std::nullopt) << "two switches";
  m.camera_switches.from_global_to_mekframe = 2;
  EXPECT_EQ(next_tutorial_stage(S::FirstCameraSwap, m, playing), std::nullopt) << "its dialogue still plays";
  EXPECT_EQ(next_tutorial_stage(S::FirstCameraSwap, m, done), S::FirstResourceGathering);
  // Opening the core's menu moves this stage on even while its dialogue plays, unlike the camera
  // stage above.
  m.building_menus.tier1_core = 1;
  EXPECT_EQ(next_tutorial_stage(S::FirstLookAround, m, playing), S::FirstMekframe) << "need not wait";
  // The counters set so far do not end the waiting stage, even with its dialogue done.
  EXPECT_EQ(next_tutorial_stage(S::WaitingForResources, m, done), std::nullopt);

  EXPECT_EQ(stage_controls(S::Start).size(), 1u);
  // The last control event of the finished tutorial must give all input back to the player.
  EXPECT_EQ(stage_controls(S::TutorialCompleted).back().kind, InputRestrictionEvent::Kind::EnableAllInput);
}

}  // namespace
}  // namespace tarn
