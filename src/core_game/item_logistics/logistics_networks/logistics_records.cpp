#include "core_game/item_logistics/logistics_networks/logistics_records.hpp"

#include "replication/replication.hpp"

namespace tarn {

void map_segment_topology(RawSegmentTopology& t, tw::replication::EntityMapper& m) {
  for (tw::ecs::Entity& e : t.path) e = m.map(e);
}

void replicate_belt_network(tw::app::App& app) {
  using namespace tw::replication;
  replicate<RawSegmentTopology>(app, ReplicationMode::OnChange, checked_wire_codec<RawSegmentTopology>(),
                                map_segment_topology);
  replicate<SegmentTraffic>(app, ReplicationMode::OnChange, checked_wire_codec<SegmentTraffic>());
  replicate<BelongToSegment>(app, ReplicationMode::OnChange, wire_codec<BelongToSegment>(),
                             map_relation<BelongToSegment>);
  replicate_relation<BelongToSegment>(app, map_relation<BelongToSegment>);
  replicate<LogisticsSource>(app, ReplicationMode::OnChange, wire_codec<LogisticsSource>(),
                             map_relation<LogisticsSource>);
  replicate<LogisticsSource>(app, ReplicationMode::OnChange, wire_codec<LogisticsSource>(),
                             map_relation<LogisticsSource>);
  replicate<LogisticsSink>(app, ReplicationMode::OnChange, wire_codec<LogisticsSink>(), map_relation<LogisticsSink>);
  replicate<BeltConnectableThingAdded>(app);
}

}  // namespace tarn
