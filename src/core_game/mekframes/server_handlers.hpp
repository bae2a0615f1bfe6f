#pragma once
// The server's handlers of the mekframe requests: claim, release, movement input, start and stop of hand mining.
// They act for the sender only, on the mekframe whose ControlledBy names it; a host and a single-player game
// reach them through the replication layer's local loop with the server's own client id. Input a peer chose
// is checked here: a movement that is not finite or absurdly large, and a mining site out of reach, are refused
// with a warning and change nothing.
//
//   handle_claim_mekframe_request(world, sender, ClaimMekframeRequest{true});
#include <cstdint>
#include <optional>
#include <vector>

#include "app/app.hpp"
#include "core_game/authority.hpp"
#include "core_game/mekframes/components/components.hpp"
#include "core_game/mekframes/messages.hpp"
#include "ecs/ecs.hpp"

namespace tarn {

// How far from its camera a mekframe may mine an extraction site (the marker's collider).
inline constexpr float kHandMiningReach = 3.0f;
// Movement input whose yaw lies beyond this many radians is refused as absurd.
inline constexpr float kMaxMovementYaw = 1.0e6f;

// One mekframe as the claim rules see it, in ascending id order.
struct ClaimCandidate {
  tw::ecs::Entity entity;
  std::uint64_t id = 0;
  ControlledBy controlled;
};

struct ClaimDecision {
  enum class Kind { NoMekframes, CannotCycle, Cycled, Reclaimed, Claimed, CannotClaim };
  Kind kind = Kind::NoMekframes;
  std::optional<std::size_t> release;  // position of the mekframe the sender gives up
  std::optional<std::size_t> take;     // position of the mekframe the sender gets
};

// The claim rules over the candidates sorted by id: cycling from the sender's mekframe to the next (forward) or
// previous free one; else reclaiming the free one it released last; else the free one never driven, then the one
// released longest ago.
ClaimDecision decide_claim(const std::vector<ClaimCandidate>& sorted, ClientId sender, bool forward);

// The first mekframe the sender drives.
std::optional<tw::ecs::Entity> controlled_mekframe_of(tw::ecs::World& world, ClientId sender);

// The movement a MekframeMovementInput asks for: direction cut to length 1 when longer, times speed; none for
// input that is not finite or whose yaw is absurd.
std::optional<glm::vec3> movement_from_input(const MekframeMovementInput& in, float speed);

// The release step: controller none, released_at now, the controller's input zeroed (speed kept).
void release_mekframe(tw::ecs::World& world, tw::ecs::Entity mekframe);

void handle_claim_mekframe_request(tw::ecs::World& world, ClientId sender, const ClaimMekframeRequest& request);
void handle_release_mekframe_request(tw::ecs::World& world, ClientId sender);
void handle_movement_input(tw::ecs::World& world, ClientId sender, const MekframeMovementInput& in);
void handle_start_mining_request(tw::ecs::World& world, ClientId sender, const StartMiningRequest& request);
void handle_stop_mining_request(tw::ecs::World& world, ClientId sender);

// Registers the five requests and the two answers with the replication layer and observes the requests.
void add_mekframe_requests(tw::app::App& app);

}  // namespace tarn
