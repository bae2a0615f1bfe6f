// Machine audio follows the cycle: idle, then the start-up sound for its length, then the loop; silence at once
// when the machine stops.
#include "core_game/building_management/machine_audio.hpp"
#include "src/core_game/building_management/building_test_world.hpp"

namespace tarn {
namespace {

using tw::ecs::Entity;
using B = BuildingType;
using namespace std::chrono_literals;

class MachineAudio : public test::BuildingWorld {
 protected:
  Entity place(B kind) {
    const BuildingDefinition* def = world().resource<BuildingRegistry>().definition(kind);
    const glm::ivec3 anchor(next_x, 0, 0);
    next_x += 10;
    const Entity e = std::get<Entity>(spawn_building(
        world(), {anchor, footprint_centre(*def, anchor, BuildingRotation::Degrees0), kind, 0, false, false}));
    world().trigger(tw::scene::SceneInstanceReady{e});  // its model is in place
    world().flush();
    return e;
  }
  // A client: the cycles change only as replication brings them, here by hand.
  void SetUp() override {
    BuildingWorld::SetUp();
    world().insert_resource(ConnectingClient{});
  }
  // Cycle activity as the server's machine systems would replicate it.
  void set_active(Entity e, bool active) { world().get_mut<BuildingCycle>(e)->active = active; }
  std::vector<std::string> sounds_of(Entity building) {
    std::vector<std::string> names;
    for (auto [n, parent, s] : world().query<const tw::ecs::Name&, const tw::ecs::ChildOf&, const MachineSound&>()) {
      (void)s;
      if (parent.parent == building) names.emplace_back(n.as_str());
    }
    return names;
  }
  const MachineAudioEmitter& emitter(Entity e) { return *world().get<MachineAudioEmitter>(e); }
  int next_x = 0;
};

TEST_F(MachineAudio, FabricatorGoesIdleStartingRunningAndStopsAtOnce) {
  const Entity f = place(B::Fabricator);
  frame(0ms);
  EXPECT_EQ(emitter(f).state, MachineAudioState::Idle);
  EXPECT_TRUE(sounds_of(f).empty());
  set_active(f, true);
  frame(100ms);
  EXPECT_EQ(emitter(f).state, MachineAudioState::Starting);
  EXPECT_EQ(sounds_of(f), std::vector<std::string>{"fabricator::startup_audio"});
  EXPECT_EQ(emitter(f).startup_timer.duration(), std::chrono::milliseconds(4080));
  const auto* settings = world().get<tw::audio::PlaybackSettings>(*emitter(f).startup_entity);
  ASSERT_TRUE(settings);
  EXPECT_TRUE(settings->spatial);
  EXPECT_EQ(settings->spatial_scale, glm::vec3(0.12f));
  EXPECT_EQ(settings->mode, tw::audio::PlaybackMode::Despawn);
  for (int i = 0; i < 39; ++i) frame(100ms);  // 4.0 s of the 4.08 s start-up sound
  EXPECT_EQ(emitter(f).state, MachineAudioState::Starting);
  frame(100ms);
  EXPECT_EQ(emitter(f).state, MachineAudioState::Running);
  EXPECT_EQ(sounds_of(f), std::vector<std::string>{"fabricator::running_audio"});
  EXPECT_EQ(world().get<tw::audio::PlaybackSettings>(*emitter(f).running_entity)->mode, tw::audio::PlaybackMode::Loop);
  set_active(f, false);
  frame(100ms);
  EXPECT_EQ(emitter(f).state, MachineAudioState::Idle);
  EXPECT_TRUE(sounds_of(f).empty());
}

TEST_F(MachineAudio, StoppingDuringStartUpSilencesAndAnotherStartPlaysItAgain) {
  const Entity f = place(B::Fabricator);
  frame(0ms);
  set_active(f, true);
  for (int i = 0; i < 20; ++i) frame(100ms);
  set_active(f, false);
  frame(100ms);
  EXPECT_TRUE(sounds_of(f).empty());
  set_active(f, true);
  frame(100ms);
  EXPECT_EQ(sounds_of(f), std::vector<std::string>{"fabricator::startup_audio"});
  EXPECT_EQ(emitter(f).startup_timer.elapsed(), std::chrono::milliseconds(100));  // a fresh timer, one frame in
}

TEST_F(MachineAudio, OnlyKindsWithSoundsGetAnEmitterAndTheCoreUsesOneFileForBoth) {
  const Entity integrator = place(B::Integrator);
  EXPECT_FALSE(world().has<MachineAudioEmitter>(integrator));
  const Entity core = place(B::Tier1Core);
  ASSERT_TRUE(world().has<MachineAudioEmitter>(core));
  EXPECT_EQ(emitter(core).startup->handle, emitter(core).running->handle);
  EXPECT_EQ(emitter(core).startup->duration, std::chrono::milliseconds(11251));
}

// At slow frames game time runs behind (each frame's step is capped), but the start-up sound plays on the real
// clock: the loop follows it when it has played, not seconds of silence later.
TEST_F(MachineAudio, AtSlowFramesTheLoopFollowsTheStartUpSoundOnTheRealClock) {
  const Entity f = place(B::Fabricator);
  frame(0ms);
  set_active(f, true);
  frame(900ms);
  ASSERT_EQ(emitter(f).state, MachineAudioState::Starting);
  for (int i = 0; i < 3; ++i) frame(900ms);  // 3.6 s of the 4.08 s start-up sound
  EXPECT_EQ(emitter(f).state, MachineAudioState::Starting);
  frame(900ms);
  EXPECT_EQ(emitter(f).state, MachineAudioState::Running);
  EXPECT_EQ(sounds_of(f), std::vector<std::string>{"fabricator::running_audio"});
}

// The core's cycle never runs: a running handcraft session sounds it instead, start-up then loop, and a session
// waiting for inputs or room, or none, leaves it silent.
TEST_F(MachineAudio, ARunningHandcraftSessionSoundsTheCoreAsACycleSoundsAMachine) {
  const Entity core = place(B::Tier1Core);
  auto sessions = [&](std::vector<float> durations) {
    Tier1CoreCrafters c;
    for (std::size_t i = 0; i < durations.size(); ++i)
      c.sessions[SerializableClientId{std::uint64_t(i + 1)}] =
          CraftingSession{GivenRecipe::HandcraftMekframe, durations[i], 0, {}};
    world().insert(core, std::move(c));
  };
  frame(0ms);
  sessions({0.0f});
  frame(900ms);
  EXPECT_EQ(emitter(core).state, MachineAudioState::Idle);
  sessions({0.0f, 30.0f});
  frame(900ms);
  EXPECT_EQ(emitter(core).state, MachineAudioState::Starting);
  EXPECT_EQ(sounds_of(core), std::vector<std::string>{"tier1_core::startup_audio"});
  EXPECT_FALSE(world().get<BuildingCycle>(core)->active);
  for (int i = 0; i < 12; ++i) frame(900ms);  // 11.7 s in all: past the 11.251 s start-up sound
  EXPECT_EQ(emitter(core).state, MachineAudioState::Running);
  EXPECT_EQ(sounds_of(core), std::vector<std::string>{"tier1_core::running_audio"});
  sessions({});
  frame(900ms);
  EXPECT_EQ(emitter(core).state, MachineAudioState::Idle);
  EXPECT_TRUE(sounds_of(core).empty());
}

}  // namespace
}  // namespace tarn
