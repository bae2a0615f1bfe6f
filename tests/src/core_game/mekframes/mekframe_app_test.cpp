// Mekframes in a headless app over a Bullet height field: a fixed clock (one fixed step per frame), input written
// straight into the input resources, and the single-player road of every request (the replication layer's local
// loop into the server handlers).
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>

#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>

#include "asset/plugin.hpp"
#include "core_game/building_management/neighbour_services.hpp"
#include "core_game/building_management/production.hpp"
#include "core_game/emotional_core/emotional_events.hpp"
#include "core_game/extraction_sites/systems.hpp"
#include "core_game/game_modes.hpp"
#include "core_game/global_view_modes/view_passes.hpp"
#include "core_game/item_logistics/items/item_registry.hpp"
#include "core_game/mekframes/camera_shake.hpp"
#include "core_game/mekframes/control.hpp"
#include "core_game/mekframes/input.hpp"
#include "core_game/mekframes/mekframe_assets.hpp"
#include "core_game/mekframes/mekframe_plugin.hpp"
#include "core_game/mekframes/mining.hpp"
#include "core_game/mekframes/movement.hpp"
#include "core_game/mekframes/server_handlers.hpp"
#include "core_game/players.hpp"
#include "core_game/terrain_v3/config.hpp"
#include "game_state.hpp"
#include "physics/physics.hpp"
#include "replication/registry.hpp"
#include "support/log_capture.hpp"
#include "transform/transform.hpp"
#include "ui/plugin.hpp"
#include "window/window.hpp"

namespace tarn {
namespace {

using tw::ecs::Entity;
using tw::input::ButtonInput;
using tw::input::KeyCode;
using tw::input::MouseButton;
using tw::transform::Transform;
namespace physics = tw::physics;

constexpr auto kStep = std::chrono::microseconds(15625);  // exactly one fixed step of 1/64 s
// The same step in seconds. A quarter, an eighth or 1/64 is exact in a binary float, so 256 steps
// add up to exactly 4.0 and waits of whole cycles don't drift.
constexpr float kDt = 1.0f / 64.0f;
constexpr float kPi = 3.14159265f;

using HeightFn = std::function<float(float x, float z)>;

// Running total of the quantities in ItemProduced messages, kept as a resource so that a test can
// read it between frames. It isn't reset, so a test compares it with everything produced since its
// SetUp.
struct ProducedCount {
  std::size_t items = 0;
};

// Builds one world per test and drives it frame by frame. Tests set keys, mouse motion or state
// requests first and then call frames(), because systems see those inputs only while an update
// runs.
class MekframeApp : public ::testing::Test {
 protected:
  // Virtual, so a derived fixture can put off the build and call it with a ground of its own, or
  // set options that build() reads first.
  void SetUp() override { build(); }

  // Ground: a 256 m square height field centred on the origin, 1 m between samples.
  void build(HeightFn height = [](float, float) { return 0.0f; }) {
    app_.add_plugins(tw::app::MinimalPlugins{}, tw::transform::TransformPlugin{}, physics::PhysicsPlugin{});
    // Read once here, so a fixture that wants sounds has to set the flag before build() runs.
    if (with_sounds_)
      app_.add_plugins(tw::asset::EmbeddedAssetPlugin{tw::asset::EmbeddedTable{}}, tw::asset::AssetPlugin{});
    // GameMode is a sub-state that exists only under GameState::Game, so the parent state is put
    // in first.
    app_.insert_state(GameState::Game);
    app_.add_sub_state<GameMode>(GameState::Game);
    // No input plugin runs here. These resources and the motion message are registered by hand,
    // and the tests play the part of the devices by writing to them.
    app_.init_resource<ButtonInput<KeyCode>>().init_resource<ButtonInput<MouseButton>>();
    app_.add_message<tw::input::MouseMotion>();
    app_.init_resource<SettingsGlobal>();
    app_.add_plugins(PlayersPlugin{}, Mekframes{});
    app_.init_resource<ProducedCount>();
    // Sits in Last, so that items announced earlier in a frame are counted by the time that
    // frame's update returns.
    app_.add_systems(tw::app::Last, [](tw::ecs::MessageReader<ItemProduced> r, tw::ecs::ResMut<ProducedCount> c) {
      for (const auto& p : r.read()) c->items += p.quantity;
    });
    // 257 samples span 256 intervals of 1 m. Sample 128 falls on world 0, so index 0 is -128 and
    // index 256 is +128, which is what height() receives. Rows run along z, with x as the fast
    // index.
    constexpr std::uint32_t n = 257;
    std::vector<float> h(n * n);
    for (std::uint32_t z = 0; z < n; ++z)
      for (std::uint32_t x = 0; x < n; ++x) h[z * n + x] = height(float(x) - 128.0f, float(z) - 128.0f);
    // The ground is a member of group 0x1 only. The mekframe's filters of 15 include that bit,
    // which lets the two collide.
    world().spawn(Transform::from_xyz(0, 0, 0), physics::RigidBody::fixed(),
                  physics::Collider::heightfield(n, std::move(h), {256.0f, 1.0f, 256.0f}),
                  physics::CollisionLayers{0x1, physics::kAllLayers});
    // The first update brings the states into being, and only then is there a GameMode to change.
    // The request for Global takes effect in the second update, so every test starts with the mode
    // already settled.
    app_.update(kStep);
    world().resource_mut<tw::app::NextState<GameMode>>().set(GameMode::Global);
    app_.update(kStep);
    world().spawn(Player{}, LocalPlayer{});
  }

  tw::ecs::World& world() { return app_.world(); }
  // Runs n updates and drops the pressed and released edges after each one. Without the clear, one
  // tap would look freshly pressed in every later frame. Held keys stay held, which is why hold()
  // lasts over many frames.
  void frames(int n) {
    for (int i = 0; i < n; ++i) {
      app_.update(kStep);
      world().resource_mut<ButtonInput<KeyCode>>().clear();
      world().resource_mut<ButtonInput<MouseButton>>().clear();
    }
  }
  // Rounds to whole steps: 0.45 s is 28.8 steps and becomes 29, while 4.1 s is 262.4 and becomes
  // 262.
  void seconds(float s) { frames(int(std::lround(s / kDt))); }
  // The key is down for exactly one frame. The settle frames afterwards give the request, its
  // answer and the resulting state change time to pass through.
  void tap(KeyCode k, int settle = 6) {
    world().resource_mut<ButtonInput<KeyCode>>().press(k);
    frames(1);
    world().resource_mut<ButtonInput<KeyCode>>().release(k);
    frames(settle);
  }
  // Stays down across frames until let_go() is called with the same key, so a test that forgets
  // the release keeps the mekframe moving.
  void hold(KeyCode k) { world().resource_mut<ButtonInput<KeyCode>>().press(k); }
  void let_go(KeyCode k) { world().resource_mut<ButtonInput<KeyCode>>().release(k); }

  // Spawns with heading 0 and without the announcement. The default position is 1 m up, so the
  // body first falls to its resting height near 0.43; tests that measure positions wait for that
  // before they start.
  Entity mekframe(std::uint64_t id, glm::vec3 at = {0, 1, 0}, float pitch = 0.0f) {
    return spawn_mekframe(world(), MekframeSpawn{id, "M" + std::to_string(id), at, glm::vec3(0.0f), pitch},
                          MekframeAnnounce::No);
  }
  // The mekframe must have children, as the pointer is dereferenced unchecked. Returns the first
  // child that carries a camera, or nothing.
  std::optional<Entity> child_with_camera(Entity m) {
    for (Entity c : *world().get<tw::ecs::Children>(m))
      if (world().has<MekframeCamera>(c)) return c;
    return std::nullopt;
  }
  // Gives the first marked entity found and doesn't check that it is the only one.
  std::optional<Entity> active() {
    for (Entity e : world().query<Entity, tw::ecs::With<ActiveMekFrame>>()) return e;
    return std::nullopt;
  }
  GameMode mode() { return world().resource<tw::app::State<GameMode>>().get(); }
  glm::vec3 pos(Entity e) { return world().get<Transform>(e)->translation; }
  // Enters mekframe mode with the enter key and waits for the claim's answer.
  Entity enter() {
    // Expectations are used here and not assertions, since gtest's fatal assertions need a
    // function returning void. On a failed claim the caller gets a default Entity and its own
    // comparison fails next.
    tap(KeyCode::KeyE, 8);
    EXPECT_EQ(mode(), GameMode::Mekframe);
    auto a = active();
    EXPECT_TRUE(a);
    return a.value_or(Entity{});
  }

  tw::app::App app_;
  // An asset server and the mekframe's sound handles, for the looping sounds.
  bool with_sounds_ = false;
};

// Covers the whole spawn in one go: ids and names, the id counter, the build messages, and then
// the components and children that the other systems look up.
TEST_F(MekframeApp, CraftedMekframeHasItsPartsAndTheNextId) {
  // Two crafts completing in one frame make two mekframes.
  spawn_due_mekframes(world(), 2);
  frames(1);
  std::vector<std::pair<Entity, Mekframe>> made;
  for (auto [e, m] : world().query<Entity, const Mekframe&>()) made.emplace_back(e, m);
  ASSERT_EQ(made.size(), 2u);
  // Query order says nothing about id order, so the copies are sorted before they are compared by
  // position.
  std::sort(made.begin(), made.end(), [](const auto& a, const auto& b) { return a.second.id < b.second.id; });
  EXPECT_EQ(made[0].second, (Mekframe{0, "Hand 0"}));
  EXPECT_EQ(made[1].second, (Mekframe{1, "Hand 1"}));
  // The counter holds the next free id, 2 after ids 0 and 1. Counting the singletons as well shows
  // that the second craft reused the counter entity instead of adding its own.
  std::size_t counters = 0;
  for (const NextMekframeId& n : world().query<const NextMekframeId&, tw::ecs::With<NextMekframeIdSingleton>>()) {
    EXPECT_EQ(n.value, 2u);
    ++counters;
  }
  EXPECT_EQ(counters, 1u);
  EXPECT_EQ(world().resource<tw::ecs::Messages<MekframeBuilt>>().len(), 2u);

  const Entity m = made[0].first;
  auto& w = world();
  // Sixteen slots, all empty. The full-inventory test depends on every slot being there to fill.
  EXPECT_EQ(w.get<MekframeInventory>(m)->inner.slots, std::vector<std::optional<ItemStack>>(16));
  EXPECT_EQ(w.get<MekframeController>(m)->speed, 4.0f);
  EXPECT_EQ(*w.get<ControlledBy>(m), ControlledBy{});
  EXPECT_TRUE(w.has<tw::replication::Replicated>(m));
  EXPECT_TRUE(w.has<NeedsMaterialFix>(m));
  EXPECT_TRUE(w.has<MekframeCharacterController>(m));
  // Membership 8 is bit 3 alone, and filters 15 are bits 0 to 3, which include the ground's group
  // 0x1.
  EXPECT_EQ(w.get<physics::CollisionLayers>(m)->memberships, 8u);
  EXPECT_EQ(w.get<physics::CollisionLayers>(m)->filters, 15u);
  EXPECT_EQ(w.get<physics::LinearDamping>(m)->value, 6.0f);
  EXPECT_EQ(w.get<physics::AngularDamping>(m)->value, 8.0f);
  EXPECT_EQ(w.get<Transform>(m)->scale, glm::vec3(0.75f));
  const auto& cfg = *w.get<tw::character::ControllerConfigRef<MekframeControlScheme>>(m)->config;
  EXPECT_EQ(cfg.walk.coyote_time, 30.15f);
  ASSERT_TRUE(cfg.jump);
  EXPECT_EQ(cfg.jump->height, 3.5f);

  // The order matters: the model is child 0 and the camera child 1. The animation and walking
  // sound tests reach the model by index 0.
  const auto& kids = *w.get<tw::ecs::Children>(m);
  ASSERT_EQ(kids.size(), 2u);
  EXPECT_EQ(w.get<Transform>(kids[0])->translation, glm::vec3(0, -0.75f, 0));
  const Entity cam = kids[1];
  EXPECT_EQ(w.get<Transform>(cam)->translation, glm::vec3(0, 0, 0.5f));
  // Half a turn about y, because a camera looks along its own -z while the mekframe's forward is
  // +z. The tiny w is the cosine of a quarter turn in float arithmetic, so it is compared with a
  // tolerance and not with zero.
  const glm::quat r = w.get<Transform>(cam)->rotation;
  EXPECT_NEAR(r.y, 1.0f, 1e-6f);
  EXPECT_NEAR(r.w, -4.371139e-8f, 1e-7f);
  // Spawned switched off; a claim is what turns it on.
  EXPECT_FALSE(w.get<tw::render::Camera3d>(cam)->is_active);
  EXPECT_NEAR(w.get<tw::render::Camera3d>(cam)->projection.fov, 55.0f * 0.017453292f, 1e-6f);
  ASSERT_TRUE(w.has<MekframeLensSettings>(cam));
  EXPECT_EQ(w.get<MekframeLensSettings>(cam)->intensity, 0.002f);
}

TEST_F(MekframeApp, SpawnKeepsTheGivenPitchAndLensFollowsThePreset) {
  // Set before the spawn, since that is when the preset decides whether the camera gets lens
  // settings. Off leaves the component out altogether instead of adding it with intensity 0.
  world().resource_mut<SettingsGlobal>().graphics.camera.lens.mekframe_lens_chromatic_aberration_preset =
      ChromaticAberrationPreset::Off;
  const Entity m = mekframe(7, {0, 1, 0}, 0.4f);
  const Entity cam = *child_with_camera(m);
  EXPECT_EQ(world().get<MekframeCamera>(cam)->pitch, 0.4f);
  // A loaded pitch is what the camera shows from the first frame, not only after the first look input.
  const glm::vec3 forward = world().get<Transform>(cam)->rotation * glm::vec3(0, 0, -1);
  // A positive pitch looks up: 0.4 rad gives about 0.39 upwards and 0.92 along +z.
  EXPECT_NEAR(forward.y, std::sin(0.4f), 1e-5f);
  EXPECT_NEAR(forward.z, std::cos(0.4f), 1e-5f);
  EXPECT_FALSE(world().has<MekframeLensSettings>(cam));
}

// One long run on purpose: each step starts from the claims that the previous one left behind, so
// the blocks can't be reordered.
TEST_F(MekframeApp, ClaimsCycleInIdOrderSkipClaimedAndReleaseOnExit) {
  const Entity m0 = mekframe(0, {0, 1, 0}), m1 = mekframe(1, {4, 1, 0}), m2 = mekframe(2, {8, 1, 0}),
               m3 = mekframe(3, {12, 1, 0});
  // Written straight into the component to stand for a remote client. The value only has to differ
  // from kServerClientBits, which is what the local player claims under.
  world().get_mut<ControlledBy>(m2)->controller = 42;  // another client drives id 2
  frames(2);
  EXPECT_EQ(enter(), m0);
  const Entity cam0 = *child_with_camera(m0);
  EXPECT_TRUE(world().get<tw::render::Camera3d>(cam0)->is_active);
  EXPECT_TRUE(world().has<tw::ui::UiCamera>(cam0));
  EXPECT_EQ(world().get<ControlledBy>(m0)->controller, kServerClientBits);

  // Tab claims the next id and gives up the current one, so the old camera must go dark in the
  // same exchange.
  tap(KeyCode::Tab, 8);
  EXPECT_EQ(active(), m1);
  EXPECT_FALSE(world().get<tw::render::Camera3d>(cam0)->is_active);
  tap(KeyCode::Tab, 8);
  EXPECT_EQ(active(), m3) << "id 2 is driven by another client";
  // Shift has to be down in the frame in which Tab is pressed. The cycle then runs backwards from
  // id 3, again steps over the claimed id 2, and lands on id 1.
  hold(KeyCode::ShiftLeft);
  tap(KeyCode::Tab, 8);
  let_go(KeyCode::ShiftLeft);
  EXPECT_EQ(active(), m1);
  // A release empties the controller but keeps who drove last and when it ended. The last claim of
  // this test relies on that record.
  const ControlledBy left = *world().get<ControlledBy>(m3);
  EXPECT_FALSE(left.controller);
  EXPECT_EQ(left.last_controller, kServerClientBits);
  EXPECT_TRUE(left.released_at);

  // Leaves from build mode on purpose, so that finding Moving after the exit proves a reset and
  // not just an untouched default.
  world().resource_mut<tw::app::NextState<MekframeStates>>().set(MekframeStates::Building);
  frames(1);
  tap(KeyCode::KeyQ, 4);
  EXPECT_EQ(mode(), GameMode::Global);
  EXPECT_EQ(world().resource<tw::app::State<MekframeStates>>().get(), MekframeStates::Moving);
  const ControlledBy freed = *world().get<ControlledBy>(m1);
  EXPECT_FALSE(freed.controller);
  EXPECT_TRUE(freed.released_at);
  EXPECT_FALSE(world().get<tw::render::Camera3d>(*child_with_camera(m1))->is_active);
  // Entering again reclaims the one released last and switches its camera on again.
  EXPECT_EQ(enter(), m1);
  EXPECT_TRUE(world().get<tw::render::Camera3d>(*child_with_camera(m1))->is_active);
}

// Triggers the claim's answer directly, without a key press or a request, to see exactly what the
// answer alone changes.
TEST_F(MekframeApp, AClaimMovesTheMarkerAndReportsASwitchOnlyBetweenTwoMekframes) {
  const Entity m0 = mekframe(0), m1 = mekframe(1, {4, 1, 0});
  Entity player{};
  for (Entity e : world().query<Entity, tw::ecs::With<LocalPlayer>>()) player = e;
  // The fixture's player is spawned without this component. It is added here so that the test can
  // see which mekframe the claim records on the player.
  world().insert(player, ControlledMekframe{});
  frames(2);
  // One claim with the state expected after it. The cases share a world and run in order: claiming
  // id 1 counts as a switch only because the case before left id 0 active.
  struct Case {
    const char* what;
    std::uint64_t id;
    std::optional<Entity> active;  // afterwards; the local player drives the same one
    bool switched;                 // one CameraSwitch::BetweenMekframe
    GameMode mode;
    const char* line;  // logged, with its level
    const char* level;
  };
  const Case cases[] = {
      {"an id not here yet changes nothing", 9, std::nullopt, false, GameMode::Global,
       "MekframeClaimed: no local mekframe found with id=9", " warning "},
      {"the first claim enters mekframe mode without a switch", 0, m0, false, GameMode::Mekframe,
       "MekframeClaimed: id=0", " info "},
      {"a claim while another is active is a switch between mekframes", 1, m1, true, GameMode::Mekframe,
       "MekframeClaimed: id=1", " info "},
      {"reclaiming the active one is no switch", 1, m1, false, GameMode::Mekframe, "MekframeClaimed: id=1", " info "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto& switches = world().resource<tw::ecs::Messages<CameraSwitch>>();
    // Message ids grow by one per message, so the difference taken after the trigger counts
    // exactly those it wrote, whatever earlier cases left in the queue.
    const std::uint64_t before = switches.next_id();
    tw::test::LogCapture log;
    // The player's link, the switch message and the log line are checked right after the trigger.
    // The marker and the mode get two frames, as a mode request is applied only during an update.
    world().trigger(MekframeClaimed{c.id});
    const std::string text = log.text();
    EXPECT_NE(tw::test::log_line(text, c.line).find(c.level), std::string::npos) << text;
    ASSERT_EQ(switches.next_id() - before, c.switched ? 1u : 0u);
    if (c.switched) {
      EXPECT_EQ(switches.at_id(before), CameraSwitch::BetweenMekframe);
    }
    EXPECT_EQ(world().get<ControlledMekframe>(player)->entity, c.active.value_or(Entity{}));
    frames(2);
    EXPECT_EQ(active(), c.active);
    EXPECT_EQ(mode(), c.mode);
  }
  tw::test::LogCapture log;
  // Called with mekframe 1 active: the refusal writes its warning and leaves the current claim in
  // place.
  handle_no_mekframe_available();
  const std::string text = log.text();
  EXPECT_NE(tw::test::log_line(text, "No mekframe available to claim").find(" warning "), std::string::npos) << text;
  EXPECT_EQ(active(), m1);
}

TEST_F(MekframeApp, EnterKeyIsIgnoredWhilePopupOrBlocked) {
  mekframe(0);
  world().resource_mut<InputOverrideState>().popup_open = true;
  tap(KeyCode::KeyE, 8);
  EXPECT_EQ(mode(), GameMode::Global);
  // Resets the whole struct, so the second half tests movement_disabled alone and not together
  // with a pop-up that is still open.
  world().resource_mut<InputOverrideState>() = {};
  world().resource_mut<InputOverrideState>().movement_disabled = true;
  tap(KeyCode::KeyE, 8);
  EXPECT_EQ(mode(), GameMode::Global);
}

// A pop-up frees the cursor once; its close locks it again through the grace period, unless another pop-up
// opened within that period.
TEST_F(MekframeApp, PopupsFreeTheCursorOnceAndItsCloseLocksItAgain) {
  // There is no window plugin in this app, so a bare primary window entity serves as the place
  // where the cursor options can be read.
  const Entity window = world().spawn(tw::window::Window{}, tw::window::PrimaryWindow{}).id();
  using tw::window::CursorGrabMode;
  using tw::window::CursorOptions;
  // Returns a copy read afresh on each call, so a comparison sees the state after the latest
  // frame.
  auto cursor = [&] { return world().get<tw::window::Window>(window)->cursor_options; };
  auto overrides = [&]() -> InputOverrideState& { return world().resource_mut<InputOverrideState>(); };
  mekframe(0);
  enter();
  const CursorOptions locked{false, CursorGrabMode::Locked}, free{true, CursorGrabMode::None};
  EXPECT_EQ(cursor(), locked);
  overrides().popup_open = true;
  frames(1);
  EXPECT_EQ(cursor(), free);
  // Puts the lock back by hand while the pop-up is still open. A system that freed the cursor in
  // every pop-up frame would undo this within the next three frames.
  world().get_mut<tw::window::Window>(window)->cursor_options = locked;
  frames(3);
  EXPECT_EQ(cursor(), locked) << "freed on the pop-up's first frame only";
  // Starts the closing from a free cursor, so the lock seen one frame later can only come from the
  // close.
  world().get_mut<tw::window::Window>(window)->cursor_options = free;
  overrides().popup_open = false;
  overrides().popup_closing = true;
  frames(1);
  EXPECT_EQ(cursor(), locked);
  // Opened one frame after the close, while its grace period still runs. The cursor must end up
  // free and not be locked again by the earlier close.
  overrides().popup_open = true;  // the next pop-up within the grace period
  frames(3);
  EXPECT_EQ(cursor(), free);
}

// Speed is measured between two points a second apart, after a first second has let the body get
// up to speed.
TEST_F(MekframeApp, WalksAtTheConfiguredSpeedAndJumps) {
  const Entity m = mekframe(0, {0, 1, 0});
  seconds(1.0f);
  enter();
  const float rest_y = pos(m).y;
  EXPECT_NEAR(rest_y, 0.43f, 0.15f);
  hold(KeyCode::KeyW);
  seconds(1.0f);
  const glm::vec3 a = pos(m);
  seconds(1.0f);
  const glm::vec3 b = pos(m);
  let_go(KeyCode::KeyW);
  // Forward is where the camera looks: +z at heading 0, at the walking speed of 4 m/s, the body's linear
  // damping of 6 notwithstanding.
  EXPECT_NEAR(b.z - a.z, 4.0f, 0.05f);
  EXPECT_NEAR(b.x - a.x, 0.0f, 0.05f);
  // One second to come to a stop. The position is then sampled twice, half a second apart, to
  // catch a slow drift.
  seconds(1.0f);
  const glm::vec3 still = pos(m);
  seconds(0.5f);
  EXPECT_NEAR(glm::distance(pos(m), still), 0.0f, 0.05f);

  hold(KeyCode::Space);
  float peak = still.y;
  // The top of the jump falls between known frames, so the highest y over 90 frames, about 1.4 s,
  // is kept. It is measured from the resting height and compared with the configured jump height
  // of 3.5.
  for (int i = 0; i < 90; ++i) {
    frames(1);
    peak = std::max(peak, pos(m).y);
  }
  let_go(KeyCode::Space);
  EXPECT_NEAR(peak - still.y, 3.5f, 0.6f);
  seconds(3.0f);
  EXPECT_NEAR(pos(m).y, still.y, 0.1f) << "lands again";
}

// The world is one terrain tile, [0, 512] on x and z: a mekframe walked at its edge stops there, on the ground,
// from whichever side it comes. The ground here runs on past the edge, so only the hold can stop it.
TEST_F(MekframeApp, TheWorldsEdgeHoldsAWalkingMekframeOnTheTerrain) {
  // Only this test inserts the terrain config. Others walk the ground around the origin, where
  // negative coordinates lie outside the tile.
  world().insert_resource(TerrainRuntimeConfig{});
  constexpr std::uint32_t n = 257;
  // Centred on (512, 512) and 256 m wide, this field covers 384 to 640 and so runs 128 m past the
  // far edge. The fixture's own field, from -128 to 128, does the same at the edge at 0.
  world().spawn(Transform::from_xyz(512, 0, 512), physics::RigidBody::fixed(),
                physics::Collider::heightfield(n, std::vector<float>(n * n, 0.0f), {256.0f, 1.0f, 256.0f}),
                physics::CollisionLayers{0x1, physics::kAllLayers});
  const Entity m = mekframe(0, {448, 1, 448});
  seconds(0.5f);
  enter();
  struct Case {
    KeyCode key;
    glm::vec3 from;
  };
  // Each start is 5 to 7 m from an edge. Four seconds at 4 m/s would cover 16 m, so an unheld
  // mekframe would clearly cross it. A and D are both tried near x = 0 and near x = 512, so either
  // sideways direction meets an edge whichever way the keys map to x.
  for (const Case& c : {Case{KeyCode::KeyW, {448, 0.43f, 505}}, Case{KeyCode::KeyS, {64, 0.43f, 5}},
                        Case{KeyCode::KeyA, {5, 0.43f, 64}}, Case{KeyCode::KeyD, {5, 0.43f, 64}},
                        Case{KeyCode::KeyA, {507, 0.43f, 448}}, Case{KeyCode::KeyD, {507, 0.43f, 448}}}) {
    SCOPED_TRACE(testing::Message() << int(c.key) << " from " << c.from.x << "," << c.from.z);
    // The same mekframe is moved to each start. Its velocity is cleared too, or the motion from
    // the previous case would carry on into the new one.
    world().get_mut<Transform>(m)->translation = c.from;
    world().get_mut<physics::LinearVelocity>(m)->value = glm::vec3(0.0f);
    seconds(0.5f);
    const float rest_y = pos(m).y;
    hold(c.key);
    // The bounds are checked on every step and not just at the end, so that crossing the edge and
    // being pulled back also fails.
    for (int i = 0; i < 4 * 64; ++i) {
      frames(1);
      const glm::vec3 p = pos(m);
      // The body's centre has to stay half its width inside the tile, with 0.1 m of slack for
      // contact.
      ASSERT_TRUE(p.x >= kMekframeHalfExtent - 0.1f && p.x <= 512.0f - kMekframeHalfExtent + 0.1f &&
                  p.z >= kMekframeHalfExtent - 0.1f && p.z <= 512.0f - kMekframeHalfExtent + 0.1f)
          << "at " << p.x << "," << p.z << " after " << i << " steps";
    }
    let_go(c.key);
    EXPECT_NEAR(pos(m).y, rest_y, 0.2f) << "stands on the ground";
  }
}

// Also shows how raw motion maps to angles: 100 units to the right turn the heading by -0.2 rad,
// which is 0.002 rad per unit.
TEST_F(MekframeApp, LookClampsPitchAndTurnsTheHeading) {
  const Entity m = mekframe(0);
  frames(2);
  enter();
  const Entity cam = *child_with_camera(m);
  // The vertical part is far beyond the range, so the pitch has to land exactly on the limit of a
  // quarter turn, which is why it is compared with EXPECT_EQ.
  world().write_message(tw::input::MouseMotion{{100.0f, -1.0e5f}});
  frames(1);
  EXPECT_EQ(world().get<MekframeCamera>(cam)->pitch, 1.5707964f);
  EXPECT_NEAR(world().get<LocalYaw>(m)->value, -0.2f, 1e-5f);
  // The stored heading and the body's actual rotation are separate values; both have to follow the
  // look.
  EXPECT_NEAR(yaw_of(world().get<Transform>(m)->rotation), -0.2f, 1e-3f);
  world().write_message(tw::input::MouseMotion{{0.0f, 2.0e5f}});
  frames(1);
  EXPECT_EQ(world().get<MekframeCamera>(cam)->pitch, -1.5707964f);
  const glm::quat want = mekframe_camera_rotation(-1.5707964f);
  const glm::quat got = world().get<Transform>(cam)->rotation;
  // A quaternion and its negative describe the same rotation, so only the size of the dot product
  // counts.
  EXPECT_NEAR(std::abs(glm::dot(want, got)), 1.0f, 1e-5f);
  // A pop-up freezes look; motion made meanwhile does not apply afterwards.
  world().resource_mut<InputOverrideState>().popup_open = true;
  // Had this motion been kept for later, the heading would read -1.2 after the pop-up closes: -0.2
  // minus 500 times 0.002.
  world().write_message(tw::input::MouseMotion{{500.0f, 0.0f}});
  frames(1);
  world().resource_mut<InputOverrideState>().popup_open = false;
  frames(1);
  EXPECT_NEAR(world().get<LocalYaw>(m)->value, -0.2f, 1e-5f);
}

TEST_F(MekframeApp, AnimationFollowsTheBodysMotion) {
  const Entity m = mekframe(0, {0, 1, 0});
  // The model's animation player, as its scene brings it, under a graph of five clip nodes.
  world().insert_resource(MekframeAnimations{{}, {1, 2, 3, 4, 5}});
  const Entity model = (*world().get<tw::ecs::Children>(m))[0];
  // A child of the model, two levels below the mekframe. The controller has to be attached to this
  // entity, while the animation state goes on the mekframe itself.
  const Entity player = world().spawn(tw::scene::AnimationPlayer{}, tw::ecs::ChildOf{model}).id();
  seconds(0.5f);
  const auto* ctl = world().get<MekframeAnimationController>(player);
  ASSERT_TRUE(ctl);
  // The node numbers come from the second, fourth and fifth entries of the list inserted above.
  EXPECT_EQ(ctl->idle, 2u);
  EXPECT_EQ(ctl->walking, 4u);
  EXPECT_EQ(ctl->jumping, 5u);
  // Looks the component up on each call instead of holding a pointer, since components added
  // between frames may move its storage.
  auto main_node = [&] { return world().get<tw::scene::AnimationTransitions>(player)->main_animation; };
  // The mekframe carries the state as a component of its own.
  auto own_state = [&]() -> std::optional<MekframeAnimationState> {
    const auto* s = world().get<MekframeAnimationState>(m);
    return s ? std::optional(*s) : std::nullopt;
  };
  EXPECT_EQ(main_node(), 2u);
  EXPECT_EQ(world().get<MekframeAnimatingState>(m)->state, MekframeAnimationState::Idle);
  EXPECT_EQ(own_state(), MekframeAnimationState::Idle);
  enter();
  hold(KeyCode::KeyW);
  seconds(0.5f);
  EXPECT_EQ(world().get<MekframeAnimatingState>(m)->state, MekframeAnimationState::Walking);
  EXPECT_EQ(own_state(), MekframeAnimationState::Walking);
  EXPECT_EQ(main_node(), 4u);
  // The walking clip is played at double speed; active is keyed by the clip's node, here 4.
  EXPECT_EQ(world().get<tw::scene::AnimationPlayer>(player)->active.at(4).speed, 2.0f);
  let_go(KeyCode::KeyW);
  seconds(0.5f);
  EXPECT_EQ(main_node(), 2u);
  hold(KeyCode::Space);
  // Three frames are enough for the state to change, and few enough that the fade of the idle clip
  // can still be found in the list.
  frames(3);
  let_go(KeyCode::Space);
  EXPECT_EQ(world().get<MekframeAnimatingState>(m)->state, MekframeAnimationState::Jumping);
  EXPECT_EQ(own_state(), MekframeAnimationState::Jumping);
  EXPECT_EQ(main_node(), 5u);
  // The jump cuts in: the idle clip it replaces fades at once, and the jump plays once.
  bool idle_cut = false;
  // A weight of at most 1 falling by more than a million per second is gone well within one frame.
  // If there is no fade for node 2 at all, idle_cut stays false and the check fails too.
  for (const auto& f : world().get<tw::scene::AnimationTransitions>(player)->fades)
    if (f.node == 2u) idle_cut = f.weight_decline_per_sec > 1e6f;
  EXPECT_TRUE(idle_cut);
  EXPECT_EQ(world().get<tw::scene::AnimationPlayer>(player)->active.at(5).repeat.kind,
            tw::scene::RepeatAnimation::Never);
}

// Follows trauma from the request, through its decay, to a camera back in its starting place.
TEST_F(MekframeApp, CameraShakeDecaysToRest) {
  const Entity m = mekframe(0);
  frames(2);
  enter();
  const Entity cam = *child_with_camera(m);
  // A copy taken before the shake, used as the reference for both the displaced and the restored
  // camera.
  const Transform steady = *world().get<Transform>(cam);
  world().write_message(MekframePlacementShakeRequested{false});
  world().write_message(MekframePlacementShakeRequested{false});
  frames(1);
  // Two weak requests: 1.2, clamped to 1, then one frame of decay.
  EXPECT_NEAR(world().get<MekframeCameraShakeState>(cam)->trauma, 1.0f - 2.5f * kDt, 1e-5f);
  EXPECT_NE(world().get<Transform>(cam)->translation, steady.translation);
  // At 2.5 per second, trauma falls from 1 to 0 in 0.4 s. These 29 steps go past that point, so
  // the exact zero also shows that it stops there and doesn't turn negative.
  seconds(0.45f);
  EXPECT_EQ(world().get<MekframeCameraShakeState>(cam)->trauma, 0.0f);
  frames(1);
  EXPECT_NEAR(glm::distance(world().get<Transform>(cam)->translation, steady.translation), 0.0f, 1e-6f);
  // An inactive camera is not raised.
  const Entity other = mekframe(1, {5, 1, 0});
  frames(1);
  // A strong request this time, yet the second mekframe's camera, which nobody has claimed, must
  // stay at zero.
  world().write_message(MekframePlacementShakeRequested{true});
  frames(1);
  EXPECT_EQ(world().get<MekframeCameraShakeState>(*child_with_camera(other))->trauma, 0.0f);
}

// Bounds the pure shake functions without an app. The noise is zero at the whole numbers sampled,
// stays within 0.5 and changes by less than 0.05 per 0.01 of input, so the camera doesn't jump
// between frames.
TEST(MekframeShake, NoiseIsSmoothAndBounded) {
  EXPECT_EQ(shake_noise(0.0f), 0.0f);
  EXPECT_EQ(shake_noise(5.0f), 0.0f);
  float prev = shake_noise(0.0f);
  for (float x = 0.01f; x < 20.0f; x += 0.01f) {
    const float v = shake_noise(x);
    EXPECT_LE(std::abs(v), 0.5f);
    EXPECT_LT(std::abs(v - prev), 0.05f) << x;
    prev = v;
  }
  const MekframeCameraShakeConfig c;
  const Transform base;
  // Trauma counts squared: 0.5 gives 0.25. With a largest offset of 0.12 and noise of at most 0.5,
  // the shift on each axis can't exceed 0.015.
  const Transform half = shaken_transform(base, 0.5f, c, 1.234f);
  EXPECT_LE(std::abs(half.translation.x), 0.12f * 0.25f * 0.5f + 1e-6f);
  EXPECT_LE(std::abs(half.translation.y), 0.12f * 0.25f * 0.5f + 1e-6f);
}

class MekframeSlopes : public MekframeApp {
 protected:
  // Left empty so that the test can call build() with its slope. Running the base SetUp as well
  // would set up the app twice, with flat ground in the same place.
  void SetUp() override {}
};

TEST_F(MekframeSlopes, WalksUpAWalkableSlopeAndStandsOnIt) {
  // A 40 degree slope rises about 0.84 m for each metre along z.
  const float rise = std::tan(40.0f * kPi / 180.0f);
  // Flat up to z = 6, then rising, so the mekframe lands and is claimed on level ground before it
  // meets the slope.
  build([rise](float, float z) { return z > 6.0f ? (z - 6.0f) * rise : 0.0f; });
  const Entity m = mekframe(0, {0, 1, 0});
  seconds(0.5f);
  enter();
  hold(KeyCode::KeyW);
  seconds(4.0f);
  let_go(KeyCode::KeyW);
  const glm::vec3 up = pos(m);
  // Past z = 9 it has climbed at least 3 m of slope as seen from above, about 2.5 m in height.
  EXPECT_GT(up.z, 9.0f);
  EXPECT_NEAR(up.y, (up.z - 6.0f) * rise + 0.43f, 0.5f) << "on the slope, not through or above it";
  seconds(0.5f);
  // Taken after half a second without input, so the end of the walk isn't mistaken for sliding.
  const glm::vec3 resting = pos(m);
  seconds(2.0f);
  EXPECT_LT(glm::distance(pos(m), resting), 0.2f) << "does not slide down";
}

// Adds two iron sites with markers straight ahead of a mekframe at the origin, one within reach
// and one beyond it.
class MekframeMining : public MekframeApp {
 protected:
  void SetUp() override {
    MekframeApp::SetUp();
    ItemRegistry items;
    // Both ores stack to 50, the figure that the full-inventory test fills every slot with.
    for (ItemType t : {ItemType::IronOre, ItemType::CopperOre})
      items.item_definitions[t] =
          ItemDefinition{std::string(item_type_id(t)), ItemCategory::RawResource, {50, 1, false}};
    world().insert_resource(std::move(items));
    ExtractionLocations sites;
    sites.sites[{2, 0, 2}] = ExtractionSite{ItemType::IronOre, 2.0f};
    sites.sites[{0, 0, 9}] = ExtractionSite{ItemType::IronOre, 2.0f};
    world().insert_resource(std::move(sites));
    // The camera's offset of 0.5 scaled by 0.75 puts it at z = 0.375. The markers at z = 2 and z =
    // 6 are thus about 1.6 m and 5.6 m ahead. A marker's position is chosen separately from the
    // cell that names its site.
    near_ = marker({2, 0, 2}, {0, 0.45f, 2.0f});
    marker({0, 0, 9}, {0, 0.45f, 6.0f});
  }
  // A fixed body with a collider in the marker groups, so that it can be found in the physics
  // world and not only by its data.
  Entity marker(glm::ivec3 cell, glm::vec3 at) {
    return world()
        .spawn(ExtractionSiteMarkerData{cell, ItemType::IronOre, 2.0f}, Transform::from_translation(at),
               tw::transform::GlobalTransform{}, physics::RigidBody::fixed(), physics::Collider::box(glm::vec3(0.5f)),
               physics::CollisionLayers{kExtractionMarkerMembership, kExtractionMarkerFilters})
        .id();
  }
  // One frame of press, then three more for the request to reach the server handler and the task
  // to appear. Those frames may already count towards the first cycle.
  void click() {
    world().resource_mut<ButtonInput<MouseButton>>().press(MouseButton{MouseButton::Left});
    frames(1);
    world().resource_mut<ButtonInput<MouseButton>>().release(MouseButton{MouseButton::Left});
    frames(3);
  }
  std::size_t produced() { return world().resource<ProducedCount>().items; }
  Entity near_;
};

TEST_F(MekframeMining, YieldsOneItemPerCycleAndStopsWhenThePilotMoves) {
  const Entity m = mekframe(0, {0, 1, 0});
  seconds(0.5f);
  enter();
  click();
  // Read before the next frame runs; the inventory is looked up anew after each wait instead of
  // keeping such a pointer.
  const auto* task = world().get<MekframeMiningTask>(m);
  ASSERT_TRUE(task) << "the marker 1.6 m ahead is in reach";
  EXPECT_EQ(task->resource, ItemType::IronOre);
  EXPECT_EQ(task->cycle_duration, 4.0f);
  // 256 steps make exactly one 4 s cycle, even if none of the click's frames counted. If they did,
  // they add at most 4 steps, far too few for a second item.
  seconds(4.0f);
  ASSERT_TRUE(world().get<MekframeInventory>(m)->inner.slots[0]);
  EXPECT_EQ(*world().get<MekframeInventory>(m)->inner.slots[0], (ItemStack{ItemType::IronOre, 1}));
  EXPECT_EQ(produced(), 1u);
  seconds(4.0f);
  EXPECT_EQ(total_quantity(world().get<MekframeInventory>(m)->inner, ItemType::IronOre), 2u);
  EXPECT_EQ(world().get<MekframeInventory>(m)->inner.slots[1], std::nullopt) << "stacked, not spread";
  EXPECT_EQ(produced(), 2u);
  // Moving ends the task.
  hold(KeyCode::KeyS);
  frames(3);
  let_go(KeyCode::KeyS);
  frames(2);
  EXPECT_FALSE(world().has<MekframeMiningTask>(m));
}

// The pilot's panel stands while the task runs: the ore it extracts, the share of the cycle done, the count
// stored; it goes with the task.
TEST_F(MekframeMining, ThePanelFollowsTheTaskItShows) {
  const Entity m = mekframe(0, {0, 1, 0});
  seconds(0.5f);
  enter();
  // The argument only carries the marker type for the query; its value isn't used.
  auto texts_of = [&](auto marker) {
    std::vector<std::string> out;
    for (const tw::ui::Text& t : world().query<const tw::ui::Text&, tw::ecs::With<decltype(marker)>>())
      out.push_back(t.value);
    return out;
  };
  auto panels = [&] { return world().query<Entity, tw::ecs::With<MiningUiRoot>>().count(); };
  EXPECT_EQ(panels(), 0u);
  click();
  ASSERT_TRUE(world().has<MekframeMiningTask>(m));
  EXPECT_EQ(panels(), 1u);
  seconds(5.0f);  // one cycle of 4 s and a quarter of the next
  EXPECT_EQ(texts_of(MiningUiCountText{}), std::vector<std::string>{"Stored: 1"});
  const auto percent = texts_of(MiningUiPercentText{});
  ASSERT_EQ(percent.size(), 1u);
  ASSERT_EQ(percent[0].back(), '%');
  // A tolerance of 5 points is 0.2 s of a 4 s cycle, enough for the few frames that the click
  // itself ran.
  EXPECT_NEAR(std::stof(percent[0]), 25.0f, 5.0f) << percent[0];
  hold(KeyCode::KeyS);
  frames(3);
  let_go(KeyCode::KeyS);
  frames(2);
  EXPECT_FALSE(world().has<MekframeMiningTask>(m));
  EXPECT_EQ(panels(), 0u);
  // The state must let go of the root as well, or it would still name a panel entity that is gone.
  EXPECT_FALSE(world().resource<MiningUiState>().root);
}

TEST_F(MekframeMining, JumpEndsTheTaskAndAFullInventoryEndsItToo) {
  const Entity m = mekframe(0, {0, 1, 0});
  seconds(0.5f);
  enter();
  click();
  ASSERT_TRUE(world().has<MekframeMiningTask>(m));
  // The jump ends the task with no movement key pressed. The three seconds that follow let the
  // mekframe land before it mines again.
  tap(KeyCode::Space, 3);
  EXPECT_FALSE(world().has<MekframeMiningTask>(m));
  seconds(3.0f);
  auto& inv = world().get_mut<MekframeInventory>(m)->inner;
  // Full stacks of another ore in every slot leave iron neither an empty slot nor a stack to join.
  for (auto& s : inv.slots) s = ItemStack{ItemType::CopperOre, 50};
  click();
  ASSERT_TRUE(world().has<MekframeMiningTask>(m));
  // Just over one cycle: the task runs normally until its first item is due, and ends when that
  // item finds no room.
  seconds(4.1f);
  EXPECT_FALSE(world().has<MekframeMiningTask>(m)) << "nothing fits: mining stops";
  EXPECT_EQ(total_quantity(world().get<MekframeInventory>(m)->inner, ItemType::IronOre), 0u);
}

TEST_F(MekframeMining, MarkersBeyondReachAreRefusedOnBothSides) {
  const Entity m = mekframe(0, {0, 1, 0});
  seconds(0.5f);
  enter();
  // With the near marker gone, the far one is the next thing straight ahead, so the click is
  // refused for distance and not because something is in the way.
  world().despawn(near_);
  frames(1);
  click();
  EXPECT_FALSE(world().has<MekframeMiningTask>(m)) << "the other marker stands 5.6 m ahead";
  // The server checks the reach itself, whatever cell a client names.
  handle_start_mining_request(world(), tw::replication::ClientId::server(), StartMiningRequest{{0, 0, 9}});
  EXPECT_FALSE(world().has<MekframeMiningTask>(m));
  // No site and no marker belong to this cell, so the request names nothing that could be mined.
  handle_start_mining_request(world(), tw::replication::ClientId::server(), StartMiningRequest{{5, 5, 5}});
  EXPECT_FALSE(world().has<MekframeMiningTask>(m));
}

// A building standing on the site answers the press with its panel; the marker inside it is not mined by the
// same press. A building beside the site leaves it free.
TEST_F(MekframeMining, ASiteABuildingStandsOnIsNotMinedByHand) {
  const Entity m = mekframe(0, {0, 1, 0});
  seconds(0.5f);
  enter();
  // With a corner and a size per box, this one covers 1 to 3 on x and z, which includes the site
  // at (2, 0, 2). It starts at y = 1, one above the site's cell.
  SpatialGrid grid;
  const Entity extractor = world().spawn(Building{BuildingType::GasExtractor}).id();
  spatial_grid_insert(grid, extractor, FootprintBox{{1, 1, 1}, {3, 2, 3}});
  world().insert_resource(grid);
  click();
  EXPECT_FALSE(world().has<MekframeMiningTask>(m)) << "the extractor over (2, 0, 2) owns the press";

  // A new grid replaces the old one, so nothing is left over the site. This box covers 3 to 4 on x
  // and so begins right beside the site's column at 2.
  SpatialGrid beside;
  spatial_grid_insert(beside, extractor, FootprintBox{{3, 1, 2}, {2, 2, 2}});
  world().insert_resource(beside);
  click();
  EXPECT_TRUE(world().has<MekframeMiningTask>(m)) << "nothing stands on the site itself";
}

// In build mode interact places the chosen building and in delete mode it removes one: neither press mines the
// marker in view. Back to moving about, the same press mines.
TEST_F(MekframeMining, BuildAndDeleteModesDoNotMineByHand) {
  const Entity m = mekframe(0, {0, 1, 0});
  seconds(0.5f);
  enter();
  // The request takes effect during the next update, so two frames pass before the click;
  // otherwise the press could still fall into the previous mode.
  for (MekframeStates s : {MekframeStates::Building, MekframeStates::Deleting}) {
    world().resource_mut<tw::app::NextState<MekframeStates>>().set(s);
    frames(2);
    click();
    EXPECT_FALSE(world().has<MekframeMiningTask>(m)) << int(s);
  }
  world().resource_mut<tw::app::NextState<MekframeStates>>().set(MekframeStates::Moving);
  frames(2);
  click();
  EXPECT_TRUE(world().has<MekframeMiningTask>(m));
}

// The looping sounds follow what they belong to: one loop for as long as it lasts, whatever happens per frame.
class MekframeSounds : public MekframeMining {
 protected:
  void SetUp() override {
    // Has to come before the base SetUp, which builds the app and reads the flag.
    with_sounds_ = true;
    MekframeMining::SetUp();
    world().insert_resource(MekframeAssets{});
    // Clip nodes as the model would give them; the model file itself is not served here.
    world().insert_resource(MekframeAnimations{{}, {1, 2, 3, 4, 5}});
  }
  // The member pointer picks the loop, so one helper serves both the mining and the walking sound.
  // It returns the sound entity, if there is one.
  std::optional<Entity> loop(Entity m, std::optional<Entity> MekframeAudioState::*which) {
    return world().get<MekframeAudioState>(m)->*which;
  }
  // Counts the sound entities themselves. The handle in the state names just one, so a second loop
  // started by mistake would show up only here.
  std::size_t loops_named(std::string_view name) {
    std::size_t n = 0;
    for (const tw::ecs::Name& it : world().query<const tw::ecs::Name&>()) n += it.value == name;
    return n;
  }
};

TEST_F(MekframeSounds, MiningPlaysOneLoopThroughItsCyclesAndStopsWithTheTask) {
  // Captures from before the spawn, so the checks at the end cover the start, the cycles and the
  // stop of the loop.
  tw::test::LogCapture log;
  const Entity m = mekframe(0, {0, 1, 0});
  seconds(0.5f);
  enter();
  click();
  ASSERT_TRUE(world().has<MekframeMiningTask>(m));
  const auto started = loop(m, &MekframeAudioState::mining);
  ASSERT_TRUE(started);
  // Two full cycles and half a second of the third, so the loop is compared after passing two
  // cycle ends.
  seconds(8.5f);
  EXPECT_EQ(produced(), 2u);
  EXPECT_EQ(loop(m, &MekframeAudioState::mining), started) << "the cycles go on under the same loop";
  EXPECT_EQ(loops_named("mekframe_hand_mining_audio"), 1u);
  hold(KeyCode::KeyS);
  frames(3);
  let_go(KeyCode::KeyS);
  frames(4);
  EXPECT_FALSE(world().has<MekframeMiningTask>(m));
  EXPECT_FALSE(loop(m, &MekframeAudioState::mining));
  // The entity itself must be gone. Clearing the handle alone would leave a loop playing that
  // nothing refers to.
  EXPECT_FALSE(world().contains(*started));
  const std::string text = log.text();
  EXPECT_EQ(text.find("mining audio"), std::string::npos) << text;
  EXPECT_EQ(text.find("loop entity missing"), std::string::npos) << text;
}

TEST_F(MekframeSounds, WalkingKeepsItsLoopAndStandingStillEndsIt) {
  const Entity m = mekframe(0, {-20, 1, -20});  // open ground, away from the markers
  const Entity model = (*world().get<tw::ecs::Children>(m))[0];
  // Gives the model an animation player, so that the walk goes through the same animation states
  // as with a loaded model.
  world().spawn(tw::scene::AnimationPlayer{}, tw::ecs::ChildOf{model});
  seconds(0.5f);
  enter();
  hold(KeyCode::KeyW);
  seconds(0.5f);
  const auto walking = loop(m, &MekframeAudioState::walk);
  ASSERT_TRUE(walking);
  seconds(0.5f);
  EXPECT_EQ(loop(m, &MekframeAudioState::walk), walking) << "one loop for the whole walk";
  EXPECT_EQ(loops_named("mekframe_walk_audio"), 1u);
  let_go(KeyCode::KeyW);
  seconds(0.5f);
  EXPECT_FALSE(loop(m, &MekframeAudioState::walk));
  EXPECT_FALSE(world().contains(*walking));
}

// Calls the mining step directly with frames longer than a cycle, which the fixed clock above
// doesn't produce.
TEST(MiningTask, CyclesOfALongFrameEachYieldAnItem) {
  ItemRegistry items;
  items.item_definitions[ItemType::IronOre] = ItemDefinition{"iron_ore", ItemCategory::RawResource, {2, 1, false}};
  Inventory inv;
  // Two slots with stacks of 2 hold four items, so the fifth has nowhere to go.
  inv.slots.resize(2);
  MekframeMiningTask task{ItemType::IronOre, 1.0f, 0.5f};
  // The task starts at 0.5 s of a 1 s cycle. Adding 2.6 makes 3.1: three items, with 0.1 s carried
  // over into the next cycle.
  auto r = advance_mining_task(task, inv, items, 2.6f);
  EXPECT_EQ(r.produced, 3u);
  EXPECT_FALSE(r.inventory_full);
  EXPECT_NEAR(task.elapsed, 0.1f, 1e-5f);
  // 0.1 plus 1.0 completes one more cycle and fills the last place. The same step again finds no
  // room and reports the inventory as full.
  r = advance_mining_task(task, inv, items, 1.0f);
  EXPECT_EQ(r.produced, 1u);
  r = advance_mining_task(task, inv, items, 1.0f);
  EXPECT_TRUE(r.inventory_full);
  EXPECT_EQ(total_quantity(inv, ItemType::IronOre), 4u);
  EXPECT_EQ(mining_percent_text(mining_progress_percent({ItemType::IronOre, 4.0f, 2.0f})), "50%");
}

// Checks the input mapping without a world, at heading 0 and a speed of 4; factor scales that
// speed.
TEST(MekframeMovement, KeysAndStickMakeTheMessage) {
  auto msg = [](MekframeMoveInput in, float factor = 1.0f) { return mekframe_move_messages(in, 0.0f, 4.0f, factor); };
  MekframeMoveInput stick;
  // The sideways 0.1 lies inside the dead zone and is dropped, while 0.9 forward gives 0.9 times
  // 4, or 3.6. Each axis is thus judged by itself. Below, 0.15 on its own also counts as no input.
  stick.stick = {0.1f, 0.9f};
  auto s = msg(stick);
  EXPECT_NEAR(s.movement.direction.x, 0.0f, 1e-6f);
  EXPECT_NEAR(s.movement.direction.z, 3.6f, 1e-5f);
  EXPECT_TRUE(s.stop_mining);
  MekframeMoveInput weak;
  weak.stick = {0.15f, 0.0f};
  EXPECT_EQ(msg(weak).movement.direction, glm::vec3(0.0f));
  MekframeMoveInput jump;
  jump.jump = true;
  // A jump without a direction still stops mining, so the flag doesn't depend on movement alone.
  auto j = msg(jump);
  EXPECT_EQ(j.movement.direction, glm::vec3(0.0f));
  EXPECT_TRUE(j.movement.jump);
  EXPECT_TRUE(j.stop_mining);
  MekframeMoveInput key;
  key.up = true;
  EXPECT_NEAR(glm::length(msg(key, 0.2f).movement.direction), 0.8f, 1e-5f);
  // Key and stick together stay at the full speed of 4 and don't add up to more.
  key.stick = {1.0f, 0.0f};
  EXPECT_NEAR(glm::length(msg(key).movement.direction), 4.0f, 1e-5f) << "a key gives full speed";
  // Blocking wins over both key and stick, and it leaves a running mining task alone.
  key.blocked = true;
  EXPECT_EQ(msg(key).movement.direction, glm::vec3(0.0f));
  EXPECT_FALSE(msg(key).stop_mining);
}

TEST(MekframeAnimation, HysteresisAndJump) {
  using S = MekframeAnimationState;
  // With no previous state, a speed inside the band counts as idle.
  EXPECT_EQ(next_animation_state(std::nullopt, false, true, 0.4f), S::Idle);
  EXPECT_EQ(next_animation_state(S::Idle, false, true, 0.51f), S::Walking);
  EXPECT_EQ(next_animation_state(S::Walking, false, true, 0.35f), S::Walking);
  EXPECT_EQ(next_animation_state(S::Walking, false, true, 0.29f), S::Idle);
  EXPECT_EQ(next_animation_state(S::Idle, false, true, 0.4f), S::Idle);
  // The second argument alone forces the jump, even at walking speed. In the next line the third
  // one does so when false, even at rest.
  EXPECT_EQ(next_animation_state(S::Walking, true, true, 3.0f), S::Jumping);
  EXPECT_EQ(next_animation_state(S::Idle, false, false, 0.0f), S::Jumping);
}

}  // namespace
}  // namespace tarn
