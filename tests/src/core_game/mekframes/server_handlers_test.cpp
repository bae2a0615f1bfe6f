// The server's claim rules over a sorted list of mekframes, and the movement input a peer may send.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <glm/geometric.hpp>

#include "core_game/mekframes/server_handlers.hpp"

namespace tarn {
namespace {

constexpr std::uint64_t A = 11, B = 22, C = 33;

// A mekframe with no controller. Leaving out both optional arguments makes one that was never
// driven; a smaller released value means it was let go earlier.
ClaimCandidate free_one(std::uint64_t id, std::optional<std::uint64_t> last = {}, std::optional<int> released = {}) {
  ClaimCandidate c;
  c.id = id;
  c.controlled.last_controller = last;
  if (released) c.controlled.released_at = UtcDateTime{*released, 0};
  return c;
}
// Sets the last controller along with the current one, so a driven mekframe also carries its
// driver's history.
ClaimCandidate driven(std::uint64_t id, std::uint64_t by) {
  ClaimCandidate c;
  c.id = id;
  c.controlled.controller = by;
  c.controlled.last_controller = by;
  return c;
}

TEST(ClaimRules, PicksByCyclingReclaimAndAge) {
  using K = ClaimDecision::Kind;
  struct Case {
    const char* what;
    std::vector<ClaimCandidate> list;
    std::uint64_t sender;
    bool forward;
    K kind;
    // Positions in the list, not mekframe ids: in "released longest ago first" the answer 1 stands
    // for the mekframe with id 3.
    std::optional<std::size_t> release, take;
  };
  // The lists are in ascending id order. A sender who drives one cycles to the next free
  // neighbour, passing over those held by others and wrapping at the ends. Otherwise the sender's
  // own latest release wins (30 over 10), then one never driven, then the oldest release (20
  // before 50).
  const Case cases[] = {
      {"nothing to claim", {}, A, true, K::NoMekframes, {}, {}},
      {"first claim takes the lowest id", {free_one(1), free_one(2), free_one(3)}, A, true, K::Claimed, {}, 0},
      {"forward from the middle", {free_one(1), driven(2, A), free_one(3)}, A, true, K::Cycled, 1, 2},
      {"backward from the middle", {free_one(1), driven(2, A), free_one(3)}, A, false, K::Cycled, 1, 0},
      {"forward wraps around", {free_one(1), driven(2, B), driven(3, A)}, A, true, K::Cycled, 2, 0},
      {"claimed ones are skipped", {driven(1, A), driven(2, B), free_one(3)}, A, true, K::Cycled, 0, 2},
      {"nothing else free", {driven(1, A), driven(2, B)}, A, true, K::CannotCycle, {}, {}},
      {"reclaims the one released last",
       {free_one(1, A, 10), free_one(2, A, 30), free_one(3)},
       A,
       true,
       K::Reclaimed,
       {},
       1},
      {"never-driven before released ones", {free_one(1, B, 5), free_one(2)}, C, true, K::Claimed, {}, 1},
      {"released longest ago first", {free_one(1, B, 50), free_one(3, C, 20)}, A, true, K::Claimed, {}, 1},
      {"all driven by others", {driven(1, B), driven(2, C)}, A, true, K::CannotClaim, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ClaimDecision d = decide_claim(c.list, ClientId{c.sender}, c.forward);
    EXPECT_EQ(d.kind, c.kind);
    EXPECT_EQ(d.release, c.release);
    EXPECT_EQ(d.take, c.take);
  }
}

TEST(MovementInput, CutToLengthOneThenScaledAndOddInputRefused) {
  // The last argument is the speed, 4. {3, 0, 4} has length 5 and is cut to {0.6, 0, 0.8}, which
  // gives 2.4 and 3.2.
  auto move = [](glm::vec3 d, float yaw = 0.0f) { return movement_from_input({d, yaw, false}, 4.0f); };
  const auto far = move({3, 0, 4});
  ASSERT_TRUE(far);
  EXPECT_NEAR(far->x, 2.4f, 1e-5f);
  EXPECT_NEAR(far->z, 3.2f, 1e-5f);
  // Length 0.5 is under one, so it is scaled but not stretched: 0.3 * 4 is 1.2. A half-pushed
  // stick stays slow.
  const auto near = move({0.3f, 0, 0.4f});
  ASSERT_TRUE(near);
  EXPECT_NEAR(near->x, 1.2f, 1e-5f);
  EXPECT_NEAR(near->z, 1.6f, 1e-5f);
  // Squaring 3e38 overflows a float, so a plain length would be infinite and the division would
  // give zero. The finite input must still come out at full speed.
  const auto huge = move({3e38f, 0, 3e38f});
  ASSERT_TRUE(huge);
  EXPECT_NEAR(glm::length(*huge), 4.0f, 1e-4f);
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  // Nothing is returned for a non-finite component or yaw, nor for a yaw that is finite but far
  // too large, even when the direction is zero.
  EXPECT_FALSE(move({nan, 0, 0}));
  EXPECT_FALSE(move({0, inf, 0}));
  EXPECT_FALSE(move({0, 0, 0}, nan));
  EXPECT_FALSE(move({0, 0, 0}, 2.0e6f));
}

}  // namespace
}  // namespace tarn
