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
    attach_machine_audio(world(), e);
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

}  // namespace
}  // namespace tarn
