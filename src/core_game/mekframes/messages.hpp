#pragma once
// The mekframe requests a player's copy sends to the server, and the server's answers to a claim. On a host and in
// single player they travel through the replication layer's local loop, so every peer takes the same road.
//
//   ClaimMekframeRequest{true}         the next free mekframe (false: the previous one)
//   ReleaseMekframeRequest{}           free the mekframe the sender drives
//   MekframeMovementInput{d, yaw, j}   one per frame, unreliable: desired direction, heading, jump held
//   StartMiningRequest{cell}           mine the extraction site at this grid cell
//   StopMiningRequest{}                stop hand mining
//   MekframeClaimed{id}                to the claimant: the mekframe with this id is now yours
//   NoMekframeAvailable{}              to the claimant: nothing free to take
#include <cstdint>

#include <glm/vec3.hpp>

#include "serial/glm.hpp"
#include "serial/schema.hpp"

namespace tarn {

struct ClaimMekframeRequest {
  bool forward = true;
  friend bool operator==(const ClaimMekframeRequest&, const ClaimMekframeRequest&) = default;
};
TW_RECORD(ClaimMekframeRequest, forward)

struct ReleaseMekframeRequest {
  friend bool operator==(const ReleaseMekframeRequest&, const ReleaseMekframeRequest&) = default;
};
TW_UNIT_RECORD(ReleaseMekframeRequest)

struct MekframeMovementInput {
  glm::vec3 direction{0.0f};  // x, 0, z; the server cuts it to length 1 and multiplies by the mekframe's speed
  float yaw = 0.0f;           // radians about +y
  bool jump = false;
  friend bool operator==(const MekframeMovementInput&, const MekframeMovementInput&) = default;
};
TW_RECORD(MekframeMovementInput, direction, yaw, jump)

struct StartMiningRequest {
  glm::ivec3 grid_position{0};
  friend bool operator==(const StartMiningRequest&, const StartMiningRequest&) = default;
};
TW_RECORD(StartMiningRequest, grid_position)

struct StopMiningRequest {
  friend bool operator==(const StopMiningRequest&, const StopMiningRequest&) = default;
};
TW_UNIT_RECORD(StopMiningRequest)

struct MekframeClaimed {
  std::uint64_t mekframe_id = 0;
  friend bool operator==(const MekframeClaimed&, const MekframeClaimed&) = default;
};
TW_RECORD(MekframeClaimed, mekframe_id)

struct NoMekframeAvailable {
  friend bool operator==(const NoMekframeAvailable&, const NoMekframeAvailable&) = default;
};
TW_UNIT_RECORD(NoMekframeAvailable)

}  // namespace tarn
