#include "settings/file.hpp"

#include <fstream>
#include <sstream>
#include <system_error>

#include "log/log.hpp"
#include "platform/files.hpp"
#include "platform/locale.hpp"
#include "serial/toml.hpp"
#include "settings/repair.hpp"

namespace tarn {

namespace fs = std::filesystem;
using tw::serial::toml::Node;

namespace {

std::shared_ptr<spdlog::logger> logger() { return tw::log::target("tarnwright::settings"); }

// The file's bytes, or the reason they cannot be had.
tw::serial::Result<std::string> read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::error_code ec(errno, std::generic_category());
    return tw::serial::Error(tw::serial::ErrorKind::Custom, "Failed to open " + path.string() + ": " + ec.message());
  }
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return tw::serial::Error(tw::serial::ErrorKind::Custom, "Failed to read " + path.string());
  return ss.str();
}

// Keeps the damaged file's bytes beside it: "config.toml.bak", else the first free "config.toml.bak.N". A copy
// is never overwritten; one that already holds these bytes is enough. The kept path, or nothing on failure.
std::optional<fs::path> keep_damaged_copy(const fs::path& path, const std::string& bytes) {
  for (int n = 0; n < kMaxSettingsBackups; ++n) {
    const fs::path kept = path.parent_path() / (n == 0 ? std::string(kSettingsBackupName)
                                                       : std::string(kSettingsBackupName) + "." + std::to_string(n));
    std::error_code ec;
    if (fs::exists(kept, ec)) {
      if (fs::is_regular_file(kept, ec)) {
        auto held = read_bytes(kept);
        if (held && *held == bytes) return kept;
      }
      continue;
    }
    fs::copy_file(path, kept, fs::copy_options::none, ec);
    if (ec) {
      logger()->error("Failed to keep the damaged config file as {}: {}; it is left unchanged", kept.string(),
                      ec.message());
      return std::nullopt;
    }
    return kept;
  }
  logger()->error("Failed to keep the damaged config file: {} copies are kept already; it is left unchanged",
                  kMaxSettingsBackups);
  return std::nullopt;
}

bool write_record(const SettingsGlobal& s, const fs::path& path) {
  auto text = serialize_settings_global(s);
  if (!text) {
    logger()->error("Failed to serialize settings: {}", text.error().message);
    return false;
  }
  if (auto w = tw::platform::write_file_atomic(path, *text); !w) {
    logger()->error("Failed to write config file {}: {}", path.string(), w.error);
    return false;
  }
  return true;
}

SettingsGlobal defaults_with_language(const tw::platform::EnvLookup& env) {
  SettingsGlobal s = default_settings();
  s.language.language_code = choose_language(env);
  return s;
}

// Any failure to read the metadata counts as absent.
bool metadata_readable(const fs::path& p) {
  std::error_code ec;
  const fs::file_status st = fs::status(p, ec);
  return !ec && fs::exists(st);
}

// A readable file that lacks keys the writer emits is written back with them.
void rewrite_if_keys_are_missing(const std::string& text, const SettingsGlobal& read,
                                 const tw::platform::EnvLookup& env) {
  Node file_table, rewritten_table;
  tw::serial::toml::ReadError e1, e2;
  auto rewritten = serialize_settings_global(read);
  if (rewritten && tw::serial::toml::parse(text, file_table, e1) &&
      tw::serial::toml::parse(*rewritten, rewritten_table, e2) &&
      settings_file_missing_keys(file_table, rewritten_table)) {
    save_settings_file(read, env);
  }
}

}  // namespace

std::optional<fs::path> settings_directory(const tw::platform::EnvLookup& env) {
  return tw::platform::config_dir(tw::platform::game_project(), env);
}

LanguageCode choose_language(const tw::platform::EnvLookup& env) {
  const tw::platform::LanguageId en{"en", "", "US"};
  const tw::platform::LanguageId de{"de", "", "DE"};
  const auto chosen = tw::platform::negotiate_language(tw::platform::preferred_locales(env), {en, de}, en);
  return chosen.to_string() == "de-DE" ? LanguageCode::DeDE : LanguageCode::EnUS;
}

SettingsGlobal read_settings_file(const SettingsEnvironment& environment) {
  const auto& env = environment.env;
  const auto dir = settings_directory(env);
  if (!dir) {
    logger()->error("Failed to find the configuration directory (no home directory); using default settings");
    return defaults_with_language(env);
  }
  if (!metadata_readable(*dir)) {
    std::error_code ec;
    fs::create_directories(*dir, ec);
    if (ec) {
      logger()->error("Failed to create configuration directory {}: {}", dir->string(), ec.message());
      return defaults_with_language(env);
    }
  }
  const fs::path path = *dir / kSettingsFileName;

  if (!metadata_readable(path)) {
    SettingsGlobal fresh = defaults_with_language(env);
    for (const MonitorSize& m : environment.monitors) {
      if (m.width == 1280 && m.height == 800) {
        apply_small_display_preset(fresh.graphics);
        break;
      }
    }
    if (!write_record(fresh, path)) return fresh;
  }

  const auto bytes = read_bytes(path);
  if (!bytes) {
    logger()->warn("Error reading config file, using the default settings: {}", bytes.error().message);
    return defaults_with_language(env);
  }
  SettingsRepair repair = read_settings_leniently(*bytes, defaults_with_language(env));
  if (repair.problems.empty()) {
    rewrite_if_keys_are_missing(*bytes, repair.settings, env);
    return std::move(repair.settings);
  }
  for (const std::string& problem : repair.problems)
    logger()->warn("Error parsing config file {}, {}", path.string(), problem);
  // The player's own file goes only once a copy of it is kept.
  if (const auto kept = keep_damaged_copy(path, *bytes)) {
    logger()->info("Kept the damaged config file as {}", kept->string());
    write_record(repair.settings, path);
  }
  return std::move(repair.settings);
}

bool save_settings_file(const SettingsGlobal& settings, const tw::platform::EnvLookup& env) {
  const auto dir = settings_directory(env);
  if (!dir) {
    logger()->error("Failed to save settings: no configuration directory (no home directory)");
    return false;
  }
  const SettingsGlobal copy = settings;
  return write_record(copy, *dir / kSettingsFileName);
}

bool settings_file_missing_keys(const Node& a, const Node& b) {
  if (a.kind != Node::Kind::Table || b.kind != Node::Kind::Table) return false;
  for (std::size_t k = 0; k < b.keys.size(); ++k) {
    const Node* other = a.find(b.keys[k]);
    if (!other) return true;
    if (settings_file_missing_keys(*other, b.items[k])) return true;
  }
  return false;
}

}  // namespace tarn
