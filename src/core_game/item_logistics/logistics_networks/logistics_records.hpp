#pragma once
// The belt network's records on the replication wire. A value arriving from a peer is checked where it is
// decoded: a segment with unequal or empty lists, a buffer whose queue names missing, empty or repeated slots,
// or a lifter outside its stroke is refused there instead of reaching the code that relies on them.
#include <optional>
#include <string>

#include "app/app.hpp"
#include "core_game/item_logistics/components/logistics_components.hpp"
#include "core_game/item_logistics/logistics_networks/relationships.hpp"
#include "core_game/item_logistics/logistics_networks/segments.hpp"
#include "replication/registry.hpp"
#include "serial/wire.hpp"

namespace tarn {

inline std::optional<std::string> record_problem(const Merger& m) { return record_problem(m.buffer); }
inline std::optional<std::string> record_problem(const Splitter& s) { return record_problem(s.buffer); }

// The compact binary codec of T that also refuses a decoded value with a record problem.
template <class T>
tw::replication::Codec<T> checked_wire_codec() {
  tw::replication::Codec<T> c = tw::replication::wire_codec<T>();
  c.read = [](std::span<const std::uint8_t> in) -> tw::serial::Result<T> {
    auto r = tw::replication::wire_codec<T>().read(in);
    if (!r) return r;
    if (auto problem = record_problem(*r)) return tw::serial::Error(tw::serial::ErrorKind::InvalidValue, *problem);
    return r;
  };
  return c;
}

// Entity references of the segment records, translated between peers.
void map_segment_topology(RawSegmentTopology& t, tw::replication::EntityMapper& m);
template <class R>
void map_relation(R& r, tw::replication::EntityMapper& m) {
  r.target = m.map(r.target);
}

// Fills the belt network's slots of the replication order: the segment records with their checks, the relation
// that keeps a belt with its segment, the links and the placement cell (sent once). LogisticsSource fills two
// slots, as the peers' registration lists have it.
void replicate_belt_network(tw::app::App& app);

}  // namespace tarn
