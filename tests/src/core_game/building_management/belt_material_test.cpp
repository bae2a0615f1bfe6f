// Belt surfaces scroll with the game time and freeze while their segment is full and stopped.
#include <gtest/gtest.h>

#include "core_game/building_management/belt_material.hpp"
#include "core_game/building_management/building_animation.hpp"
#include "core_game/building_management/building_registry.hpp"
#include "core_game/item_logistics/logistics_networks/segments.hpp"
#include "render/render.hpp"
#include "support/gl_env.hpp"

namespace tarn {
namespace {

using tw::ecs::Entity;
using tw::render::Id;
using tw::render::Material;
using namespace std::chrono_literals;

// A texture of two bands along v: red over the first half, blue over the second.
tw::render::Image bands() {
  tw::render::Image img;
  img.width = 2;
  img.height = 16;
  img.format = tw::render::Image::Format::Rgba8Unorm;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 2; ++x)
      img.data.insert(img.data.end(), {std::uint8_t(y < 8 ? 255 : 0), 0, std::uint8_t(y < 8 ? 0 : 255), 255});
  return img;
}

class BeltSurfaces : public ::testing::Test {
 protected:
  void SetUp() override {
    app.add_plugins(tw::app::MinimalPlugins{}, tw::transform::TransformPlugin{}, tw::render::RenderPlugin{},
                    BeltAnimationPlugin{});
    BuildingRegistry registry;
    registry.belt_source_material = kBeltSourceMaterialPath;
    world().insert_resource(std::move(registry));
  }
  tw::ecs::World& world() { return app.world(); }
  // The belt source material as the model file gives it: a tint and the band texture.
  Id<Material> install_source(glm::vec4 tint, bool textured = true) {
    tw::render::StandardMaterial s;
    s.base_color = tint;
    if (textured) s.base_color_texture = world().resource_mut<tw::render::Images>().add(bands());
    const auto id = world().resource_mut<tw::render::Materials>().add(Material(s));
    world().insert_resource(BeltSourceMaterial{kBeltSourceMaterialPath, id, {}, {}});
    return id;
  }
  Entity segment(bool stopped) { return world().spawn(SegmentFullAndStopped{stopped}).id(); }
  void set_stopped(Entity seg, bool stopped) { world().get_mut<SegmentFullAndStopped>(seg)->value = stopped; }
  // A belt building in `seg` with its surface mesh one level below, as the belt models have it.
  Entity surface(std::optional<Entity> seg, glm::vec3 at = {0, 0, -1}) {
    auto belt = world().spawn(tw::transform::Transform::from_translation(at));
    if (seg) belt.insert(BeltSegmentLink{*seg});
    const Entity b = belt.id();
    const auto mesh = world().resource_mut<tw::render::Meshes>().add(tw::render::Mesh::cuboid({1, 1, 0.01f}));
    const auto model_material =
        world().resource_mut<tw::render::Materials>().add(Material(tw::render::StandardMaterial{}));
    const Entity mid = world().spawn(tw::transform::Transform{}, tw::ecs::ChildOf{b}).id();
    return world()
        .spawn(tw::render::Mesh3d{mesh}, tw::render::MeshMaterial3d{model_material}, tw::transform::Transform{},
               Belt01Anim{}, tw::ecs::ChildOf{mid})
        .id();
  }
  std::optional<BeltSurfaceMaterial> material_of(Entity s) {
    const auto* h = world().get<BeltSurfaceMaterialHandle>(s);
    if (!h) return std::nullopt;
    EXPECT_EQ(world().get<tw::render::MeshMaterial3d>(s)->material, h->material) << "drawn with its belt material";
    return BeltSurfaceMaterial::from_render(*world().resource<tw::render::Materials>().get(h->material));
  }
  float now() { return world().resource<tw::app::Time<>>().elapsed_secs(); }
  tw::app::App app;
};

TEST_F(BeltSurfaces, NewSurfacesGetOwnMaterialsFromTheSourceAndRunInStep) {
  install_source(glm::vec4(0.5f, 0.6f, 0.7f, 1.0f));
  const Entity seg = segment(false);
  const Entity a = surface(seg), b = surface(seg);
  app.update(200ms);
  app.update(200ms);
  auto ma = material_of(a), mb = material_of(b);
  ASSERT_TRUE(ma && mb);
  EXPECT_NE(world().get<BeltSurfaceMaterialHandle>(a)->material, world().get<BeltSurfaceMaterialHandle>(b)->material);
  EXPECT_EQ(ma->base_color, glm::vec4(0.5f, 0.6f, 0.7f, 1.0f));
  EXPECT_TRUE(ma->base_texture);
  EXPECT_FLOAT_EQ(ma->time, now());
  EXPECT_FLOAT_EQ(mb->time, now());
  // A surface outside any segment simply runs.
  const Entity loose = surface(std::nullopt);
  app.update(200ms);
  EXPECT_FLOAT_EQ(material_of(loose)->time, now());
}

// Belts built and removed again, and frames of scrolling in between, leave the material store flat: the
// scroll changes a surface's own material in place and a removed belt frees it.
TEST_F(BeltSurfaces, MaterialStoreStaysFlatOverBuildingRemovingAndScrolling) {
  install_source(glm::vec4(1.0f));
  const Entity seg = segment(false);
  app.update(100ms);
  const std::size_t before = world().resource<tw::render::Materials>().size();
  for (int round = 0; round < 10; ++round) {
    std::vector<Entity> belts;
    for (int i = 0; i < 5; ++i) belts.push_back(surface(seg));
    app.update(100ms);
    app.update(100ms);
    ASSERT_TRUE(material_of(belts[0]));
    for (Entity s : belts) {
      Entity root = s;
      while (const auto* up = world().get<tw::ecs::ChildOf>(root)) root = up->parent;
      world().despawn(root);
    }
    app.update(100ms);
  }
  // Each surface() also made one model material of its own, which the test leaves behind on purpose.
  EXPECT_EQ(world().resource<tw::render::Materials>().size(), before + 10 * 5);
}

TEST_F(BeltSurfaces, AStoppedSegmentFreezesAllItsBeltsAtOneInstantAndTheyResumeInPhase) {
  install_source(glm::vec4(1.0f));
  const Entity stopping = segment(false), running = segment(false);
  const Entity a = surface(stopping), b = surface(stopping), c = surface(running);
  app.update(200ms);
  set_stopped(stopping, true);
  app.update(200ms);
  const float frozen = now();
  for (int i = 0; i < 5; ++i) app.update(200ms);
  for (Entity s : {a, b}) {
    EXPECT_FLOAT_EQ(material_of(s)->time, frozen);
    ASSERT_TRUE(world().has<BeltAnimFrozenAt>(s));
    EXPECT_FLOAT_EQ(world().get<BeltAnimFrozenAt>(s)->time, frozen);
  }
  EXPECT_FLOAT_EQ(material_of(c)->time, now());
  EXPECT_FALSE(world().has<BeltAnimFrozenAt>(c));

  set_stopped(stopping, false);
  app.update(200ms);
  for (Entity s : {a, b, c}) {
    EXPECT_FLOAT_EQ(material_of(s)->time, now()) << "back at the common phase in the same frame";
    EXPECT_FALSE(world().has<BeltAnimFrozenAt>(s));
  }
}

TEST_F(BeltSurfaces, MissingOrUnusableSourceMaterialStopsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  surface(std::nullopt);
  {
    world().resource_mut<BuildingRegistry>().belt_source_material.reset();
    EXPECT_DEATH(app.update(16ms), "Missing belt source material in BuildingRegistry");
    world().resource_mut<BuildingRegistry>().belt_source_material = kBeltSourceMaterialPath;
  }
  install_source(glm::vec4(1.0f), false);
  EXPECT_DEATH(app.update(16ms), "has no base colour texture");
}

// Offscreen: the surface fills the middle of the view; frames at different times differ while it moves and are
// identical while its segment stands.
TEST_F(BeltSurfaces, RenderedSurfaceScrollsAndFreezes) {
  TW_REQUIRE_GL(gl);
  auto renderer = std::make_unique<tw::render::Renderer>();
  install_source(glm::vec4(1.0f));
  const Entity seg = segment(false);
  surface(seg);
  tw::render::Camera3d cam;
  cam.tonemapping = tw::render::Tonemapping::None;
  cam.projection.fov = glm::radians(90.0f);
  const Entity camera = world().spawn(cam, tw::transform::Transform{}).id();
  auto draw = [&] { return renderer->render_to_pixels(world(), camera, {64, 64}); };

  app.update(200ms);
  const tw::render::Pixels t0 = draw();
  for (int i = 0; i < 5; ++i) app.update(200ms);  // one second: the bands move half a texture
  const tw::render::Pixels t1 = draw();
  EXPECT_NE(t0.rgba, t1.rgba) << "a moving belt scrolls";
  const glm::u8vec4 p0 = t0.at(16, 32), p1 = t1.at(16, 32);
  EXPECT_TRUE((p0.r > 200 && p1.b > 200) || (p0.b > 200 && p1.r > 200))
      << int(p0.r) << " " << int(p0.b) << " / " << int(p1.r) << " " << int(p1.b);

  set_stopped(seg, true);
  app.update(200ms);
  const tw::render::Pixels f0 = draw();
  for (int i = 0; i < 3; ++i) app.update(200ms);
  const tw::render::Pixels f1 = draw();
  EXPECT_EQ(f0.rgba, f1.rgba) << "a full and stopped belt stands still";

  set_stopped(seg, false);
  for (int i = 0; i < 3; ++i) app.update(200ms);
  EXPECT_NE(draw().rgba, f1.rgba) << "and moves again";
  renderer.reset();
}

}  // namespace
}  // namespace tarn
