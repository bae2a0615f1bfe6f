#include "settings/file.hpp"

#include <fstream>
#include <sstream>
#include <system_error>

#include "log/log.hpp"
#include "platform/files.hpp"
#include "platform/locale.hpp"
#include "platform/utf8.hpp"
#include "serial/toml.hpp"

namespace tarn {

namespace fs = std::filesystem;
using tw::serial::toml::Node;

namespace {

std::shared_ptr<spdlog::logger> logger() { return tw::log::target("tarnwright::settings"); }

// The whole file as text, or the reason it cannot be had.
tw::serial::Result<std::string> read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::error_code ec(errno, std::generic_category());
    return tw::serial::Error(tw::serial::ErrorKind::Custom, "Failed to open " + path.string() + ": " + ec.message());
  }
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return tw::serial::Error(tw::serial::ErrorKind::Custom, "Failed to read " + path.string());
  std::string text = ss.str();
  if (!tw::platform::is_valid_utf8(text))
    return tw::serial::Error(tw::serial::ErrorKind::Custom, "stream did not contain valid UTF-8");
  return text;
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

  tw::serial::Result<SettingsGlobal> parsed = tw::serial::Error{};
  auto text = read_text(path);
  if (text) parsed = parse_settings_toml(*text);

  if (text && parsed) {
    Node file_table, rewritten_table;
    tw::serial::toml::ReadError e1, e2;
    auto rewritten = serialize_settings_global(*parsed);
    if (rewritten && tw::serial::toml::parse(*text, file_table, e1) &&
        tw::serial::toml::parse(*rewritten, rewritten_table, e2) &&
        settings_file_missing_keys(file_table, rewritten_table)) {
      save_settings_file(*parsed, env);
    }
    return std::move(parsed).value();
  }

  const std::string& why = text ? parsed.error().message : text.error().message;
  logger()->warn("Error parsing config file, creating new one: {}", why);
  SettingsGlobal fresh = defaults_with_language(env);
  // Keep what the player had before replacing it; without that copy the file is left alone.
  const fs::path backup = *dir / kSettingsBackupName;
  std::error_code ec;
  fs::copy_file(path, backup, fs::copy_options::overwrite_existing, ec);
  if (ec) {
    logger()->error("Failed to keep the unreadable config file as {}: {}; it is left unchanged", backup.string(),
                    ec.message());
    return fresh;
  }
  write_record(fresh, path);
  return fresh;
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
