#pragma once
// The free overview camera.
#include "ecs/ecs.hpp"

namespace tarn::core_game {

// Control scheme tag of the overview camera's floating controller.
struct CameraControlScheme {};

}  // namespace tarn::core_game
