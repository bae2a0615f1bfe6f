#include "core_game/panic.hpp"

#include <cstdlib>

#include "log/log.hpp"

namespace tarn {

void panic(std::string_view message) {
  // Without a configured back end the logger falls back to the console, so the message is never lost.
  tw::log::target("panic")->critical("{}", message);
  // Drain the writer so the message reaches the console and the log file before the process dies.
  tw::log::shutdown();
  std::abort();
}

}  // namespace tarn
