/*
 * Runs lifters and lowerers with the same two templates: intake takes an item from a belt segment
 * into an idle machine, and motion advances the stroke and updates the output buffer. The plug-ins
 * chain the two, so motion sees an item taken in the same update. Both steps avoid marking
 * components as changed when nothing has changed.
 */
#include "core_game/item_logistics/lifters.hpp"

#include <fmt/format.h>

#include "core_game/authority.hpp"
#include "core_game/building_management/building_type.hpp"
#include "replication/conditions.hpp"
#include "replication/replication.hpp"

namespace tarn {

using namespace tw::ecs;
using namespace tw::app;

namespace {

template <class L>
void intake(LifterIntakeQuery<L>& lifters, LifterSegments& segments, FeedParam& feed) {
  SlotLookup segment_at(segments);
  for (auto [e, lifter, speed, sink, output] : lifters) {
    // A machine takes input only when it has a sink, is idle and its output buffer, if it has one,
    // is empty.
    if (!sink || lifter.get().stage != LifterStage::Idle) continue;
    if (output && output->quantity != 0) continue;
    auto hit = segment_at.get(sink->target, speed.segment_slots.data());
    if (!hit) continue;
    auto [topology, traffic, splines] = *hit;
    if (traffic.get().items.empty()) continue;
    // Handed over past change detection, because the attempt may fail; lifter and traffic are
    // marked by hand below once an item is taken.
    const std::optional<SegmentRef> ref = SegmentRef{&topology, &traffic.bypass_change_detection(), &splines};
    if (take_lifter_input(lifter.bypass_change_detection(), speed, output, ref)) {
      lifter.set_changed();
      traffic.set_changed();
      // Feed is optional; when present, it records the segment that lost an item.
      if (feed) feed->bypass_change_detection().changed.push_back(sink->target);
    }
  }
}

template <class L>
void motion(LifterMotionQuery<L>& lifters, float dt, const ItemRegistry& items) {
  const std::string_view kind =
      building_type_id(std::is_same_v<L, LowererLevel1> ? BuildingType::LowererLevel1 : BuildingType::LifterLevel1);
  for (auto [e, lifter, speed, output] : lifters) {
    // Works on a copy, so that the write-back below marks the output as changed only if the buffer
    // really differs.
    BeltOutputBuffer buffer = output.get();
    // Named only where a message may need it: the kind's id and the entity.
    const bool may_warn = lifter.stage == LifterStage::Unloading && !lifter.carried;
    advance_lifter_stroke(lifter, speed, buffer, dt, items,
                          may_warn ? fmt::format("{} {}", kind, e.to_string()) : std::string());
    output.set_if_neq(buffer);
  }
}

}  // namespace

void collect_lifter_inputs(LifterIntakeQuery<LifterLevel1> lifters, LifterSegments segments, FeedParam feed) {
  intake(lifters, segments, feed);
}
void drive_lifter_motion(LifterMotionQuery<LifterLevel1> lifters, Res<Time<>> time, Res<ItemRegistry> items) {
  motion(lifters, time->delta_secs(), *items);
}
void collect_lowerer_inputs(LifterIntakeQuery<LowererLevel1> lowerers, LifterSegments segments, FeedParam feed) {
  intake(lowerers, segments, feed);
}
void drive_lowerer_motion(LifterMotionQuery<LowererLevel1> lowerers, Res<Time<>> time, Res<ItemRegistry> items) {
  motion(lowerers, time->delta_secs(), *items);
}

namespace {

template <class L>
void give_stroke_speed(App& app) {
  // Runs when the machine component is added. insert_if_new keeps a LifterSpeed the entity already
  // has, so a custom one is not overwritten by the default.
  app.add_observer([](On<Add, L> ev, Commands cmd) { cmd.entity(ev.entity()).insert_if_new(LifterSpeed{}); });
}

}  // namespace

void LifterLevel1Plugin::build(App& app) {
  give_stroke_speed<LifterLevel1>(app);
  // Skipped while no lifter exists or this side is not authoritative.
  app.add_systems(Update, systems(collect_lifter_inputs, drive_lifter_motion)
                              .chain()
                              .run_if(any_with_component<LifterLevel1>() && authoritative()));
}

void LowererLevel1Plugin::build(App& app) {
  give_stroke_speed<LowererLevel1>(app);
  app.add_systems(Update, systems(collect_lowerer_inputs, drive_lowerer_motion)
                              .chain()
                              .run_if(any_with_component<LowererLevel1>() && authoritative()));
}

}  // namespace tarn
