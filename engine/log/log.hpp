#pragma once
// Logging: named targets with a per-target level filter, written to the console and to optional extra sinks
// (the log file) through one background writer thread, so a log call never waits for the disk. A forked child
// has no writer thread: it must exec (or _exit) before it logs.
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <spdlog/spdlog.h>

namespace tw::log {

using Level = spdlog::level::level_enum;

struct Filter {
  Level default_level = Level::info;
  // Target-name prefixes with their own level; the longest matching prefix wins ("render" covers "render::gl").
  std::vector<std::pair<std::string, Level>> targets;

  Level level_for(std::string_view target) const;
};

struct Settings {
  Filter filter;
  bool console = true;
  // Extra sinks (the log file). They get plain text, never colour codes.
  std::vector<spdlog::sink_ptr> extra_sinks;
  // Queue length of the background writer; a full queue makes callers wait rather than drop lines.
  size_t queue_size = 8192;
};

// Installs the logging back end. Safe to call again (tests): the previous set-up is flushed and replaced.
void init(Settings settings);

// The logger of a target, created on first use with the filter's level for it.
std::shared_ptr<spdlog::logger> target(std::string_view name);

// Drains the writer queue and stops its thread, so every line logged so far reaches its sinks.
void shutdown();

// The line layout used for every sink: time stamp (UTC), level, target, message.
inline constexpr const char* kPattern = "%Y-%m-%dT%H:%M:%S.%fZ %5l %n: %v";

}  // namespace tw::log
