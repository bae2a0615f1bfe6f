// Entry point: judge the previous run, start logging, assemble the application and run it.
#include <csignal>
#include <cstdio>

#include "app/app.hpp"
#include "game_state_plugins.hpp"
#include "log/log.hpp"
#include "window/window.hpp"

namespace {
volatile std::sig_atomic_t g_stop_requested = 0;
extern "C" void on_stop_signal(int) { g_stop_requested = 1; }
}  // namespace

int main(int argc, char** argv) {
  // Help, a mistyped option and a missing display end here, before the user folders or the log are touched.
  tarn::AppOptions options = tarn::parse_app_options(argc, argv);
  for (const std::string& a : options.unknown) std::fprintf(stderr, "tarnwright: unknown option '%s'\n", a.c_str());
  if (options.help || !options.unknown.empty()) {
    std::fputs(tarn::usage_text().c_str(), options.unknown.empty() ? stdout : stderr);
    return options.unknown.empty() ? 0 : 2;
  }
  if (auto why = tw::window::video_unavailable()) {
    std::fprintf(stderr, "tarnwright: no display to open the game window on (%s); start it from a desktop session\n",
                 why->c_str());
    return 1;
  }

  // The previous log is judged and read before it is removed, and before this run's log opens.
  std::optional<std::string> crash_log = tarn::take_previous_crash_log();
  tarn::init_logging();
  if (crash_log) tarn::log_crash_report_pending();

  std::signal(SIGINT, on_stop_signal);
  std::signal(SIGTERM, on_stop_signal);
  {
    tw::app::App app;
    tarn::assemble_app(app, std::move(crash_log), std::move(options));
    app.add_systems(tw::app::First, [](tw::ecs::MessageWriter<tw::app::AppExit> exit) {
      if (g_stop_requested) exit.write(tw::app::AppExit::success());
    });
    app.run();
  }
  // Drain the writer so the last lines, "Exiting cleanly" among them, reach the file.
  tw::log::shutdown();
  return 0;
}
