// Entry point: the application with the framework's minimal plug-ins, run until an exit is requested.
#include <csignal>

#include "app/app.hpp"

namespace {
volatile std::sig_atomic_t g_stop_requested = 0;
extern "C" void on_stop_signal(int) { g_stop_requested = 1; }
}  // namespace

int main() {
  std::signal(SIGINT, on_stop_signal);
  std::signal(SIGTERM, on_stop_signal);
  tw::app::App app;
  app.add_plugins(tw::app::MinimalPlugins{});
  app.add_systems(tw::app::First, [](tw::ecs::MessageWriter<tw::app::AppExit> exit) {
    if (g_stop_requested) exit.write(tw::app::AppExit::success());
  });
  return app.run().code;
}
