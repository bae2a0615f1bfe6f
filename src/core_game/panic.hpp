#pragma once
// Stopping the program on a violated invariant. The message goes to the log and to stderr; the process then
// aborts, so the log file lacks its clean-exit line and the next start offers a crash report.
#include <string_view>

namespace tarn {

[[noreturn]] void panic(std::string_view message);

}  // namespace tarn
