// The cameras' render set from the settings, and the syncs that follow a settings change.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "core_game/camera_settings.hpp"
#include "game_state.hpp"

using namespace tarn;
namespace render = tw::render;

namespace {

// An app in the Game state with three cameras: one marked global, one marked mekframe, and a plain
// 2D camera with neither marker, which shows whether a sync strays beyond the marked ones. SetUp
// ends with one step, so a test's own step afterwards shows the effect of its own change.
class CameraSync : public ::testing::Test {
 protected:
  void SetUp() override {
    app_.add_plugins(tw::app::MinimalPlugins{});
    app_.insert_state(GameState::Game);
    app_.init_resource<SettingsGlobal>();
    app_.add_plugins(CameraSettingsPlugin{});
    GraphicsCamera cam;
    cam.global_fov_degrees = 60.0f;
    global_ = spawn(cam, GlobalCamera{}, 60.0f);
    mekframe_ = spawn(cam, MekframeCamera{}, 55.0f);
    ui_ = world().spawn(render::Camera2d{}).id();
    step();
  }
  // The field of view is a separate argument because the two kinds of camera have separate
  // settings for it; it is given in degrees and converted to the radians the projection holds.
  // Commands are queued, so the flush has to come before anyone reads the entity's components.
  template <class Marker>
  tw::ecs::Entity spawn(const GraphicsCamera& cam, Marker m, float fov_deg) {
    tw::ecs::Commands cmd = world().commands();
    auto e = cmd.spawn(m);
    insert_camera_render_settings(e, {}, true, cam, fov_deg * kDegreesToRadians);
    world().flush();
    return e.id();
  }
  void step() { app_.update(std::chrono::milliseconds(16)); }
  tw::ecs::World& world() { return app_.world(); }
  // Edits the resource in place. The cameras follow only when the syncs run, so tests call step()
  // after writing through this reference.
  GraphicsCamera& cam_settings() { return world().resource_mut<SettingsGlobal>().graphics.camera; }

  tw::app::App app_;
  tw::ecs::Entity global_, mekframe_, ui_;
};

// Uses a bare World without app or plugin, so every component checked here comes from
// insert_camera_render_settings itself and not from a later sync.
TEST(CameraRenderSet, FollowsTheSettingsAtSpawn) {
  tw::ecs::World w;
  GraphicsCamera s;
  s.bloom.enabled = false;
  s.ssao.quality = SsaoQuality::Low;
  s.ssao.object_thickness = 0.25f;
  s.skybox.brightness = 1234.0f;
  s.volumetric_fog.ambient_intensity = 0.3f;
  s.depth_prepass.enabled = true;
  s.occlusion_culling.enabled = false;
  tw::ecs::Commands cmd = w.commands();
  auto ec = cmd.spawn();
  insert_camera_render_settings(ec, render::Id<render::Image>{7}, false, s, 1.0f);
  w.flush();
  const auto e = ec.id();
  const auto* c = w.get<render::Camera3d>(e);
  ASSERT_NE(c, nullptr);
  EXPECT_FALSE(c->is_active);
  EXPECT_FLOAT_EQ(c->projection.fov, 1.0f);
  // Clip planes, exposure and grading were neither passed in nor changed in the settings above;
  // these checks pin the look a camera starts with.
  EXPECT_FLOAT_EQ(c->projection.near, 0.1f);
  EXPECT_FLOAT_EQ(c->projection.far, 1000.0f);
  EXPECT_FLOAT_EQ(c->exposure_ev100, 15.0f);
  EXPECT_FLOAT_EQ(c->color_grading.exposure, 0.15f);
  EXPECT_FLOAT_EQ(c->color_grading.hue, -0.1f);
  EXPECT_FLOAT_EQ(c->color_grading.post_saturation, 1.2f);
  EXPECT_EQ(c->color_grading.midtones_range, glm::vec2(0.2f, 0.7f));
  ASSERT_NE(w.get<render::Skybox>(e), nullptr);
  EXPECT_EQ(w.get<render::Skybox>(e)->image.value, 7u);
  EXPECT_FLOAT_EQ(w.get<render::Skybox>(e)->brightness, 1234.0f);
  // A disabled effect means the component is absent, not present with a zero strength.
  EXPECT_FALSE(w.has<render::Bloom>(e));
  ASSERT_NE(w.get<render::ScreenSpaceAmbientOcclusion>(e), nullptr);
  EXPECT_EQ(w.get<render::ScreenSpaceAmbientOcclusion>(e)->quality, render::SsaoQuality::Low);
  EXPECT_FLOAT_EQ(w.get<render::ScreenSpaceAmbientOcclusion>(e)->object_thickness, 0.25f);
  EXPECT_TRUE(w.has<render::TemporalAntiAliasing>(e));
  ASSERT_NE(w.get<render::VolumetricFog>(e), nullptr);
  EXPECT_FLOAT_EQ(w.get<render::VolumetricFog>(e)->ambient_intensity, 0.3f);
  EXPECT_EQ(w.get<render::VolumetricFog>(e)->steps, 64u);
  // ln(20) / 2000 is about 0.0015 per unit of distance. Over 2000 units the light falls to exp(-ln
  // 20) = 1/20, so 5 % of it is left. The distance fog checked below uses the same figure, and the
  // two must change together.
  EXPECT_NEAR(w.get<render::VolumetricFog>(e)->density, std::log(20.0f) / 2000.0f, 1e-9f)
      << "as clear as the distance fog";
  EXPECT_TRUE(w.has<render::VolumetricLight>(e));
  EXPECT_TRUE(w.has<render::DepthPrepass>(e));
  EXPECT_FALSE(w.has<OcclusionCulling>(e));
  ASSERT_TRUE(w.has<render::DistanceFog>(e));
  const render::DistanceFog& fog = *w.get<render::DistanceFog>(e);
  EXPECT_EQ(fog.falloff, render::DistanceFog::Falloff::Atmospheric);
  EXPECT_FLOAT_EQ(fog.color.a, 0.1f);
  EXPECT_FLOAT_EQ(fog.directional_light_color.a, 0.5f);
  EXPECT_FLOAT_EQ(fog.directional_light_exponent, 3.0f);
  EXPECT_FLOAT_EQ(fog.inscattering.b, std::log(20.0f) / 2000.0f) << "in-scattering colour blue 1.0";
  ASSERT_TRUE(w.has<render::Msaa>(e));
  EXPECT_EQ(w.get<render::Msaa>(e)->samples, 1u) << "multisampling off";
  const render::Atmosphere* atmosphere = w.get<render::Atmosphere>(e);
  ASSERT_NE(atmosphere, nullptr);
  // The id is copied out now because the atmosphere pointer refers to a component that goes away
  // with the entity, and the id is needed after the despawn.
  const auto medium = atmosphere->medium;
  ASSERT_NE(w.resource<render::ScatteringMedia>().get(medium), nullptr) << "a new medium entry";
  w.despawn(e);
  // The entry's lifetime is tied to the camera; otherwise each camera spawned and removed would
  // leave a medium behind.
  EXPECT_EQ(w.resource<render::ScatteringMedia>().get(medium), nullptr) << "freed with the camera";
}

// Several settings change before a single step, so every sync has to pick up its part in the same
// update.
TEST_F(CameraSync, SettingsChangesReachTheCameras) {
  cam_settings().global_fov_degrees = 70.0f;
  cam_settings().mekframe_fov_degrees = 80.0f;
  cam_settings().bloom.enabled = false;
  cam_settings().taa.enabled = false;
  cam_settings().ssao.quality = SsaoQuality::Medium;
  cam_settings().volumetric_fog.ambient_intensity = 0.7f;
  cam_settings().volumetric_light.enabled = false;
  cam_settings().skybox.brightness = 500.0f;
  step();
  for (auto e : {global_, mekframe_}) {
    EXPECT_FALSE(world().has<render::Bloom>(e));
    EXPECT_FALSE(world().has<render::TemporalAntiAliasing>(e));
    EXPECT_FALSE(world().has<render::VolumetricLight>(e));
    EXPECT_EQ(world().get<render::ScreenSpaceAmbientOcclusion>(e)->quality, render::SsaoQuality::Medium);
    EXPECT_FLOAT_EQ(world().get<render::VolumetricFog>(e)->ambient_intensity, 0.7f);
    EXPECT_FLOAT_EQ(world().get<render::Skybox>(e)->brightness, 500.0f);
  }
  // Each camera takes its own setting: 70 degrees is about 1.2217 rad and 80 degrees about 1.3963
  // rad.
  EXPECT_NEAR(world().get<render::Camera3d>(global_)->projection.fov, 70.0f * kDegreesToRadians, 1e-6f);
  EXPECT_NEAR(world().get<render::Camera3d>(mekframe_)->projection.fov, 80.0f * kDegreesToRadians, 1e-6f);
  // The UI camera is never touched.
  EXPECT_FALSE(world().has<render::Bloom>(ui_));
  // Ambient occlusion is still enabled at this point, so a sync that ignored the camera markers
  // would have added it here.
  EXPECT_FALSE(world().has<render::ScreenSpaceAmbientOcclusion>(ui_));

  // Both effects were just updated in place; switching them off must now remove the components.
  cam_settings().ssao.enabled = false;
  cam_settings().volumetric_fog.enabled = false;
  step();
  EXPECT_FALSE(world().has<render::ScreenSpaceAmbientOcclusion>(global_));
  EXPECT_FALSE(world().has<render::VolumetricFog>(global_));
}

// Switching bloom off removes the component along with its run-time edit, so switching it on again
// inserts fresh values: intensity is back at 0.15, not 0.9.
TEST_F(CameraSync, BloomOffAndOnRestoresItsOwnValues) {
  world().get_mut<render::Bloom>(global_)->intensity = 0.9f;  // changed at run time
  cam_settings().bloom.enabled = false;
  // This step is needed between the two edits; without it the setting would be on again before a
  // sync saw it off.
  step();
  cam_settings().bloom.enabled = true;
  step();
  ASSERT_TRUE(world().has<render::Bloom>(global_));
  EXPECT_FLOAT_EQ(world().get<render::Bloom>(global_)->intensity, 0.15f);
  EXPECT_FLOAT_EQ(world().get<render::Bloom>(global_)->threshold, 1.0f);
  EXPECT_FLOAT_EQ(world().get<render::Bloom>(global_)->low_frequency_boost, 0.7f);
  EXPECT_FLOAT_EQ(world().get<render::Bloom>(global_)->low_frequency_boost_curvature, 0.95f);
  EXPECT_FLOAT_EQ(world().get<render::Bloom>(global_)->high_pass_frequency, 1.0f);
}

// Unlike bloom, a disabled skybox stays on the camera, and its brightness setting is ignored
// meanwhile: 1.0 is written, yet the camera keeps the default it was spawned with.
TEST_F(CameraSync, SkyboxOffKeepsTheSkyboxAndItsBrightness) {
  cam_settings().skybox.enabled = false;
  cam_settings().skybox.brightness = 1.0f;
  step();
  ASSERT_TRUE(world().has<render::Skybox>(global_));
  EXPECT_FLOAT_EQ(world().get<render::Skybox>(global_)->brightness, SkyboxSettings{}.brightness);
}

TEST_F(CameraSync, ChromaticAberrationFollowsThePresetOnMekframeCamerasOnly) {
  struct Case {
    ChromaticAberrationPreset preset;
    std::optional<float> strength;
  };
  // The order matters because the cases share one camera: Off has to remove the component left by
  // High, and Low has to insert it again.
  const Case cases[] = {{ChromaticAberrationPreset::High, 0.004f},
                        {ChromaticAberrationPreset::Off, std::nullopt},
                        {ChromaticAberrationPreset::Low, 0.001f},
                        {ChromaticAberrationPreset::Standard, 0.002f}};
  for (const auto& c : cases) {
    cam_settings().lens.mekframe_lens_chromatic_aberration_preset = c.preset;
    cam_settings().lens.mekframe_lens_chromatic_aberration_vignette_start = 0.9f;
    step();
    // Fetched anew after each step, since the component may have been removed or inserted again.
    const auto* lens = world().get<MekframeLensSettings>(mekframe_);
    if (c.strength) {
      ASSERT_NE(lens, nullptr);
      EXPECT_FLOAT_EQ(lens->intensity, *c.strength);
      EXPECT_FLOAT_EQ(lens->vignette_start, 0.9f);
    } else {
      EXPECT_EQ(lens, nullptr);
    }
    EXPECT_FALSE(world().has<MekframeLensSettings>(global_));
  }
}

TEST_F(CameraSync, OutsideTheGameNothingIsSynced) {
  // The state change is only requested here and happens during the next update. The step has to
  // come before the bloom edit, or a sync could still run in the Game state and remove the
  // component.
  world().resource_mut<tw::app::NextState<GameState>>().set(GameState::Menu);
  step();
  cam_settings().bloom.enabled = false;
  step();
  EXPECT_TRUE(world().has<render::Bloom>(global_));
}

}  // namespace
