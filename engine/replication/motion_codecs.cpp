/*
 * Encodes motion values as fixed-length runs of raw floats and small bytes, with no tags or
 * lengths, so each reader must take its fields in exactly the order its writer appended them.
 * Writers append to the caller's buffer. Readers pull every field through FieldReader, which
 * remembers a failure, and test done() once before handing back a value.
 */
#include "replication/motion_codecs.hpp"

#include <bit>
#include <cmath>
#include <cstring>

namespace tw::replication {

namespace {

using character::ControllerState;

static_assert(std::endian::native == std::endian::little, "the wire's floats are written as the machine has them");

void put(std::vector<std::uint8_t>& out, float f) {
  std::uint8_t b[4];
  std::memcpy(b, &f, 4);
  out.insert(out.end(), b, b + 4);
}
void put(std::vector<std::uint8_t>& out, glm::vec3 v) {
  put(out, v.x);
  put(out, v.y);
  put(out, v.z);
}

// Reads the fixed-size fields in order; any short, long or non-finite input fails the whole value.
class FieldReader {
 public:
  explicit FieldReader(std::span<const std::uint8_t> in) : in_(in) {}
  float f32() {
    float f = 0.0f;
    // A short read leaves the position alone but sets ok_ to false for good, so callers can keep
    // reading and check once at the end.
    if (pos_ + 4 > in_.size()) {
      ok_ = false;
      return 0.0f;
    }
    std::memcpy(&f, in_.data() + pos_, 4);
    pos_ += 4;
    if (!std::isfinite(f)) ok_ = false;
    return f;
  }
  glm::vec3 vec3() {
    // Declarators in one declaration run left to right, which keeps x, y, z in wire order.
    const float x = f32(), y = f32(), z = f32();
    return {x, y, z};
  }
  // Accepts 0 to max inclusive; a larger byte fails the value and is not consumed.
  std::uint8_t byte(std::uint8_t max) {
    if (pos_ >= in_.size() || in_[pos_] > max) {
      ok_ = false;
      return 0;
    }
    return in_[pos_++];
  }
  // Leftover bytes fail too: a 12-byte velocity sent as 13 is refused.
  bool done() const { return ok_ && pos_ == in_.size(); }

 private:
  std::span<const std::uint8_t> in_;
  std::size_t pos_ = 0;
  bool ok_ = true;
};

serial::Error invalid() { return serial::wire::make_error(serial::ErrorKind::InvalidValue); }

}  // namespace

Codec<transform::Transform> transform_codec() {
  Codec<transform::Transform> c;
  c.write = [](const transform::Transform& t, std::vector<std::uint8_t>& out) {
    put(out, t.translation);
    put(out, t.rotation.x);
    put(out, t.rotation.y);
    put(out, t.rotation.z);
    put(out, t.rotation.w);
    put(out, t.scale);
  };
  c.read = [](std::span<const std::uint8_t> in) -> serial::Result<transform::Transform> {
    FieldReader r(in);
    transform::Transform t;
    t.translation = r.vec3();
    const float x = r.f32(), y = r.f32(), z = r.f32(), w = r.f32();
    t.scale = r.vec3();
    // The constructor is given w first, although the wire carries it last.
    const glm::quat q(w, x, y, z);
    const float len = glm::length(q);
    // A near-zero quaternion cannot be normalised, so it is refused before the division below.
    if (!r.done() || !(len > 1e-6f)) return invalid();
    t.rotation = std::abs(len - 1.0f) > 1e-4f ? q / len : q;  // a unit rotation travels bit for bit
    return t;
  };
  return c;
}

Codec<physics::LinearVelocity> linear_velocity_codec() {
  Codec<physics::LinearVelocity> c;
  c.write = [](const physics::LinearVelocity& v, std::vector<std::uint8_t>& out) { put(out, v.value); };
  c.read = [](std::span<const std::uint8_t> in) -> serial::Result<physics::LinearVelocity> {
    FieldReader r(in);
    physics::LinearVelocity v{r.vec3()};
    if (!r.done()) return invalid();
    return v;
  };
  return c;
}

void write_controller_state(const ControllerState& s, std::vector<std::uint8_t>& out) {
  // Bit 0 is ground contact and bit 1 is jump_fed_last, so both set gives 3, the largest flags
  // byte the reader accepts.
  out.push_back(std::uint8_t((s.touching_ground ? 1 : 0) | (s.jump_fed_last ? 2 : 0)));
  out.push_back(std::uint8_t(s.jump_phase));
  put(out, s.airborne_time);
  put(out, s.ground_distance);
  put(out, s.ground_normal);
  put(out, s.jump_start_y);
  put(out, s.jump_peak_y);
  put(out, s.last_commanded_vy);
  put(out, s.since_press);
  put(out, s.since_landing);
}

serial::Result<ControllerState> read_controller_state(std::span<const std::uint8_t> in) {
  FieldReader r(in);
  ControllerState s;
  const std::uint8_t flags = r.byte(3);
  s.touching_ground = (flags & 1) != 0;
  s.jump_fed_last = (flags & 2) != 0;
  // The bound is checked before the cast; an enumerator valued above Falling would be refused
  // until it is raised.
  s.jump_phase = ControllerState::JumpPhase(r.byte(std::uint8_t(ControllerState::JumpPhase::Falling)));
  s.airborne_time = r.f32();
  s.ground_distance = r.f32();
  s.ground_normal = r.vec3();
  s.jump_start_y = r.f32();
  s.jump_peak_y = r.f32();
  s.last_commanded_vy = r.f32();
  s.since_press = r.f32();
  s.since_landing = r.f32();
  if (!r.done()) return invalid();
  return s;
}

}  // namespace tw::replication
