/*
 * Builds the spdlog set-up of the process and hands out one cached logger per target name. A
 * single State behind one mutex holds the filter, the sinks, the writer's thread pool and the
 * loggers. init tears the previous set-up down before it builds the next, and target makes loggers
 * on demand from what is in place. Loggers are built from the shared sinks and pool, so both must
 * exist before make_logger runs.
 */
#include "log/log.hpp"

#include <mutex>
#include <unordered_map>

#include <spdlog/async.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/stdout_color_sinks.h>

namespace tw::log {

Level Filter::level_for(std::string_view name) const {
  Level level = default_level;
  size_t best = 0;
  for (const auto& [prefix, lvl] : targets) {
    // The name must end where the prefix ends or go on with "::", so "render" covers "render::gl"
    // but not "renderer", where the next two characters are "er".
    const bool matches = name.substr(0, prefix.size()) == prefix &&
                         (name.size() == prefix.size() || name.substr(prefix.size(), 2) == "::");
    // With >= the later of two equal prefixes in the list wins.
    if (matches && prefix.size() >= best) {
      best = prefix.size();
      level = lvl;
    }
  }
  return level;
}

namespace {

struct State {
  std::mutex mutex;
  Filter filter;
  std::vector<spdlog::sink_ptr> sinks;
  std::shared_ptr<spdlog::details::thread_pool> pool;
  std::unordered_map<std::string, std::shared_ptr<spdlog::logger>> loggers;
};

// Built on the first call, so code that logs during static initialisation finds it ready.
State& state() {
  static State s;
  return s;
}

spdlog::sink_ptr console_sink() {
  auto sink = std::make_shared<spdlog::sinks::stderr_color_sink_mt>();
  sink->set_formatter(std::make_unique<spdlog::pattern_formatter>(kPattern, spdlog::pattern_time_type::utc));
  return sink;
}

// One worker thread keeps the lines in the order they were queued.
void start_pool(State& s, size_t queue_size) { s.pool = std::make_shared<spdlog::details::thread_pool>(queue_size, 1); }

std::shared_ptr<spdlog::logger> make_logger(State& s, const std::string& name) {
  auto logger = std::make_shared<spdlog::async_logger>(name, s.sinks.begin(), s.sinks.end(), s.pool,
                                                       spdlog::async_overflow_policy::block);
  logger->set_level(s.filter.level_for(name));
  // Warnings and errors are flushed promptly so a crash right after them still leaves them in the file.
  logger->flush_on(Level::warn);
  return logger;
}

// The caller must hold the mutex, which is not recursive.
void stop_locked(State& s) {
  for (auto& [_, l] : s.loggers) l->flush();
  s.loggers.clear();
  spdlog::drop_all();
  // Stray calls after shutdown (static destructors, late threads) still need a default logger.
  auto fallback =
      std::make_shared<spdlog::logger>("tarnwright", std::make_shared<spdlog::sinks::stderr_color_sink_mt>());
  spdlog::set_default_logger(fallback);
  // Releasing the last pool reference joins its worker after it has written everything queued.
  s.pool.reset();
}

}  // namespace

void init(Settings settings) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  // The old writer has to finish with its sinks before they are replaced and the new ones get
  // their formatter.
  stop_locked(s);
  s.filter = std::move(settings.filter);
  s.sinks.clear();
  if (settings.console) s.sinks.push_back(std::make_shared<spdlog::sinks::stderr_color_sink_mt>());
  for (auto& sink : settings.extra_sinks) s.sinks.push_back(std::move(sink));
  for (auto& sink : s.sinks) {
    sink->set_formatter(std::make_unique<spdlog::pattern_formatter>(kPattern, spdlog::pattern_time_type::utc));
  }
  start_pool(s, settings.queue_size);
  auto def = make_logger(s, "tarnwright");
  s.loggers["tarnwright"] = def;
  spdlog::set_default_logger(def);
}

std::shared_ptr<spdlog::logger> target(std::string_view name) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  if (!s.pool) {
    // Not initialised yet (early start-up, unit tests): behave like a console-only default set-up.
    s.sinks = {console_sink()};
    start_pool(s, 8192);
  }
  std::string key(name);
  auto it = s.loggers.find(key);
  if (it != s.loggers.end()) return it->second;
  auto logger = make_logger(s, key);
  s.loggers.emplace(key, logger);
  return logger;
}

void shutdown() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  stop_locked(s);
}

}  // namespace tw::log
