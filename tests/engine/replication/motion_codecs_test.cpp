// Wire codecs of Transform, LinearVelocity and the character controller's state: values survive the trip, and
// damaged input (short, long, non-finite, a zero rotation, an unknown jump phase) is refused.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "replication/motion_codecs.hpp"

using namespace tw;
using namespace tw::replication;
using character::ControllerState;

namespace {

// An empty tag that selects one instantiation of the controller, its codec and its config.
struct Walker {};

template <class T>
std::vector<std::uint8_t> bytes_of(const Codec<T>& c, const T& v) {
  std::vector<std::uint8_t> out;
  c.write(v, out);
  return out;
}

// The offset is in bytes and need not be aligned for a float, hence memcpy. The caller must leave
// at least four bytes from that offset, as nothing here checks the size.
void poke_float(std::vector<std::uint8_t>& b, std::size_t at, float f) { std::memcpy(b.data() + at, &f, 4); }

TEST(MotionCodecs, TransformAndVelocityTravelExactly) {
  const auto tc = transform_codec();
  // The rotation is normalised before it is written, because reading normalises it and the
  // comparison below is exact.
  transform::Transform t = transform::Transform::from_xyz(258.5f, 4.0f, -1e-7f)
                               .with_rotation(glm::normalize(glm::quat(0.3f, 0.1f, -0.9f, 0.2f)))
                               .with_scale(glm::vec3(0.75f));
  auto b = bytes_of(tc, t);
  // Ten floats of four bytes: three for translation, four for rotation, three for scale.
  EXPECT_EQ(b.size(), 40u);
  auto back = tc.read(b);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, t);

  const auto vc = linear_velocity_codec();
  // 1e30 is huge but finite, so it must pass; only NaN and infinity are refused.
  physics::LinearVelocity v{{-3.5f, 0.25f, 1e30f}};
  auto vb = bytes_of(vc, v);
  EXPECT_EQ(vb.size(), 12u);
  auto vback = vc.read(vb);
  ASSERT_TRUE(vback);
  EXPECT_EQ(vback->value, v.value);
}

TEST(MotionCodecs, AnUnnormalisedRotationArrivesNormalised) {
  const auto tc = transform_codec();
  transform::Transform t;
  // glm::quat takes w first, so this sets w = y = 2. The length is sqrt(8), and dividing by it
  // gives 2 / 2.83 = 0.707 = sqrt(0.5) for y.
  t.rotation = glm::quat(2.0f, 0.0f, 2.0f, 0.0f);  // 45 degrees about Y, length 2.83
  auto back = tc.read(bytes_of(tc, t));
  ASSERT_TRUE(back);
  EXPECT_NEAR(glm::length(back->rotation), 1.0f, 1e-6f);
  EXPECT_NEAR(back->rotation.y, std::sqrt(0.5f), 1e-6f);
}

TEST(MotionCodecs, DamagedTransformsAndVelocitiesAreRefused) {
  const auto tc = transform_codec();
  const auto good = bytes_of(tc, transform::Transform::from_xyz(1, 2, 3));
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  // Every field, NaN or infinite.
  for (std::size_t at = 0; at < good.size(); at += 4)
    for (float bad : {nan, inf, -inf}) {
      // Each round starts from a fresh copy, so exactly one field is bad and the refusal can be
      // put down to that field.
      auto b = good;
      poke_float(b, at, bad);
      EXPECT_FALSE(tc.read(b)) << "field at " << at;
    }
  auto zero_rot = good;
  // Translation fills bytes 0 to 11, so the rotation's four floats sit at 12, 16, 20 and 24. All
  // of them are finite here, but a quaternion of length zero has no direction to normalise.
  for (std::size_t at = 12; at < 28; at += 4) poke_float(zero_rot, at, 0.0f);
  EXPECT_FALSE(tc.read(zero_rot));
  // The length must match exactly: 39, 41 and 0 bytes are all refused.
  EXPECT_FALSE(tc.read(std::span(good).first(good.size() - 1)));
  auto longer = good;
  longer.push_back(0);
  EXPECT_FALSE(tc.read(longer));
  EXPECT_FALSE(tc.read({}));

  const auto vc = linear_velocity_codec();
  auto vb = bytes_of(vc, physics::LinearVelocity{{1, 2, 3}});
  poke_float(vb, 4, nan);
  EXPECT_FALSE(vc.read(vb));
  EXPECT_FALSE(vc.read(std::span(vb).first(8)));
}

TEST(MotionCodecs, TheControllerStateTravelsWithoutTheStepInput) {
  const auto cc = controller_codec<Walker>();
  character::Controller<Walker> c;
  c.state.touching_ground = false;
  c.state.airborne_time = 12.5f;  // within a long coyote time: still counts as on the ground
  c.state.ground_distance = 0.3f;
  c.state.ground_normal = {0.0f, 0.8f, 0.6f};
  c.state.jump_phase = ControllerState::JumpPhase::Shortened;
  c.state.jump_start_y = 4.0f;
  c.state.jump_peak_y = 6.5f;
  c.state.last_commanded_vy = 1e9f;
  c.state.jump_fed_last = true;
  c.state.since_press = 0.25f;
  c.state.since_landing = 1e9f;
  // Basis and action are input for a step, not lasting state; they are set here so the checks
  // below can show that they stay behind.
  c.basis(character::Walk{{4, 0, 0}, std::nullopt});
  c.action(character::Jump{});
  auto back = cc.read(bytes_of(cc, c));
  ASSERT_TRUE(back);
  const ControllerState& s = back->state;
  EXPECT_FALSE(s.touching_ground);
  EXPECT_EQ(s.airborne_time, 12.5f);
  EXPECT_EQ(s.ground_distance, 0.3f);
  EXPECT_EQ(s.ground_normal, c.state.ground_normal);
  EXPECT_EQ(s.jump_phase, ControllerState::JumpPhase::Shortened);
  EXPECT_EQ(s.jump_start_y, 4.0f);
  EXPECT_EQ(s.jump_peak_y, 6.5f);
  EXPECT_EQ(s.last_commanded_vy, 1e9f);
  EXPECT_TRUE(s.jump_fed_last);
  EXPECT_EQ(s.since_press, 0.25f);
  EXPECT_EQ(s.since_landing, 1e9f);
  // The copy still reports a running action although the Jump itself was not sent, while the walk
  // and jump_fed come back unset.
  EXPECT_TRUE(back->action_running());
  EXPECT_FALSE(s.walk.has_value());
  EXPECT_FALSE(s.jump_fed);
  // What a client's animation asks of it.
  character::ControlSchemeConfig<Walker> cfg;
  // 12.5 airborne is less than 30.15, so the copy counts as grounded even though touching_ground
  // is false.
  cfg.walk.coyote_time = 30.15f;
  EXPECT_TRUE(back->ground_contact(cfg));
}

TEST(MotionCodecs, DamagedControllerStatesAreRefused) {
  const auto cc = controller_codec<Walker>();
  const auto good = bytes_of(cc, character::Controller<Walker>{});
  // The untouched bytes must decode, or the refusals below would prove nothing about the damage.
  ASSERT_TRUE(cc.read(good));
  struct Case {
    const char* name;
    std::size_t at;
    std::uint8_t value;
  };
  // Byte 0 holds the flags and byte 1 the jump phase, each tried with a value that has no meaning
  // there.
  for (Case c : {Case{"unknown flag", 0, 4}, Case{"unknown jump phase", 1, 4}, Case{"jump phase 255", 1, 255}}) {
    auto b = good;
    b[c.at] = c.value;
    EXPECT_FALSE(cc.read(b)) << c.name;
  }
  // The floats start right after those two single bytes, so the offsets run 2, 6, 10 and so on.
  for (std::size_t at = 2; at < good.size(); at += 4) {
    auto b = good;
    poke_float(b, at, std::numeric_limits<float>::quiet_NaN());
    EXPECT_FALSE(cc.read(b)) << "field at " << at;
  }
  // Dropping two bytes cuts the last float in half.
  EXPECT_FALSE(cc.read(std::span(good).first(good.size() - 2)));
  auto longer = good;
  longer.push_back(1);
  EXPECT_FALSE(cc.read(longer));
}

}  // namespace
