// The story layer on its real plug-ins: game events count into the memories, the tutorial walks its seven
// stages as a scripted player does what each asks while the input categories open, the tier-1 triggers queue
// and play one at a time and grant what they name, and every new game starts the story afresh.
#include <gtest/gtest.h>

#include "core_game/global_mode_ui/global_mode_ui.hpp"
#include "core_game/power/components.hpp"
#include "engine/audio/wave_capture.hpp"
#include "log_capture.hpp"
#include "story_fixture.hpp"

namespace tarn {
namespace {

using test::StoryWorld;
using test::tier0_mekframe_built;
using C = InputCategory;
using S = TutorialState;
using B = BuildingType;
using MusicKind = MusicCommand::Kind;

// Drives the story plug-ins through whole games in virtual time and checks what the player would
// notice: counters, stages, open controls, granted permissions and shown lines. Messages sent by a
// test are counted into the memories; the tutorial stages and tier-1 triggers advance on them, and
// the dialogues they start gate the next step. The order of sends and frames therefore matters:
// send() runs one frame, state() and mode() run two, and the extra frames() calls give chained
// requests time to settle.
const tw::audio::test::WaveCapture capture("story");

class Story : public StoryWorld {};

TEST_F(Story, GameEventsCountIntoTheirMemories) {
  new_game();
  const tw::ecs::Entity belt = world().spawn().id();
  // A bare entity is enough for both events, since these counts depend on the building type in the
  // message.
  send(BuildingBuilt{belt, B::BeltCurveLevel1Mirror});
  send(BuildingBuilt{belt, B::Fabricator});
  EXPECT_EQ(memories().buildings.belt_curve_level_1, 1u) << "the mirrored curve counts as a level-1 curve";
  EXPECT_EQ(memories().buildings.fabricator, 1u);

  send(ItemProduced{ItemType::Bascrete, 5});
  // A produced amount of zero is a valid message and leaves its counter at zero.
  send(ItemProduced{ItemType::Screws, 0});
  EXPECT_EQ(memories().items.bascrete, 5u);
  EXPECT_EQ(memories().items.screws, 0u);

  send(tier0_mekframe_built());
  EXPECT_EQ(memories().mekframes.tier0_mekframe, 1u);

  send(BuildingMenuOpened{B::Furnace});
  // The copy is taken after the furnace panel was counted. Comparing the whole record later shows
  // that no counter moved, not just that the expected ones stayed put.
  const Memories before = memories();
  send(BuildingMenuOpened{B::Generator});
  send(BuildingMenuOpened{B::BasePlate});
  EXPECT_EQ(memories(), before) << "generator and base-plate panels count nothing";
  EXPECT_EQ(memories().building_menus.furnace, 1u);
}

TEST_F(Story, OnlyOverviewMekframeSwitchesCountAsCameraSwitches) {
  new_game();  // Loading -> Global: no switch
  mode(GameMode::Mekframe);
  mode(GameMode::Global);
  mode(GameMode::MainMenu);
  mode(GameMode::Global);  // from the in-game menu: no switch
  mode(GameMode::MainMenu);
  mode(GameMode::Mekframe);  // from the in-game menu: no switch
  // Of the seven mode changes, counting the one in new_game(), just Global to Mekframe and
  // Mekframe to Global directly after it count, one for each direction.
  EXPECT_EQ(memories().camera_switches.from_global_to_mekframe, 1u);
  EXPECT_EQ(memories().camera_switches.to_global, 1u);
  EXPECT_EQ(memories().camera_switches.between_mekframe, 0u);
}

TEST_F(Story, APowerConsumerOutOfEveryGridIsReportedOnceTheGridsSettle) {
  new_game();
  const tw::ecs::Entity power =
      world().spawn(PowerGridDirtySingleton{}, PowerGridDirty{true}, tw::app::DespawnOnExit(GameState::Game)).id();
  // This consumer's grid is left unset, while the next one points at a grid entity. That field is
  // the difference the check has to see.
  const tw::ecs::Entity lone = world().spawn(PowerConsumer{10.0f}).id();
  PowerConsumer connected{10.0f};
  connected.grid = world().spawn().id();
  const tw::ecs::Entity served = world().spawn(connected).id();
  const tw::ecs::Entity pole = world().spawn().id();  // no PowerConsumer: never judged
  // Written straight to the queue instead of through send(), so that all three buildings arrive in
  // the same frame.
  world().resource_mut<tw::ecs::Messages<BuildingBuilt>>().write({lone, B::Furnace});
  world().resource_mut<tw::ecs::Messages<BuildingBuilt>>().write({served, B::Fabricator});
  world().resource_mut<tw::ecs::Messages<BuildingBuilt>>().write({pole, B::PowerPole});
  frames(5);
  EXPECT_EQ(memories().buildings.placed_outside_power, 0u) << "pending while the grids are dirty";
  EXPECT_TRUE(world().has<PendingOutsidePowerCheck>(lone));
  EXPECT_FALSE(world().has<PendingOutsidePowerCheck>(pole));

  // Clearing the flag ends the wait. Both consumers are judged and lose their marker, but only the
  // one without a grid adds to the counter.
  world().get_mut<PowerGridDirty>(power)->value = false;
  frames(3);
  EXPECT_EQ(memories().buildings.placed_outside_power, 1u);
  EXPECT_FALSE(world().has<PendingOutsidePowerCheck>(lone));
  EXPECT_FALSE(world().has<PendingOutsidePowerCheck>(served));
}

TEST_F(Story, TheTutorialWalksItsSevenStagesAndHandsOverToTier1) {
  new_game();
  frames(4);
  ASSERT_EQ(stage(), S::Start);
  EXPECT_FLOAT_EQ(mood().confidence, 5.0f);
  EXPECT_FLOAT_EQ(mood().security, 5.0f);
  EXPECT_TRUE(tracker().playing);
  // The loop repeats after later stages; here it covers the state in which the opening has taken
  // every listed category away.
  for (C c : {C::Movement, C::Building, C::Camera, C::Menu}) EXPECT_FALSE(allowed(c)) << "opening: all blocked";
  EXPECT_TRUE(dialogue_showing());
  EXPECT_EQ(std::count(music().begin(), music().end(), MusicKind::Start), 0);
  finish_dialogue();
  EXPECT_EQ(std::count(music().begin(), music().end(), MusicKind::Start), 1) << "the music begins after it";
  const auto start = std::find(music().begin(), music().end(), MusicKind::Start);
  // Also makes sure that an entry follows Start, so that reading start[1] stays inside the vector.
  ASSERT_TRUE(start != music().end() && start + 1 != music().end());
  EXPECT_EQ(start[1], MusicKind::Unduck) << "and the opening's duck is lifted";

  ASSERT_EQ(stage(), S::FirstLookAround);
  EXPECT_TRUE(allowed(C::Camera) && allowed(C::Movement) && allowed(C::Menu));
  EXPECT_FALSE(allowed(C::Building));
  finish_dialogue();
  EXPECT_TRUE(allowed(C::Building)) << "building opens when the look-around dialogue ends";

  // Opening the core's panel is what this stage waits for; its own dialogue has already ended.
  send(BuildingMenuOpened{B::Tier1Core});
  frames(4);
  ASSERT_EQ(stage(), S::FirstMekframe);
  for (C c : {C::Movement, C::Building, C::Camera, C::Menu}) EXPECT_TRUE(allowed(c));
  send(tier0_mekframe_built());  // during its dialogue: the stage moves on at once
  frames(4);
  ASSERT_EQ(stage(), S::FirstCameraSwap);

  // new_game() ended in the overview, so these two calls are switches one and two. The next change
  // to Mekframe is the third and moves the stage on.
  mode(GameMode::Mekframe);
  mode(GameMode::Global);
  finish_dialogue();
  EXPECT_EQ(stage(), S::FirstCameraSwap) << "two switches are not enough";
  mode(GameMode::Mekframe);
  frames(4);
  ASSERT_EQ(stage(), S::FirstResourceGathering);

  send(ItemProduced{ItemType::IronIngot, 3});
  // Letting the dialogue end first shows that the stage is held by the missing ore and not by talk
  // still playing.
  finish_dialogue();
  EXPECT_EQ(stage(), S::FirstResourceGathering) << "ingots are not ore";
  send(ItemProduced{ItemType::ZincOre, 1});
  frames(4);
  ASSERT_EQ(stage(), S::FirstOre);
  EXPECT_TRUE(build_permissions().kinds.empty()) << "granted when its dialogue ends";
  finish_dialogue();
  frames(3);

  EXPECT_EQ(stage(), S::TutorialCompleted);
  EXPECT_EQ(trigger_set(), TriggerSet::Tier1);
  const std::vector<B>& granted = tutorial_granted_buildings();
  // Set equality works both ways: a missing grant fails, and so does a building granted beyond the
  // list.
  EXPECT_EQ(build_permissions().kinds, std::unordered_set<B>(granted.begin(), granted.end()));
  EXPECT_FALSE(build_permissions().kinds.contains(B::LifterLevel2));
  EXPECT_EQ(granted.size(), 11u);
  for (C c : {C::Movement, C::Building, C::Camera, C::Menu}) EXPECT_TRUE(allowed(c));
  // Confidence and security stood at 5 after the opening. The totals are sums over the stages, so
  // an amount skipped or added twice changes them.
  EXPECT_FLOAT_EQ(mood().confidence, 62.0f);
  EXPECT_FLOAT_EQ(mood().security, 36.0f);
  EXPECT_FLOAT_EQ(mood().organized, 38.0f);
  EXPECT_FLOAT_EQ(mood().nature, 12.0f);
  EXPECT_FLOAT_EQ(mood().efficient, 30.0f);

  // Tier 1 takes over: its first evaluation sees the ore gathered during the tutorial.
  frames(4);
  // The single zinc ore sent during the resource stage makes this trigger due, without any new
  // message after the handover.
  EXPECT_EQ(tier1().active, "tier1.discover_zinc_ingot");
  // The recipe is already there while the trigger is still active, so it was granted at the start
  // and not at the end of the dialogue.
  EXPECT_TRUE(recipe_permissions().recipes.contains(GivenRecipe::SmeltZincIngot));
}

// Gives every text a scene of its own instead of putting several lines into one scene. The list
// must not be empty, because the first text builds the group that the others are appended to.
DialogueGroupData lines(const std::vector<std::string>& texts) {
  DialogueGroupData group = test::one_line_scene(texts.front());
  for (std::size_t i = 1; i < texts.size(); ++i)
    group.dialogue_scenes.push_back(test::one_line_scene(texts[i]).dialogue_scenes[0]);
  return group;
}

// Crafting the mekframe at once enters the camera-swap stage while the mekframe scene plays: its instructions
// wait for that scene and are all shown after it, and the stage counts as talking until they end.
TEST_F(Story, TheCameraSwapLinesFollowTheMekframeSceneWhenTheMekframeIsCraftedAtOnce) {
  // Replaced before the game starts, so the stages find the longer scenes when they ask for them.
  // Three scenes keep the mekframe dialogue running while the player is already ahead.
  auto& lib = world().resource_mut<DialogueLibrary>();
  lib.tutorial.first_mekframe = lines({"mekframe 1", "mekframe 2", "mekframe 3"});
  lib.tutorial.first_camera_swap = lines({"swap 1", "swap 2", "swap 3"});
  new_game();
  // The first call ends the opening and the second the look-around dialogue that follows it.
  finish_dialogue();
  finish_dialogue();
  send(BuildingMenuOpened{B::Tier1Core});
  frames(4);
  ASSERT_EQ(stage(), S::FirstMekframe);
  send(tier0_mekframe_built());
  frames(4);
  ASSERT_EQ(stage(), S::FirstCameraSwap);
  // Two rounds make four switches, more than the three that the stage needs, so only the
  // unfinished dialogue can hold it back.
  for (int i = 0; i < 2; ++i) {  // the switches the stage asks for, while the mekframe scene still plays
    mode(GameMode::Mekframe);
    mode(GameMode::Global);
  }
  std::vector<std::string> shown;
  std::vector<S> stage_while_swap_lines;
  // Stops when no dialogue is shown or requested, or after 2000 frames of 10 ms, which is 20 s of
  // virtual time.
  for (int i = 0; i < 2000 && dialogue_showing(); ++i) {
    const auto& display = world().resource<DialogueDisplayState>();
    const auto* text = display.text ? world().get<tw::ui::Text>(*display.text) : nullptr;
    // Empty text between lines is skipped, and a line that stays up for many frames is recorded
    // once, because it equals the last entry.
    if (text && !text->value.empty() && (shown.empty() || shown.back() != text->value)) {
      shown.push_back(text->value);
      // The stage is sampled at the moment each swap line first appears, giving three samples to
      // compare below.
      if (text->value.starts_with("swap")) stage_while_swap_lines.push_back(stage());
    }
    frame();
  }
  EXPECT_EQ(shown, (std::vector<std::string>{"mekframe 1", "mekframe 2", "mekframe 3", "swap 1", "swap 2", "swap 3"}));
  EXPECT_EQ(stage_while_swap_lines, std::vector<S>(3, S::FirstCameraSwap)) << "not left before its lines end";
  frames(4);
  EXPECT_EQ(stage(), S::FirstResourceGathering);
}

TEST_F(Story, Tier1TriggersQueueOnceAndPlayOneAfterAnother) {
  world().resource_mut<tw::app::NextState<TriggerSet>>().set(TriggerSet::Tier1);
  new_game();
  finish_dialogue();
  EXPECT_FALSE(tier1().active) << "nothing is due in a fresh game";

  // Both messages are written before any frame runs. With send(), the first ore would get a frame
  // to itself and its trigger could start before the other was due.
  world().resource_mut<tw::ecs::Messages<ItemProduced>>().write({ItemType::IronOre, 1});
  world().resource_mut<tw::ecs::Messages<ItemProduced>>().write({ItemType::CopperOre, 1});
  frames(4);
  ASSERT_TRUE(tier1().active);
  ASSERT_EQ(tier1().queue.size(), 1u) << "both due in one frame; one plays, one waits";
  // Copies are needed, since both strings change inside the runtime as the frames go on.
  const std::string first = *tier1().active, second = tier1().queue.front();
  // Compared as a set because either trigger may go first.
  EXPECT_EQ((std::set<std::string>{first, second}),
            (std::set<std::string>{"tier1.discover_iron_ingot", "tier1.discover_copper_ingot"}));
  EXPECT_TRUE(tier1().fired_once.contains(first)) << "recorded when it starts";
  EXPECT_EQ(recipe_permissions().recipes.size(), 2u) << "only the playing trigger's before-actions ran";
  EXPECT_TRUE(dialogue_showing());

  // More iron ore repeats the condition of the iron trigger, whichever place it took in the order.
  // It must not come back into the queue.
  send(ItemProduced{ItemType::IronOre, 1});
  for (int i = 0; i < 1000 && tier1().active != second; ++i) frame();
  EXPECT_EQ(tier1().active, second) << "the second starts once the first's dialogue has ended";
  EXPECT_TRUE(tier1().queue.empty()) << "a Once trigger is not queued again";
  finish_dialogue();
  EXPECT_FALSE(tier1().active);
  // The count was 2 while the first trigger played and is 4 after the second, so each grants two
  // recipes.
  EXPECT_EQ(recipe_permissions().recipes.size(), 4u);
  EXPECT_TRUE(recipe_permissions().recipes.contains(GivenRecipe::SmeltIronIngot));
  EXPECT_TRUE(recipe_permissions().recipes.contains(GivenRecipe::SmeltCopperIngot));

  // After-actions run when the dialogue ends.
  send(tier0_mekframe_built());
  // The trigger is about the second mekframe, hence two messages. The generator must still be
  // missing while the dialogue runs and present once it has ended.
  send(tier0_mekframe_built());
  frames(4);
  EXPECT_EQ(tier1().active, "tier1.make_second_mekframe");
  EXPECT_FALSE(build_permissions().kinds.contains(B::Generator));
  finish_dialogue();
  EXPECT_TRUE(build_permissions().kinds.contains(B::Generator));
}

TEST_F(Story, ASecondNewGameStartsTheStoryAfresh) {
  new_game();
  finish_dialogue();
  // Moves the first game past its opening and raises the tier1_core menu counter, so that values
  // carried over into the second game would show below.
  send(BuildingMenuOpened{B::Tier1Core});
  frames(4);
  ASSERT_EQ(stage(), S::FirstMekframe);

  // Leaving Game removes the entities tied to it, including the permission singletons that
  // new_game() spawns again.
  state(GameState::Menu);
  new_game();
  frames(4);
  EXPECT_EQ(stage(), S::Start);
  EXPECT_EQ(trigger_set(), TriggerSet::Tutorial);
  EXPECT_FLOAT_EQ(mood().confidence, 5.0f) << "a fresh mood with the opening's amounts only";
  EXPECT_EQ(memories().building_menus.tier1_core, 0u);
  EXPECT_TRUE(tracker().playing);
  EXPECT_EQ(tracker().last_entered, S::Start);
  for (C c : {C::Movement, C::Building, C::Camera, C::Menu}) EXPECT_FALSE(allowed(c));
  EXPECT_TRUE(single<TieredTriggerRuntime>(world())->sets.empty()) << "a fresh trigger runtime";
}

TEST_F(Story, ARestoredStagePlaysAgainWithoutAddingItsMoodAgain) {
  // The request must be in place before Game is entered, so that the story already sees a load
  // pending in its first frame there.
  world().insert_resource(PendingSaveLoadRequest{true});
  state(GameState::Game);
  ASSERT_TRUE((world().query<tw::ecs::Entity, tw::ecs::With<EmotionalStateReady>>().is_empty()))
      << "a loaded game's story waits for the loader";
  // What the loader does: the saved values, the ready marker and the saved story position.
  Mood saved;
  // Differs from the opening's confidence of 5, so a mood reset or a replayed opening cannot pass
  // for the restored one.
  saved.efficient = 15.0f;
  saved.confidence = 32.0f;
  *single_mut<Mood>(world()) = saved;
  // Mood and memories live on separate singletons, and each gets its own ready marker.
  world().insert(*only_entity_with<MoodSingleton>(world()), EmotionalStateReady{});
  world().insert(*only_entity_with<MemoriesSingleton>(world()), EmotionalStateReady{});
  world().resource_mut<tw::app::NextState<TutorialState>>().set(S::FirstOre);
  // Cleared last, when the saved values, the markers and the stage are set, and before the
  // overview is entered.
  world().resource_mut<PendingSaveLoadRequest>().pending = false;
  mode(GameMode::Global);
  frames(4);
  EXPECT_EQ(stage(), S::FirstOre) << "entering the overview does not restart the tutorial";
  // The whole mood is compared: playing the FirstOre dialogue again must not add that stage's
  // amounts to values that were saved with them.
  EXPECT_EQ(mood(), saved);
  EXPECT_TRUE(tracker().playing) << "its dialogue plays again";
  EXPECT_TRUE(allowed(C::Building));
}

TEST_F(Story, TheOverviewShowsOneCrosshairWhileNoPopupIsOpen) {
  app->add_plugins(GlobalModeUI{});
  world().insert_resource(GlobalModeUiAssets{});
  auto crosshairs = [&] {
    int n = 0;
    // Counts entities by their marker, so a crosshair spawned again each frame would show up as a
    // number above one.
    for ([[maybe_unused]] tw::ecs::Entity e : world().query<tw::ecs::Entity, tw::ecs::With<GlobalCrosshair>>()) ++n;
    return n;
  };
  // Uses state() instead of new_game(), which would go on to the overview and skip the loading
  // phase checked here.
  state(GameState::Game);
  frames(3);
  EXPECT_EQ(crosshairs(), 0) << "not while loading";
  mode(GameMode::Global);
  frames(3);
  EXPECT_EQ(crosshairs(), 1) << "one, however many frames run";
  // Hiding and showing again goes through popup messages alone; the game mode stays Global
  // throughout.
  send(InputRestrictionEvent{InputRestrictionEvent::Kind::ShowPopup, std::nullopt});
  frames(2);
  EXPECT_EQ(crosshairs(), 0);
  send(InputRestrictionEvent{InputRestrictionEvent::Kind::HidePopup, std::nullopt});
  frames(2);
  EXPECT_EQ(crosshairs(), 1);
  mode(GameMode::Mekframe);
  EXPECT_EQ(crosshairs(), 0) << "leaving the overview removes it";
  mode(GameMode::Global);
  frames(2);
  EXPECT_EQ(crosshairs(), 1);
}

// A joining client never hears the host's stage dialogue: it applies each replicated stage's own controls, and
// the building input that the host's FirstLookAround dialogue opens at its end comes with the next stage.
TEST_F(Story, AClientTakesEachReplicatedStagesOwnControls) {
  // Inserted before the game begins, so the story systems run as a client's from the first frame
  // of Game.
  world().insert_resource(ConnectingClient{});
  new_game();
  // Stands for the entity that the host replicates. The test then changes its component directly,
  // as an arriving update would, and never sets the local tutorial state itself.
  const tw::ecs::Entity singleton =
      world().spawn(TutorialSingleton{}, NetworkedTutorialState{S::Start}, NetworkedTriggerSet{}).id();
  frames(3);
  for (C c : {C::Movement, C::Building, C::Camera, C::Menu}) EXPECT_FALSE(allowed(c)) << int(c);
  world().get_mut<NetworkedTutorialState>(singleton)->state = S::FirstLookAround;
  frames(3);
  for (C c : {C::Movement, C::Camera, C::Menu}) EXPECT_TRUE(allowed(c)) << int(c);
  EXPECT_FALSE(allowed(C::Building)) << "the stage's controls, without the host's end-of-dialogue extra";
  EXPECT_FALSE(dialogue_showing()) << "the stage dialogue is the host's";
  world().get_mut<NetworkedTutorialState>(singleton)->state = S::FirstMekframe;
  frames(3);
  for (C c : {C::Movement, C::Building, C::Camera, C::Menu}) EXPECT_TRUE(allowed(c)) << int(c);
}

TEST_F(Story, AClientIgnoresATriggerItDoesNotKnow) {
  new_game();
  finish_dialogue();
  // Must exist before the call whose message it is to catch.
  tw::test::LogCapture log;
  play_trigger_dialogue(world(), {TriggerSet::Tier1, "tier1.not_shipped"});
  // An unknown id leaves no request behind, so no dialogue would start from it.
  EXPECT_FALSE(world().contains_resource<StartDialogueRequest>());
  EXPECT_NE(log.text().find("Ignoring TriggerDialogueCommand for unknown trigger Tier1:tier1.not_shipped"),
            std::string::npos);
  // The same set with a shipped id is accepted, which ties the refusal to the id. No frame runs
  // after the call, so the request is still waiting when it is checked.
  play_trigger_dialogue(world(), {TriggerSet::Tier1, "tier1.make_bascrete"});
  EXPECT_TRUE(world().contains_resource<StartDialogueRequest>());
}

}  // namespace
}  // namespace tarn
