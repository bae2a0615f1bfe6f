#include "log/log.hpp"

#include <pthread.h>
#include <unistd.h>

#include <mutex>
#include <unordered_map>

#include <spdlog/async.h>
#include <spdlog/details/console_globals.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/stdout_color_sinks.h>

namespace tw::log {

Level Filter::level_for(std::string_view name) const {
  Level level = default_level;
  size_t best = 0;
  for (const auto& [prefix, lvl] : targets) {
    const bool matches = name.substr(0, prefix.size()) == prefix &&
                         (name.size() == prefix.size() || name.substr(prefix.size(), 2) == "::");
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
  // The process whose writer thread `pool` runs on; a forked child inherits the pool but not the thread.
  pid_t pool_owner = 0;
  // Set in a forked child: loggers write synchronously to a fresh console sink, never through the pool.
  bool forked = false;
};

State& state() {
  static State s = [] {
    // Holding the mutexes across fork() keeps a child from inheriting one locked by a thread it does not have:
    // ours, and the console sinks' shared one, which the parent's writer holds while it writes a line.
    pthread_atfork(
        [] {
          state().mutex.lock();
          spdlog::details::console_mutex::mutex().lock();
        },
        [] {
          spdlog::details::console_mutex::mutex().unlock();
          state().mutex.unlock();
        },
        [] {
          spdlog::details::console_mutex::mutex().unlock();
          state().mutex.unlock();
        });
    return State{};
  }();
  return s;
}

spdlog::sink_ptr console_sink() {
  auto sink = std::make_shared<spdlog::sinks::stderr_color_sink_mt>();
  sink->set_formatter(std::make_unique<spdlog::pattern_formatter>(kPattern, spdlog::pattern_time_type::utc));
  return sink;
}

void start_pool(State& s, size_t queue_size) {
  s.pool = std::make_shared<spdlog::details::thread_pool>(queue_size, 1);
  s.pool_owner = getpid();
}

// In a forked child the inherited pool's worker does not exist: joining it would hang and queued lines would
// never be written. The pool is abandoned (never destroyed) and every logger turns synchronous and console-only,
// since the inherited sinks' locks may have been held by the parent's writer at the fork.
void leave_parent_pool(State& s) {
  if (!s.pool || s.pool_owner == getpid()) return;
  // Kept for the rest of the process, never destroyed: the pool's destructor would join the missing thread and
  // the loggers' destructors would flush into the pool.
  static auto* abandoned = new std::vector<std::shared_ptr<void>>();
  abandoned->push_back(std::move(s.pool));
  for (auto& [_, l] : s.loggers) abandoned->push_back(std::move(l));
  s.loggers.clear();
  s.sinks = {console_sink()};
  s.forked = true;
  s.pool_owner = getpid();
  auto def = std::make_shared<spdlog::logger>("tarnwright", s.sinks.begin(), s.sinks.end());
  def->set_level(s.filter.level_for("tarnwright"));
  s.loggers["tarnwright"] = def;
  spdlog::set_default_logger(def);
}

std::shared_ptr<spdlog::logger> make_logger(State& s, const std::string& name) {
  std::shared_ptr<spdlog::logger> logger;
  if (s.forked) {
    logger = std::make_shared<spdlog::logger>(name, s.sinks.begin(), s.sinks.end());
  } else {
    logger = std::make_shared<spdlog::async_logger>(name, s.sinks.begin(), s.sinks.end(), s.pool,
                                                    spdlog::async_overflow_policy::block);
  }
  logger->set_level(s.filter.level_for(name));
  // Warnings and errors are flushed promptly so a crash right after them still leaves them in the file.
  logger->flush_on(Level::warn);
  return logger;
}

void stop_locked(State& s) {
  leave_parent_pool(s);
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
  stop_locked(s);
  s.filter = std::move(settings.filter);
  s.sinks.clear();
  if (settings.console) s.sinks.push_back(std::make_shared<spdlog::sinks::stderr_color_sink_mt>());
  for (auto& sink : settings.extra_sinks) s.sinks.push_back(std::move(sink));
  for (auto& sink : s.sinks) {
    sink->set_formatter(std::make_unique<spdlog::pattern_formatter>(kPattern, spdlog::pattern_time_type::utc));
  }
  s.forked = false;
  start_pool(s, settings.queue_size);
  auto def = make_logger(s, "tarnwright");
  s.loggers["tarnwright"] = def;
  spdlog::set_default_logger(def);
}

std::shared_ptr<spdlog::logger> target(std::string_view name) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  leave_parent_pool(s);
  if (!s.pool && !s.forked) {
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
