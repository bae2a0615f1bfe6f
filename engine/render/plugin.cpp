/*
 * Drives the renderer from the app's Last schedule. The system creates the renderer once a GL
 * context exists, draws the frame, publishes its statistics, runs the post-render hooks and then
 * serves screenshot requests, answering each with a ScreenshotSaved message. Renderer and message
 * cursor live in world resources, so they persist between frames.
 */
#include "log/log.hpp"
#include "render/render.hpp"
#include "window/window.hpp"

namespace tw::render {

namespace {
struct RendererResource {
  std::shared_ptr<Renderer> renderer;
};
struct ScreenshotCursor {
  ecs::MessageCursor cursor;
};

void render_system(ecs::World& world) {
  const auto* ctx = world.get_resource<window::GlContext>();
  if (!ctx) {
    // The context went away with the window: GL objects died with it.
    if (world.contains_resource<RendererResource>()) world.remove_resource<RendererResource>();
    return;
  }
  if (!world.contains_resource<RendererResource>())
    world.insert_resource(RendererResource{std::make_shared<Renderer>()});
  // Copying the pointer keeps the renderer alive to the end of the system, even if a hook removes
  // the resource.
  auto renderer = world.resource<RendererResource>().renderer;
  glm::uvec2 size = ctx->drawable_size;
  renderer->render_frame(world, size);
  // Published before the hooks, which can read this frame's figures; screenshots drawn below are
  // not in them.
  world.insert_resource(renderer->stats());
  if (auto* post = world.get_resource<PostRenderHooks>()) {
    // A copy, so a hook that registers another one does not invalidate this loop; the new one
    // first runs next frame.
    auto hooks = post->hooks;
    for (auto& h : hooks) h(world, size);
  }

  // Requests written anywhere since the last rendered frame (also before the frame's message swap).
  world.init_resource<ScreenshotCursor>();
  // Gathered first, since rendering and replying below use the world mutably and must not do so
  // while its messages are being read.
  std::vector<ScreenshotRequest> todo;
  for (const ScreenshotRequest& r : ecs::read_messages(world.resource<ecs::Messages<ScreenshotRequest>>(),
                                                       world.resource_mut<ScreenshotCursor>().cursor))
    todo.push_back(r);
  for (const ScreenshotRequest& req : todo) {
    ecs::Entity cam = req.camera;
    // A request whose entity has no Camera3d falls back to the first active camera the query
    // yields.
    if (!world.has<Camera3d>(cam)) {
      for (auto [e, c] : world.query<ecs::Entity, const Camera3d&>())
        if (c.is_active) {
          cam = e;
          break;
        }
    }
    ScreenshotSaved saved{req.path, false, ""};
    Pixels px = renderer->render_to_pixels(world, cam, size);
    if (px.rgba.empty())
      saved.error = "no active camera";
    else
      saved.ok = write_png(req.path, px, &saved.error);
    if (saved.ok)
      log::target("render")->info("Screenshot saved to {}", req.path);
    else
      log::target("render")->warn("Screenshot '{}' failed: {}", req.path, saved.error);
    world.write_message(std::move(saved));
  }
}
}  // namespace

void RenderPlugin::build(app::App& app) {
  app.init_resource<Meshes>()
      .init_resource<Materials>()
      .init_resource<Images>()
      .init_resource<ScatteringMedia>()
      .init_resource<AmbientLight>()
      .init_resource<DirectionalLightShadowMap>()
      .init_resource<RenderGraph>()
      .init_resource<RenderSettings>()
      .init_resource<RenderStats>()
      .init_resource<PostRenderHooks>()
      .add_message<ScreenshotRequest>()
      .add_message<ScreenshotSaved>();
  app.add_systems(app::Last, render_system);
  app.world().init_resource<window::GlShutdownHooks>();
  app.world().resource_mut<window::GlShutdownHooks>().hooks.push_back([](ecs::World& w) {
    if (w.contains_resource<RendererResource>()) w.remove_resource<RendererResource>();
  });
}

}  // namespace tw::render
