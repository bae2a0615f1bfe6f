#pragma once

#include <chrono>
#include <functional>

namespace tw::net {

// Monotonic time in nanoseconds. The transport never reads a clock itself: tests drive it by hand.
using Nanos = std::chrono::nanoseconds;
using Clock = std::function<Nanos()>;

// The process's steady clock, the default for real endpoints.
Clock steady_clock();

// A clock that only moves when told to.
class ManualClock {
 public:
  explicit ManualClock(Nanos start = Nanos{1'000'000'000}) : now_(start) {}
  Nanos now() const { return now_; }
  void advance(Nanos d) { now_ += d; }
  // A Clock reading this object; the object must outlive every user of the returned function.
  Clock fn() const {
    return [this] { return now_; };
  }

 private:
  Nanos now_;
};

}  // namespace tw::net
