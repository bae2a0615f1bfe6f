#pragma once
// Wire codecs of the moving-body components a client needs to show a body the server simulates: its Transform,
// its LinearVelocity and a character controller's state. Each is a fixed run of little-endian f32 values (the
// controller adds two flags and its jump phase); a read takes exactly that many bytes and refuses non-finite
// numbers, a zero rotation and an unknown jump phase, so a damaged or hostile update cannot put NaN into a
// client's transforms.
//
//   replicate<transform::Transform>(app, ReplicationMode::OnChange, transform_codec());
//   replicate<physics::LinearVelocity>(app, ReplicationMode::OnChange, linear_velocity_codec());
//   replicate<character::Controller<MekframeControlScheme>>(app, ReplicationMode::OnChange,
//                                                           controller_codec<MekframeControlScheme>());
//
// The controller's input of the step (walk, jump fed) is not sent: it is cleared after every step and only the
// simulating peer feeds it.
#include "character/controller.hpp"
#include "replication/registry.hpp"
#include "transform/transform.hpp"

namespace tw::replication {

Codec<transform::Transform> transform_codec();
Codec<physics::LinearVelocity> linear_velocity_codec();

void write_controller_state(const character::ControllerState& s, std::vector<std::uint8_t>& out);
serial::Result<character::ControllerState> read_controller_state(std::span<const std::uint8_t> in);

template <class Scheme>
Codec<character::Controller<Scheme>> controller_codec() {
  Codec<character::Controller<Scheme>> c;
  c.write = [](const character::Controller<Scheme>& v, std::vector<std::uint8_t>& out) {
    write_controller_state(v.state, out);
  };
  c.read = [](std::span<const std::uint8_t> in) -> serial::Result<character::Controller<Scheme>> {
    auto s = read_controller_state(in);
    if (!s) return s.error();
    character::Controller<Scheme> v;
    v.state = std::move(*s);
    return v;
  };
  return c;
}

}  // namespace tw::replication
