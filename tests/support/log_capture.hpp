#pragma once
// Collects every log line written while it is alive; `text()` flushes the writer and returns them.
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

#include <spdlog/sinks/ostream_sink.h>

#include "log/log.hpp"

namespace tw::test {

struct LogCapture {
  std::ostringstream out;
  explicit LogCapture(tw::log::Level level = tw::log::Level::info) {
    tw::log::Settings s;
    s.filter.default_level = level;
    s.console = false;
    s.extra_sinks.push_back(std::make_shared<spdlog::sinks::ostream_sink_mt>(out));
    tw::log::init(std::move(s));
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  std::string text() {
    tw::log::shutdown();
    return out.str();
  }
  ~LogCapture() { tw::log::init({}); }
};

// The first line of `log` that contains `needle` ("" when none): its level word shows as " warning " or " info ".
inline std::string log_line(const std::string& log, std::string_view needle) {
  const std::size_t at = log.find(needle);
  if (at == std::string::npos) return "";
  const std::size_t newline = log.rfind('\n', at);
  const std::size_t from = newline == std::string::npos ? 0 : newline + 1;
  const std::size_t end = log.find('\n', at);
  return log.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

}  // namespace tw::test
