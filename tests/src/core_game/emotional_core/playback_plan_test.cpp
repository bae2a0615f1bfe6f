// The random choices of a dialogue playback.
#include <array>
#include <random>

#include <gtest/gtest.h>

#include "core_game/event_manager/dialogue/playback_plan.hpp"

namespace tarn {
namespace {

// Checks the random choices that turn a dialogue group into pauses and pairing indices. Each test
// seeds its own generator, so a failure repeats from run to run. The lines built here hold empty
// pairings, because the tests look at the drawn index and not at text or audio.
DialogueLine line(std::size_t pairings, std::uint64_t min_ms, std::uint64_t max_ms) {
  DialogueLine l;
  l.dialogue_pairings.resize(pairings);
  l.time_delay_min_ms = min_ms;
  l.time_delay_max_ms = max_ms;
  return l;
}

TEST(PlaybackPlan, FixedAndZeroPausesAndLinesWithoutPairings) {
  DialogueGroupData g;
  g.dialogue_scenes.push_back({{line(1, 1000, 1000), line(1, 0, 0), line(0, 5, 5)}, 3000, 3000});
  std::mt19937_64 rng(7);
  for (int i = 0; i < 50; ++i) {
    const PlaybackPlan p = draw_playback_plan(g, rng);
    ASSERT_EQ(p.moments.size(), 1u);
    ASSERT_EQ(p.moments[0].lines.size(), 3u);
    EXPECT_EQ(p.moments[0].lines[0].pause_ms, 1000u);
    EXPECT_EQ(p.moments[0].lines[0].pairing, 0u);
    EXPECT_EQ(p.moments[0].lines[1].pause_ms, 0u);
    EXPECT_EQ(p.moments[0].lines[2].pairing, std::nullopt);
    EXPECT_EQ(p.moments[0].lines[2].pause_ms, 5u);
    EXPECT_EQ(p.moments[0].pause_ms, 3000u);
  }
}

TEST(PlaybackPlan, PausesCoverTheWholeInclusiveRange) {
  std::mt19937_64 rng(11);
  std::array<int, 4> seen{};
  for (int i = 0; i < 2000; ++i) {
    // Both bounds count as possible results, so 200 to 203 has four values and p - 200 is a valid
    // index from 0 to 3.
    const std::uint64_t p = draw_pause_ms(200, 203, rng);
    ASSERT_GE(p, 200u);
    ASSERT_LE(p, 203u);
    ++seen[p - 200];
  }
  // About 500 hits are expected per value; 350 leaves room for chance but fails if an end such as
  // 203 is missed.
  for (int n : seen) EXPECT_GT(n, 350);
  // A range written the wrong way round stays within its two bounds.
  for (int i = 0; i < 100; ++i) {
    const std::uint64_t p = draw_pause_ms(900, 100, rng);
    EXPECT_GE(p, 100u);
    EXPECT_LE(p, 900u);
  }
}

TEST(PlaybackPlan, EachOfThreePairingsPlaysAboutAThirdOfTheTime) {
  DialogueGroupData g;
  g.dialogue_scenes.push_back({{line(3, 0, 0)}, 0, 0});
  std::mt19937_64 rng(2026);
  std::array<int, 3> count{};
  constexpr int kRuns = 3000;
  for (int i = 0; i < kRuns; ++i) ++count[*draw_playback_plan(g, rng).moments[0].lines[0].pairing];
  for (int n : count) {
    // With 3000 runs the expected count is 1000, so 851 to 1149 passes.
    EXPECT_GT(n, kRuns / 3 - 150);
    EXPECT_LT(n, kRuns / 3 + 150);
  }
}

}  // namespace
}  // namespace tarn
