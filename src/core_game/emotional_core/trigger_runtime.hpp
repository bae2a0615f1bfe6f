#pragma once
// The running state of the story triggers, per trigger set: what waits to play, what plays, what may not fire
// again and until when. One replicated entity (TieredTriggerRuntimeSingleton) carries it for a game.
//
//   TriggerSetRuntime& rt = runtime.set(TriggerSet::Tier1);   // created empty on first look-up
//   enqueue(rt, "tier1.make_bascrete");
//
// The wire carries, per set: queue, active, once (the fired-once ids), cooldowns; the snapshots are local to
// the evaluating process and never encoded. A save keeps the Tier1 set's four fields separately.
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "core_game/emotional_core/memories.hpp"
#include "core_game/emotional_core/trigger_definitions.hpp"
#include "serial/schema.hpp"

namespace tarn {

struct TriggerSetRuntime {
  std::optional<Memories> memories_snapshot;  // the counters as of the last evaluation
  std::deque<std::string> queue;              // front plays next
  std::optional<std::string> active;          // playing now
  std::optional<Mood> mood_snapshot;
  std::set<std::string> fired_once;         // Once triggers that have started
  std::map<std::string, double> cooldowns;  // clock seconds from which a Cooldown trigger may fire again
  friend bool operator==(const TriggerSetRuntime&, const TriggerSetRuntime&) = default;
};
constexpr auto tw_describe(tw::serial::Tag<TriggerSetRuntime>) {
  using namespace tw::serial;
  using R = TriggerSetRuntime;
  return record<R>("TriggerSetRuntime", field("memories_snapshot", &R::memories_snapshot).skip(),
                   field("queue", &R::queue), field("active", &R::active),
                   field("mood_snapshot", &R::mood_snapshot).skip(), field("once", &R::fired_once),
                   field("cooldowns", &R::cooldowns));
}

struct TieredTriggerRuntime {
  std::map<TriggerSet, TriggerSetRuntime> sets;

  TriggerSetRuntime& set(TriggerSet s) { return sets[s]; }
  const TriggerSetRuntime* find(TriggerSet s) const {
    auto it = sets.find(s);
    return it == sets.end() ? nullptr : &it->second;
  }
  friend bool operator==(const TieredTriggerRuntime&, const TieredTriggerRuntime&) = default;
};
TW_RECORD(TieredTriggerRuntime, sets)

struct TieredTriggerRuntimeSingleton {};
TW_UNIT_RECORD(TieredTriggerRuntimeSingleton)

// Appends `id` unless it is playing or already waiting.
void enqueue(TriggerSetRuntime& rt, const std::string& id);

// What a restored save puts back: its queue, fired-once set and cooldowns; an interrupted trigger goes back to
// the front of the queue (unless already queued) so that it plays again from its start.
void restore_saved_runtime(TriggerSetRuntime& rt, std::deque<std::string> queue, std::optional<std::string> active,
                           std::set<std::string> fired_once, std::map<std::string, double> cooldowns);

}  // namespace tarn
