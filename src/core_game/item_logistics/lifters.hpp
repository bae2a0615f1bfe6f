#pragma once
// Lifters and lowerers on the authoritative copy: each takes one arrived item off the segment that feeds it,
// carries it in a timed stroke into its output buffer and returns empty.
#include "app/app.hpp"
#include "core_game/item_logistics/logistics_networks/devices.hpp"
#include "core_game/item_logistics/logistics_networks/network_systems.hpp"

namespace tarn {

template <class L>
using LifterIntakeQuery = tw::ecs::Query<tw::ecs::Entity, tw::ecs::Mut<L>, LifterSpeed&,
                                         tw::ecs::Opt<const LogisticsSink>, tw::ecs::Opt<const BeltOutputBuffer>>;
template <class L>
using LifterMotionQuery = tw::ecs::Query<tw::ecs::Entity, L&, LifterSpeed&, tw::ecs::Mut<BeltOutputBuffer>>;
using LifterSegments = tw::ecs::Query<const RawSegmentTopology&, tw::ecs::Mut<SegmentTraffic>, const SegmentSplines&>;

// Intake reports the segments it takes from to the network's feed of changed segments.
using FeedParam = std::optional<tw::ecs::ResMut<SegmentChangeFeed>>;
void collect_lifter_inputs(LifterIntakeQuery<LifterLevel1> lifters, LifterSegments segments, FeedParam feed);
void drive_lifter_motion(LifterMotionQuery<LifterLevel1> lifters, tw::ecs::Res<tw::app::Time<>> time,
                         tw::ecs::Res<ItemRegistry> items);
void collect_lowerer_inputs(LifterIntakeQuery<LowererLevel1> lowerers, LifterSegments segments, FeedParam feed);
void drive_lowerer_motion(LifterMotionQuery<LowererLevel1> lowerers, tw::ecs::Res<tw::app::Time<>> time,
                          tw::ecs::Res<ItemRegistry> items);

}  // namespace tarn

namespace tarn {

// Each plug-in gives its devices their run-time stroke speed and runs intake, then motion, where the app is not
// a connected client and while such a device exists.
struct LifterLevel1Plugin {
  void build(tw::app::App& app);
};
struct LowererLevel1Plugin {
  void build(tw::app::App& app);
};

}  // namespace tarn
