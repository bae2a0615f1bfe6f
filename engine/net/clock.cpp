/*
 * Wraps std::chrono::steady_clock as a Clock that returns nanoseconds since its epoch.
 */
#include "net/clock.hpp"

namespace tw::net {

Clock steady_clock() {
  return [] { return std::chrono::duration_cast<Nanos>(std::chrono::steady_clock::now().time_since_epoch()); };
}

}  // namespace tw::net
