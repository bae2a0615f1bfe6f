// The selection ray over a real physics world: what the centre of the pilot's view picks when interact is
// pressed, and what it leaves alone.
#include <glm/gtc/quaternion.hpp>

#include "core_game/building_management/building_ui/building_ui.hpp"
#include "core_game/building_management/placement.hpp"
#include "core_game/building_management/spatial_grid.hpp"
#include "core_game/building_management/spawn.hpp"
#include "core_game/event_manager/input_overrides/input_overrides.hpp"
#include "core_game/game_modes.hpp"
#include "core_game/mekframes/components/components.hpp"
#include "core_game/mekframes/mekframe_plugin.hpp"
#include "core_game/players.hpp"
#include "core_game/step_back.hpp"
#include "input/input.hpp"
#include "physics/physics.hpp"
#include "render/render.hpp"
#include "settings/settings.hpp"
#include "splash_screen/controller_global/action_bindings.hpp"
#include "src/core_game/building_management/building_test_world.hpp"

namespace tarn {
namespace {

using tw::ecs::Entity;
using tw::input::ButtonInput;
using tw::input::KeyCode;
using tw::input::MouseButton;

// Checks what a ray from the camera selects among machines in a physics world. SetUp makes one
// pilot at the origin and one camera, then fabricator() puts a machine down by sending the
// placement message and gives it a collider. aim() must follow, because it turns the camera and
// runs the frames that bring the derived transforms up to date. select() comes last: it fakes one
// press, runs building_selection once by hand and returns the entity held in the SelectedBuilding
// resource.
class Selection : public test::BuildingWorld {
 protected:
  void add_more_plugins(tw::app::App& a) override {
    a.add_plugins(tw::transform::TransformPlugin{}, tw::physics::PhysicsPlugin{});
    a.init_resource<ButtonInput<KeyCode>>().init_resource<ButtonInput<MouseButton>>();
    a.add_message<tw::input::MouseMotion>();
    a.init_resource<SettingsGlobal>().init_resource<StepBackRequest>();
    a.add_plugins(InputOverrides{}, PlayersPlugin{}, Mekframes{});
    a.init_resource<SelectedBuilding>();
  }
  void SetUp() override {
    test::BuildingWorld::SetUp();
    mek = spawn_mekframe({0, 0, 0}, {{ItemType::StructuralIron, 20}, {ItemType::LowPowerWire, 20}});
    // The pilot gets a solid sphere of radius 1, so a ray that starts at the eye begins inside a
    // collider that is not a building. The fixed body keeps it where move_pilot puts it.
    world().insert(mek, ActiveMekFrame{}, tw::physics::RigidBody::fixed(), tw::physics::Collider::sphere(1.0f),
                   tw::physics::CollisionLayers{1, 0xFFFF});
    camera = world().spawn(tw::render::Camera3d{}, tw::transform::Transform{}, tw::transform::GlobalTransform{}).id();
    world().resource_mut<tw::app::NextState<GameMode>>().set(GameMode::Mekframe);
    frame();
  }
  void move_pilot(glm::vec3 to) {
    world().get_mut<tw::transform::Transform>(mek)->translation = to;
    frame();
    frame();
  }
  // A fabricator on the grid cell with a collider on the building layer, placed by the pilot from next to it.
  Entity fabricator(glm::ivec3 cell) {
    // The cell's numbers are used directly as a world position, and the pilot stands 4 units from
    // it along +z: for cell (0, 0, -40) that is (0, 0, -36).
    move_pilot(glm::vec3(cell) + glm::vec3(0, 0, 4));
    send(PlaceBuildingMessage{mek, cell, BuildingType::Fabricator, BuildingRotation::Degrees0});
    const auto placed = world().resource<SpatialGrid>().at(cell);
    EXPECT_TRUE(placed) << "the server places the machine";
    // An ASSERT macro cannot be used in a function that returns a value, so the failure is
    // recorded above and this return keeps the empty optional from being dereferenced.
    if (!placed) return Entity{};
    const Entity f = *placed;
    world().insert(f, tw::physics::RigidBody::fixed(), tw::physics::Collider::box({1.5f, 1.0f, 0.5f}),
                   tw::physics::CollisionLayers{kBuildingColliderMembership, kBuildingColliderFilters});
    // Back to the origin, so that the pilot's sphere surrounds the eye again, whichever cell was
    // built on.
    move_pilot({0, 0, 0});
    return f;
  }
  glm::vec3 at(Entity e) { return world().get<tw::transform::GlobalTransform>(e)->translation(); }
  void aim(glm::vec3 from, glm::vec3 to) {
    // The two points must differ, or there is no direction to normalize, and the line between them
    // must not run parallel to the up vector. That is why the sky case goes 50 up but also 1 along
    // -z.
    const glm::quat q = glm::quatLookAt(glm::normalize(to - from), glm::vec3(0, 1, 0));
    *world().get_mut<tw::transform::Transform>(camera) = tw::transform::Transform{from, q, glm::vec3(1.0f)};
    frame();
    frame();
  }
  // One interact press, as the selection reads it, then the selection.
  std::optional<Entity> select() {
    const auto button = world().resource<ActiveActionBindings>().interact.mouse_button;
    EXPECT_TRUE(button.has_value());
    auto& mouse = world().resource_mut<ButtonInput<MouseButton>>();
    // Clearing before the press and again after the release leaves no press behind, so each call
    // counts as one fresh press.
    mouse.clear();
    mouse.press(*button);
    world().run_system_once(building_selection);
    mouse.release(*button);
    mouse.clear();
    return world().resource<SelectedBuilding>().entity;
  }

  Entity mek, camera;
};

TEST_F(Selection, TheCentreRayPicksTheAimedBuildingWithinReach) {
  const Entity near = fabricator({0, 0, -4});
  const Entity far = fabricator({0, 0, -40});
  const glm::vec3 n = at(near), f = at(far);
  const glm::vec3 eye{n.x, n.y, 0};  // inside the pilot's own body
  // The far machine is aimed at from 26 units and from 5, so the reach must end somewhere between.
  // The second and the last case each follow a hit, so they also prove that a miss empties the
  // earlier selection.
  struct Case {
    const char* what;
    glm::vec3 from, to;
    std::optional<Entity> picked;
  } const cases[] = {
      {"aimed at the near machine, through the pilot's own body", eye, n, near},
      {"aimed beside it", eye, n + glm::vec3(8, 0, 0), std::nullopt},
      {"the far machine is out of reach", f + glm::vec3(0, 0, 26), f, std::nullopt},
      {"the far machine from close by", f + glm::vec3(0, 0, 5), f, far},
      {"up into the sky", eye, eye + glm::vec3(0, 50, -1), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    aim(c.from, c.to);
    EXPECT_EQ(select(), c.picked);
  }
  // The last case left nothing selected, so the near machine is picked again before its definition
  // is read.
  aim(eye, n);
  ASSERT_EQ(select(), near);
  const auto& sel = world().resource<SelectedBuilding>();
  ASSERT_TRUE(sel.definition);
  EXPECT_EQ(sel.definition->id, "fabricator");
}

TEST_F(Selection, NothingIsPickedWhileBuildingIsBlockedOrAPopupShows) {
  const Entity f = fabricator({0, 0, -4});
  aim({at(f).x, at(f).y, 0}, at(f));
  auto& overrides = world().resource_mut<InputOverrideState>();
  overrides.building_disabled = true;
  EXPECT_EQ(select(), std::nullopt);
  overrides.building_disabled = false;
  overrides.popup_open = true;
  EXPECT_EQ(select(), std::nullopt);
  overrides.popup_open = false;
  // With both flags off the same aim picks the machine, which proves that the two empty results
  // came from the flags and not from a bad aim.
  EXPECT_EQ(select(), f);
}

}  // namespace
}  // namespace tarn
