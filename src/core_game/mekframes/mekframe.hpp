#pragma once
// The mekframe entity: the components of a mekframe root beside its shared records (components/components.hpp),
// its children (model and first-person camera), the two operations that create one, and the id counter.
//
//   Entity m = spawn_mekframe(world, MekframeSpawn{id, "Hand 0", {258, 4, 258}}, MekframeAnnounce::Yes);
//   attach_mekframe_physics(world, replicated_mekframe, 0.0f);   // a client completes what replication sent
//
// Root: Transform (scale 0.75), Mekframe, MekframeInventory (16 empty slots), ControlledBy (free), Replicated,
// DespawnOnExit(Game), the controller of MekframeControlScheme; then the physics bundle (dynamic body, 1.125 m
// cube, layers 8/15, horizontal rotation locked, damping 6/8, its own controller configuration, cube sensor),
// MekframeController, MekframeAudioState, LocalYaw and NeedsMaterialFix. Children: the model (scene
// "core/mekframes/tier0_mekframe/Mekframe_01.glb#Scene0" at (0, -0.75, 0)) and the camera (at (0, 0, 0.5),
// turned half round about +y, inactive, MekframeCamera with the pitch, shake config and state).
#include <cstdint>
#include <optional>
#include <string>

#include <glm/vec3.hpp>

#include "app/app.hpp"
#include "asset/audio.hpp"
#include "asset/handle.hpp"
#include "asset/server.hpp"
#include "character/controller.hpp"
#include "core_game/cameras.hpp"
#include "core_game/mekframes/components/components.hpp"
#include "core_game/players.hpp"
#include "ecs/ecs.hpp"
#include "reflect/traits.hpp"
#include "render/render.hpp"
#include "serial/schema.hpp"
#include "settings/settings.hpp"
#include "transform/transform.hpp"

namespace tarn {

// Tag of the mekframe's floating-controller scheme.
struct MekframeControlScheme {};
using MekframeControlSchemeConfig = tw::character::ControlSchemeConfig<MekframeControlScheme>;
using MekframeCharacterController = tw::character::Controller<MekframeControlScheme>;
// The walking tuning every mekframe gets (its own copy, created at attach).
MekframeControlSchemeConfig mekframe_control_scheme_config();

// Movement input where the world is authoritative: metres per second (x and z used), the walk speed, jump held.
struct MekframeController {
  glm::vec3 movement{0.0f};
  float speed = 4.0f;
  bool jump = false;
};

// The looping sounds a mekframe plays now.
struct MekframeAudioState {
  std::optional<tw::ecs::Entity> walk;
  std::optional<tw::ecs::Entity> mining;
};

// The locally predicted heading (radians about +y); on the active mekframe, the player's own.
struct LocalYaw {
  float value = 0.0f;
};

// Until the model's materials are made opaque.
struct NeedsMaterialFix {};

// The first-person camera's shake tuning and state.
struct MekframeCameraShakeConfig {
  float decay_rate = 2.5f;
  float trauma_exponent = 2.0f;
  float max_roll = 0.03f;
  float max_offset = 0.12f;
  float noise_frequency = 20.0f;
};
struct MekframeCameraShakeState {
  tw::transform::Transform base_transform;
  float trauma = 0.0f;
};

// What the pilot does in mekframe mode.
enum class MekframeStates { Moving, Building, Deleting };
TW_ENUM(MekframeStates, Moving, Building, Deleting)
TW_REFLECT(MekframeStates, "tarnwright::core_game::mekframes", tw::reflect::kState)

// The shell's 3D camera render set (skybox, projection, post-processing), which sits above this module; the
// shell installs it. Without it a mekframe camera gets a bare camera with its field of view.
struct MekframeCameraRenderer {
  using Insert = void (*)(tw::ecs::EntityCommands&, tw::render::Id<tw::render::Image> skybox, bool active,
                          const GraphicsCamera&, float fov_radians);
  Insert insert = nullptr;
};

inline constexpr const char* kMekframeScenePath = "core/mekframes/tier0_mekframe/Mekframe_01.glb#Scene0";
inline constexpr float kMekframeScale = 0.75f;
inline constexpr float kMekframeHalfExtent = 0.5625f;
inline constexpr std::uint32_t kMekframeMembership = 8;
inline constexpr std::uint32_t kMekframeFilters = 15;
inline constexpr glm::vec3 kMekframeCameraOffset{0.0f, 0.0f, 0.5f};
inline constexpr glm::vec3 kMekframeModelOffset{0.0f, -0.75f, 0.0f};
inline constexpr float kMaxPitch = 1.5707964f;

struct MekframeSpawn {
  std::uint64_t id = 0;
  std::string name;
  glm::vec3 position{0.0f};
  glm::vec3 rotation{0.0f};  // Euler angles in radians, applied yaw (y) first, then pitch (x), then roll (z)
  float camera_pitch = 0.0f;
};
enum class MekframeAnnounce : bool { No, Yes };

// The rotation of Euler angles in the order Y, X, Z.
glm::quat euler_yxz(glm::vec3 angles);
// The camera's steady local rotation at a pitch: the half turn about +y, then the pitch about its own x axis.
glm::quat mekframe_camera_rotation(float pitch);

// The only way a mekframe is created (crafting, loading); with MekframeAnnounce::Yes writes one MekframeBuilt.
tw::ecs::Entity spawn_mekframe(tw::ecs::World& world, const MekframeSpawn& spawn, MekframeAnnounce announce);
// Completes a mekframe root with physics, local state, model and camera (on a client, for replicated ones).
void attach_mekframe_physics(tw::ecs::World& world, tw::ecs::Entity mekframe, float camera_pitch);

// The model's materials made opaque once its scene stands (observer of the model child's scene-ready event).
void on_mekframe_scene_ready(tw::ecs::World& world, tw::ecs::Entity model);

// A looping sound of the mekframe (walking, hand mining): full volume, spatial at a scale of 0.12, in the mix's
// ambient category, a child that follows the machine. Spawned by the commands; the id is reserved at once.
tw::ecs::Entity spawn_mekframe_loop(tw::ecs::Commands& cmd, const tw::asset::AssetServer& server,
                                    tw::ecs::Entity mekframe, const char* name,
                                    const tw::asset::Handle<tw::asset::AudioClip>& clip);

// Each entity's parent and whether it carries M: the walk up from a child to the nearest owner of M.
template <class M>
using Lineage = tw::ecs::Query<tw::ecs::Opt<const tw::ecs::ChildOf>, tw::ecs::Has<M>>;
// The entity itself or its nearest ancestor that carries M.
template <class M>
std::optional<tw::ecs::Entity> nearest_with(const Lineage<M>& lineage, tw::ecs::Entity e) {
  for (auto hit = lineage.get(e); hit;) {
    auto [parent, found] = *hit;
    if (found) return e;
    if (!parent) return std::nullopt;
    e = parent->parent;
    hit = lineage.get(e);
  }
  return std::nullopt;
}

// The id counter of a world: NextMekframeId 0 on its singleton entity.
void spawn_next_mekframe_id_singleton(tw::ecs::Commands cmd);

}  // namespace tarn
