// Frame submission: 5,000 building instances (10 models) and 13,000 grass blades, sun with three shadow cascades.
#include <benchmark/benchmark.h>

#include <epoxy/gl.h>

#include "render/render.hpp"
#include "support/gl_env.hpp"

using namespace tw;
using namespace tw::render;

namespace {

// Builds fixed scenes and times how fast the renderer turns them into draws and frames. Scene
// fills an app with its entities and runs one update, so the benchmarks that use it measure an
// unchanging world. BM_CollectDraws stays on the CPU and needs no GL, while the frame benchmarks
// first create a GL environment and skip with an error if that fails. They then draw one untimed
// frame and wait for it before the loop starts. The position of glFinish, inside or outside the
// timed part, decides whether drawing is counted or just submission.
struct Scene {
  app::App app;
  ecs::Entity camera{};
  Scene() {
    app.add_plugins(app::MinimalPlugins{}, transform::TransformPlugin{}, RenderPlugin{});
    ecs::World& w = app.world();
    auto& meshes = w.resource_mut<Meshes>();
    auto& mats = w.resource_mut<Materials>();
    StandardMaterial ground;
    ground.base_color = glm::vec4(0.4f, 0.4f, 0.4f, 1);
    w.spawn(Mesh3d{meshes.add(Mesh::plane(400))}, MeshMaterial3d{mats.add(ground)}, transform::Transform{});
    for (int kind = 0; kind < 10; ++kind) {
      // One mesh id and one material id serve all 500 instances of a kind, which leaves the 5,000
      // buildings just ten mesh and material pairs to batch.
      Id<Mesh> m = meshes.add(Mesh::cuboid({0.5f + 0.1f * kind, 0.5f + 0.2f * kind, 0.5f}));
      StandardMaterial s;
      s.base_color = glm::vec4(0.3f + 0.05f * kind, 0.5f, 0.6f, 1);
      Id<Material> mat = mats.add(s);
      for (int i = 0; i < 500; ++i) {
        // n runs on across kinds and fills a 71-column lattice centred on the origin. The last
        // one, n = 4999, is column 29 of row 70, so x = 29 * 3 - 105 = -18 and z = 70 * 3 - 105 =
        // 105.
        int n = kind * 500 + i;
        w.spawn(Mesh3d{m}, MeshMaterial3d{mat},
                transform::Transform::from_xyz(static_cast<float>(n % 71) * 3.0f - 105.0f, 0.5f,
                                               static_cast<float>(n / 71) * 3.0f - 105.0f));
      }
    }
    Id<Mesh> blade = meshes.add(Mesh::blade(0.05f, 0.3f));
    StandardMaterial g;
    g.base_color = glm::vec4(0.2f, 0.6f, 0.15f, 1);
    g.double_sided = true;
    Id<Material> gm = mats.add(g);
    // 100 rows of 130 blades, 0.15 apart. They are marked as no shadow casters, so the blades add
    // to the main view without adding to the cascades.
    for (int i = 0; i < 13000; ++i)
      w.spawn(Mesh3d{blade}, MeshMaterial3d{gm}, NotShadowCaster{},
              transform::Transform::from_xyz(static_cast<float>(i % 130) * 0.15f, 0,
                                             static_cast<float>(i / 130) * 0.15f + 5));
    transform::Transform sun_t;
    // The transform has no translation set, so looking at a direction vector turns the light to
    // shine along it.
    sun_t.look_at(glm::normalize(glm::vec3(-1, -2, -0.5f)));
    DirectionalLight sun;
    sun.shadows_enabled = true;
    w.spawn(sun, sun_t, CascadeShadowConfig{3, 0.1f, 100.0f, 10.0f, 0.2f});
    Camera3d cam;
    transform::Transform ct = transform::Transform::from_xyz(0, 40, 80);
    ct.look_at({0, 0, 0});
    camera = w.spawn(cam, ct, Skybox{}).id();
    app.update(std::chrono::milliseconds(16));
  }
};

void BM_CollectDraws(benchmark::State& state) {
  Scene s;
  // Kept outside the loop, so the counters below can read the list the last iteration left.
  DrawList dl;
  for (auto _ : state) {
    // The same position as the camera in Scene.
    collect_draws(s.app.world(), dl, {0, 40, 80});
    benchmark::DoNotOptimize(dl.matrices.data());
  }
  state.counters["instances"] = static_cast<double>(dl.matrices.size());
  state.counters["batches"] = static_cast<double>(dl.batches.size());
}
BENCHMARK(BM_CollectDraws)->Unit(benchmark::kMillisecond);

// CPU time of one frame's submission (the driver may still be drawing when it returns).
void BM_SubmitFrame(benchmark::State& state) {
  std::string why;
  // Declared before the scene and the renderer, so the GL environment is destroyed last and the
  // renderer can still release its objects.
  auto gl = test::make_gl(&why);
  if (!gl) {
    state.SkipWithError(("no GL: " + why).c_str());
    return;
  }
  Scene s;
  {
    Renderer r;
    r.render_frame(s.app.world(), {1280, 720});  // compile shaders, upload meshes
    // Drains the warm-up frame, otherwise the first timed submission could wait for it.
    glFinish();
    for (auto _ : state) {
      r.render_frame(s.app.world(), {1280, 720});
      state.PauseTiming();
      // Waits with the clock stopped: drawing time stays out of the result, and the next
      // submission starts with no work queued.
      glFinish();
      state.ResumeTiming();
    }
    state.counters["draw_calls"] = r.stats().draw_calls;
    state.counters["instances"] = r.stats().instances;
  }
}
BENCHMARK(BM_SubmitFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// Whole frame on llvmpipe at 1280x720, GPU work included.
void BM_FrameLlvmpipe(benchmark::State& state) {
  std::string why;
  auto gl = test::make_gl(&why);
  if (!gl) {
    state.SkipWithError(("no GL: " + why).c_str());
    return;
  }
  Scene s;
  {
    Renderer r;
    r.render_frame(s.app.world(), {1280, 720});
    glFinish();
    for (auto _ : state) {
      r.render_frame(s.app.world(), {1280, 720});
      // Inside the timed part on purpose, so an iteration ends when the image is finished.
      glFinish();
    }
  }
}
// llvmpipe rasterises on worker threads, which the CPU time of the calling thread would miss,
// hence wall time.
BENCHMARK(BM_FrameLlvmpipe)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

namespace {
// The test scene of the renderer's screenshot test: ground, one building, 400 blades, sun with shadows, sky, fog.
void BM_TestSceneFrameLlvmpipe(benchmark::State& state) {
  std::string why;
  auto gl = test::make_gl(&why);
  if (!gl) {
    state.SkipWithError(("no GL: " + why).c_str());
    return;
  }
  app::App app;
  app.add_plugins(app::MinimalPlugins{}, transform::TransformPlugin{}, RenderPlugin{});
  ecs::World& w = app.world();
  auto& meshes = w.resource_mut<Meshes>();
  auto& mats = w.resource_mut<Materials>();
  StandardMaterial ground;
  ground.base_color = glm::vec4(0.5f, 0.5f, 0.5f, 1);
  w.spawn(Mesh3d{meshes.add(Mesh::plane(60))}, MeshMaterial3d{mats.add(ground)}, transform::Transform{});
  StandardMaterial wall;
  wall.base_color = glm::vec4(0.8f, 0.5f, 0.3f, 1);
  w.spawn(Mesh3d{meshes.add(Mesh::cuboid({1, 2, 1}))}, MeshMaterial3d{mats.add(wall)},
          transform::Transform::from_xyz(0, 2, 0));
  StandardMaterial grass;
  grass.double_sided = true;
  Id<Mesh> blade = meshes.add(Mesh::blade(0.05f, 0.3f));
  Id<Material> gm = mats.add(grass);
  // A patch of 20 by 20 blades, x and z from 3.0 to 6.8. Unlike the grass in Scene they are not
  // marked NotShadowCaster.
  for (int i = 0; i < 400; ++i)
    w.spawn(Mesh3d{blade}, MeshMaterial3d{gm},
            transform::Transform::from_xyz(3.0f + (i % 20) * 0.2f, 0, 3.0f + (i / 20) * 0.2f));
  transform::Transform sun_t;
  // The vector points towards the sun, 30 degrees above the horizon (0.5 is the sine of 30), and
  // the minus sign turns it into the direction the light travels.
  sun_t.look_at(-glm::normalize(glm::vec3(0.866f, 0.5f, 0)));
  DirectionalLight sun;
  sun.shadows_enabled = true;
  w.spawn(sun, sun_t, CascadeShadowConfig{3, 0.1f, 60.0f, 8.0f, 0.2f});
  transform::Transform ct = transform::Transform::from_xyz(7, 6, 12);
  ct.look_at({-1, 1, 0});
  w.spawn(Camera3d{}, ct, Skybox{}, DistanceFog{});
  app.update(std::chrono::milliseconds(16));
  {
    Renderer r;
    r.render_frame(w, {1280, 720});
    glFinish();
    for (auto _ : state) {
      r.render_frame(w, {1280, 720});
      glFinish();
    }
  }
}
BENCHMARK(BM_TestSceneFrameLlvmpipe)->Unit(benchmark::kMillisecond)->UseRealTime();
}  // namespace
