/*
 * Encodes and decodes the list of power links by hand and hooks the power components into their
 * replication slots. The writer and reader must agree byte for byte: a count, then from, to and
 * kind for each link. The reader treats its input as untrusted in length and value, and returns
 * either a complete list or an error, never a partial one.
 */
#include "core_game/power/power_records.hpp"

#include "networking/replication_order/replication_order.hpp"
#include "replication/replication.hpp"
#include "serial/wire.hpp"

namespace tarn {

namespace wire = tw::serial::wire;
using tw::serial::ErrorKind;

namespace {

// Everything is a varint. An empty list is the single byte 0; one link whose two entity bit
// patterns are both below 128 takes four bytes, one for the count and three for the link.
void write_connections(const PowerWireConnections& v, std::vector<std::uint8_t>& out) {
  wire::Writer w(out);
  w.put_varint(v.connections.size());
  for (const WireConnection& c : v.connections) {
    w.put_varint(c.from.to_bits());
    w.put_varint(c.to.to_bits());
    w.put_varint(c.is_attachment ? 1 : 0);
  }
}

// Reads in the order write_connections emits. With a count of 1000 and 10 bytes left, nothing is
// reserved, at most three links are read, and the next read fails and returns the reader's error.
tw::serial::Result<PowerWireConnections> read_connections(std::span<const std::uint8_t> in) {
  wire::Reader r(in);
  PowerWireConnections out;
  std::uint64_t count = 0;
  if (!r.get_varint<64>(count)) return tw::serial::Result<PowerWireConnections>(r.error());
  // Each connection takes at least three bytes, so a count beyond the input reserves nothing.
  tw::serial::reserve_bounded(out.connections, count <= r.remaining() ? count : 0,
                              tw::serial::reserve_cap<WireConnection>());
  for (std::uint64_t i = 0; i < count; ++i) {
    WireConnection c;
    std::uint64_t kind = 0;
    if (!r.read(c.from) || !r.read(c.to) || !r.get_varint<32>(kind)) {
      return tw::serial::Result<PowerWireConnections>(r.error());
    }
    // Only 0 and 1 are valid kinds. A 2 is rejected instead of being taken as true, so a decoded
    // list always encodes back to the same kinds.
    if (kind > 1) return tw::serial::Result<PowerWireConnections>(wire::make_error(ErrorKind::InvalidValue));
    c.is_attachment = kind == 1;
    out.connections.push_back(c);
  }
  // Bytes left after the last link mean that the count and the data disagree, so the whole list is
  // refused.
  if (r.remaining() != 0) return tw::serial::Result<PowerWireConnections>(wire::make_error(ErrorKind::InvalidValue));
  return out;
}

}  // namespace

tw::replication::Codec<PowerWireConnections> power_wire_connections_codec() {
  tw::replication::Codec<PowerWireConnections> c;
  c.write = write_connections;
  c.read = read_connections;
  return c;
}

// Each component is tied to its named slot, so a new one needs a slot of its own. Eight use plain
// replicate<T>; the link list alone passes a mode and a codec.
void register_power_replication(tw::app::App& app) {
  using tw::app::App;
  using tw::replication::replicate;
  using S = ReplicationSlot;
  fill_replication_slot(app, S::kPowerConsumer, [](App& a) { replicate<PowerConsumer>(a); });
  fill_replication_slot(app, S::kPowerProducer, [](App& a) { replicate<PowerProducer>(a); });
  fill_replication_slot(app, S::kPowerGrid, [](App& a) { replicate<PowerGrid>(a); });
  fill_replication_slot(app, S::kPowerGridMarker, [](App& a) { replicate<PowerGridMarker>(a); });
  fill_replication_slot(app, S::kPowerGridNode, [](App& a) { replicate<PowerGridNode>(a); });
  fill_replication_slot(app, S::kPowerGridDirty, [](App& a) { replicate<PowerGridDirty>(a); });
  fill_replication_slot(app, S::kPowerGridDirtySingleton, [](App& a) { replicate<PowerGridDirtySingleton>(a); });
  // OnChange is spelled out here because the codec is the argument after the mode.
  fill_replication_slot(app, S::kPowerWireConnections, [](App& a) {
    replicate<PowerWireConnections>(a, tw::replication::ReplicationMode::OnChange, power_wire_connections_codec());
  });
  fill_replication_slot(app, S::kPowerWireConnectionsSingleton,
                        [](App& a) { replicate<PowerWireConnectionsSingleton>(a); });
}

}  // namespace tarn
