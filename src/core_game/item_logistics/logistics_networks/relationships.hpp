#pragma once
// The relations of the belt network: a member belt to its segment, a feeding building to the segment whose head
// it feeds, a consuming building to the segment whose tail feeds it, and the placement cell that joins a
// building to the network.
#include <glm/vec3.hpp>

#include "ecs/hierarchy.hpp"
#include "replication/entity_serial.hpp"
#include "serial/glm.hpp"
#include "serial/schema.hpp"

namespace tarn {

// The placement cell of a building with belt connection points (its GridAnchor cell); adding it joins the
// building to the belt network.
struct BeltConnectableThingAdded {
  glm::ivec3 cell{0};
  friend bool operator==(const BeltConnectableThingAdded&, const BeltConnectableThingAdded&) = default;
};
TW_WRAPPER(BeltConnectableThingAdded, cell)

struct SegmentMembership {};
struct SegmentSource {};
struct SegmentSink {};

// On each member belt, naming its segment; the segment lists its belts (unordered) in SegmentMembers.
using BelongToSegment = tw::ecs::RelationOf<SegmentMembership>;
using SegmentMembers = tw::ecs::RelationTargets<SegmentMembership>;
// On a building whose output feeds a segment's head; the segment lists them in SourcedBy.
using LogisticsSource = tw::ecs::RelationOf<SegmentSource>;
using SourcedBy = tw::ecs::RelationTargets<SegmentSource>;
// On a building that takes items from a segment's tail; the segment lists them in SinksTo.
using LogisticsSink = tw::ecs::RelationOf<SegmentSink>;
using SinksTo = tw::ecs::RelationTargets<SegmentSink>;

// Each relation travels as the segment's entity id.
constexpr auto tw_describe(tw::serial::Tag<BelongToSegment>) {
  return tw::serial::wrapper("BelongToSegment", &BelongToSegment::target);
}
constexpr auto tw_describe(tw::serial::Tag<LogisticsSource>) {
  return tw::serial::wrapper("LogisticsSource", &LogisticsSource::target);
}
constexpr auto tw_describe(tw::serial::Tag<LogisticsSink>) {
  return tw::serial::wrapper("LogisticsSink", &LogisticsSink::target);
}

}  // namespace tarn
