// Entry point: the application with the framework's minimal plug-ins, run until an exit is requested.
#include <csignal>

#include "app/app.hpp"
#include "input/input.hpp"
#include "render/render.hpp"
#include "scene/scene.hpp"
#include "transform/transform.hpp"
#include "window/window.hpp"

namespace {
volatile std::sig_atomic_t g_stop_requested = 0;
extern "C" void on_stop_signal(int) { g_stop_requested = 1; }
}  // namespace

int main() {
  std::signal(SIGINT, on_stop_signal);
  std::signal(SIGTERM, on_stop_signal);
  tw::app::App app;
  app.add_plugins(tw::app::MinimalPlugins{});
  tw::window::WindowPlugin window;
  window.primary_window->title = "Tarnwright";
  // The window plug-in drives the main loop; without a display the game runs headless.
  app.add_plugins(std::move(window), tw::input::InputPlugin{}, tw::transform::TransformPlugin{},
                  tw::render::RenderPlugin{}, tw::scene::ScenePlugin{});
  app.add_systems(tw::app::First, [](tw::ecs::MessageWriter<tw::app::AppExit> exit) {
    if (g_stop_requested) exit.write(tw::app::AppExit::success());
  });
  return app.run().code;
}
