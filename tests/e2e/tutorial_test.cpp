// The tutorial played through in the real executable as a player plays it: the overview camera turned onto the
// core and the core opened, a mekframe crafted and claimed, the views switched, the mekframe walked to an ore
// deposit and the ore mined by hand, until the story hands over to the tier-1 triggers and one grants recipes.
// The editor link only reads where things stand (to aim the mouse as a player aims by eye); every stage is done
// by keys and the mouse. Each stage keeps a screenshot in the build tree (tests/e2e/shots).
#include "play_through.hpp"

using namespace e2e;

class Tutorial : public PlayThrough {};

TEST_F(Tutorial, AFirstGameIsPlayedThroughTheTutorialUntilTheStoryGrantsRecipes) {
  // The opening holds all input; the skip key runs through it.
  start_new_game_with_editor_link();
  if (IsSkipped() || HasFatalFailure()) return;
  std::this_thread::sleep_for(3s);
  keep_screenshot("tutorial_01_opening");
  ASSERT_TRUE(skip_opening_dialogue()) << console_digest();

  // "Now look at me ... Open me up": the overview camera turned onto the core, then interact on it. Interacting
  // with buildings is free once the stage's lines are over, so the player skips them and tries again.
  const auto core = entity_with(kTier1CoreCrafters);
  ASSERT_TRUE(core);
  const auto core_pose = pose(*core);
  ASSERT_TRUE(core_pose) << "the core's transform is readable through the editor link";
  const Vec3 core_middle{core_pose->at.x, core_pose->at.y + 1.0, core_pose->at.z};
  // The first look, a small move down and right, turns the view a little from where it was shown (and down):
  // the core stays in view. Moves made while the story still holds the camera are not looked with.
  const auto shown = view();
  ASSERT_TRUE(shown);
  std::optional<View> first;
  for (int i = 0; i < 20 && !first; ++i) {
    ASSERT_TRUE(xdo("search --name Tarnwright windowfocus --sync mousemove_relative -- 10 10"));
    settle_view(*shown);
    if (const auto now = view(); now && angle_between(now->forward, shown->forward) > 1e-4) first = now;
  }
  ASSERT_TRUE(first) << "the overview camera answers the mouse in FirstLookAround";
  keep_screenshot("tutorial_02_first_look");
  EXPECT_LT(angle_between(first->forward, shown->forward), 0.1) << "the first look keeps the view it turns from";
  EXPECT_LT(first->pitch(), shown->pitch()) << "mouse down looks down";
  const Vec3 to_core{core_middle.x - first->eye.x, core_middle.y - first->eye.y, core_middle.z - first->eye.z};
  EXPECT_LT(angle_between(first->forward, to_core), 0.4) << "the core stays in view";
  ASSERT_TRUE(look_at(core_middle)) << console_digest();
  keep_screenshot("tutorial_02_looking_at_the_core");
  bool opened = false;
  for (int i = 0; i < 20 && !opened; ++i) {
    ASSERT_TRUE(xdo("search --name Tarnwright windowfocus --sync mousedown 1"));
    std::this_thread::sleep_for(700ms);
    xdo("mouseup 1");
    opened = wait_for_tutorial("FirstMekframe", 4s);
    if (!opened) key("Return");
  }
  ASSERT_TRUE(opened) << console_digest();
  // The stage's line ("Pick Deploy Mekframe and start the handcrafting") is read over the open core panel: the
  // line's box holds the white of its letters, not the grey they show under the panel's dark backing.
  int brightest = 0;
  for (auto end = std::chrono::steady_clock::now() + 60s; brightest < 200 && std::chrono::steady_clock::now() < end;) {
    std::this_thread::sleep_for(1s);
    const auto line = ui_node("Subtitles::Line");
    if (!line || !line->shown || line->width < 1) continue;
    const auto shot = capture();
    for (int y = std::max(0, int(line->y)); y < int(line->y + line->height) && y < shot.height; ++y)
      for (int x = std::max(0, int(line->x)); x < int(line->x + line->width) && x < shot.width; ++x) {
        const auto& p = shot.pixels[std::size_t(y) * std::size_t(shot.width) + std::size_t(x)];
        brightest = std::max(brightest, int(std::lround(0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2])));
      }
  }
  keep_screenshot("tutorial_03_core_panel");
  EXPECT_GE(brightest, 200) << "the subtitle line is drawn over the core panel";

  // "Pick Deploy Mekframe and start the handcrafting": the recipe's row, second in the panel's list.
  ASSERT_TRUE(click_marker("Tier1Core::Recipe::HandcraftMekframe"));
  ASSERT_TRUE(wait_for("Server started crafting HandcraftMekframe", 60s)) << console_digest();
  std::this_thread::sleep_for(3s);
  keep_screenshot("tutorial_04_crafting_a_mekframe");
  ASSERT_TRUE(wait_for_tutorial("FirstCameraSwap", 400s)) << console_digest();

  // "Go down and take control of it ... come back up ... and down again": the panel closed by stepping back,
  // then three switches between the views.
  ASSERT_TRUE(xdo("search --name Tarnwright windowfocus --sync mousedown 3"));
  std::this_thread::sleep_for(700ms);
  xdo("mouseup 3");
  std::this_thread::sleep_for(2s);
  ASSERT_TRUE(press("e", 700ms));
  ASSERT_TRUE(wait_for_state_value(kGameModeState, "Mekframe", 60s)) << console_digest();
  std::this_thread::sleep_for(2s);
  keep_screenshot("tutorial_05_piloting");
  ASSERT_TRUE(press("q", 700ms));
  ASSERT_TRUE(wait_for_state_value(kGameModeState, "Global", 60s)) << console_digest();
  ASSERT_TRUE(press("e", 700ms));
  ASSERT_TRUE(wait_for_state_value(kGameModeState, "Mekframe", 60s)) << console_digest();
  ASSERT_TRUE(skip_until_tutorial("FirstResourceGathering")) << console_digest();

  // "Walk the mekframe over to one ... mine it by hand": the nearest deposit's marker, walked to and mined.
  const auto here = view();
  ASSERT_TRUE(here);
  std::optional<Vec3> deposit;
  for (std::uint64_t m : entities_with("tarn::ExtractionSiteMarker"))
    if (const auto p = pose(m); p && (!deposit || flat_distance(p->at, here->eye) < flat_distance(*deposit, here->eye)))
      deposit = p->at;
  ASSERT_TRUE(deposit) << "the deposits' markers are readable through the editor link";
  ASSERT_TRUE(walk_to(*deposit, 2.2)) << console_digest();
  keep_screenshot("tutorial_06_at_the_deposit");
  ASSERT_TRUE(look_at(*deposit, 0.05));
  ASSERT_TRUE(xdo("search --name Tarnwright windowfocus --sync mousedown 1"));
  const bool mining = wait_for("Server started mining", 30s);
  std::this_thread::sleep_for(2s);
  keep_screenshot("tutorial_07_mining_by_hand");
  xdo("mouseup 1");
  ASSERT_TRUE(mining) << console_digest();
  ASSERT_TRUE(skip_until_tutorial("FirstOre")) << console_digest();

  // The last stage's lines, then the story hands over to the tier-1 triggers; the ore mined makes one of them
  // grant its recipes.
  ASSERT_TRUE(skip_until_tutorial("TutorialCompleted")) << console_digest();
  ASSERT_TRUE(wait_for("Trigger Tier1:tier1.discover_", 60s)) << console_digest();
  ASSERT_TRUE(wait_for("Story granted recipes: handcraft_", 10s)) << console_digest();
  std::this_thread::sleep_for(3s);
  keep_screenshot("tutorial_08_tier1_trigger");

  ASSERT_TRUE(close_window()) << console_digest();
  EXPECT_NE(last_line(slurp(log_path())).find("Exiting cleanly"), std::string::npos);
}
