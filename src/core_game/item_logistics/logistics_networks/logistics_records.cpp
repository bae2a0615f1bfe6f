/*
 * Registers the belt network's records for replication, each in a named slot of the replication
 * order. Records that refer to entities also get a mapping function, which rewrites those
 * references for the receiving peer.
 */
#include "core_game/item_logistics/logistics_networks/logistics_records.hpp"

#include "networking/replication_order/replication_order.hpp"
#include "replication/replication.hpp"

namespace tarn {

void map_segment_topology(RawSegmentTopology& t, tw::replication::EntityMapper& m) {
  // Rewrites the path in place, keeping its length and order, since an item's progress is read
  // against a belt's position in it.
  for (tw::ecs::Entity& e : t.path) e = m.map(e);
}

void replicate_belt_network(tw::app::App& app) {
  using namespace tw::replication;
  using S = ReplicationSlot;
  using tw::app::App;
  fill_replication_slot(app, S::kBelongToSegmentRelation,
                        [](App& a) { replicate_relation<BelongToSegment>(a, map_relation<BelongToSegment>); });
  fill_replication_slot(app, S::kBelongToSegment, [](App& a) {
    replicate<BelongToSegment>(a, ReplicationMode::OnChange, wire_codec<BelongToSegment>(),
                               map_relation<BelongToSegment>);
  });
  fill_replication_slot(app, S::kRawSegmentTopology, [](App& a) {
    // The checked codec turns a malformed topology into a decode error.
    replicate<RawSegmentTopology>(a, ReplicationMode::OnChange, checked_wire_codec<RawSegmentTopology>(),
                                  map_segment_topology);
  });
  fill_replication_slot(app, S::kSegmentTraffic, [](App& a) {
    replicate<SegmentTraffic>(a, ReplicationMode::OnChange, checked_wire_codec<SegmentTraffic>());
  });
  // Uses mode Once, so do not count on later changes to this record reaching peers.
  fill_replication_slot(app, S::kBeltConnectableThingAdded,
                        [](App& a) { replicate<BeltConnectableThingAdded>(a, ReplicationMode::Once); });
  fill_replication_slot(app, S::kLogisticsSink, [](App& a) {
    replicate<LogisticsSink>(a, ReplicationMode::OnChange, wire_codec<LogisticsSink>(), map_relation<LogisticsSink>);
  });
  // One registration shared by both slots below, so the two cannot drift apart.
  auto source = [](App& a) {
    replicate<LogisticsSource>(a, ReplicationMode::OnChange, wire_codec<LogisticsSource>(),
                               map_relation<LogisticsSource>);
  };
  fill_replication_slot(app, S::kLogisticsSource, source);
  fill_replication_slot(app, S::kLogisticsSourceAgain, source);
}

}  // namespace tarn
