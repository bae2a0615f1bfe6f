/*
 * Changes a set's waiting queue without adding an id twice: new ids go to the back, an interrupted
 * trigger to the front.
 */
#include "core_game/emotional_core/trigger_runtime.hpp"

#include <algorithm>
#include <utility>

namespace tarn {

void enqueue(TriggerSetRuntime& rt, const std::string& id) {
  if (rt.active == id) return;
  if (std::find(rt.queue.begin(), rt.queue.end(), id) != rt.queue.end()) return;
  rt.queue.push_back(id);
}

void restore_saved_runtime(TriggerSetRuntime& rt, std::deque<std::string> queue, std::optional<std::string> active,
                           std::set<std::string> fired_once, std::map<std::string, double> cooldowns) {
  rt.queue = std::move(queue);
  rt.fired_once = std::move(fired_once);
  rt.cooldowns = std::move(cooldowns);
  rt.active.reset();
  // Active `a` with queue [b, c] gives [a, b, c]; with [b, a] the queue keeps its order.
  if (active && std::find(rt.queue.begin(), rt.queue.end(), *active) == rt.queue.end()) {
    rt.queue.push_front(*active);
  }
}

}  // namespace tarn
