// Offscreen GL tests under Xvfb/llvmpipe: pixels compared with the CPU reference maths.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>

#include <glm/gtc/matrix_transform.hpp>

#include "render/mesh_runs.hpp"
#include "render/render.hpp"
#include "render/target_stats.hpp"
#include "support/gl_env.hpp"

using namespace tw;
using namespace tw::render;

namespace {

struct Highlighted {};
struct LensSettings {
  float intensity, start, softness;
};
struct SaturationSettings {
  float world, highlight;
};

std::uint8_t to8(float linear) { return static_cast<std::uint8_t>(std::lround(linear_to_srgb(linear) * 255.0f)); }

struct GlScene : ::testing::Test {
  std::unique_ptr<window::OffscreenGl> gl;
  std::string why;
  app::App app;
  ecs::Entity camera{};
  std::unique_ptr<Renderer> renderer;

  void SetUp() override {
    gl = test::make_gl(&why);
    if (!gl) GTEST_SKIP() << "no display or GL 4.5 context: " << why;
    app.add_plugins(app::MinimalPlugins{}, transform::TransformPlugin{}, RenderPlugin{});
    renderer = std::make_unique<Renderer>();
  }
  void TearDown() override { renderer.reset(); }
  ecs::World& world() { return app.world(); }
  Id<Material> material(Material m) { return world().resource_mut<Materials>().add(std::move(m)); }
  Id<Mesh> mesh(Mesh m) { return world().resource_mut<Meshes>().add(std::move(m)); }
  ecs::Entity spawn(Id<Mesh> me, Id<Material> ma, transform::Transform t) {
    return world().spawn(Mesh3d{me}, MeshMaterial3d{ma}, t).id();
  }
  // A camera at the origin looking down -Z with an unlit wall filling the view.
  void unlit_wall(glm::vec3 colour, Tonemapping tm = Tonemapping::None) {
    StandardMaterial s;
    s.base_color = glm::vec4(colour, 1);
    s.unlit = true;
    spawn(mesh(Mesh::cuboid({10, 10, 0.01f})), material(s), transform::Transform::from_xyz(0, 0, -2));
    Camera3d cam;
    cam.tonemapping = tm;
    cam.projection.fov = glm::radians(90.0f);
    camera = world().spawn(cam, transform::Transform{}).id();
  }
  // A camera at the origin looking down -Z with exposure 1 and no tonemapping: pixels are the linear radiance.
  void unit_camera(float fov_degrees = 90.0f) {
    Camera3d cam;
    cam.tonemapping = Tonemapping::None;
    cam.projection.fov = glm::radians(fov_degrees);
    cam.exposure_ev100 = std::log2(1.0f / 1.2f);
    camera = world().spawn(cam, transform::Transform{}).id();
  }
  // The only light: a sun shining along `dir` with `lux`.
  void only_sun(glm::vec3 dir, float lux) {
    transform::Transform t;
    t.look_at(dir);
    DirectionalLight sun;
    sun.illuminance = lux;
    world().spawn(sun, t);
    world().resource_mut<AmbientLight>().brightness = 0.0f;
  }
  Pixels draw(glm::uvec2 size = {64, 64}) {
    app.update(std::chrono::milliseconds(16));
    return renderer->render_to_pixels(world(), camera, size);
  }
};

// Luminance (0..255) of the pixel a world point projects to through `vp`, with the renderer's maths.
float luminance_at(const Pixels& px, const glm::mat4& vp, glm::vec3 w) {
  glm::vec4 c = vp * glm::vec4(w, 1);
  glm::vec2 ndc = glm::vec2(c) / c.w;
  auto x = static_cast<std::uint32_t>((ndc.x * 0.5f + 0.5f) * static_cast<float>(px.width));
  auto y = static_cast<std::uint32_t>((0.5f - ndc.y * 0.5f) * static_cast<float>(px.height));
  glm::u8vec4 p = px.at(std::min(x, px.width - 1), std::min(y, px.height - 1));
  return 0.2126f * p.r + 0.7152f * p.g + 0.0722f * p.b;
}

void expect_near(glm::u8vec4 got, glm::vec3 want8, int tol, const char* what) {
  EXPECT_NEAR(got.r, want8.r, tol) << what;
  EXPECT_NEAR(got.g, want8.g, tol) << what;
  EXPECT_NEAR(got.b, want8.b, tol) << what;
}

}  // namespace

TEST_F(GlScene, TonemappingAndGradingMatchTheCpuReference) {
  const glm::vec3 c(0.5f, 0.2f, 0.1f);
  struct Case {
    const char* what;
    Tonemapping tm;
    ColorGrading g;
  };
  ColorGrading graded;
  graded.exposure = 0.5f;
  graded.temperature = 0.3f;
  graded.hue = 0.2f;
  graded.midtones.saturation = 1.3f;
  graded.shadows.lift = 0.02f;
  // Mid-tone ranges: the same colour graded mostly as a mid-tone, or mostly as a shadow.
  ColorGrading ranged;
  ranged.shadows.saturation = 0.2f;
  ranged.shadows.gain = 1.4f;
  ranged.midtones.saturation = 1.6f;
  ColorGrading wide = ranged, high = ranged;
  wide.midtones_range = {0.2f, 0.7f};
  high.midtones_range = {0.6f, 0.9f};
  ASSERT_GT(glm::distance(apply_color_grading(c, wide), apply_color_grading(c, high)), 0.05f);
  std::vector<Case> cases = {{"identity at neutral settings", Tonemapping::None, {}},
                             {"grading", Tonemapping::None, graded},
                             {"mid-tones 0.2 to 0.7", Tonemapping::None, wide},
                             {"mid-tones 0.6 to 0.9", Tonemapping::None, high},
                             {"filmic", Tonemapping::Filmic, {}}};
  unlit_wall(c);
  for (const Case& k : cases) {
    auto* cam = world().get_mut<Camera3d>(camera);
    cam->tonemapping = k.tm;
    cam->color_grading = k.g;
    Pixels px = draw();
    glm::vec3 want = apply_color_grading(c, k.g);
    if (k.tm == Tonemapping::Filmic) want = tonemap_filmic(want);
    want = glm::clamp(want, 0.0f, 1.0f);
    expect_near(px.at(32, 32), {to8(want.r), to8(want.g), to8(want.b)}, 2, k.what);
    expect_near(px.at(3, 60), {to8(want.r), to8(want.g), to8(want.b)}, 2, k.what);
  }
}

TEST_F(GlScene, LensIsIdentityAtZeroAndLeavesTheCentreUnshifted) {
  // A checkered wall so any shift shows.
  Image checker;
  checker.width = checker.height = 16;
  checker.format = Image::Format::Rgba8Unorm;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      bool on = (x + y) % 2 == 0;
      checker.data.insert(checker.data.end(),
                          {std::uint8_t(on ? 250 : 20), std::uint8_t(x * 15), std::uint8_t(on ? 30 : 240), 255});
    }
  Id<Image> img = world().resource_mut<Images>().add(checker);
  StandardMaterial s;
  s.base_color_texture = img;
  s.unlit = true;
  spawn(mesh(Mesh::cuboid({3.2f, 2.2f, 0.01f})), material(s), transform::Transform::from_xyz(0, 0, -2));
  Camera3d cam;
  cam.tonemapping = Tonemapping::None;
  cam.projection.fov = glm::radians(90.0f);
  camera = world().spawn(cam, transform::Transform{}).id();
  Pixels ref = draw({96, 64});

  world().resource_mut<RenderGraph>().passes.push_back(
      FullscreenPass{"lens",
                     PassStage::AfterTonemapping,
                     "shaders/mekframe_lens.glsl",
                     {},
                     [](const ecs::World& w, ecs::Entity view) -> std::optional<std::array<glm::vec4, 4>> {
                       const LensSettings* l = w.get<LensSettings>(view);
                       if (!l) return std::nullopt;
                       return std::array<glm::vec4, 4>{glm::vec4(l->intensity, l->start, l->softness, 0)};
                     }});
  world().entity_mut(camera).insert(LensSettings{0.0f, 0.2f, 0.5f});
  Pixels zero = draw({96, 64});
  EXPECT_EQ(zero.rgba, ref.rgba) << "zero intensity must be the identity";

  world().entity_mut(camera).insert(LensSettings{0.05f, 0.0f, 0.5f});
  Pixels lens = draw({96, 64});
  EXPECT_EQ(lens.at(48, 32), ref.at(48, 32)) << "centre pixel";
  // Corner: CPU reference of the shader's offsets, sampled nearest from the reference image.
  int changed = 0;
  for (auto [x, y] : {std::pair{4, 4}, {90, 58}, {8, 50}}) {
    glm::vec2 uv((x + 0.5f) / 96.0f, 1.0f - (y + 0.5f) / 64.0f);
    glm::vec2 p = (2.0f * uv - 1.0f) * glm::vec2(96.0f / 64.0f, 1.0f);
    float d = glm::length(p);
    float t = std::clamp(d / 0.5f, 0.0f, 1.0f);
    float o = 0.05f * t * t * (3 - 2 * t);
    auto sample = [&](glm::vec2 q, int ch) {
      q = glm::clamp(q, 0.0f, 0.9999f);
      int sx = static_cast<int>(q.x * 96), sy = 63 - static_cast<int>(q.y * 64);
      return static_cast<int>(ref.at(static_cast<std::uint32_t>(sx), static_cast<std::uint32_t>(sy))[ch]);
    };
    glm::u8vec4 got = lens.at(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
    EXPECT_NEAR(got.r, sample(uv + glm::vec2(o, -o), 0), 1) << x << "," << y;
    EXPECT_NEAR(got.g, sample(uv + glm::vec2(-o, 0), 1), 1) << x << "," << y;
    EXPECT_NEAR(got.b, sample(uv + glm::vec2(0, o), 2), 1) << x << "," << y;
    if (got != ref.at(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y))) ++changed;
  }
  EXPECT_GT(changed, 0) << "the edges must be shifted";
}

TEST_F(GlScene, SelectiveSaturationIsGreyOutsideTheMaskAndColouredInside) {
  const glm::vec3 wall(0.6f, 0.3f, 0.1f), thing(0.1f, 0.7f, 0.2f);
  unlit_wall(wall);
  StandardMaterial s;
  s.base_color = glm::vec4(thing, 1);
  s.unlit = true;
  ecs::Entity marked =
      spawn(mesh(Mesh::cuboid({0.4f, 0.4f, 0.01f})), material(s), transform::Transform::from_xyz(0, 0, -1.5f));
  world().entity_mut(marked).insert(Highlighted{});
  auto& graph = world().resource_mut<RenderGraph>();
  graph.phases.push_back(ExtraPhase{"mask", "shaders/view_mode_mask.glsl",
                                    [](const ecs::World& w, ecs::Entity e) { return w.has<Highlighted>(e); }});
  graph.passes.push_back(
      FullscreenPass{"saturation",
                     PassStage::AfterTonemapping,
                     "shaders/selective_saturation.glsl",
                     {"mask"},
                     [](const ecs::World& w, ecs::Entity cam) -> std::optional<std::array<glm::vec4, 4>> {
                       const SaturationSettings* settings = w.get<SaturationSettings>(cam);
                       if (!settings) return std::nullopt;
                       return std::array<glm::vec4, 4>{glm::vec4(settings->world, settings->highlight, 0, 0)};
                     }});
  world().entity_mut(camera).insert(SaturationSettings{0.0f, 1.0f});
  Pixels px = draw();
  auto mask = renderer->read_phase_texture("mask");
  ASSERT_TRUE(mask);
  EXPECT_EQ(mask->at(32, 32).r, 255);
  EXPECT_EQ(mask->at(2, 2).r, 0);
  float l = 0.2126f * wall.r + 0.7152f * wall.g + 0.0722f * wall.b;
  expect_near(px.at(2, 2), glm::vec3(to8(l)), 2, "outside the mask: grey of the luminance");
  expect_near(px.at(32, 32), {to8(thing.r), to8(thing.g), to8(thing.b)}, 2, "inside: unchanged");
  // Without the settings the pass is skipped.
  world().entity_mut(camera).remove<SaturationSettings>();
  Pixels plain = draw();
  expect_near(plain.at(2, 2), {to8(wall.r), to8(wall.g), to8(wall.b)}, 2, "pass skipped");
}

TEST_F(GlScene, ExtendedHookAndCustomBeltMaterial) {
  register_shader_source("shaders/test_tint_hook.glsl",
                         "vec4 material_hook(vec4 c, HookInput h) { return vec4(c.rgb * u_params[0].rgb, c.a); }");
  ExtendedMaterial ext;
  ext.base.base_color = glm::vec4(0.8f, 0.8f, 0.8f, 1);
  ext.base.unlit = true;
  ext.hook_shader = "shaders/test_tint_hook.glsl";
  ext.extension[0] = glm::vec4(1.0f, 0.25f, 0.5f, 0);
  spawn(mesh(Mesh::cuboid({10, 10, 0.01f})), material(ext), transform::Transform::from_xyz(0, 0, -2));
  Camera3d cam;
  cam.tonemapping = Tonemapping::None;
  cam.projection.fov = glm::radians(90.0f);
  camera = world().spawn(cam, transform::Transform{}).id();
  Pixels px = draw();
  expect_near(px.at(32, 32), {to8(0.8f), to8(0.2f), to8(0.4f)}, 2, "tinted by the hook");

  // Belt: a two-row texture (top half red, bottom half blue along v) slides by half its length per second.
  Image stripes;
  stripes.width = 2;
  stripes.height = 16;
  stripes.format = Image::Format::Rgba8Unorm;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 2; ++x)
      stripes.data.insert(stripes.data.end(), {std::uint8_t(y < 8 ? 255 : 0), 0, std::uint8_t(y < 8 ? 0 : 255), 255});
  Id<Image> img = world().resource_mut<Images>().add(stripes);
  CustomMaterial belt;
  belt.fragment_shader = "shaders/belt_surface.glsl";
  belt.params[0] = glm::vec4(1);
  belt.textures[0] = img;
  Id<Material> bm = material(belt);
  // On a +Z face v runs along -X: at x = -0.5 of a 2 m face v is 0.75, a quarter texture from the seam.
  spawn(mesh(Mesh::cuboid({1, 1, 0.01f})), bm, transform::Transform::from_xyz(0, 0, -1));
  Pixels t0 = draw();
  world().resource_mut<Materials>().get_mut(bm)->custom.time = 1.0f;  // v shifted by 0.5: colours swap
  Pixels t1 = draw();
  glm::u8vec4 a = t0.at(16, 32), b = t1.at(16, 32);
  EXPECT_TRUE((a.r > 200 && b.b > 200) || (a.b > 200 && b.r > 200))
      << int(a.r) << " " << int(a.b) << " / " << int(b.r) << " " << int(b.b);
}

TEST_F(GlScene, LitSceneWithShadowsAndSkyScreenshot) {
  const glm::uvec2 size{1280, 720};
  StandardMaterial ground;
  ground.base_color = glm::vec4(0.5f, 0.5f, 0.5f, 1);
  ground.perceptual_roughness = 0.9f;
  spawn(mesh(Mesh::plane(60)), material(ground), transform::Transform{});
  StandardMaterial wall;
  wall.base_color = glm::vec4(0.8f, 0.5f, 0.3f, 1);
  wall.perceptual_roughness = 0.8f;
  Id<Mesh> box = mesh(Mesh::cuboid({1, 2, 1}));
  spawn(box, material(wall), transform::Transform::from_xyz(0, 2, 0));
  // Grass-like instanced blades around, one batch.
  StandardMaterial grass;
  grass.base_color = glm::vec4(0.2f, 0.6f, 0.15f, 1);
  grass.double_sided = true;
  Id<Mesh> blade = mesh(Mesh::blade(0.05f, 0.3f));
  Id<Material> gm = material(grass);
  for (int i = 0; i < 400; ++i)
    spawn(blade, gm, transform::Transform::from_xyz(3.0f + (i % 20) * 0.2f, 0, 3.0f + (i / 20) * 0.2f)).index();
  // Sun from +X, 30 degrees up: the +X face is lit, the +Z face only gets ambient, the shadow falls to -X.
  glm::vec3 to_sun = glm::normalize(glm::vec3(std::cos(glm::radians(30.0f)), std::sin(glm::radians(30.0f)), 0));
  transform::Transform sun_t;
  sun_t.look_at(-to_sun);
  DirectionalLight sun;
  sun.shadows_enabled = true;
  world().spawn(sun, sun_t, CascadeShadowConfig{3, 0.1f, 60.0f, 8.0f, 0.2f});
  Camera3d cam;
  cam.projection.fov = glm::radians(60.0f);
  transform::Transform ct = transform::Transform::from_xyz(7, 6, 12);
  ct.look_at({-1, 1, 0});
  camera = world().spawn(cam, ct, Skybox{}, DistanceFog{{0.7f, 0.8f, 0.9f, 1}, 80, 300}).id();
  Pixels px = draw(size);
  ASSERT_EQ(px.width, size.x);
  std::string err;
  ASSERT_TRUE(write_png("render_scene.png", px, &err)) << err;

  // Project world points to pixels with the same maths as the renderer.
  glm::mat4 vp = perspective_matrix(cam.projection, 1280.0f / 720.0f) * glm::inverse(ct.compute_matrix());
  auto lum = [&](glm::vec3 w) { return luminance_at(px, vp, w); };
  float lit_face = lum({1.0f, 2.0f, 0.3f}), dark_face = lum({0.3f, 2.0f, 1.0f});
  EXPECT_GT(lit_face, dark_face + 30) << "the sunlit side is brighter than the shaded side";
  float lit_ground = lum({3.0f, 0, -1.5f}), shadow_ground = lum({-3.0f, 0, 0});
  EXPECT_GT(lit_ground, shadow_ground * 1.5f) << "the building's shadow darkens the ground";
  EXPECT_GT(shadow_ground, 1.0f) << "ambient light still reaches the shadow";
  // Sky at the top: the gradient's CPU reference.
  auto ray = viewport_to_world(cam.projection, transform::GlobalTransform::from(ct), glm::vec2(size), {640.5f, 0.5f});
  ASSERT_TRUE(ray);
  Skybox sky;
  glm::vec3 sc = glm::mix(sky.horizon, sky.zenith, std::sqrt(std::clamp(ray->direction.y, 0.0f, 1.0f))) *
                 sky.brightness * exposure_from_ev100(cam.exposure_ev100);
  sc = tonemap_filmic(sc);
  expect_near(px.at(640, 0), {to8(sc.r), to8(sc.g), to8(sc.b)}, 3, "sky where there is no geometry");
  EXPECT_LE(renderer->stats().batches, 4u) << "the blades share one instanced batch";
}

TEST_F(GlScene, AmbientOcclusionDarkensCreasesNotOpenGround) {
  world().resource_mut<AmbientLight>().brightness = 600;  // ambient only: no sun
  StandardMaterial grey;
  grey.base_color = glm::vec4(0.7f, 0.7f, 0.7f, 1);
  Id<Material> m = material(grey);
  spawn(mesh(Mesh::plane(40)), m, transform::Transform{});
  spawn(mesh(Mesh::cuboid({4, 1, 0.5f})), m, transform::Transform::from_xyz(0, 1, -0.5f));  // wall face at z = 0
  Camera3d cam;
  cam.tonemapping = Tonemapping::None;
  cam.projection.fov = glm::radians(60.0f);
  transform::Transform ct = transform::Transform::from_xyz(0, 2.5f, 4);
  ct.look_at({0, 0, 0});
  camera = world().spawn(cam, ct).id();
  const glm::uvec2 size{160, 120};
  glm::mat4 vp = perspective_matrix(cam.projection, 160.0f / 120.0f) * glm::inverse(ct.compute_matrix());
  auto pixel = [&](const Pixels& px, glm::vec3 w) {
    glm::vec4 c = vp * glm::vec4(w, 1);
    glm::vec2 ndc = glm::vec2(c) / c.w;
    return px
        .at(static_cast<std::uint32_t>((ndc.x * 0.5f + 0.5f) * size.x),
            static_cast<std::uint32_t>((0.5f - ndc.y * 0.5f) * size.y))
        .g;
  };
  Pixels plain = draw(size);
  world().entity_mut(camera).insert(ScreenSpaceAmbientOcclusion{SsaoQuality::High, 0.5f});
  Pixels ao = draw(size);
  ASSERT_TRUE(write_png("render_ssao.png", ao));
  const glm::vec3 crease{0.5f, 0.0f, 0.08f}, open{0.5f, 0.0f, 2.0f};
  EXPECT_LT(pixel(ao, crease) + 8, pixel(plain, crease)) << "floor at the foot of the wall";
  EXPECT_NEAR(pixel(ao, open), pixel(plain, open), 4) << "open floor";
}

TEST_F(GlScene, BloomIsIdentityAtZeroAndSpreadsLightFromBrightPixels) {
  unlit_wall({0.1f, 0.1f, 0.1f});
  StandardMaterial hot;
  hot.base_color = glm::vec4(8.0f, 8.0f, 8.0f, 1);  // far above the threshold
  hot.unlit = true;
  spawn(mesh(Mesh::cuboid({0.1f, 0.1f, 0.01f})), material(hot), transform::Transform::from_xyz(0, 0, -1.5f));
  Pixels plain = draw({128, 128});
  world().entity_mut(camera).insert(Bloom{0.0f, 1.0f});
  Pixels zero = draw({128, 128});
  EXPECT_EQ(zero.rgba, plain.rgba) << "zero intensity must be the identity";
  world().entity_mut(camera).insert(Bloom{0.5f, 1.0f});
  Pixels glow = draw({128, 128});
  // Next to the bright square the wall gets lighter; far away it stays as it was.
  EXPECT_GT(glow.at(64, 78).g, plain.at(64, 78).g + 5);
  EXPECT_NEAR(glow.at(2, 2).g, plain.at(2, 2).g, 2);
}

TEST_F(GlScene, DistanceFogFollowsTheLinearFalloffAndPrepassChangesNothing) {
  const glm::vec3 c(0.8f, 0.2f, 0.1f);
  unlit_wall(c);  // 2 m away
  DistanceFog fog{{0.2f, 0.4f, 0.9f, 1.0f}, 1.0f, 5.0f};
  world().entity_mut(camera).insert(fog);
  Pixels px = draw();
  // The centre pixel sits exactly 2 m (+ the wall's half thickness) away: a quarter of the way into the fog.
  float f = (1.99f - 1.0f) / 4.0f;
  glm::vec3 want = glm::mix(c, glm::vec3(fog.color), f);
  expect_near(px.at(32, 32), {to8(want.r), to8(want.g), to8(want.b)}, 3, "fogged wall");
  world().entity_mut(camera).insert(DepthPrepass{});
  Pixels pre = draw();
  EXPECT_EQ(pre.rgba, px.rgba);
}

TEST(RenderPluginFrame, DrawsOnlyWithAContextRunsPostHooksAndSavesScreenshots) {
  app::App app;
  app.add_plugins(app::MinimalPlugins{}, transform::TransformPlugin{}, RenderPlugin{});
  std::vector<glm::uvec2> hook_calls;
  app.world().resource_mut<PostRenderHooks>().hooks.push_back(
      [&](ecs::World&, glm::uvec2 size) { hook_calls.push_back(size); });
  app.world().spawn(Camera3d{}, transform::Transform{}, Skybox{});
  app.update(std::chrono::milliseconds(16));
  EXPECT_TRUE(hook_calls.empty()) << "headless: nothing is drawn";
  std::string why;
  auto gl = test::make_gl(&why);
  if (!gl) GTEST_SKIP() << "no display or GL 4.5 context: " << why;
  app.world().insert_resource(window::GlContext{{64, 48}});
  std::filesystem::remove("render_plugin_shot.png");
  app.world().write_message(ScreenshotRequest{"render_plugin_shot.png", {}});
  std::vector<ScreenshotSaved> saved;
  app.add_systems(app::Update, [&](ecs::MessageReader<ScreenshotSaved> r) {
    for (const auto& s : r.read()) saved.push_back(s);
  });
  app.update(std::chrono::milliseconds(16));
  app.update(std::chrono::milliseconds(16));
  ASSERT_EQ(hook_calls.size(), 2u);
  EXPECT_EQ(hook_calls[0], glm::uvec2(64, 48));
  EXPECT_GE(app.world().resource<RenderStats>().cameras, 1u);
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_TRUE(saved[0].ok) << saved[0].error;
  EXPECT_TRUE(std::filesystem::exists("render_plugin_shot.png"));
  // GL objects go before the context.
  app.world().remove_resource<window::GlContext>();
  app.update(std::chrono::milliseconds(16));
  EXPECT_EQ(hook_calls.size(), 2u);
}

TEST(RenderPluginFrame, HiddenWorldViewsDrawNoCameraButTheHooksAndScreenshots) {
  std::string why;
  auto gl = test::make_gl(&why);
  if (!gl) GTEST_SKIP() << "no display or GL 4.5 context: " << why;
  app::App app;
  app.add_plugins(app::MinimalPlugins{}, transform::TransformPlugin{}, RenderPlugin{});
  int hook_calls = 0;
  app.world().resource_mut<PostRenderHooks>().hooks.push_back([&](ecs::World&, glm::uvec2) { ++hook_calls; });
  app.world().spawn(Camera3d{}, transform::Transform{}, Skybox{});
  app.world().insert_resource(window::GlContext{{64, 48}});
  app.world().insert_resource(WorldViewsHidden{});
  std::filesystem::remove("hidden_views_shot.png");
  app.world().write_message(ScreenshotRequest{"hidden_views_shot.png", {}});
  app.update(std::chrono::milliseconds(16));
  EXPECT_EQ(app.world().resource<RenderStats>().cameras, 0u);
  EXPECT_EQ(hook_calls, 1);
  EXPECT_TRUE(std::filesystem::exists("hidden_views_shot.png")) << "an asked-for screenshot still renders";
  app.world().remove_resource<WorldViewsHidden>();
  app.update(std::chrono::milliseconds(16));
  EXPECT_EQ(app.world().resource<RenderStats>().cameras, 1u);
  EXPECT_EQ(hook_calls, 2);
  app.world().remove_resource<window::GlContext>();
  app.update(std::chrono::milliseconds(16));
}

// Behind a covering screen the hidden frames build the camera's programs, a few a frame, and allocate its targets
// at the window's size, so the first frame shown builds and allocates nothing: driver compiles and a software
// rasteriser's clearing of new targets would otherwise land in the first frame of play. Once everything is built
// the warm-up rests, drawing again only now and then, which still catches content that arrived while it rested.
TEST(RenderPluginFrame, HiddenFramesBuildWhatTheFirstShownFrameNeedsAFewAtATime) {
  std::string why;
  auto gl = test::make_gl(&why);
  if (!gl) GTEST_SKIP() << "no display or GL 4.5 context: " << why;
  app::App app;
  app.add_plugins(app::MinimalPlugins{}, transform::TransformPlugin{}, RenderPlugin{});
  ecs::World& w = app.world();
  Id<Mesh> cube = w.resource_mut<Meshes>().add(Mesh::cuboid({1, 1, 1}));
  auto spawn_cube = [&](AlphaMode mode) {
    StandardMaterial s;
    s.alpha_mode = mode;
    s.base_color.a = 0.6f;
    Id<Material> m = w.resource_mut<Materials>().add(Material(s));
    w.spawn(Mesh3d{cube}, MeshMaterial3d{m},
            transform::Transform::from_xyz(static_cast<float>(mode) * 1.5f - 1.5f, 0, -4));
  };
  spawn_cube(AlphaMode::Opaque);
  spawn_cube(AlphaMode::Blend);
  DirectionalLight sun;
  sun.shadows_enabled = true;
  transform::Transform sun_at;
  sun_at.look_at({-0.3f, -1, -0.2f});
  w.spawn(sun, sun_at);
  w.spawn(Camera3d{}, transform::Transform{}, Skybox{}, Bloom{}, ScreenSpaceAmbientOcclusion{}, TemporalAntiAliasing{},
          VolumetricFog{}, DistanceFog{});
  w.insert_resource(window::GlContext{{64, 48}});
  w.insert_resource(WorldViewsHidden{});
  // Hidden frames until one warm-up draws and builds nothing; what they built.
  std::uint32_t targets_made_hidden = 0;
  auto warm_until_idle = [&] {
    std::uint32_t total = 0;
    for (int frame = 0; frame < 40; ++frame) {
      app.update(std::chrono::milliseconds(16));
      const RenderStats& stats = w.resource<RenderStats>();
      EXPECT_LE(stats.programs_built, 2u) << "hidden frame " << frame;
      EXPECT_EQ(stats.cameras, 0u);
      total += stats.programs_built;
      targets_made_hidden += w.resource<RenderTargetStats>().made;
      if (stats.warm_up_draw_calls > 0 && stats.programs_built == 0) break;
    }
    return total;
  };
  EXPECT_GE(warm_until_idle(), 8u)
      << "shadow, prepass, lit, sky, ambient occlusion, fog, anti-aliasing, bloom, tonemap";
  EXPECT_GE(targets_made_hidden, 5u) << "main, two display, shadow, ambient occlusion, fog, history targets";

  std::uint32_t drawing_frames = 0;
  for (int frame = 0; frame < 16; ++frame) {
    app.update(std::chrono::milliseconds(16));
    EXPECT_EQ(w.resource<RenderStats>().programs_built, 0u);
    drawing_frames += w.resource<RenderStats>().warm_up_draw_calls > 0;
  }
  EXPECT_EQ(drawing_frames, 2u) << "a resting warm-up draws every eighth hidden frame";

  // A cutout material arrives while it rests: its depth programs are new.
  spawn_cube(AlphaMode::Mask);
  EXPECT_GE(warm_until_idle(), 1u);
  w.remove_resource<WorldViewsHidden>();
  app.update(std::chrono::milliseconds(16));
  EXPECT_EQ(w.resource<RenderStats>().cameras, 1u);
  EXPECT_GT(w.resource<RenderStats>().draw_calls, 0u);
  EXPECT_EQ(w.resource<RenderStats>().programs_built, 0u) << "the first shown frame built a program";
  EXPECT_EQ(w.resource<RenderTargetStats>().made, 0u) << "the first shown frame allocated a target";
  w.remove_resource<window::GlContext>();
  app.update(std::chrono::milliseconds(16));
}

TEST_F(GlScene, VolumetricFogIsIdentityAtZeroDensityAndAttenuatesWithDistance) {
  const glm::vec3 c(0.8f, 0.3f, 0.1f);
  unlit_wall(c);  // 2 m away
  Pixels plain = draw();
  world().entity_mut(camera).insert(VolumetricFog{0.0f, 0.0f, 100.0f, 32});
  EXPECT_EQ(draw().rgba, plain.rgba) << "zero density";
  // No light in the medium: pure extinction, exp(-density * distance) of the wall's colour.
  world().entity_mut(camera).insert(VolumetricFog{0.0f, 0.3f, 100.0f, 32});
  Pixels fog = draw();
  float t = std::exp(-0.3f * 1.99f);
  expect_near(fog.at(32, 32), {to8(c.r * t), to8(c.g * t), to8(c.b * t)}, 3, "extinction");
  // With ambient in-scattering the medium glows towards the ambient colour.
  world().resource_mut<AmbientLight>().brightness = 500;
  world().entity_mut(camera).insert(VolumetricFog{1.0f, 0.3f, 100.0f, 32});
  Pixels glow = draw();
  float amb = 500 * exposure_from_ev100(9.7f);
  float g = c.g * t + amb * (1 - t);
  EXPECT_NEAR(glow.at(32, 32).g, to8(g), 3);
}

TEST_F(GlScene, TemporalAntiAliasingKeepsFlatAreasAndSoftensEdgesOverFrames) {
  unlit_wall({0.05f, 0.05f, 0.05f});
  StandardMaterial white;
  white.base_color = glm::vec4(0.9f, 0.9f, 0.9f, 1);
  white.unlit = true;
  // A slanted square, so its edges cross pixels at every fraction.
  transform::Transform t = transform::Transform::from_xyz(0.013f, 0.007f, -1.5f);
  t.rotate_z(0.3f);
  spawn(mesh(Mesh::cuboid({0.5f, 0.5f, 0.01f})), material(white), t);
  auto intermediate = [](const Pixels& px) {
    int n = 0;
    for (std::uint32_t y = 0; y < px.height; ++y)
      for (std::uint32_t x = 0; x < px.width; ++x) {
        auto g = px.at(x, y).g;
        n += g > 90 && g < 220;
      }
    return n;
  };
  Pixels plain = draw();
  EXPECT_LT(intermediate(plain), 4) << "without anti-aliasing edges are hard";
  world().entity_mut(camera).insert(TemporalAntiAliasing{});
  Pixels px;
  for (int i = 0; i < 16; ++i) px = draw();
  EXPECT_GT(intermediate(px), 40) << "accumulated sub-pixel samples soften the edges";
  EXPECT_NEAR(px.at(2, 2).g, plain.at(2, 2).g, 1) << "flat areas stay as they are";
  EXPECT_NEAR(px.at(32, 32).g, plain.at(32, 32).g, 1);
}

TEST_F(GlScene, DepthTestedPhaseKeepsOnlyVisiblePartsAndFollowsVisibilityAndSkinning) {
  unlit_wall({0.2f, 0.2f, 0.2f});
  StandardMaterial s;
  s.base_color = glm::vec4(0.9f, 0.1f, 0.1f, 1);
  s.unlit = true;
  Id<Material> red = material(s);
  // Marked square at 1.5 m (pixels 11..53 of 64) with an unmarked occluder over its right half at 1 m.
  ecs::Entity marked = spawn(mesh(Mesh::cuboid({1, 1, 0.01f})), red, transform::Transform::from_xyz(0, 0, -1.5f));
  world().entity_mut(marked).insert(Highlighted{});
  spawn(mesh(Mesh::cuboid({1, 2, 0.01f})), material(s), transform::Transform::from_xyz(1, 0, -1));
  // A marked mesh under a hidden parent (top left).
  ecs::Entity root = world().spawn(transform::Transform{}, Visibility::Hidden).id();
  ecs::Entity hidden =
      spawn(mesh(Mesh::cuboid({0.1f, 0.1f, 0.01f})), red, transform::Transform::from_xyz(-0.4f, 0.4f, -0.5f));
  world().entity_mut(hidden).insert(Highlighted{}, ecs::ChildOf{root});
  // A skinned marked square whose only joint puts it at the bottom left (its bind pose lies behind the camera).
  Mesh quad = Mesh::cuboid({0.1f, 0.1f, 0.01f});
  quad.joints.assign(quad.positions.size(), glm::u16vec4(0));
  quad.weights.assign(quad.positions.size(), glm::vec4(1, 0, 0, 0));
  ecs::Entity joint = world().spawn(transform::Transform::from_xyz(-0.75f, -0.75f, -0.9f)).id();
  ecs::Entity skinned = spawn(mesh(quad), red, transform::Transform{});
  world().entity_mut(skinned).insert(Highlighted{}, SkinnedMesh{{joint}, {glm::mat4(1)}});

  auto& graph = world().resource_mut<RenderGraph>();
  graph.phases.push_back(ExtraPhase{"tested", "shaders/view_mode_mask.glsl",
                                    [](const ecs::World& w, ecs::Entity e) { return w.has<Highlighted>(e); }, true});
  graph.phases.push_back(ExtraPhase{"untested", "shaders/view_mode_mask.glsl",
                                    [](const ecs::World& w, ecs::Entity e) { return w.has<Highlighted>(e); }});
  // A multisampled camera's masks test against its resolved single-sample depth.
  for (std::uint32_t samples : {1u, 4u}) {
    SCOPED_TRACE("samples " + std::to_string(samples));
    world().entity_mut(camera).insert(Msaa{samples});
    draw();
    auto tested = renderer->read_phase_texture("tested");
    auto untested = renderer->read_phase_texture("untested");
    ASSERT_TRUE(tested && untested);
    EXPECT_EQ(tested->at(20, 32).r, 255) << "visible part";
    EXPECT_EQ(tested->at(44, 32).r, 0) << "behind the occluder";
    EXPECT_EQ(untested->at(44, 32).r, 255) << "without the depth test the occluded part is drawn";
    EXPECT_EQ(tested->at(6, 6).r, 0) << "hidden parent";
    EXPECT_EQ(untested->at(6, 6).r, 0) << "hidden parent";
    // Joint at (-0.75, -0.75, -0.9): pixel (5, 59).
    EXPECT_EQ(tested->at(5, 58).r, 255) << "skinned mesh in its pose";
    EXPECT_EQ(tested->at(60, 60).r, 0);
  }
}

namespace {
// An RGBA8 image from rows of linear-unorm texels, top row first.
Image texels(std::uint32_t w, std::uint32_t h, std::vector<glm::u8vec4> rgba) {
  Image img;
  img.width = w;
  img.height = h;
  img.format = Image::Format::Rgba8Unorm;
  for (glm::u8vec4 c : rgba) img.data.insert(img.data.end(), {c.r, c.g, c.b, c.a});
  return img;
}
glm::vec3 unorm(glm::u8vec4 c) { return glm::vec3(c) / 255.0f; }
// Bilinear sample of a one-row image at u with clamp-to-edge addressing (texel centres at (i + 0.5) / w).
glm::vec3 sample_row_clamped(const std::vector<glm::u8vec4>& row, float u) {
  float x = std::clamp(u * static_cast<float>(row.size()) - 0.5f, 0.0f, static_cast<float>(row.size() - 1));
  auto i = static_cast<std::size_t>(std::floor(x));
  std::size_t j = std::min(i + 1, row.size() - 1);
  return glm::mix(unorm(row[i]), unorm(row[j]), x - static_cast<float>(i));
}
// A terrain-style surface hook: a tiled ground colour, a colour map blended over it and packed surface
// properties, each switched by a define.
const char* kSplatHook = R"(
void material_surface(inout Surface s, HookInput h) {
  float repeats = max(u_params[0].x, 1.0);
  vec3 ground = texture(u_ext_tex0, h.uv * repeats).rgb;
#ifdef TEST_COLORMAP
  ground = mix(ground, texture(u_ext_tex2, h.uv).rgb, clamp(u_params[1].x, 0.0, 1.0));
#endif
  s.base_color = vec4(clamp(ground, 0.0, 1.0), 1.0);
#ifdef TEST_SURFACE
  vec4 p = texture(u_ext_tex1, h.uv * repeats);
  s.metallic = clamp(p.r, 0.0, 1.0);
  s.perceptual_roughness = clamp(p.g, 0.045, 1.0);
  s.occlusion = clamp(p.b, 0.0, 1.0);
#endif
}
)";
}  // namespace

// The surface hook runs before lighting (its colour is lit by the ambient term), samples its own textures with
// their own samplers (the colour map clamps at the edge instead of wrapping) and switches features by define.
TEST_F(GlScene, SurfaceHookMaterialMatchesTheCpuSplatMaths) {
  register_shader_source("shaders/test_splat_hook.glsl", kSplatHook);
  const glm::u8vec4 ground_c{200, 150, 100, 255}, surface_c{0, 255, 128, 255};
  const std::vector<glm::u8vec4> colormap{{255, 0, 0, 255}, {0, 0, 255, 255}};  // left red, right blue
  auto& images = world().resource_mut<Images>();
  Id<Image> ground = images.add(texels(2, 2, {ground_c, ground_c, ground_c, ground_c}));
  Id<Image> surface = images.add(texels(1, 1, {surface_c}));
  Id<Image> cmap = images.add(texels(2, 1, colormap));
  const float weight = 0.6f, ambient = 0.5f;
  world().resource_mut<AmbientLight>() = AmbientLight{glm::vec3(1), ambient};

  ExtendedMaterial ext;
  ext.stage = HookStage::BeforeLighting;
  ext.hook_shader = "shaders/test_splat_hook.glsl";
  ext.base.base_color = glm::vec4(0.1f, 0.9f, 0.1f, 1);  // replaced by the hook
  ext.extension[0] = glm::vec4(4, 0, 0, 0);
  ext.extension[1] = glm::vec4(weight, 1, 0, 0);
  ext.textures[0] = {ground, TextureWrap::Repeat};
  ext.textures[1] = {surface, TextureWrap::Repeat};
  ext.textures[2] = {cmap, TextureWrap::ClampToEdge};
  Id<Material> mat = material(ext);
  // A 2 m wall at 1 m filling a 90 degree view: u runs left to right, v top to bottom across the image.
  transform::Transform wall = transform::Transform::from_xyz(0, 0, -1);
  wall.rotation = glm::angleAxis(glm::radians(90.0f), glm::vec3(1, 0, 0));
  spawn(mesh(Mesh::plane(2.0f)), mat, wall);
  unit_camera();

  struct Case {
    const char* what;
    std::vector<std::string> defines;
  };
  const Case cases[] = {{"no features", {}},
                        {"colour map", {"TEST_COLORMAP"}},
                        {"colour map and surface", {"TEST_COLORMAP", "TEST_SURFACE"}}};
  for (const Case& c : cases) {
    world().resource_mut<Materials>().get_mut(mat)->extended.defines = c.defines;
    const bool colormap_on = c.defines.size() >= 1, surface_on = c.defines.size() >= 2;
    Pixels px = draw();
    // The edge columns tell the samplers apart: wrapping the colour map would mix red back in at column 63.
    for (std::uint32_t x : {0u, 16u, 32u, 47u, 63u}) {
      const float u = (static_cast<float>(x) + 0.5f) / 64.0f;
      glm::vec3 base = unorm(ground_c);
      if (colormap_on) base = glm::mix(base, sample_row_clamped(colormap, u), weight);
      const float occlusion = surface_on ? unorm(surface_c).b : 1.0f;
      const glm::vec3 want = ambient * base * occlusion;
      const std::string what = std::string(c.what) + " at column " + std::to_string(x);
      expect_near(px.at(x, 32), {to8(want.r), to8(want.g), to8(want.b)}, 3, what.c_str());
    }
  }
}

// Culling per view: with the camera turned away the main pass draws nothing; the shadow cascade draws only
// the casters inside its own volume.
TEST_F(GlScene, DrawCallsFallWithTheCameraTurnedAway) {
  Id<Mesh> box = mesh(Mesh::cuboid({0.5f, 0.5f, 0.5f}));
  auto add_box = [&](int i, glm::vec3 at) {
    StandardMaterial s;  // own material each: one batch and one draw call per box
    s.base_color = glm::vec4(0.05f * static_cast<float>(i), 0.5f, 0.5f, 1);
    spawn(box, material(s), transform::Transform::from_xyz(at.x, at.y, at.z));
  };
  for (int i = 0; i < 12; ++i) add_box(i, {static_cast<float>(i % 4) - 1.5f, 0, -30.0f - static_cast<float>(i)});
  add_box(12, {0, 0, -10});  // the only box inside the 15 m cascade's volume
  transform::Transform sun_t;
  sun_t.look_at(glm::vec3(0.2f, -1.0f, 0.1f));
  DirectionalLight sun;
  sun.shadows_enabled = true;
  world().spawn(sun, sun_t, CascadeShadowConfig{1, 0.1f, 15.0f, 15.0f, 0.2f});
  Camera3d cam;
  cam.projection.fov = glm::radians(60.0f);
  camera = world().spawn(cam, transform::Transform{}).id();
  draw();
  const RenderStats towards = renderer->stats();
  EXPECT_EQ(towards.visible_instances, 13u);
  EXPECT_EQ(towards.draw_calls, 13u + 1u + 1u) << "13 boxes in view, 1 in the cascade, the tonemapping draw";

  world().get_mut<transform::Transform>(camera)->rotation = glm::angleAxis(glm::radians(180.0f), glm::vec3(0, 1, 0));
  draw();
  const RenderStats away = renderer->stats();
  EXPECT_EQ(away.instances, 13u) << "collected before culling";
  EXPECT_EQ(away.visible_instances, 0u);
  EXPECT_EQ(away.draw_calls, 1u) << "only the tonemapping draw is left";
}

// An alpha-masked caster casts only where its texture is opaque.
TEST_F(GlScene, ShadowPassHonoursAlphaMasks) {
  StandardMaterial ground;
  ground.base_color = glm::vec4(0.8f, 0.8f, 0.8f, 1);
  spawn(mesh(Mesh::plane(40)), material(ground), transform::Transform{});
  // A 4 m leaf 2 m above the ground: its -X half opaque, its +X half cut out.
  Id<Image> half = world().resource_mut<Images>().add(
      texels(4, 1, {{255, 255, 255, 255}, {255, 255, 255, 255}, {255, 255, 255, 0}, {255, 255, 255, 0}}));
  StandardMaterial leaf;
  leaf.base_color_texture = half;
  leaf.alpha_mode = AlphaMode::Mask;
  leaf.double_sided = true;
  spawn(mesh(Mesh::plane(4)), material(leaf), transform::Transform::from_xyz(0, 2, 0));
  transform::Transform sun_t;
  sun_t.look_at(glm::vec3(0, -1, 0.001f));  // straight down
  DirectionalLight sun;
  sun.shadows_enabled = true;
  world().spawn(sun, sun_t, CascadeShadowConfig{1, 0.1f, 40.0f, 40.0f, 0.2f});
  // Looking down from below the leaf's level is not possible on the ground; look from the side, low.
  Camera3d cam;
  cam.projection.fov = glm::radians(60.0f);
  transform::Transform ct = transform::Transform::from_xyz(0, 1.0f, 8);
  ct.look_at({0, 0, 0});
  camera = world().spawn(cam, ct).id();
  const glm::uvec2 size{128, 128};
  Pixels px = draw(size);
  glm::mat4 vp = perspective_matrix(cam.projection, 1.0f) * glm::inverse(ct.compute_matrix());
  auto lum = [&](glm::vec3 w) { return luminance_at(px, vp, w); };
  const float under_opaque = lum({-1.2f, 0, 0.5f}), under_cut = lum({1.2f, 0, 0.5f}), open = lum({4.0f, 0, 0.5f});
  EXPECT_LT(under_opaque, open * 0.7f) << "the opaque half shadows the ground";
  EXPECT_NEAR(under_cut, open, open * 0.1f) << "light passes the cut-out half";
}

// Tangents generated for a normal-mapped mesh without them shade like the authored ones, and unlike no
// normal map at all.
TEST_F(GlScene, NormalMappedMeshWithoutTangentsGetsThemGenerated) {
  // A normal map tilted towards +U: the lit side depends on the tangent frame.
  Id<Image> tilt = world().resource_mut<Images>().add(texels(1, 1, {{220, 128, 190, 255}}));
  auto make = [&](bool normal_map) {
    StandardMaterial s;
    s.base_color = glm::vec4(0.7f, 0.7f, 0.7f, 1);
    s.perceptual_roughness = 1.0f;
    if (normal_map) s.normal_map_texture = tilt;
    return material(s);
  };
  Mesh authored = Mesh::plane(2.0f), stripped = authored;
  stripped.tangents.clear();
  transform::Transform wall = transform::Transform::from_xyz(0, 0, -1);
  wall.rotation = glm::angleAxis(glm::radians(90.0f), glm::vec3(1, 0, 0));
  ecs::Entity e = spawn(mesh(authored), make(true), wall);
  only_sun(glm::vec3(-1, 0, -1), 1.0f);  // light from +X, in front
  unit_camera();
  const glm::u8vec4 with_authored = draw().at(32, 32);
  world().get_mut<Mesh3d>(e)->mesh = mesh(stripped);
  const glm::u8vec4 with_generated = draw().at(32, 32);
  world().get_mut<MeshMaterial3d>(e)->material = make(false);
  const glm::u8vec4 flat = draw().at(32, 32);
  expect_near(with_generated, glm::vec3(with_authored), 1, "generated tangents equal the authored frame");
  EXPECT_GT(std::abs(int(with_authored.r) - int(flat.r)), 8) << "the normal map changes the shading";
}

// On a uniformly bright wall every bloom level holds the same bright-pass value, so the composite adds
// intensity x (value - threshold) x the sum of the level weights; boost, curvature and high pass move it.
TEST_F(GlScene, BloomLevelWeightsFollowBoostCurvatureAndHighPass) {
  const float v = 0.6f;  // threshold 0.3: the composite stays below 1 for every case
  unlit_wall({v, v, v});
  const glm::uvec2 size{64, 64};
  struct Case {
    const char* what;
    Bloom bloom;
  };
  const Case cases[] = {
      {"plain", Bloom{0.1f, 0.3f}},
      {"low-frequency boost with curvature", Bloom{0.1f, 0.3f, 0.7f, 0.95f, 1.0f}},
      {"high pass cuts the coarse levels", Bloom{0.1f, 0.3f, 0.0f, 0.0f, 0.3f}},
  };
  const std::size_t levels = bloom_level_count(size);
  ASSERT_GE(levels, 2u);
  for (const Case& c : cases) {
    world().entity_mut(camera).insert(c.bloom);
    Pixels px = draw(size);
    float sum = 0;
    for (float w : bloom_level_weights(c.bloom, levels)) sum += w;
    const float want = v + c.bloom.intensity * (v - c.bloom.threshold) * sum;
    ASSERT_LT(want, 1.0f) << c.what;
    expect_near(px.at(32, 32), glm::vec3(to8(want)), 2, c.what);
  }
  const std::vector<float> boosted = bloom_level_weights(cases[1].bloom, 5);
  EXPECT_FLOAT_EQ(boosted[0], 1.0f) << "the finest level is not boosted";
  EXPECT_NEAR(boosted[4], 1.7f, 1e-5f) << "the coarsest gets the full boost";
  EXPECT_GT(boosted[1], 1.6f) << "high curvature boosts the middle levels almost fully";
  EXPECT_EQ(bloom_level_weights(cases[2].bloom, 5)[4], 0.0f);
}

// Atmospheric distance fog with the sun's colour, against the CPU reference at several view directions.
TEST_F(GlScene, AtmosphericFogWithDirectionalLightColourMatchesTheCpuReference) {
  const glm::vec3 c(0.8f, 0.3f, 0.1f);
  StandardMaterial s;
  s.base_color = glm::vec4(c, 1);
  s.unlit = true;
  spawn(mesh(Mesh::cuboid({200, 200, 0.01f})), material(s), transform::Transform::from_xyz(0, 0, -100));
  // The sun straight ahead, slightly up: looking at it turns the fog towards its colour.
  const glm::vec3 to_sun = glm::normalize(glm::vec3(0.0f, 0.2f, -1.0f));
  transform::Transform sun_t;
  sun_t.look_at(-to_sun);
  world().spawn(DirectionalLight{}, sun_t);
  DistanceFog fog;
  fog.color = glm::vec4(0.2f, 0.35f, 0.6f, 0.8f);
  fog.directional_light_color = glm::vec4(1.0f, 0.9f, 0.6f, 0.5f);
  fog.directional_light_exponent = 3.0f;
  fog.set_visibility_colors(300.0f, {0.35f, 0.5f, 0.66f}, {0.8f, 0.844f, 1.0f});
  Camera3d cam;
  cam.tonemapping = Tonemapping::None;
  cam.projection.fov = glm::radians(90.0f);
  camera = world().spawn(cam, transform::Transform{}, fog).id();
  const glm::uvec2 size{64, 64};
  Pixels px = draw(size);
  const auto& gt = *world().get<transform::GlobalTransform>(camera);
  for (glm::uvec2 p : {glm::uvec2{32, 32}, glm::uvec2{32, 10}, glm::uvec2{5, 50}, glm::uvec2{60, 30}}) {
    auto ray = viewport_to_world(cam.projection, gt, glm::vec2(size), glm::vec2(p) + 0.5f);
    ASSERT_TRUE(ray);
    const float d = (99.99f) / -ray->direction.z;  // to the wall's front face
    glm::vec3 want = glm::clamp(apply_distance_fog(c, d, ray->direction, to_sun, fog), 0.0f, 1.0f);
    expect_near(px.at(p.x, p.y), {to8(want.r), to8(want.g), to8(want.b)}, 3,
                ("pixel " + std::to_string(p.x) + "," + std::to_string(p.y)).c_str());
  }
  // Red is absorbed fastest with these colours, blue in-scattered most.
  const glm::vec3 far = apply_distance_fog(c, 1000.0f, {0, 0, -1}, glm::vec3(0), fog);
  EXPECT_LT(far.r, c.r);
  EXPECT_GT(far.b, c.b);
}

// Dielectric specular follows the reflectance, against the BRDF at normal incidence (light, view and
// normal aligned at the centre pixel).
TEST_F(GlScene, ReflectanceSetsTheDielectricSpecular) {
  const glm::vec3 albedo(0.3f, 0.3f, 0.3f);
  const float rough = 0.5f;
  StandardMaterial s;
  s.base_color = glm::vec4(albedo, 1);
  s.perceptual_roughness = rough;
  Id<Material> mat = material(s);
  spawn(mesh(Mesh::cuboid({10, 10, 0.01f})), mat, transform::Transform::from_xyz(0, 0, -2));
  only_sun(glm::vec3(0, 0, -1), 1.0f);  // shining along the view
  unit_camera();
  const float pi = 3.14159265f, a = rough * rough, a2 = a * a;
  for (float reflectance : {0.0f, 0.5f, 1.0f}) {
    world().resource_mut<Materials>().get_mut(mat)->standard.reflectance = reflectance;
    const float f0 = 0.16f * reflectance * reflectance;
    // n.h = n.v = n.l = v.h = 1: D = 1 / (pi a^2), V = 1/4, F = f0.
    const glm::vec3 want = (1.0f - f0) * albedo / pi + glm::vec3(f0 * 0.25f / (pi * a2));
    expect_near(draw().at(32, 32), {to8(want.r), to8(want.g), to8(want.b)}, 2,
                ("reflectance " + std::to_string(reflectance)).c_str());
  }
}

// The standard lighting's brdf() with the light along the view in every pixel's own direction (so that
// rounding lands either side of 1): straight behind the eye (v == l), a few units in the last place off it,
// and straight behind the surface (v == -l), for a rough dielectric and a smooth metal. Green where all of
// them are finite, red where one is not: one NaN pixel is enough for bloom to black out a block of the view.
const char* kBrdfProbe = R"(
bool finite3(vec3 c) { return !any(isnan(c)) && !any(isinf(c)); }
void main() {
  vec2 p = gl_FragCoord.xy / 64.0;
  float az = p.x * 6.2831853, el = (p.y - 0.5) * 3.1415926;
  vec3 d = normalize(vec3(cos(el) * sin(az), sin(el), cos(el) * cos(az)));
  vec3 near_d = normalize(uintBitsToFloat(floatBitsToUint(d) + uvec3(1u, 2u, 3u)));
  vec3 albedo = vec3(0.5);
  bool ok = true;
  for (int m = 0; m < 2; ++m) {
    float metallic = float(m), rough = m == 0 ? 0.6 : 0.0;
    ok = ok && finite3(brdf(d, d, d, albedo, metallic, rough, 0.5));
    ok = ok && finite3(brdf(d, d, near_d, albedo, metallic, rough, 0.5));
    ok = ok && finite3(brdf(d, near_d, d, albedo, metallic, rough, 0.5));
    ok = ok && finite3(brdf(d, d, -d, albedo, metallic, rough, 0.5));
  }
  o_color = ok ? vec4(0.0, 1.0, 0.0, 1.0) : vec4(1.0, 0.0, 0.0, 1.0);
}
)";

TEST_F(GlScene, StandardLightingIsFiniteWithTheLightAlongTheView) {
  register_shader_source("shaders/test_brdf_probe.glsl", kBrdfProbe);
  CustomMaterial probe;
  probe.fragment_shader = "shaders/test_brdf_probe.glsl";
  spawn(mesh(Mesh::cuboid({10, 10, 0.01f})), material(probe), transform::Transform::from_xyz(0, 0, -2));
  unit_camera();
  const Pixels px = draw();
  std::size_t non_finite = 0;
  for (std::uint32_t y = 0; y < px.height; ++y)
    for (std::uint32_t x = 0; x < px.width; ++x) {
      const glm::u8vec4 c = px.at(x, y);
      ASSERT_TRUE(c.g == 255 || c.r == 255) << "the probe covers the view; pixel " << x << ", " << y;
      if (c.r == 255) ++non_finite;
    }
  EXPECT_EQ(non_finite, 0u) << "of " << px.width * px.height << " directions";
}

// The cull mode decides which faces are drawn, apart from double-sided lighting.
TEST_F(GlScene, CullModeIsApartFromDoubleSided) {
  StandardMaterial s;
  s.base_color = glm::vec4(0.9f, 0.1f, 0.1f, 1);
  s.unlit = true;
  Id<Material> mat = material(s);
  // A plane facing +Z two metres ahead; the camera sees its front, then (turned round, behind it) its back.
  transform::Transform wall = transform::Transform::from_xyz(0, 0, -2);
  wall.rotation = glm::angleAxis(glm::radians(90.0f), glm::vec3(1, 0, 0));
  spawn(mesh(Mesh::plane(4.0f)), mat, wall);
  Camera3d cam;
  cam.tonemapping = Tonemapping::None;
  cam.projection.fov = glm::radians(60.0f);
  camera = world().spawn(cam, transform::Transform{}).id();
  struct Case {
    std::optional<CullMode> mode;
    bool double_sided;
    bool front_drawn, back_drawn;
  };
  const Case cases[] = {{std::nullopt, false, true, false},
                        {std::nullopt, true, true, true},
                        {CullMode::Back, true, true, false},
                        {CullMode::Front, false, false, true},
                        {CullMode::None, false, true, true}};
  for (const Case& c : cases) {
    StandardMaterial& m = world().resource_mut<Materials>().get_mut(mat)->standard;
    m.cull_mode = c.mode;
    m.double_sided = c.double_sided;
    const std::string what =
        "mode " + std::to_string(c.mode ? int(*c.mode) : -1) + " double-sided " + std::to_string(c.double_sided);
    *world().get_mut<transform::Transform>(camera) = transform::Transform{};
    EXPECT_EQ(draw().at(32, 32).r > 128, c.front_drawn) << what << " from the front";
    transform::Transform behind = transform::Transform::from_xyz(0, 0, -4);
    behind.rotation = glm::angleAxis(glm::radians(180.0f), glm::vec3(0, 1, 0));
    *world().get_mut<transform::Transform>(camera) = behind;
    EXPECT_EQ(draw().at(32, 32).r > 128, c.back_drawn) << what << " from behind";
  }
}

// A freed mesh's slot reused by another mesh: the entity with the new id draws the new geometry, not the GPU
// copy of the old one.
TEST_F(GlScene, ReusedStoreSlotDrawsItsNewContent) {
  StandardMaterial s;
  s.base_color = glm::vec4(0.9f, 0.1f, 0.1f, 1);
  s.unlit = true;
  Id<Material> red = material(s);
  Id<Mesh> big = mesh(Mesh::cuboid({10, 10, 0.01f}));
  ecs::Entity e = spawn(big, red, transform::Transform::from_xyz(0, 0, -2));
  Camera3d cam;
  cam.tonemapping = Tonemapping::None;
  cam.projection.fov = glm::radians(90.0f);
  camera = world().spawn(cam, transform::Transform{}).id();
  ASSERT_GT(draw().at(2, 2).r, 128) << "the big wall fills the corner";
  ASSERT_TRUE(world().resource_mut<Meshes>().remove(big));
  Id<Mesh> small = mesh(Mesh::cuboid({0.2f, 0.2f, 0.01f}));
  ASSERT_EQ(small.value & Meshes::kSlotMask, big.value & Meshes::kSlotMask);
  world().get_mut<Mesh3d>(e)->mesh = small;
  Pixels px = draw();
  EXPECT_GT(px.at(32, 32).r, 128) << "the small wall in the middle";
  EXPECT_LT(px.at(2, 2).r, 20) << "nothing of the freed big wall";
  world().get_mut<Mesh3d>(e)->mesh = big;  // a stale id draws nothing
  EXPECT_LT(draw().at(32, 32).r, 20);
}

// A texture that brings its own smaller levels is drawn from them, not from levels generated out of the first:
// seen small, the red first level must give way to the stored green ones.
TEST_F(GlScene, StoredMipLevelsAreDrawnInsteadOfGeneratedOnes) {
  constexpr std::uint32_t kSize = 256;
  Image img;
  img.width = img.height = kSize;
  img.format = Image::Format::Rgba8Unorm;
  img.mip_levels = 9;
  img.data.resize(img.level_offset(img.mip_levels));
  for (std::uint32_t l = 0; l < img.mip_levels; ++l) {
    const glm::u8vec4 c = l == 0 ? glm::u8vec4(255, 0, 0, 255) : glm::u8vec4(0, 255, 0, 255);
    for (std::size_t i = img.level_offset(l); i < img.level_offset(l) + img.level_size(l); i += 4)
      std::memcpy(&img.data[i], &c, 4);
  }
  const Image shared = [&] {
    Image s = img;
    s.shared_data = std::make_shared<const std::vector<std::uint8_t>>(std::move(s.data));
    s.data.clear();
    return s;
  }();
  StandardMaterial s;
  s.unlit = true;
  const Id<Material> wall = material(s);
  spawn(mesh(Mesh::cuboid({10, 10, 0.01f})), wall, transform::Transform::from_xyz(0, 0, -2));
  unit_camera();
  for (const Image* source : {static_cast<const Image*>(&img), &shared}) {
    SCOPED_TRACE(source == &img ? "own pixels" : "shared pixels");
    world().resource_mut<Materials>().get_mut(wall)->standard.base_color_texture =
        world().resource_mut<Images>().add(*source);
    // About 50 texels across each of 8 pixels: a level well below the first.
    const glm::u8vec4 px = draw({8, 8}).at(4, 4);
    EXPECT_LT(px.r, 40);
    EXPECT_GT(px.g, 200);
  }
}

// Occlusion culling against the previous frame: boxes behind a wall are skipped from the second frame on, and
// come back (one frame late) when the wall goes.
TEST_F(GlScene, OcclusionCullingSkipsWhatThePreviousFrameHid) {
  StandardMaterial w;
  w.base_color = glm::vec4(0.5f, 0.5f, 0.5f, 1);
  ecs::Entity wall = spawn(mesh(Mesh::cuboid({20, 20, 0.1f})), material(w), transform::Transform::from_xyz(0, 0, -5));
  Id<Mesh> box = mesh(Mesh::cuboid({0.5f, 0.5f, 0.5f}));
  for (int i = 0; i < 8; ++i) {
    StandardMaterial s;  // one draw call per box
    s.base_color = glm::vec4(0.1f * static_cast<float>(i), 0.2f, 0.9f, 1);
    spawn(box, material(s), transform::Transform::from_xyz(static_cast<float>(i) - 3.5f, 0, -12));
  }
  Camera3d cam;
  cam.projection.fov = glm::radians(60.0f);
  camera = world().spawn(cam, transform::Transform{}, OcclusionCulling{}).id();
  draw();
  EXPECT_EQ(renderer->stats().visible_instances, 9u) << "no previous frame yet";
  draw();
  EXPECT_EQ(renderer->stats().visible_instances, 1u) << "only the wall";
  EXPECT_EQ(renderer->stats().occluded_instances, 8u);
  const std::uint32_t with_wall = renderer->stats().draw_calls;
  world().despawn(wall);
  draw();  // the previous frame still had the wall
  draw();
  EXPECT_EQ(renderer->stats().visible_instances, 8u) << "the boxes are back";
  EXPECT_EQ(renderer->stats().draw_calls, with_wall - 1 + 8);
  world().entity_mut(camera).remove<OcclusionCulling>();
  draw();
  EXPECT_EQ(renderer->stats().occluded_instances, 0u);
}

// One scene with each camera effect off and on, written as PNG artefacts: every visual effect changes the
// picture, occlusion culling does not.
TEST_F(GlScene, EffectScreenshotSet) {
  const glm::uvec2 size{320, 180};
  StandardMaterial ground;
  ground.base_color = glm::vec4(0.5f, 0.5f, 0.5f, 1);
  spawn(mesh(Mesh::plane(200)), material(ground), transform::Transform{});
  StandardMaterial wall;
  wall.base_color = glm::vec4(0.8f, 0.5f, 0.3f, 1);
  spawn(mesh(Mesh::cuboid({1, 2, 1})), material(wall), transform::Transform::from_xyz(0, 2, 0));
  for (int i = 0; i < 6; ++i)  // behind the block, hidden from the camera
    spawn(mesh(Mesh::cuboid({0.3f, 0.3f, 0.3f})), material(wall), transform::Transform::from_xyz(0, 0.5f, -3.0f - i));
  StandardMaterial lamp;
  lamp.base_color = glm::vec4(0, 0, 0, 1);
  lamp.emissive = glm::vec3(40000.0f);
  spawn(mesh(Mesh::uv_sphere(0.4f)), material(lamp), transform::Transform::from_xyz(2.5f, 1.0f, 1.0f));
  transform::Transform sun_t;
  sun_t.look_at(glm::vec3(-0.6f, -0.5f, -0.6f));
  DirectionalLight sun;
  sun.shadows_enabled = true;
  world().spawn(sun, sun_t);
  Camera3d cam;
  cam.projection.fov = glm::radians(60.0f);
  transform::Transform ct = transform::Transform::from_xyz(0, 2.5f, 10);
  ct.look_at({0, 1.5f, 0});
  camera = world().spawn(cam, ct, Skybox{}).id();
  draw(size);
  const Pixels off = draw(size);
  std::string err;
  ASSERT_TRUE(write_png("render_effects_off.png", off, &err)) << err;
  auto differs = [](const Pixels& a, const Pixels& b) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < a.rgba.size(); ++i) n += std::abs(int(a.rgba[i]) - int(b.rgba[i])) > 3;
    return n;
  };
  DistanceFog fog;
  fog.color = glm::vec4(0.6f, 0.7f, 0.85f, 1.0f);
  fog.directional_light_color = glm::vec4(1.0f, 0.9f, 0.7f, 0.5f);
  fog.directional_light_exponent = 3.0f;
  fog.set_visibility_colors(40.0f, {0.35f, 0.5f, 0.66f}, {0.8f, 0.844f, 1.0f});
  ColorGrading graded;
  graded.midtones_range = {0.05f, 0.3f};
  graded.midtones.saturation = 1.8f;
  graded.highlights.gain = 0.7f;
  // A hazy planet: a thick medium so the aerial perspective shows within the scene's hundred metres.
  ScatteringMedium haze;
  haze.rayleigh_scattering *= 200.0f;
  haze.mie_scattering *= 200.0f;
  Atmosphere atmosphere;
  atmosphere.medium = world().resource_mut<ScatteringMedia>().add(haze);
  struct Effect {
    const char* name;
    std::function<void()> on, off;
    enum Change : std::uint8_t { Picture, EdgesOnly, Nothing } change;
  };
  const Effect effects[] = {
      {"bloom",
       [&] {
         world().entity_mut(camera).insert(Bloom{0.3f, 1.0f, 0.7f, 0.95f, 1.0f});
       },
       [&] { world().entity_mut(camera).remove<Bloom>(); }, Effect::Picture},
      {"distance_fog", [&] { world().entity_mut(camera).insert(fog); },
       [&] { world().entity_mut(camera).remove<DistanceFog>(); }, Effect::Picture},
      {"midtones_range", [&] { world().get_mut<Camera3d>(camera)->color_grading = graded; },
       [&] { world().get_mut<Camera3d>(camera)->color_grading = ColorGrading{}; }, Effect::Picture},
      {"atmosphere", [&] { world().entity_mut(camera).insert(atmosphere); },
       [&] { world().entity_mut(camera).remove<Atmosphere>(); }, Effect::Picture},
      {"multisampling", [&] { world().entity_mut(camera).insert(Msaa{4}); },
       [&] { world().entity_mut(camera).remove<Msaa>(); }, Effect::EdgesOnly},
      {"occlusion_culling", [&] { world().entity_mut(camera).insert(OcclusionCulling{}); },
       [&] { world().entity_mut(camera).remove<OcclusionCulling>(); }, Effect::Nothing},
  };
  const bool multisampling = renderer->sample_positions(4).size() >= 4;
  for (const Effect& e : effects) {
    e.on();
    draw(size);
    const Pixels on = draw(size);
    ASSERT_TRUE(write_png(std::string("render_effects_") + e.name + "_on.png", on, &err)) << err;
    const std::size_t changed = differs(on, off);
    switch (e.change) {
      case Effect::Picture:
        EXPECT_GT(changed, on.rgba.size() / 50) << e.name << " changes the picture";
        break;
      case Effect::EdgesOnly:
        if (!multisampling) break;
        EXPECT_GT(changed, 40u) << e.name << " smooths the edges";
        EXPECT_LT(changed, on.rgba.size() / 20) << e.name << " leaves the flat areas";
        break;
      case Effect::Nothing:
        EXPECT_EQ(changed, 0u) << e.name << " leaves the picture as it was";
        EXPECT_GT(renderer->stats().occluded_instances, 0u) << "the boxes behind the block are skipped";
        break;
    }
    e.off();
  }
}

// Reversed float depth keeps two walls 5 cm apart at 600 m in order whichever is drawn first, where the
// forward mapping would round both to the same depth.
TEST_F(GlScene, ReversedDepthSeparatesCloseSurfacesFarAway) {
  PerspectiveProjection proj;
  proj.fov = glm::radians(60.0f);
  const glm::mat4 p = perspective_matrix(proj, 1.0f);
  auto window_depth = [&](float d) {
    glm::vec4 c = p * glm::vec4(0, 0, -d, 1);
    return c.z / c.w;
  };
  ASSERT_GT(window_depth(600.0f), window_depth(600.05f)) << "nearer is greater";
  const glm::mat4 forward = glm::perspective(proj.fov, 1.0f, proj.near, proj.far);
  auto forward_depth = [&](float d) {
    glm::vec4 c = forward * glm::vec4(0, 0, -d, 1);
    return c.z / c.w * 0.5f + 0.5f;
  };
  ASSERT_EQ(forward_depth(600.0f), forward_depth(600.05f)) << "the fault this guards against";
  for (bool near_first : {true, false}) {
    SCOPED_TRACE(near_first ? "near wall drawn first" : "far wall drawn first");
    app::App fresh;
    std::swap(app, fresh);
    app.add_plugins(app::MinimalPlugins{}, transform::TransformPlugin{}, RenderPlugin{});
    StandardMaterial near_s, far_s;
    near_s.base_color = glm::vec4(0.9f, 0.1f, 0.1f, 1);
    far_s.base_color = glm::vec4(0.1f, 0.1f, 0.9f, 1);
    near_s.unlit = far_s.unlit = true;
    // Batches are drawn in material order: the first material made is drawn first.
    Id<Material> first = material(near_first ? near_s : far_s);
    Id<Material> second = material(near_first ? far_s : near_s);
    Id<Mesh> wall = mesh(Mesh::cuboid({2000, 2000, 0.001f}));
    spawn(wall, first, transform::Transform::from_xyz(0, 0, near_first ? -600.0f : -600.05f));
    spawn(wall, second, transform::Transform::from_xyz(0, 0, near_first ? -600.05f : -600.0f));
    Camera3d cam;
    cam.tonemapping = Tonemapping::None;
    cam.projection = proj;
    camera = world().spawn(cam, transform::Transform{}).id();
    const Pixels px = draw();
    for (glm::uvec2 at : {glm::uvec2{32, 32}, glm::uvec2{3, 3}, glm::uvec2{60, 10}}) {
      EXPECT_GT(px.at(at.x, at.y).r, 200) << "the near red wall at " << at.x << "," << at.y;
      EXPECT_LT(px.at(at.x, at.y).b, 120);
    }
  }
}

// Multisampling: each pixel along a slanted edge is the share of the driver's sample positions the edge
// covers; off, pixels are all or nothing. Switching takes effect on the next frame.
TEST_F(GlScene, MultisamplingResolvesEdgeCoverageOfTheSamplePositions) {
  const std::vector<glm::vec2> positions = renderer->sample_positions(4);
  if (positions.size() < 4) GTEST_SKIP() << "no 4x multisampling on this driver";
  StandardMaterial s;
  s.base_color = glm::vec4(1.0f);
  s.unlit = true;
  // A white wall whose left edge (local x = -10) runs slanted through the middle of the view.
  transform::Transform wt = transform::Transform::from_xyz(10.0f * std::cos(0.3f), 10.0f * std::sin(0.3f), -2.0f);
  wt.rotation = glm::angleAxis(0.3f, glm::vec3(0, 0, 1));
  spawn(mesh(Mesh::cuboid({10, 10, 0.01f})), material(s), wt);
  Camera3d cam;
  cam.tonemapping = Tonemapping::None;
  cam.projection.fov = glm::radians(90.0f);
  camera = world().spawn(cam, transform::Transform{}, Msaa{4}).id();
  const glm::uvec2 size{64, 64};
  // The edge in window coordinates (origin bottom-left), from the wall's front face.
  const glm::mat4 vp = perspective_matrix(cam.projection, 1.0f);
  const glm::mat4 model = wt.compute_matrix();
  auto window = [&](glm::vec3 local) {
    glm::vec4 c = vp * model * glm::vec4(local, 1.0f);
    return (glm::vec2(c) / c.w * 0.5f + 0.5f) * glm::vec2(size);
  };
  const glm::vec2 a = window({-10, -5, 0.01f}), b = window({-10, 5, 0.01f}), inside = window({0, 0, 0.01f});
  auto side = [&](glm::vec2 q) { return (b.x - a.x) * (q.y - a.y) - (b.y - a.y) * (q.x - a.x); };
  const bool inside_sign = side(inside) > 0;
  auto coverage = [&](std::uint32_t x, std::uint32_t y_up) {
    int n = 0;
    for (glm::vec2 sp : positions) n += (side(glm::vec2(x, y_up) + sp) > 0) == inside_sign;
    return static_cast<float>(n) / static_cast<float>(positions.size());
  };
  Pixels px = draw(size);
  int partial = 0;
  for (std::uint32_t y = 0; y < size.y; ++y)
    for (std::uint32_t x = 0; x < size.x; ++x) {
      const float want = coverage(x, size.y - 1 - y);
      partial += want > 0.0f && want < 1.0f;
      ASSERT_NEAR(px.at(x, y).r, to8(want), 2) << "pixel " << x << "," << y;
    }
  EXPECT_GT(partial, 30) << "the edge crosses the view";
  world().get_mut<Msaa>(camera)->samples = 1;
  px = draw(size);
  for (std::uint32_t y = 0; y < size.y; ++y)
    for (std::uint32_t x = 0; x < size.x; ++x) {
      const std::uint8_t r = px.at(x, y).r;
      ASSERT_TRUE(r < 3 || r > 252) << "one sample per pixel at " << x << "," << y;
    }
}

// The atmosphere against its CPU reference: the sky where nothing is drawn, aerial perspective over a wall far
// away, and the sky pixels left to a skybox when the camera has one.
TEST_F(GlScene, AtmosphereSkyAndAerialPerspectiveMatchTheCpuReference) {
  const glm::vec3 c(0.6f, 0.4f, 0.2f);
  StandardMaterial s;
  s.base_color = glm::vec4(c, 1);
  s.unlit = true;
  // A wall 8 km away covering the upper-left quarter of the view; sky elsewhere (below the horizon the march
  // ends on the ground).
  spawn(mesh(Mesh::cuboid({8000, 8000, 1})), material(s), transform::Transform::from_xyz(-8000, 8050, -8000));
  const glm::vec3 to_sun = glm::normalize(glm::vec3(0.3f, 0.5f, -1.0f));
  transform::Transform sun_t;
  sun_t.look_at(-to_sun);
  DirectionalLight sun;
  sun.illuminance = 12.0f;
  world().spawn(sun, sun_t);
  world().resource_mut<AmbientLight>().brightness = 0.0f;
  unit_camera();
  world().get_mut<Camera3d>(camera)->projection.far = 20000.0f;
  world().entity_mut(camera).insert(transform::Transform::from_xyz(0, 50, 0));
  ScatteringMedium medium;
  Atmosphere atmosphere;
  atmosphere.origin_altitude = 200.0f;
  atmosphere.medium = world().resource_mut<ScatteringMedia>().add(medium);
  world().entity_mut(camera).insert(atmosphere);
  const glm::uvec2 size{64, 64};
  Pixels px = draw(size);
  const auto& gt = *world().get<transform::GlobalTransform>(camera);
  const Camera3d& cam = *world().get<Camera3d>(camera);
  struct Probe {
    glm::uvec2 at;
    bool wall;
  };
  for (Probe p : {Probe{{10, 10}, true}, Probe{{28, 24}, true}, Probe{{40, 20}, false}, Probe{{50, 5}, false},
                  Probe{{60, 40}, false}, Probe{{20, 50}, false}}) {
    auto ray = viewport_to_world(cam.projection, gt, glm::vec2(size), glm::vec2(p.at) + 0.5f);
    ASSERT_TRUE(ray);
    const float d = p.wall ? 7999.0f / -ray->direction.z : 1e30f;
    const AtmosphereSample a = atmosphere_scattering(atmosphere, medium, 250.0f, ray->direction, to_sun, d);
    const glm::vec3 want =
        glm::clamp((p.wall ? c : glm::vec3(0.0f)) * a.transmittance + a.inscattering * 12.0f, 0.0f, 1.0f);
    const std::string what = (p.wall ? "wall " : "sky ") + std::to_string(p.at.x) + "," + std::to_string(p.at.y);
    expect_near(px.at(p.at.x, p.at.y), {to8(want.r), to8(want.g), to8(want.b)}, 3, what.c_str());
    if (p.wall) {
      EXPECT_LT(a.transmittance.b, 0.9f) << "the wall is far enough to be hazed";
    }
  }
  EXPECT_GT(px.at(40, 20).b, px.at(40, 20).r + 20) << "a blue sky";
  world().entity_mut(camera).insert(Skybox{});
  const Pixels with_sky = draw(size);
  world().entity_mut(camera).remove<Atmosphere>();
  const Pixels skybox_only = draw(size);
  EXPECT_EQ(with_sky.at(40, 20), skybox_only.at(40, 20)) << "the skybox keeps its pixels";
  EXPECT_NE(with_sky.at(10, 10), skybox_only.at(10, 10)) << "the wall is still hazed";
}

// The camera's atmosphere medium is freed with the camera.
TEST(AtmosphereMedium, InsertedWithACameraAndFreedWithIt) {
  app::App app;
  app.add_plugins(app::MinimalPlugins{}, transform::TransformPlugin{}, RenderPlugin{});
  ecs::World& w = app.world();
  ecs::Entity cam = w.spawn(Camera3d{}).id();
  {
    ecs::CommandQueue q;
    ecs::Commands cmd(&w, &q);
    ecs::EntityCommands e = cmd.entity(cam);
    ScatteringMedium m;
    m.mie_asymmetry = 0.7f;
    insert_atmosphere(e, m);
    q.apply(w);
  }
  const Atmosphere* a = w.get<Atmosphere>(cam);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(w.resource<ScatteringMedia>().get(a->medium), nullptr);
  EXPECT_FLOAT_EQ(w.resource<ScatteringMedia>().get(a->medium)->mie_asymmetry, 0.7f);
  w.despawn(cam);
  EXPECT_EQ(w.resource<ScatteringMedia>().size(), 0u);
}

// Cascades that end before the camera's near plane (the game's first far bound is 0.1 mm) draw no casters, and
// the shadow the visible cascade casts is unchanged.
TEST_F(GlScene, CascadesEndingBeforeTheNearPlaneDrawNothing) {
  StandardMaterial ground;
  ground.base_color = glm::vec4(0.6f, 0.6f, 0.6f, 1);
  spawn(mesh(Mesh::plane(60)), material(ground), transform::Transform{});
  spawn(mesh(Mesh::cuboid({1, 2, 1})), material(ground), transform::Transform::from_xyz(0, 2, 0));
  transform::Transform sun_t;
  sun_t.look_at(glm::vec3(-0.6f, -0.5f, -0.6f));
  DirectionalLight sun;
  sun.shadows_enabled = true;
  CascadeShadowConfig game_like;
  game_like.num_cascades = 3;
  game_like.minimum_distance = 0.0f;
  game_like.first_cascade_far_bound = 0.0001f;
  game_like.maximum_distance = 100.0f;
  ecs::Entity light = world().spawn(sun, sun_t, game_like).id();
  Camera3d cam;
  cam.projection.fov = glm::radians(60.0f);
  transform::Transform ct = transform::Transform::from_xyz(0, 6, 12);
  ct.look_at({0, 0, 0});
  camera = world().spawn(cam, ct).id();
  const Pixels three = draw({160, 120});
  const std::uint32_t three_calls = renderer->stats().draw_calls;
  CascadeShadowConfig one = game_like;
  one.num_cascades = 1;
  world().entity_mut(light).insert(one);
  const Pixels single = draw({160, 120});
  EXPECT_EQ(three_calls, renderer->stats().draw_calls) << "the two sub-near cascades add no draws";
  const glm::mat4 vp = perspective_matrix(cam.projection, 160.0f / 120.0f) * glm::inverse(ct.compute_matrix());
  const float lit = luminance_at(three, vp, {3, 0, 3}), shaded = luminance_at(three, vp, {-2.5f, 0, -2.5f});
  EXPECT_GT(lit, shaded * 1.5f) << "the box still casts its shadow";
  EXPECT_NEAR(shaded, luminance_at(single, vp, {-2.5f, 0, -2.5f}), 3.0f);
}

// A bumpy ground of many triangles, partly in view and in each shadow cascade, is drawn by the runs its volumes
// can reach; the picture is that of the same triangles drawn whole (unindexed, so never by runs).
TEST_F(GlScene, LargeMeshDrawnByItsRunsGivesThePixelsOfTheWholeDraw) {
  constexpr int kCells = 64;  // 2 * 64 * 64 triangles: well over the size that is drawn by runs
  static_assert(2 * kCells * kCells >= 2 * kRunMinTriangles);
  Mesh ground;
  for (int z = 0; z <= kCells; ++z)
    for (int x = 0; x <= kCells; ++x) {
      const float fx = static_cast<float>(x), fz = static_cast<float>(z);
      ground.positions.emplace_back(fx * 3 - 96, std::sin(fx * 0.7f) * std::cos(fz * 0.5f), fz * 3 - 96);
      ground.normals.push_back(glm::normalize(glm::vec3(-0.3f * std::cos(fx * 0.7f), 1, 0.2f * std::sin(fz * 0.5f))));
      ground.uvs.emplace_back(fx / kCells, fz / kCells);
      ground.tangents.emplace_back(1, 0, 0, 1);
    }
  for (std::uint32_t z = 0; z < kCells; ++z)
    for (std::uint32_t x = 0; x < kCells; ++x) {
      const std::uint32_t a = z * (kCells + 1) + x, b = a + 1, c = a + kCells + 2, d = a + kCells + 1;
      ground.indices.insert(ground.indices.end(), {a, c, b, a, d, c});
    }
  ground.compute_aabb();
  Mesh whole;
  for (std::uint32_t i : ground.indices) {
    whole.positions.push_back(ground.positions[i]);
    whole.normals.push_back(ground.normals[i]);
    whole.uvs.push_back(ground.uvs[i]);
    whole.tangents.push_back(ground.tangents[i]);
  }
  whole.compute_aabb();
  StandardMaterial soil;
  soil.base_color = glm::vec4(0.4f, 0.6f, 0.3f, 1);
  const ecs::Entity e = spawn(mesh(ground), material(soil), transform::Transform::from_xyz(4, -1, -50));
  StandardMaterial post;
  post.base_color = glm::vec4(0.8f, 0.5f, 0.3f, 1);
  for (int i = 0; i < 5; ++i)
    spawn(mesh(Mesh::cuboid({0.5f, 2, 0.5f})), material(post),
          transform::Transform::from_xyz(-4.0f + 2.0f * i, 1, -8.0f * i));
  transform::Transform sun_t;
  sun_t.look_at(glm::vec3(-0.6f, -0.5f, -0.6f));
  DirectionalLight sun;
  sun.shadows_enabled = true;
  world().spawn(sun, sun_t, CascadeShadowConfig{3, 0.1f, 60.0f, 10.0f, 0.2f});
  Camera3d cam;
  cam.projection.fov = glm::radians(60.0f);
  cam.projection.far = 40.0f;  // the rows behind the camera and those beyond its far plane are left out
  transform::Transform ct = transform::Transform::from_xyz(0, 3, 10);
  ct.look_at({6, 0, -10});
  camera = world().spawn(cam, ct, DepthPrepass{}).id();
  const glm::uvec2 size{160, 90};
  const Pixels by_runs = draw(size);
  world().entity_mut(e).insert(Mesh3d{mesh(whole)});
  const Pixels drawn_whole = draw(size);
  EXPECT_TRUE(by_runs.rgba == drawn_whole.rgba);
}
