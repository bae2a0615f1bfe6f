#include "settings/file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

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

// What is at the file's path. `Unreadable` covers whatever holds bytes the game cannot have (no permission,
// a directory, an I/O error): such a thing is never replaced, as no copy of it could be kept.
struct FileContent {
  enum class Found : std::uint8_t { Nothing, Bytes, Unreadable };
  Found found = Found::Nothing;
  std::string bytes;
  std::string reason;  // Unreadable: "is a directory", "cannot be opened: Permission denied" …
};

FileContent unreadable(std::string reason) { return {FileContent::Found::Unreadable, {}, std::move(reason)}; }

std::string os_error() { return std::error_code(errno, std::generic_category()).message(); }

// Non-blocking open, so a pipe in the file's place cannot stall the start.
FileContent read_content(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return {};
    return unreadable("cannot be opened: " + os_error());
  }
  FileContent c;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    c = unreadable("cannot be read: " + os_error());
  } else if (S_ISDIR(st.st_mode)) {
    c = unreadable("is a directory");
  } else if (!S_ISREG(st.st_mode)) {
    c = unreadable("is not a regular file");
  } else {
    c.found = FileContent::Found::Bytes;
    char buf[1 << 16];
    for (;;) {
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) c = unreadable("cannot be read: " + os_error());
      if (n <= 0) break;
      c.bytes.append(buf, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  return c;
}

// Keeps the damaged file's bytes beside it: "config.toml.bak", else the first free "config.toml.bak.N". A copy
// is never overwritten; one that already holds these bytes is enough. The kept path, or nothing on failure.
std::optional<fs::path> keep_damaged_copy(const fs::path& path, const std::string& bytes) {
  for (int n = 0; n < kMaxSettingsBackups; ++n) {
    const fs::path kept = path.parent_path() / (n == 0 ? std::string(kSettingsBackupName)
                                                       : std::string(kSettingsBackupName) + "." + std::to_string(n));
    std::error_code ec;
    if (fs::exists(kept, ec)) {
      const FileContent held = read_content(kept);
      if (held.found == FileContent::Found::Bytes && held.bytes == bytes) return kept;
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

// Every write of the file comes here: one that could not be copied first is left as it is. The start-up
// read has said so already, so a refused write is no news.
bool write_record(const SettingsGlobal& s, const fs::path& path) {
  if (const FileContent held = read_content(path); held.found == FileContent::Found::Unreadable) {
    logger()->debug("Settings not written: config file {} {}", path.string(), held.reason);
    return false;
  }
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

  const FileContent held = read_content(path);
  if (held.found == FileContent::Found::Unreadable) {
    logger()->warn("Config file {} {}; the default settings are used and the file is left as it is", path.string(),
                   held.reason);
    return defaults_with_language(env);
  }
  if (held.found == FileContent::Found::Nothing) {
    SettingsGlobal fresh = defaults_with_language(env);
    for (const MonitorSize& m : environment.monitors) {
      if (m.width == 1280 && m.height == 800) {
        apply_small_display_preset(fresh.graphics);
        break;
      }
    }
    write_record(fresh, path);
    return fresh;
  }
  const std::string& bytes = held.bytes;
  SettingsRepair repair = read_settings_leniently(bytes, defaults_with_language(env));
  if (repair.problems.empty()) {
    rewrite_if_keys_are_missing(bytes, repair.settings, env);
    return std::move(repair.settings);
  }
  for (const std::string& problem : repair.problems)
    logger()->warn("Error parsing config file {}, {}", path.string(), problem);
  // The player's own file goes only once a copy of it is kept.
  if (const auto kept = keep_damaged_copy(path, bytes)) {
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
