#pragma once
// Collects every log line written while it is alive; `text()` flushes the writer and returns them.
#include <memory>
#include <sstream>
#include <string>

#include <spdlog/sinks/ostream_sink.h>

#include "log/log.hpp"

namespace tw::test {

struct LogCapture {
  std::ostringstream out;
  LogCapture() {
    tw::log::Settings s;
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

}  // namespace tw::test
