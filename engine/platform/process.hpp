#pragma once
// Starting a helper program that the caller does not wait for.
#include <sys/types.h>

#include <optional>

namespace tw::platform {

// Starts `argv[0]` (looked up on PATH) with the arguments as given, no shell involved, and reaps it on a
// thread of its own when it ends, so it never lingers as a zombie. The child's process id, or nothing when it
// could not be started. `argv` ends with a null pointer.
std::optional<pid_t> spawn_detached(const char* const argv[]);

}  // namespace tw::platform
