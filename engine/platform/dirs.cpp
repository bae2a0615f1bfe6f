/*
 * Works out per-user config and data directories from environment variables read through a
 * replaceable lookup. config_dir and data_dir each hand base_dir their own variable and
 * home-relative fallback, then append the lower-cased application name. Paths are only computed:
 * nothing here creates a directory or checks that one exists.
 */
#include "platform/dirs.hpp"

#include <cctype>
#include <cstdlib>

namespace tw::platform {

EnvLookup process_env() {
  return [](const char* name) -> std::optional<std::string> {
    const char* v = std::getenv(name);
    // A std::string must not be built from a null pointer, so an unset variable has to leave here.
    if (v == nullptr) return std::nullopt;
    return std::string(v);
  };
}

const ProjectId& game_project() {
  static const ProjectId id{"com", "Tarnwright", "TarnWright"};
  return id;
}

namespace {

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::optional<std::filesystem::path> home_dir(const EnvLookup& env) {
  if (auto h = env("HOME"); h && !h->empty()) return std::filesystem::path(*h);
  return std::nullopt;
}

std::optional<std::filesystem::path> base_dir(const EnvLookup& env, const char* var, const char* fallback) {
  if (auto v = env(var); v && !v->empty()) {
    std::filesystem::path p(*v);
    // Relative values are invalid under the base-directory rules and are ignored.
    if (p.is_absolute()) return p;
  }
  // Unset, empty and relative values all end up here: XDG_CONFIG_HOME=cfg with HOME=/home/u gives
  // /home/u/.config.
  auto home = home_dir(env);
  if (!home) return std::nullopt;
  return *home / fallback;
}

}  // namespace

std::optional<std::filesystem::path> config_dir(const ProjectId& id, const EnvLookup& env) {
  auto base = base_dir(env, "XDG_CONFIG_HOME", ".config");
  if (!base) return std::nullopt;
  return *base / lower(id.application);
}

std::optional<std::filesystem::path> data_dir(const ProjectId& id, const EnvLookup& env) {
  auto base = base_dir(env, "XDG_DATA_HOME", ".local/share");
  if (!base) return std::nullopt;
  return *base / lower(id.application);
}

}  // namespace tw::platform
