#pragma once
// The application's assembly: log settings, the start-up crash check and the platform plug-ins in their order.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "log/log.hpp"
#include "platform/dirs.hpp"

namespace tarn {

// Log filter: the GPU layer at error, the renderer at info, the entity core and the shader translator at warn.
tw::log::Filter log_filter();

// Before anything else: judges and reads the previous log, then removes it. The text when the previous run
// did not exit cleanly and the log could be read.
std::optional<std::string> take_previous_crash_log(const tw::platform::EnvLookup& env = tw::platform::process_env());

// Console and log file through the background writer.
void init_logging(const tw::platform::EnvLookup& env = tw::platform::process_env());

// One line at start-up when the previous run's log waits to be reported.
void log_crash_report_pending();

// Shows an uncaught exception in a native message box, then lets the process stop; the log lacks its clean-exit
// line, so the next start offers the crash report.
struct CrashDialogPlugin {
  std::string title = "Tarnwright crashed";
  void build(tw::app::App& app) const;
};

// The editor link: components from glTF extras are always on (the scene layer does it). Its inspection endpoint
// (JSON-RPC on 127.0.0.1) listens only when remote_inspection is set and TARNWRIGHT_EDITOR_LINK=1, on `port`
// unless TARNWRIGHT_EDITOR_LINK_PORT names another (two copies on one machine each need their own).
struct EditorLinkPlugin {
  bool remote_inspection = false;
  std::uint16_t port = 15702;  // 0: any free port
  void build(tw::app::App& app) const;
};

// The port TARNWRIGHT_EDITOR_LINK_PORT asks for (`text`, null when unset): a number from 1 to 65535; anything else
// is warned about and leaves `fallback`.
std::uint16_t editor_link_port(const char* text, std::uint16_t fallback);

struct EditorLinkSettings {
  bool remote_inspection = false;
};

// What the command line may change.
struct AppOptions {
  bool start_game = false;           // "--start-game": the main menu's New Game runs as soon as the menu is shown
  bool help = false;                 // "--help" or "-h": print the usage and exit
  std::vector<std::string> unknown;  // arguments that are none of the above: the usage is printed, nothing starts
};
AppOptions parse_app_options(int argc, const char* const* argv);
// The usage text printed for --help and after an unknown argument.
std::string usage_text();

// Makes the previous session's log, when it ended without its clean-exit line, the pending crash report.
void insert_pending_crash_report(tw::app::App& app, std::optional<std::string> crash_log);

// Adds every plug-in of the application in its fixed order (main calls this).
void assemble_app(tw::app::App& app, std::optional<std::string> crash_log, AppOptions options = {});

}  // namespace tarn
