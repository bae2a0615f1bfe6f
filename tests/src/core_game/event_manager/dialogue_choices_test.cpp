// The random choices of a dialogue playback, drawn before its first line.
#include <array>
#include <random>

#include <gtest/gtest.h>

#include "core_game/event_manager/dialogue/display_dialogue.hpp"

namespace tarn {
namespace {

// The pairings are left default-constructed, since the draws under test depend on their number and
// not on their content.
DialogueLine line(std::size_t pairings, std::uint64_t min_ms, std::uint64_t max_ms) {
  DialogueLine l;
  l.dialogue_pairings.resize(pairings);
  l.time_delay_min_ms = min_ms;
  l.time_delay_max_ms = max_ms;
  return l;
}

TEST(DialogueChoices, FixedAndZeroPausesAndLinesWithoutPairings) {
  // The two numbers after the lines are the shortest and longest pause of the moment. Equal bounds
  // leave one possible result, so most values can be checked exactly.
  const std::vector<DialogueMoment> moments{{{line(1, 1000, 1000), line(1, 0, 0), line(0, 5, 5)}, 3000, 3000},
                                            {{line(2, 7, 7)}, 0, 0}};
  std::mt19937_64 rng(7);
  for (int i = 0; i < 50; ++i) {
    const PreGeneratedDialogueChoices c = pregenerate_dialogue_choices(moments, rng);
    ASSERT_EQ(c.pairing_choices.size(), 2u);
    ASSERT_EQ(c.line_delays_ms.size(), 2u);
    ASSERT_EQ(c.moment_delays_ms, (std::vector<std::uint64_t>{3000, 0}));
    EXPECT_EQ(c.pairing_choices[0], (std::vector<std::size_t>{0, 0, 0}));  // no pairings: index 0
    EXPECT_EQ(c.line_delays_ms[0], (std::vector<std::uint64_t>{1000, 0, 5}));
    // Two pairings leave a real choice, so only the range is checked.
    EXPECT_LT(c.pairing_choices[1][0], 2u);
    EXPECT_EQ(c.line_delays_ms[1][0], 7u);
  }
}

TEST(DialogueChoices, PausesCoverTheWholeInclusiveRange) {
  const std::vector<DialogueMoment> moments{{{line(1, 1000, 1003)}, 0, 0}};
  std::mt19937_64 rng(11);
  // One counter for each of the pauses 1000 to 1003, both ends included.
  std::array<int, 4> seen{};
  for (int i = 0; i < 2000; ++i) {
    const std::uint64_t p = pregenerate_dialogue_choices(moments, rng).line_delays_ms[0][0];
    ASSERT_GE(p, 1000u);
    ASSERT_LE(p, 1003u);
    ++seen[p - 1000];
  }
  // 2000 draws over four values average 500 each; 350 leaves room for chance but still fails if an
  // end of the range is never drawn.
  for (int n : seen) EXPECT_GT(n, 350);
  // A range written the wrong way round stays within its two bounds.
  const std::vector<DialogueMoment> reversed{{{line(1, 0, 0)}, 900, 100}};
  // With the bounds 900 and 100 the pause must still lie between 100 and 900.
  for (int i = 0; i < 100; ++i) {
    const std::uint64_t p = pregenerate_dialogue_choices(reversed, rng).moment_delays_ms[0];
    EXPECT_GE(p, 100u);
    EXPECT_LE(p, 900u);
  }
}

TEST(DialogueChoices, EachOfThreePairingsPlaysAboutAThirdOfTheTime) {
  const std::vector<DialogueMoment> moments{{{line(3, 0, 0)}, 0, 0}};
  std::mt19937_64 rng(2026);
  std::array<int, 3> count{};
  constexpr int kRuns = 3000;
  for (int i = 0; i < kRuns; ++i) ++count[pregenerate_dialogue_choices(moments, rng).pairing_choices[0][0]];
  for (int n : count) {
    // The expected share is 1000 of 3000, and 150 either way is far beyond normal scatter.
    EXPECT_GT(n, kRuns / 3 - 150);
    EXPECT_LT(n, kRuns / 3 + 150);
  }
}

TEST(DialogueChoices, TheSameSeedDrawsTheSameScene) {
  const std::vector<DialogueMoment> moments{{{line(3, 0, 5000), line(2, 100, 900)}, 3000, 5000}};
  // Two separate generators with one seed; using a single one twice would continue its sequence
  // and draw other values.
  std::mt19937_64 a(99), b(99);
  EXPECT_EQ(pregenerate_dialogue_choices(moments, a), pregenerate_dialogue_choices(moments, b));
}

}  // namespace
}  // namespace tarn
