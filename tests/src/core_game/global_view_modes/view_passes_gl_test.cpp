// The view modes on the GPU (offscreen llvmpipe): the mask, selective saturation, the lens and the view
// materials against CPU reference maths, and screenshots of a small factory in each view.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include <stb_image.h>
#include <glm/gtc/matrix_transform.hpp>

#include "core_game/building_management/components.hpp"
#include "core_game/building_management/model.hpp"
#include "core_game/camera_settings.hpp"
#include "core_game/global_view_modes/view_colors.hpp"
#include "core_game/global_view_modes/view_materials.hpp"
#include "core_game/global_view_modes/view_modes.hpp"
#include "core_game/global_view_modes/view_passes.hpp"
#include "core_game/power/components.hpp"
#include "core_game/production/recipe_registry.hpp"
#include "render/render.hpp"
#include "support/gl_env.hpp"
#include "window/window.hpp"

namespace tarn {
namespace {

using namespace tw::render;
using tw::ecs::ChildOf;
using tw::ecs::Entity;
using tw::transform::Transform;

// Clamps, encodes as sRGB and rounds, like a write to an 8-bit target. A linear 0.5 becomes 188,
// and anything above 1 becomes 255.
std::uint8_t to8(float linear) {
  return static_cast<std::uint8_t>(std::lround(linear_to_srgb(std::clamp(linear, 0.0f, 1.0f)) * 255.0f));
}
glm::vec3 to8(glm::vec3 c) { return {to8(c.r), to8(c.g), to8(c.b)}; }

// Alpha is left out of the comparison; tests that care about it check it themselves.
void expect_near(glm::u8vec4 got, glm::vec3 want8, int tol, const std::string& what) {
  EXPECT_NEAR(got.r, want8.r, tol) << what;
  EXPECT_NEAR(got.g, want8.g, tol) << what;
  EXPECT_NEAR(got.b, want8.b, tol) << what;
}

// CPU reference of the saturation pass for one colour.
glm::vec3 saturate(glm::vec3 c, float s) {
  // The weights are the Rec. 709 luminance. A factor of 0 gives the grey of that luminance, 1
  // returns the colour unchanged, and above 1 the channels move further from grey and may leave
  // 0..1, which to8() clamps.
  const float l = 0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b;
  return glm::vec3(l) + (c - glm::vec3(l)) * s;
}

struct ViewGl : ::testing::Test {
  // Declared first and so destroyed last: the renderer and the world go while the GL context still
  // exists.
  std::unique_ptr<tw::window::OffscreenGl> gl;
  std::string why;
  tw::app::App app;
  Entity camera{};
  std::unique_ptr<Renderer> renderer;

  void SetUp() override {
    gl = tw::test::make_gl(&why);
    // TearDown runs after a skip as well, with an empty renderer and no plug-ins added, so it must
    // not assume either.
    if (!gl) GTEST_SKIP() << "no display or GL 4.5 context: " << why;
    app.add_plugins(tw::app::MinimalPlugins{}, tw::transform::TransformPlugin{}, RenderPlugin{}, ViewMaterialsPlugin{},
                    ViewModeMaskPlugin{}, MaskRenderPhasePlugin{}, MekframeLensPlugin{}, SelectiveSaturationPlugin{});
    renderer = std::make_unique<Renderer>();
  }
  void TearDown() override {
    // The renderer goes before the shutdown hooks, and both go before the context.
    renderer.reset();
    // The hooks are called by hand because no window closes here. The check keeps TearDown off the
    // hook resource in tests whose world has no context entry.
    if (app.world().contains_resource<tw::window::GlContext>()) {
      for (auto& hook : app.world().resource<tw::window::GlShutdownHooks>().hooks) hook(app.world());
    }
  }
  tw::ecs::World& world() { return app.world(); }
  Id<Material> material(Material m) { return world().resource_mut<Materials>().add(std::move(m)); }
  Id<Mesh> mesh(Mesh m) { return world().resource_mut<Meshes>().add(std::move(m)); }
  Entity spawn(Id<Mesh> me, Id<Material> ma, Transform t) {
    return world().spawn(Mesh3d{me}, MeshMaterial3d{ma}, t).id();
  }
  Id<Material> unlit(glm::vec3 c) {
    StandardMaterial s;
    s.base_color = glm::vec4(c, 1);
    // Without lighting the pixel is the base colour itself, so expected values can be computed
    // with to8() alone.
    s.unlit = true;
    return material(s);
  }
  // A camera at the origin looking down -Z, 90 degrees of view, no tonemapping.
  void plain_camera() {
    Camera3d cam;
    cam.tonemapping = Tonemapping::None;
    // At 90 degrees the view reaches as far up as it is deep. On a square target a point at x = 1
    // and 2 m away lands halfway between the centre and the edge, at pixel 48 of 64.
    cam.projection.fov = glm::radians(90.0f);
    camera = world().spawn(cam, Transform{}).id();
  }
  Pixels draw(glm::uvec2 size = {64, 64}) {
    // The update comes first, so that transforms, view materials and markers are current when the
    // renderer reads the world.
    app.update(std::chrono::milliseconds(16));
    return renderer->render_to_pixels(world(), camera, size);
  }
};

TEST_F(ViewGl, MaskHoldsOnlyTheVisiblePartsOfVisibleHighlightedMeshes) {
  // A cuboid is given by its half extents, so this wall reaches 10 m to each side and fills the
  // view at 3 m.
  spawn(mesh(Mesh::cuboid({10, 10, 0.01f})), unlit({0.3f, 0.3f, 0.3f}), Transform::from_xyz(0, 0, -3));
  // Highlighted square 2 m away: x and y in [-1, 1], pixels 16..48 of 64.
  const Entity marked =
      spawn(mesh(Mesh::cuboid({1, 1, 0.01f})), unlit({0.8f, 0.2f, 0.2f}), Transform::from_xyz(0, 0, -2));
  world().insert(marked, ViewModeHighlighted{});
  // An unmarked occluder in front of the right half: x in [0, 1.5] at 1.5 m, pixels 32..64.
  spawn(mesh(Mesh::cuboid({0.75f, 3, 0.01f})), unlit({0.2f, 0.2f, 0.8f}), Transform::from_xyz(0.75f, 0, -1.5f));
  // A highlighted mesh whose parent is hidden, top left: never in the mask.
  const Entity hidden_root = world().spawn(Transform{}, Visibility::Hidden).id();
  const Entity hidden =
      spawn(mesh(Mesh::cuboid({0.2f, 0.2f, 0.01f})), unlit({1, 1, 0}), Transform::from_xyz(-0.7f, 0.7f, -1));
  // The mesh itself is not set to hidden; it has to take that from its parent. It carries the
  // marker, so visibility alone keeps it out of the mask.
  world().insert(hidden, ViewModeHighlighted{}, ChildOf{hidden_root});
  plain_camera();
  const Pixels px = draw();
  auto mask = renderer->read_phase_texture(kViewModeMaskPhase);
  ASSERT_TRUE(mask);
  ASSERT_EQ(mask->width, 64u);
  int wrong = 0;
  for (std::uint32_t y = 0; y < 64; ++y)
    for (std::uint32_t x = 0; x < 64; ++x) {
      // Edge pixels of the rectangles may go either way.
      auto near_edge = [](std::uint32_t v) { return v == 15 || v == 16 || v == 31 || v == 32 || v == 47 || v == 48; };
      if (near_edge(x) || near_edge(y)) continue;
      // The left half of the square is what remains: the occluder covers its columns from 32 on,
      // although those belong to a highlighted mesh too.
      const bool want = x >= 16 && x < 32 && y >= 16 && y < 48;
      wrong += (mask->at(x, y).r == 255) != want;
      // The mask is binary, so half-covered values would be an error even away from the expected
      // region.
      EXPECT_TRUE(mask->at(x, y).r == 0 || mask->at(x, y).r == 255) << x << "," << y;
    }
  EXPECT_EQ(wrong, 0) << "mask differs from the visible highlighted region";
  // The hidden square would cover about pixels 3 to 16 in both directions, so (8, 8) would be lit
  // if it were drawn.
  EXPECT_EQ(mask->at(8, 8).r, 0) << "hidden mesh";
  EXPECT_EQ(px.at(40, 32).b, to8(0.8f)) << "the occluder is what the camera sees there";

  // Removing the marker empties the mask; a new size gives the mask the new size.
  world().remove<ViewModeHighlighted>(marked);
  draw({80, 48});
  mask = renderer->read_phase_texture(kViewModeMaskPhase);
  ASSERT_TRUE(mask);
  EXPECT_EQ(mask->width, 80u);
  EXPECT_EQ(mask->height, 48u);
  // At this size the square covers columns 28 to 52 and the occluder starts at 40. Pixel (30, 24)
  // would therefore still be 255 if the removed marker had any effect.
  EXPECT_EQ(mask->at(30, 24).r, 0);
}

TEST_F(ViewGl, SelectiveSaturationMatchesTheCpuReference) {
  const glm::vec3 wall(0.6f, 0.3f, 0.1f), thing(0.3f, 0.4f, 0.2f);
  spawn(mesh(Mesh::cuboid({10, 10, 0.01f})), unlit(wall), Transform::from_xyz(0, 0, -2));
  // Half a metre at 1.5 m is a third of the half view, so the square covers about pixels 21 to 43.
  // The centre pixel is inside the mask and (3, 3) is outside.
  const Entity marked = spawn(mesh(Mesh::cuboid({0.5f, 0.5f, 0.01f})), unlit(thing), Transform::from_xyz(0, 0, -1.5f));
  world().insert(marked, ViewModeHighlighted{});
  plain_camera();
  const Pixels plain = draw();
  struct Case {
    float world, highlight;
  };
  // The first pair is what the power view sets on the camera, the second must change nothing, and
  // the third gives both sides a factor other than 0 or 1, so that swapped factors would show.
  for (const Case& c : {Case{0.0f, 1.0f}, Case{1.0f, 1.0f}, Case{0.25f, 1.5f}}) {
    const std::string what = "world " + std::to_string(c.world) + " highlight " + std::to_string(c.highlight);
    world().insert(camera, SelectiveSaturationSettings{c.world, c.highlight});
    const Pixels px = draw();
    expect_near(px.at(3, 3), to8(saturate(wall, c.world)), 2, what + " outside");
    expect_near(px.at(32, 32), to8(saturate(thing, c.highlight)), 2, what + " inside");
    EXPECT_EQ(px.at(32, 32).a, plain.at(32, 32).a);
    if (c.world == 1.0f && c.highlight == 1.0f) {
      // One level of tolerance allows for rounding on the extra trip through the pass.
      for (std::size_t i = 0; i < px.rgba.size(); ++i)
        ASSERT_NEAR(px.rgba[i], plain.rgba[i], 1) << "identity, byte " << i;
    }
  }
  // Stronger than the input inside the mask: further from grey.
  world().insert(camera, SelectiveSaturationSettings{0.0f, 1.5f});
  const Pixels strong = draw();
  // In linear values the green and blue of `thing` are 0.4 and 0.2. A factor of 1.5 spreads them
  // to about 0.418 and 0.118, so the gap on screen has to grow.
  EXPECT_GT(std::abs(int(strong.at(32, 32).b) - int(strong.at(32, 32).g)),
            std::abs(int(plain.at(32, 32).b) - int(plain.at(32, 32).g)));

  // The camera switched off: the pass does not run for it.
  world().get_mut<Camera3d>(camera)->is_active = false;
  // The settings are still on the camera, so the unchanged wall colour shows that the pass was
  // skipped and not that it had nothing to do.
  const Pixels inactive = draw();
  expect_near(inactive.at(3, 3), to8(wall), 2, "inactive camera");
  world().get_mut<Camera3d>(camera)->is_active = true;

  // Without a mask texture the whole view is desaturated.
  world().resource_mut<RenderGraph>().phases.clear();
  Renderer fresh;  // no mask texture from earlier frames
  world().insert(camera, SelectiveSaturationSettings{0.0f, 1.0f});
  // The frame and the drawing are spelled out because draw() would use `renderer`, which still
  // holds a mask from before.
  app.update(std::chrono::milliseconds(16));
  const Pixels no_mask = fresh.render_to_pixels(world(), camera, {64, 64});
  expect_near(no_mask.at(32, 32), to8(saturate(thing, 0.0f)), 2, "no mask: highlighted pixels grey too");
}

// The pass runs before tonemapping: a colour above 1 is desaturated from its own luminance, not a clipped one.
TEST_F(ViewGl, SelectiveSaturationSeesTheHdrColour) {
  // The luminance of this colour is about 0.977. Clipped to 1 first, it would be about 0.892,
  // which is a visibly darker grey.
  const glm::vec3 bright(1.4f, 0.9f, 0.5f);
  spawn(mesh(Mesh::cuboid({10, 10, 0.01f})), unlit(bright), Transform::from_xyz(0, 0, -2));
  plain_camera();
  world().insert(camera, SelectiveSaturationSettings{0.0f, 0.0f});
  const Pixels px = draw();
  expect_near(px.at(32, 32), to8(saturate(bright, 0.0f)), 2, "grey of the unclipped colour");
  // Guards the test itself: the two greys must lie further apart than the tolerance of 2 above, or
  // a pass that saw clipped colours would go unnoticed.
  ASSERT_GT(std::abs(to8(saturate(bright, 0.0f)).g - to8(saturate(glm::min(bright, 1.0f), 0.0f)).g), 4.0f);
}

TEST_F(ViewGl, LensMatchesTheCpuReferenceOnAWideScreen) {
  Image checker;
  checker.width = checker.height = 16;
  checker.format = Image::Format::Rgba8Unorm;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      // Red and blue flip from cell to cell and green rises with x up to 225, so each channel
      // carries its own pattern and a wrong shift in one of them shows.
      const bool on = (x + y) % 2 == 0;
      checker.data.insert(checker.data.end(),
                          {std::uint8_t(on ? 250 : 20), std::uint8_t(x * 15), std::uint8_t(on ? 30 : 240), 255});
    }
  StandardMaterial s;
  s.base_color_texture = world().resource_mut<Images>().add(checker);
  s.unlit = true;
  spawn(mesh(Mesh::cuboid({6, 3, 0.01f})), material(s), Transform::from_xyz(0, 0, -2));
  plain_camera();
  const glm::uvec2 size{168, 72};  // 21:9
  // The picture without the lens is the source for the reference below, which looks up each
  // shifted channel in it.
  const Pixels ref = draw(size);

  world().insert(camera, MekframeLensSettings{0.0f, 0.5f, 0.4f});
  const Pixels zero = draw(size);
  EXPECT_EQ(zero.rgba, ref.rgba) << "zero intensity is the identity";

  const float w = float(size.x), h = float(size.y), m = std::min(w, h);
  // Nearest lookup of one channel with the edges clamped. The rows of a Pixels start at the top
  // while v points up, hence the flipped row.
  auto sample = [&](glm::vec2 uv, int ch) {
    const int sx = std::clamp(int(std::floor(uv.x * w)), 0, int(size.x) - 1);
    const int sy = std::clamp(int(std::floor(uv.y * h)), 0, int(size.y) - 1);
    return int(ref.at(std::uint32_t(sx), std::uint32_t(size.y - 1 - sy))[ch]);
  };
  // A soft vignette, and one without softness (a hard edge at the start).
  for (const MekframeLensSettings& lens :
       {MekframeLensSettings{0.03f, 0.5f, 0.4f}, MekframeLensSettings{0.03f, 0.8f, 0.0f}}) {
    world().insert(camera, lens);
    const Pixels got = draw(size);
    int checked = 0, mismatched = 0, shifted = 0;
    // Every third pixel in both directions gives 56 * 24 = 1344 samples. Up to 26 of them may
    // differ, and more than 134 must have moved.
    for (std::uint32_t y = 0; y < size.y; y += 3)
      for (std::uint32_t x = 0; x < size.x; x += 3) {
        // The centre of the pixel, with v turned to point up as in the shader's coordinates.
        const glm::vec2 uv((x + 0.5f) / w, 1.0f - (y + 0.5f) / h);
        // Both axes are divided by the shorter side, so the vignette is a circle on a wide screen.
        // The distance is 1 at the middle of the top edge, about 2.33 at the sides and about 2.54
        // in the corners.
        const glm::vec2 p = (2.0f * uv - 1.0f) * glm::vec2(w / m, h / m);
        const float d = glm::length(p);
        float e = d >= lens.vignette_start ? 1.0f : 0.0f;
        if (lens.vignette_softness > 0.0f) {
          // The smooth ramp runs over the softness. With start 0.5 and softness 0.4, a distance of
          // 0.7 gives t = 0.5 and e = 0.5, which halves the shift to 0.015.
          const float t = std::clamp((d - lens.vignette_start) / lens.vignette_softness, 0.0f, 1.0f);
          e = t * t * (3 - 2 * t);
        }
        const float o = lens.intensity * e;
        const glm::u8vec4 g = got.at(x, y);
        // Each channel is read from its own direction: red from the lower right, green from the
        // left, blue from above. The offset is in texture coordinates, so a full 0.03 is about 5
        // pixels across but only about 2 pixels up or down.
        const bool ok = std::abs(g.r - sample(uv + glm::vec2(o, -o), 0)) <= 1 &&
                        std::abs(g.g - sample(uv + glm::vec2(-o, 0), 1)) <= 1 &&
                        std::abs(g.b - sample(uv + glm::vec2(0, o), 2)) <= 1 && g.a == 255;
        ++checked;
        mismatched += !ok;
        shifted += g != ref.at(x, y);
      }
    // Samples that land exactly on a texel border may round to the neighbour on the GPU.
    EXPECT_LE(mismatched, checked / 50) << "of " << checked << ", softness " << lens.vignette_softness;
    EXPECT_GT(shifted, checked / 10) << "the edges are shifted";
    // The centre lies closer than either vignette start, so the offset is zero there and the bytes
    // must be equal.
    EXPECT_EQ(got.at(84, 36), ref.at(84, 36)) << "centre";
    // The corners of a 21:9 screen lie past start + softness: fully shifted there.
    EXPECT_GT(glm::length(glm::vec2(w / m, h / m)), lens.vignette_start + lens.vignette_softness);
  }

  world().get_mut<Camera3d>(camera)->is_active = false;
  EXPECT_EQ(draw(size).rgba, ref.rgba) << "an inactive camera is not processed";
}

TEST_F(ViewGl, VolumeOverlayIsATranslucentTintThickerAtTheSilhouette) {
  const glm::vec3 wall(0.6f, 0.5f, 0.1f);
  spawn(mesh(Mesh::cuboid({10, 10, 0.01f})), unlit(wall), Transform::from_xyz(0, 0, -3));
  CustomMaterial overlay;
  overlay.fragment_shader = "shaders/volume_overlay.glsl";
  // The first three values are the tint and the fourth is the strength of the layer.
  overlay.params[0] = glm::vec4(0.1f, 0.2f, 0.9f, 0.5f);
  overlay.alpha_mode = AlphaMode::Blend;
  // Both sides are drawn, so a ray through the sphere can meet two layers, one on the near and one
  // on the far side.
  overlay.double_sided = true;
  spawn(mesh(Mesh::uv_sphere(1.0f, 48, 24)), material(overlay), Transform::from_xyz(0, 0, -2));
  plain_camera();
  const Pixels px = draw({96, 96});
  // Facing the camera at the centre: alpha 0.5 * 0.6 over the wall (the far side adds its own layer).
  const glm::vec3 tint(overlay.params[0]);
  // One layer over the wall: red falls from 0.6 to 0.45 and blue rises from 0.1 to 0.34.
  const glm::vec3 once = glm::mix(wall, tint, 0.3f);
  const glm::u8vec4 centre = px.at(48, 48);
  EXPECT_LT(centre.r, to8(wall.r)) << "tinted towards blue";
  EXPECT_GT(centre.b, to8(wall.b));
  // The bound allows a second layer of up to 0.9 on top of the first, which puts linear blue at
  // about 0.84 and still below the 0.9 of the pure tint.
  EXPECT_LE(centre.b, to8(glm::mix(once, tint, 0.9f).b) + 2) << "never opaque";
  // Near the silhouette the layer is thicker than in the middle.
  const glm::u8vec4 rim = px.at(48, 48 - 22);
  EXPECT_GT(rim.b, centre.b);
  expect_near(px.at(2, 2), to8(wall), 2, "outside the volume");
}

// A small factory: ground, three machines on a grid, a wire, lit by a sun, seen by the global camera.
struct FactoryScene : ViewGl {
  Entity powered{}, unpowered{}, busy{}, wire{};
  // Has to match the camera and the picture size used for the screenshots, since pixel_of() finds
  // its test points with it.
  glm::mat4 view_proj{1};
  glm::uvec2 size{480, 270};
  const glm::vec3 machine_colour{0.35f, 0.35f, 0.6f};

  void build() {
    StandardMaterial ground;
    ground.base_color = glm::vec4(0.3f, 0.5f, 0.2f, 1);
    ground.perceptual_roughness = 0.9f;
    spawn(mesh(Mesh::plane(80)), material(ground), Transform{});
    StandardMaterial body;
    body.base_color = glm::vec4(machine_colour, 1);
    const Id<Material> body_mat = material(body);
    // The half extents of 1 make a 2 m cube. With the buildings at a height of 1 it stands on the
    // ground, and its front face lies at z = 1.
    const Id<Mesh> box = mesh(Mesh::cuboid({1, 1, 1}));
    RecipeRegistry recipes;
    ResolvedRecipe r;
    r.id = GivenRecipe::FabricateScrews;
    r.outputs = {ItemStack{ItemType{}, 1}};
    recipes.resolved_recipes[r.id] = r;
    world().insert_resource(std::move(recipes));
    const Entity grid = world().spawn(PowerGridMarker{}, PowerGrid{{}, std::nullopt, 100.0f, 20.0f, 20.0f, false}).id();
    // Builds one machine with its mesh as a child. The three meshes share one material, so
    // different tints in the same view need a copy per mesh.
    auto machine = [&](float x, bool has_power, float rate) {
      ProductionTelemetry t;
      t.avg_items_per_min = rate;
      t.last_sample_time_secs = 1.0e9;  // in the future of the test clock: no decay
      const Entity b = world()
                           .spawn(Building{BuildingType::Fabricator, 2, 2, 2}, PowerConsumer{10.0f, has_power, true}, t,
                                  BuildingCycle{1.0f, 2.0f, true, true},
                                  MachineProduction{GivenRecipe::FabricateScrews}, Transform::from_xyz(x, 1, 0))
                           .id();
      world().spawn(Mesh3d{box}, MeshMaterial3d{body_mat}, Transform{}, ChildOf{b});
      return b;
    };
    // One item per 2 second cycle makes 30 a minute the full rate, so the three machines run at
    // 30/30, 0/30 and 15/30. Only the middle one lacks power.
    powered = machine(-3, true, 30.0f);
    unpowered = machine(0, false, 0.0f);
    busy = machine(3, true, 15.0f);
    // The pole has no mesh. It is here to connect the wire to the grid.
    const Entity pole = world().spawn(PowerGridNode{grid, 15.0f, 6.0f}, Transform::from_xyz(0, 0, 3)).id();
    StandardMaterial cable;
    cable.base_color = glm::vec4(0.05f, 0.05f, 0.05f, 1);
    wire = world()
               .spawn(Mesh3d{mesh(Mesh::cuboid({4, 0.08f, 0.08f}))}, MeshMaterial3d{material(cable)},
                      PowerWire{powered, pole, true}, Transform::from_xyz(0, 0.1f, 2.5f))
               .id();

    glm::vec3 to_sun = glm::normalize(glm::vec3(0.4f, 0.8f, 0.45f));
    Transform sun_t;
    // A light shines along its forward axis, so it is turned to look away from the sun's position.
    sun_t.look_at(-to_sun);
    DirectionalLight sun;
    sun.illuminance = 2500.0f;
    sun.shadows_enabled = true;
    world().spawn(sun, sun_t, CascadeShadowConfig{2, 0.1f, 40.0f, 10.0f, 0.2f});
    Camera3d cam;
    cam.tonemapping = Tonemapping::None;  // the flat view colours arrive unchanged
    cam.projection.fov = glm::radians(50.0f);
    Transform ct = Transform::from_xyz(0, 7, 11);
    ct.look_at({0, 0.5f, 0});
    camera = world().spawn(cam, ct, Skybox{}, GlobalCamera{}).id();
    // The camera has no parent, so its local transform is its world transform and the inverse is
    // the view matrix.
    view_proj = perspective_matrix(cam.projection, float(size.x) / float(size.y)) * glm::inverse(ct.compute_matrix());
    // The screenshots are drawn inside app.update() and not through `renderer`, so the world needs
    // to know the size of the target. This entry also makes TearDown run the shutdown hooks.
    world().insert_resource(tw::window::GlContext{size});
  }
  // Projects a world point to a pixel, with the row counted from the top. The point must lie in
  // view: a negative coordinate has no meaning in the unsigned result.
  glm::uvec2 pixel_of(glm::vec3 p) const {
    const glm::vec4 c = view_proj * glm::vec4(p, 1);
    const glm::vec2 ndc = glm::vec2(c) / c.w;
    return {std::uint32_t((ndc.x * 0.5f + 0.5f) * float(size.x)), std::uint32_t((0.5f - ndc.y * 0.5f) * float(size.y))};
  }
  // Switches the mode, lets the view systems run, then asks for a screenshot through the renderer's message.
  Pixels shoot(GlobalViewMode mode, const std::string& path) {
    world().resource_mut<GlobalViewModeState>().current = mode;
    app.update(std::chrono::milliseconds(16));
    // A file left by an earlier run must not pass for the new picture if the screenshot fails to
    // be written.
    std::filesystem::remove(path);
    // The request goes out only after the frame above, in which the materials and the camera
    // settings were switched. The next frame then draws the finished view and writes the file.
    world().write_message(ScreenshotRequest{path, camera});
    app.update(std::chrono::milliseconds(16));
    return load(path);
  }
  static Pixels load(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration.
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    Pixels px;
    int w = 0, h = 0, n = 0;
    // Four channels are forced whatever the file holds. A missing file leaves no bytes and the
    // decoding fails, so the caller gets an empty picture and notices it by its width.
    unsigned char* data = stbi_load_from_memory(bytes.data(), int(bytes.size()), &w, &h, &n, 4);
    if (!data) return px;
    px.width = std::uint32_t(w);
    px.height = std::uint32_t(h);
    px.rgba.assign(data, data + std::size_t(w) * std::size_t(h) * 4);
    // The pixels were copied above; the decoder's buffer has to be given back through its own
    // function.
    stbi_image_free(data);
    return px;
  }
};

// A few levels of difference are allowed, since rounding after the desaturation need not give
// three equal bytes.
bool is_grey(glm::u8vec4 p) { return std::abs(p.r - p.g) <= 3 && std::abs(p.g - p.b) <= 3; }

TEST_F(FactoryScene, ScreenshotsOfThePowerAndProductivityViews) {
  build();
  const Pixels normal = shoot(GlobalViewMode::Normal, "view_normal.png");
  const Pixels power = shoot(GlobalViewMode::Power, "view_power.png");
  const Pixels productivity = shoot(GlobalViewMode::Productivity, "view_productivity.png");
  // These checks come before the pixel tests below, which would read outside an empty picture.
  for (const Pixels* p : {&normal, &power, &productivity}) {
    ASSERT_EQ(p->width, size.x) << "screenshot missing or unreadable";
    ASSERT_EQ(p->height, size.y);
    std::set<std::uint32_t> colours;
    int darkest = 255, brightest = 0;
    for (std::size_t i = 0; i < p->rgba.size(); i += 4) {
      // The three channels are packed into one number so that the set counts distinct colours.
      colours.insert(std::uint32_t(p->rgba[i]) << 16 | std::uint32_t(p->rgba[i + 1]) << 8 | p->rgba[i + 2]);
      const int l = (p->rgba[i] * 2126 + p->rgba[i + 1] * 7152 + p->rgba[i + 2] * 722) / 10000;
      darkest = std::min(darkest, l);
      brightest = std::max(brightest, l);
    }
    EXPECT_GT(colours.size(), 20u) << "a scene, not a flat image";
    EXPECT_GT(brightest - darkest, 80) << "shadows and lit faces";
  }
  // The front faces of the machines, the ground in front of them.
  const glm::uvec2 a = pixel_of({-3, 1, 1.0f}), b = pixel_of({0, 1, 1.0f}), c = pixel_of({3, 1, 1.0f});
  // The machines reach from x = -4 to 4 and their shadows fall to the back and left, so this spot
  // in front on the left shows bare, sunlit ground.
  const glm::uvec2 ground = pixel_of({-6, 0, 4});
  auto px = [](const Pixels& p, glm::uvec2 at) { return p.at(at.x, at.y); };

  EXPECT_FALSE(is_grey(px(normal, ground))) << "the world is in colour in the normal view";
  EXPECT_TRUE(is_grey(px(power, ground))) << "desaturated around the highlighted buildings";
  EXPECT_TRUE(is_grey(px(productivity, ground)));

  // Power view: powered green, unpowered red; the flat unlit mix of the machine colour and the tint.
  auto mixed = [&](glm::vec4 srgb_tint) {
    // The tint is converted from sRGB first, because the blend happens in linear space. No light
    // enters the sum: the view materials are unlit, and a highlight factor of 1 leaves the result
    // alone.
    return to8(glm::mix(machine_colour, glm::vec3(srgb_to_linear(srgb_tint)), kViewTintWeight));
  };
  expect_near(px(power, a), mixed(kPoweredColor), 3, "powered machine");
  // This machine shares its source material with the one before, so the red also shows that the
  // tint belongs to the mesh.
  expect_near(px(power, b), mixed(kUnpoweredColor), 3, "unpowered machine");
  // Productivity view: full rate green, idle red, half rate (1.0, 0.8, 0.0).
  expect_near(px(productivity, a), mixed({0, 1, 0, 1}), 3, "full rate");
  expect_near(px(productivity, b), mixed({1, 0, 0, 1}), 3, "idle");
  // 15 of 30 items a minute is exactly half the expected rate.
  expect_near(px(productivity, c), mixed({1, 0.8f, 0, 1}), 3, "half rate");
  EXPECT_NE(power.rgba, productivity.rgba);

  // Back to normal: the same image as before.
  const Pixels again = shoot(GlobalViewMode::Normal, "view_normal_again.png");
  // Equal sizes are required before the loop below indexes both pictures with the same counter.
  ASSERT_EQ(again.rgba.size(), normal.rgba.size());
  int differ = 0;
  // Counts the bytes that are more than one level off. None may be: a leftover view material,
  // marker or saturation setting would change whole areas.
  for (std::size_t i = 0; i < again.rgba.size(); ++i) differ += std::abs(int(again.rgba[i]) - int(normal.rgba[i])) > 1;
  EXPECT_EQ(differ, 0);
}

}  // namespace
}  // namespace tarn
