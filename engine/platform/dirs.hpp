#pragma once
// Per-user directories after the freedesktop base-directory rules.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace tw::platform {

// Reads an environment variable; empty optional when unset. Injectable so tests need not touch the real environment.
using EnvLookup = std::function<std::optional<std::string>(const char*)>;
EnvLookup process_env();

// Application identity: qualifier, organisation, application. On Linux only the application name matters: it is
// lower-cased and appended to the base directory.
struct ProjectId {
  std::string qualifier;
  std::string organization;
  std::string application;
};

// The game's identity ("com", "Tarnwright", "TarnWright").
const ProjectId& game_project();

// $XDG_CONFIG_HOME/<app> (only when absolute), else $HOME/.config/<app>; empty when neither can be found.
std::optional<std::filesystem::path> config_dir(const ProjectId& id, const EnvLookup& env = process_env());
// $XDG_DATA_HOME/<app> (only when absolute), else $HOME/.local/share/<app>.
std::optional<std::filesystem::path> data_dir(const ProjectId& id, const EnvLookup& env = process_env());

}  // namespace tw::platform
