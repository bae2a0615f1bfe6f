#pragma once
// The markers of the game's two kinds of 3D camera: the free overview camera and a mekframe's first-person
// camera. Systems that look for "the camera" filter by these.
namespace tarn::core_game {

struct GlobalCamera {};
// On a mekframe's first-person camera: its pitch in radians, within a quarter turn up or down.
struct MekframeCamera {
  float pitch = 0.0f;
};

}  // namespace tarn::core_game
