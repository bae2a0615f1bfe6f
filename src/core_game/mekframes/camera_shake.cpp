/*
 * Turns placement shake requests into a decaying trauma value on the active camera, and trauma
 * into a displaced, rolled pose. Each frame in mekframe mode first puts the stored steady pose
 * back, then adds the new requests, and late in the frame stores the steady pose again and writes
 * the shaken one over it. The noise is a pure function of elapsed time, so trauma and the steady
 * pose are the state carried between frames. An observer resets both when a mekframe becomes the
 * active one.
 */
#include "core_game/mekframes/camera_shake.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>

#include <glm/gtc/quaternion.hpp>

#include "core_game/game_modes.hpp"

namespace tarn {

using namespace tw::ecs;
using tw::transform::Transform;

namespace {

// The permutation of the improved-noise reference implementation.
constexpr std::uint8_t kPermutation[] = {
    151, 160, 137, 91,  90,  15,  131, 13,  201, 95,  96,  53,  194, 233, 7,   225, 140, 36,  103, 30,  69,  142,
    8,   99,  37,  240, 21,  10,  23,  190, 6,   148, 247, 120, 234, 75,  0,   26,  197, 62,  94,  252, 219, 203,
    117, 35,  11,  32,  57,  177, 33,  88,  237, 149, 56,  87,  174, 20,  125, 136, 171, 168, 68,  175, 74,  165,
    71,  134, 139, 48,  27,  166, 77,  146, 158, 231, 83,  111, 229, 122, 60,  211, 133, 230, 220, 105, 92,  41,
    55,  46,  245, 40,  244, 102, 143, 54,  65,  25,  63,  161, 1,   216, 80,  73,  209, 76,  132, 187, 208, 89,
    18,  169, 200, 196, 135, 130, 116, 188, 159, 86,  164, 100, 109, 198, 173, 186, 3,   64,  52,  217, 226, 250,
    124, 123, 5,   202, 38,  147, 118, 126, 255, 82,  85,  212, 207, 206, 59,  227, 47,  16,  58,  17,  182, 189,
    28,  42,  223, 183, 170, 213, 119, 248, 152, 2,   44,  154, 163, 70,  221, 153, 101, 155, 167, 43,  172, 9,
    129, 22,  39,  253, 19,  98,  108, 110, 79,  113, 224, 232, 178, 185, 112, 104, 218, 246, 97,  228, 251, 34,
    242, 193, 238, 210, 144, 12,  191, 179, 162, 241, 81,  51,  145, 235, 249, 14,  239, 107, 49,  192, 214, 31,
    181, 199, 106, 157, 184, 84,  204, 176, 115, 121, 50,  45,  127, 4,   150, 254, 138, 236, 205, 93,  222, 114,
    67,  29,  24,  72,  243, 141, 128, 195, 78,  66,  215, 61,  156, 180};
// The index in gradient spans 0 to 255, so the table needs exactly this many entries.
static_assert(std::size(kPermutation) == 256);

// The slope at a lattice point is +1 or -1, picked by the lowest bit of its table entry. The
// double remainder keeps negative points in range: -1 becomes 255, where a plain % would index
// before the table.
float gradient(std::int64_t lattice, float d) {
  const std::uint8_t p = kPermutation[static_cast<std::size_t>(((lattice % 256) + 256) % 256)];
  return (p & 1u) ? d : -d;
}

}  // namespace

// Blends the two neighbouring slopes with a quintic fade, which is flat at both ends, so the curve
// has no kinks at whole numbers. There the value is 0. For x = 0.5 the entries 151 (odd) and 160
// (even) give g0 = 0.5 and g1 = 0.5, so the result is 0.5, the upper limit.
float shake_noise(float x) {
  const float fi = std::floor(x);
  const float f = x - fi;
  const auto i = static_cast<std::int64_t>(fi);
  const float u = std::clamp(f * f * f * (f * (f * 6.0f - 15.0f) + 10.0f), 0.0f, 1.0f);
  const float g0 = gradient(i, f);
  const float g1 = gradient(i + 1, f - 1.0f);
  return g0 + u * (g1 - g0);
}

float requested_trauma(std::size_t strong, std::size_t weak) { return 1.0f * float(strong) + 0.6f * float(weak); }

// Trauma is expected in 0 to 1; an exponent above 1 makes weak shakes fade faster, as 0.6 squared
// is 0.36. The shifts by 100 and 200 let x, y and roll read different stretches of the noise, so
// they don't move in step. The offset is along the parent's axes, while the roll, multiplied on
// the right, turns about the camera's own z axis.
Transform shaken_transform(const Transform& base, float trauma, const MekframeCameraShakeConfig& c, float t) {
  const float intensity = std::pow(trauma, c.trauma_exponent);
  const float nt = t * c.noise_frequency;
  Transform out = base;
  out.translation.x += c.max_offset * intensity * shake_noise(nt + 100.0f);
  out.translation.y += c.max_offset * intensity * shake_noise(nt + 200.0f);
  const float roll = c.max_roll * intensity * shake_noise(nt);
  out.rotation = base.rotation * glm::angleAxis(roll, glm::vec3(0, 0, 1));
  return out;
}

// Covers inactive cameras too, which is why the shake step has to refresh base_transform for every
// camera.
void reset_mekframe_camera_transforms(
    Query<Transform&, const MekframeCameraShakeState&, With<MekframeCamera>> cameras) {
  for (auto [t, s] : cameras) t = s.base_transform;
}

// Sums the frame's requests before clamping: two weak ones give 1.2 and end at 1.0, and one weak
// one on a trauma of 0.3 gives 0.9. Requests read while no camera is active are dropped.
void apply_placement_shake_requests(
    MessageReader<MekframePlacementShakeRequested> requests,
    Query<const tw::render::Camera3d&, MekframeCameraShakeState&, With<MekframeCamera>> cameras) {
  std::size_t strong = 0, weak = 0;
  for (const auto& r : requests.read()) ++(r.strong ? strong : weak);
  const float sum = requested_trauma(strong, weak);
  if (!(sum > 0.0f)) return;
  for (auto [cam, s] : cameras)
    if (cam.is_active) s.trauma = std::clamp(s.trauma + sum, 0.0f, 1.0f);
}

void apply_mekframe_camera_shake(Res<tw::app::Time<>> time,
                                 Query<Transform&, MekframeCameraShakeState&, const MekframeCameraShakeConfig&,
                                       const tw::render::Camera3d&, With<MekframeCamera>>
                                     cameras) {
  const float t = time->elapsed_secs();
  const float dt = time->delta_secs();
  for (auto [tr, s, c, cam] : cameras) {
    // Stored before the early continue: otherwise the next reset would put an old pose on a camera
    // that is not shaking and undo its look control.
    s.base_transform = tr;
    if (!cam.is_active || s.trauma <= 0.0f) continue;
    tr = shaken_transform(s.base_transform, s.trauma, c, t);
    // Decays after the pose is computed, so a new shake is drawn once at full strength. At a decay
    // rate of 1.0 a trauma of 0.6 lasts 0.6 seconds.
    s.trauma = std::clamp(s.trauma - c.decay_rate * dt, 0.0f, 1.0f);
  }
}

// Looks at direct children and skips those without shake state. Taking the current transform as
// the base keeps the next reset from restoring a pose from an earlier time in control.
void clear_shake_on_active_mekframe_added(On<Add, ActiveMekFrame> ev, Query<const Children&> children,
                                          Query<const Transform&, MekframeCameraShakeState&> cameras) {
  auto kids = children.get(ev.entity());
  if (!kids) return;
  for (Entity child : *kids) {
    auto cam = cameras.get(child);
    if (!cam) continue;
    auto [t, s] = *cam;
    s.base_transform = t;
    s.trauma = 0.0f;
  }
}

void MekframeCameraShakePlugin::build(tw::app::App& app) const {
  using namespace tw::app;
  const Condition in_mekframe_mode = in_state(GameMode::Mekframe);
  app.add_message<MekframePlacementShakeRequested>();
  // The steady pose first, so that look control never sees last frame's shake.
  app.add_systems(PreUpdate, systems(reset_mekframe_camera_transforms).run_if(in_mekframe_mode));
  // Runs ahead of PostUpdate, so trauma raised here is already visible in the same frame.
  app.add_systems(Update, systems(apply_placement_shake_requests).run_if(in_mekframe_mode));
  // After look control stored the steady pose, before the world transforms are computed for drawing.
  app.add_systems(
      PostUpdate,
      systems(apply_mekframe_camera_shake).before(tw::transform::TransformSystems::Propagate).run_if(in_mekframe_mode));
  // Has no mode condition, unlike the systems above, so a change of active mekframe is handled in
  // every game mode.
  app.add_observer(clear_shake_on_active_mekframe_added);
}

}  // namespace tarn
