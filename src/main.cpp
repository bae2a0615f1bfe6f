// Entry point: judge the previous run, start logging, assemble the application and run it.
#include <csignal>

#include "app/app.hpp"
#include "game_state_plugins.hpp"
#include "log/log.hpp"

namespace {
volatile std::sig_atomic_t g_stop_requested = 0;
extern "C" void on_stop_signal(int) { g_stop_requested = 1; }
}  // namespace

int main(int argc, char** argv) {
  // The previous log is judged and read before it is removed, and before this run's log opens.
  std::optional<std::string> crash_log = tarn::take_previous_crash_log();
  tarn::init_logging();
  if (crash_log) tarn::log_crash_report_pending();

  std::signal(SIGINT, on_stop_signal);
  std::signal(SIGTERM, on_stop_signal);
  {
    tw::app::App app;
    tarn::assemble_app(app, std::move(crash_log), tarn::parse_app_options(argc, argv));
    app.add_systems(tw::app::First, [](tw::ecs::MessageWriter<tw::app::AppExit> exit) {
      if (g_stop_requested) exit.write(tw::app::AppExit::success());
    });
    app.run();
  }
  // Drain the writer so the last lines, "Exiting cleanly" among them, reach the file.
  tw::log::shutdown();
  return 0;
}
