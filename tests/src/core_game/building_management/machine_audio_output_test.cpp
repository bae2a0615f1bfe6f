// The listener follows the active 3D camera, and machine sounds reach it from where the building stands, with
// the clips the asset server loads.
#include <thread>

#include <glm/gtc/quaternion.hpp>

#include "asset/plugin.hpp"
#include "audio/audio.hpp"
#include "audio/audio_mix.hpp"
#include "core_game/building_management/machine_audio_output.hpp"
#include "engine/audio/ogg_encode.hpp"
#include "engine/audio/wave_capture.hpp"
#include "src/core_game/building_management/building_test_world.hpp"

namespace tarn {
namespace {

using tw::ecs::Entity;
using namespace std::chrono_literals;

const tw::audio::test::WaveCapture capture("machine_audio");

class Listener : public ::testing::Test {
 protected:
  void SetUp() override {
    app.add_plugins(tw::app::MinimalPlugins{}, tw::transform::TransformPlugin{}, MachineAudioOutputPlugin{});
  }
  tw::ecs::World& world() { return app.world(); }
  Entity camera(bool active, bool mekframe) {
    tw::render::Camera3d cam;
    cam.is_active = active;
    auto e = world().spawn(cam, tw::transform::Transform::from_xyz(1, 2, 3));
    if (mekframe)
      e.insert(MekframeCamera{});
    else
      e.insert(GlobalCamera{});
    return e.id();
  }
  void set_active(Entity cam, bool active) { world().get_mut<tw::render::Camera3d>(cam)->is_active = active; }
  std::vector<Entity> listeners() {
    std::vector<Entity> out;
    for (Entity e : world().query<Entity, tw::ecs::With<tw::audio::SpatialListener>>()) out.push_back(e);
    return out;
  }
  // The one listener entity: its parent and its local rotation.
  std::pair<Entity, glm::quat> the_listener() {
    auto all = listeners();
    EXPECT_EQ(all.size(), 1u);
    if (all.empty()) return {};
    const Entity l = all[0];
    EXPECT_TRUE(world().has<MachineAudioListenerEntity>(l));
    const auto* parent = world().get<tw::ecs::ChildOf>(l);
    EXPECT_TRUE(parent);
    return {parent ? parent->parent : Entity{}, world().get<tw::transform::Transform>(l)->rotation};
  }
  tw::app::App app;
};

TEST_F(Listener, MovesFromTheOverviewCameraToTheMekframeCameraTurnedHalfAround) {
  const Entity overview = camera(true, false);
  const Entity mekframe = camera(false, true);
  app.update(16ms);
  auto [parent, rot] = the_listener();
  EXPECT_EQ(parent, overview);
  EXPECT_NEAR(glm::angle(rot), 0.0f, 1e-5f);
  EXPECT_TRUE(world().has<MachineAudioListener>(overview));
  const auto* spatial = world().get<tw::audio::SpatialListener>(listeners().at(0));
  ASSERT_TRUE(spatial);
  EXPECT_FLOAT_EQ(spatial->right_ear.x - spatial->left_ear.x, 1.0f);
  EXPECT_EQ(world().resource<CurrentAudioListener>().camera, std::optional<Entity>(overview));

  set_active(overview, false);
  set_active(mekframe, true);
  app.update(16ms);
  auto [parent2, rot2] = the_listener();
  EXPECT_EQ(parent2, mekframe);
  // A half turn about +Y: local +X (the right ear) points along world -X of the camera frame.
  EXPECT_NEAR(glm::angle(rot2), glm::pi<float>(), 1e-5f);
  const glm::vec3 right = rot2 * glm::vec3(1, 0, 0);
  EXPECT_NEAR(right.x, -1.0f, 1e-5f);
  EXPECT_FALSE(world().has<MachineAudioListener>(overview));
  EXPECT_TRUE(world().has<MachineAudioListener>(mekframe));

  // Back again, and a listener placed on a camera by someone else is replaced by ours.
  world().entity_mut(overview).insert(tw::audio::SpatialListener{});
  set_active(mekframe, false);
  set_active(overview, true);
  app.update(16ms);
  EXPECT_EQ(the_listener().first, overview);
  EXPECT_FALSE(world().has<tw::audio::SpatialListener>(overview));
  EXPECT_FALSE(world().has<MachineAudioListener>(mekframe));
}

TEST_F(Listener, NoActiveCameraMeansNoListenerAndADespawnedListenerIsRespawned) {
  const Entity overview = camera(true, false);
  app.update(16ms);
  ASSERT_EQ(listeners().size(), 1u);
  world().despawn(listeners()[0]);
  app.update(16ms);
  EXPECT_EQ(the_listener().first, overview);

  set_active(overview, false);
  app.update(16ms);
  EXPECT_TRUE(listeners().empty());
  EXPECT_FALSE(world().has<MachineAudioListener>(overview));
  EXPECT_FALSE(world().resource<CurrentAudioListener>().camera);
  EXPECT_FALSE(world().resource<CurrentAudioListener>().listener);
}

TEST_F(Listener, TwoActiveCamerasStopTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  camera(true, false);
  camera(true, true);
  EXPECT_DEATH(app.update(16ms), "Multiple active cameras detected .* ensure only one camera is active");
}

// A whole machine: the building plug-in's audio states, the real audio output and an asset server serving the
// fabricator's sounds (short tones under the shipped paths).
class MachineSoundOutput : public test::BuildingWorld {
 protected:
  void SetUp() override {
    BuildingWorld::SetUp();
    startup_bytes = tw::audio::test::encode_sine(0.3, 440.0, 0.5f, 1);
    loop_bytes = tw::audio::test::encode_sine(0.5, 220.0, 0.5f, 1);
    entries[0] = {"core/audio/machines/SD_TW_FabricatorStart_4080.ogg", startup_bytes.data(), startup_bytes.size()};
    entries[1] = {"core/audio/machines/SD_TW_FabricatorLoop_22905.ogg", loop_bytes.data(), loop_bytes.size()};
    app->add_plugins(tw::asset::EmbeddedAssetPlugin{tw::asset::EmbeddedTable{entries, 2}}, tw::asset::AssetPlugin{},
                     tw::transform::TransformPlugin{}, tw::audio::AudioPlugin{}, MachineAudioOutputPlugin{});
    world().insert_resource(ConnectingClient{});  // a joining client: cycles change only by hand here
    world().insert_resource(SettingsGlobal{});
    app->add_plugins(audio_engine_plugin);
    ASSERT_TRUE(world().resource<tw::audio::AudioOutput>().available());
  }
  // The asset workers read the bytes this fixture owns: the app goes first.
  void TearDown() override { app.reset(); }
  // Frames until the sound entity has a playing sink (the clip loads on the asset workers).
  const tw::audio::AudioSink* sink_of(Entity sound) {
    for (int i = 0; i < 50; ++i) {
      world().resource<tw::asset::AssetServer>().wait_idle();
      frame(10ms);
      if (const auto* s = world().get<tw::audio::AudioSink>(sound)) return s;
    }
    return nullptr;
  }
  // A fabricator at `anchor` with its sounds, its cycle just switched on; and the centre of its footprint.
  std::pair<Entity, glm::vec3> active_fabricator(glm::ivec3 anchor) {
    const BuildingDefinition* def = world().resource<BuildingRegistry>().definition(BuildingType::Fabricator);
    const glm::vec3 centre = footprint_centre(*def, anchor, BuildingRotation::Degrees0);
    const Entity f =
        std::get<Entity>(spawn_building(world(), {anchor, centre, BuildingType::Fabricator, 0, false, false}));
    world().trigger(tw::scene::SceneInstanceReady{f});  // its model is in place
    world().flush();
    frame(10ms);
    world().get_mut<BuildingCycle>(f)->active = true;
    frame(10ms);
    return {f, centre};
  }
  // Frames in real time until the wave file holds `secs` of sound.
  void run_until_heard(double secs) {
    const auto limit = std::chrono::steady_clock::now() + 20s;
    auto last = std::chrono::steady_clock::now();
    while (tw::audio::test::captured_seconds() < secs && std::chrono::steady_clock::now() < limit) {
      std::this_thread::sleep_for(5ms);
      const auto t = std::chrono::steady_clock::now();
      frame(std::chrono::duration_cast<std::chrono::milliseconds>(t - last));
      last = t;
    }
  }
  std::vector<std::uint8_t> startup_bytes, loop_bytes;
  tw::asset::EmbeddedEntry entries[2];
};

TEST_F(MachineSoundOutput, StartUpThenLoopPlayFromTheBuildingRelativeToTheListener) {
  tw::render::Camera3d cam;
  world().spawn(cam, GlobalCamera{}, tw::transform::Transform::from_xyz(0, 0, 0));
  const auto [fabricator, centre] = active_fabricator({10, 0, 0});
  const Entity f = fabricator;
  auto em = [&] { return world().get<MachineAudioEmitter>(f); };
  ASSERT_TRUE(em() && em()->startup_entity);
  const tw::audio::AudioSink* sink = sink_of(*em()->startup_entity);
  ASSERT_TRUE(sink) << "the start-up sound never started";
  EXPECT_FALSE(sink->is_empty());
  // Emitter minus listener, scaled by 0.12: the building stands on +X of the overview camera.
  const glm::vec3 pos = sink->source_position();
  EXPECT_NEAR(pos.x, centre.x * kMachineSoundSpatialScale, 1e-3f);
  EXPECT_NEAR(pos.z, centre.z * kMachineSoundSpatialScale, 1e-3f);

  // After the start-up sound's 4.08 s the loop plays, from the same place.
  for (int i = 0; i < 45 && em()->state != MachineAudioState::Running; ++i) frame(100ms);
  ASSERT_EQ(em()->state, MachineAudioState::Running);
  ASSERT_TRUE(em()->running_entity);
  const tw::audio::AudioSink* loop = sink_of(*em()->running_entity);
  ASSERT_TRUE(loop) << "the running loop never started";
  EXPECT_NEAR(loop->source_position().x, centre.x * kMachineSoundSpatialScale, 1e-3f);

  // The machine stops: the sound goes at once.
  const Entity sound = *em()->running_entity;
  world().get_mut<BuildingCycle>(f)->active = false;
  frame(10ms);
  EXPECT_FALSE(world().contains(sound));
}

// The running loop is on the machine channel: the machine volume and the master volume reach it in the wave.
TEST_F(MachineSoundOutput, TheMachineAndMasterVolumesReachTheLoopInTheCapturedWave) {
  tw::render::Camera3d cam;
  world().spawn(cam, GlobalCamera{}, tw::transform::Transform::from_xyz(0, 0, 0));
  const Entity f = active_fabricator({0, 0, -8}).first;
  for (int i = 0; i < 60 && world().get<MachineAudioEmitter>(f)->state != MachineAudioState::Running; ++i) frame(100ms);
  ASSERT_EQ(world().get<MachineAudioEmitter>(f)->state, MachineAudioState::Running);
  ASSERT_TRUE(sink_of(*world().get<MachineAudioEmitter>(f)->running_entity)) << "the running loop never started";
  const double full_from = tw::audio::test::captured_seconds() + 0.15, full_to = full_from + 0.4;
  run_until_heard(full_to + 0.05);
  world().resource_mut<SettingsGlobal>().sound.machine_volume = 0.25f;
  frame(10ms);
  frame(10ms);
  const double quarter_from = tw::audio::test::captured_seconds() + 0.15, quarter_to = quarter_from + 0.4;
  run_until_heard(quarter_to + 0.05);
  world().resource_mut<SettingsGlobal>().sound.master_volume = 0.0f;
  frame(10ms);
  frame(10ms);
  const double muted_from = tw::audio::test::captured_seconds() + 0.15, muted_to = muted_from + 0.4;
  run_until_heard(muted_to + 0.05);
  app.reset();  // closing the device completes the file
  const auto wave = tw::audio::test::read_wave(capture.path());
  ASSERT_GT(wave.length(), muted_to - 0.1);
  const double full = wave.tone_level(220.0, full_from, full_to);
  ASSERT_GT(full, 0.02) << "the loop is not heard";
  EXPECT_NEAR(wave.tone_level(220.0, quarter_from, quarter_to) / full, 0.25, 0.06) << "machine volume 0.25";
  EXPECT_LT(wave.tone_level(220.0, muted_from, muted_to), 0.01) << "master volume 0";
}

}  // namespace
}  // namespace tarn
