#pragma once
// The run's log file and the test of whether the previous run ended in an orderly way.
#include <filesystem>
#include <optional>
#include <string>

#include <spdlog/common.h>

#include "platform/dirs.hpp"

namespace tarn {

inline constexpr const char* kLogFileName = "tarnwright.log";

// "<data dir>/logs", created when missing; "." when it cannot be created. Stops the program when no per-user
// directory can be determined.
std::filesystem::path log_directory(const tw::platform::EnvLookup& env = tw::platform::process_env());

// True when the previous log exists, reads as UTF-8 text and no line of it contains the clean-exit marker.
bool previous_session_crashed(const tw::platform::EnvLookup& env = tw::platform::process_env());

// The whole previous log, or nothing when it cannot be read as text.
std::optional<std::string> read_previous_log(const tw::platform::EnvLookup& env = tw::platform::process_env());

// Removes the previous log so this run's log starts as a new file.
void clear_log_file(const tw::platform::EnvLookup& env = tw::platform::process_env());

// The sink that writes this run's log file (plain text, never rotated).
spdlog::sink_ptr file_log_layer(const tw::platform::EnvLookup& env = tw::platform::process_env());

}  // namespace tarn
