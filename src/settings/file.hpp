#pragma once
// "config.toml": finding, creating, reading, repairing and writing the settings file.
//
// The directory and the environment are injectable, so tests run against a temporary configuration home and
// a chosen locale without touching the real ones.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/dirs.hpp"
#include "serial/toml_value.hpp"
#include "settings/settings.hpp"

namespace tarn {

inline constexpr const char* kSettingsFileName = "config.toml";
inline constexpr const char* kSettingsBackupName = "config.toml.bak";  // then "config.toml.bak.1", ".2" …
inline constexpr int kMaxSettingsBackups = 100;

struct MonitorSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct SettingsEnvironment {
  // Environment variables: the configuration home (XDG_CONFIG_HOME, HOME) and the locale (LANGUAGE, LC_ALL,
  // LC_MESSAGES, LANG).
  tw::platform::EnvLookup env = tw::platform::process_env();
  // Physical sizes of the monitors the windows can use (a 1280 × 800 one selects the small-display preset on
  // a first start).
  std::vector<MonitorSize> monitors;
};

// The configuration directory of the game, or nothing when no home can be found.
std::optional<std::filesystem::path> settings_directory(const tw::platform::EnvLookup& env);

// The language of a new file: the best match of the preferred locales among en-US and de-DE.
LanguageCode choose_language(const tw::platform::EnvLookup& env);

// Start-up: reads the file, creating it from the defaults on a first start and rewriting one that lacks keys.
// A damaged file keeps every value that still reads (each bad one falls back alone, out-of-range ones are
// brought into range, each logged with its key and line) and is rewritten once a copy of it is kept
// ("config.toml.bak", or the next free numbered one). Whatever cannot be read (no permission, a directory)
// gives the defaults, is logged once with its reason and is never replaced. Never fails: every problem is
// logged.
SettingsGlobal read_settings_file(const SettingsEnvironment& environment = {});

// Writes the record to "config.toml" (atomically; the directory is not created here), unless what is there
// cannot be read: that is left as it is. Failures are logged; false then.
bool save_settings_file(const SettingsGlobal& settings,
                        const tw::platform::EnvLookup& env = tw::platform::process_env());

// True when `b` (the rewritten file's table) holds a key, at any depth, that `a` (the file's table) lacks.
// Values are not compared; a key whose value is a table on one side only does not count.
bool settings_file_missing_keys(const tw::serial::toml::Node& a, const tw::serial::toml::Node& b);

}  // namespace tarn
