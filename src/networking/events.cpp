/*
 * Converts an inventory transfer request to and from its wire bytes and renders references as
 * text. The codec pairs the two file-local functions, so the fields must be written and read in
 * the same order. The reader rejects malformed input instead of returning a partly filled request.
 */
#include "networking/events.hpp"

#include <fmt/format.h>

#include "serial/wire.hpp"

namespace tarn {

namespace wire = tw::serial::wire;
using tw::serial::ErrorKind;
using tw::serial::Result;

namespace {

void write_ref(wire::Writer& w, const InventoryRef& r) {
  w.put_byte(static_cast<std::uint8_t>(r.kind));
  if (r.names_building()) w.put_varint(r.building.to_bits());
}

// The kind is checked before the cast, so out never holds a value outside the enumeration. The
// bound is the last enumerator and must move if one is added after it. For ActiveMekframe no
// entity follows, and the read ends there.
bool read_ref(wire::Reader& r, InventoryRef& out) {
  std::uint64_t kind = 0;
  if (!r.get_varint<32>(kind)) return false;
  if (kind > static_cast<std::uint64_t>(InventoryRef::Kind::BeltOutputBuffer)) return false;
  out.kind = static_cast<InventoryRef::Kind>(kind);
  return !out.names_building() || r.read(out.building);
}

void write_transfer(const InventoryTransferRequest& v, std::vector<std::uint8_t>& out) {
  wire::Writer w(out);
  write_ref(w, v.source);
  w.put_varint(v.source_slot);
  write_ref(w, v.target);
  w.put_varint(v.target_slot);
  (void)wire::encode(v.amount, out);
}

Result<InventoryTransferRequest> read_transfer(std::span<const std::uint8_t> in) {
  wire::Reader r(in);
  InventoryTransferRequest v;
  // The && chain stops at the first failed read, so later fields are not read from a wrong offset.
  const bool ok = read_ref(r, v.source) && r.get_varint<64>(v.source_slot) && read_ref(r, v.target) &&
                  r.get_varint<64>(v.target_slot) && r.read(v.amount);
  // An unknown kind leaves the reader itself without an error, so that case needs its own
  // InvalidValue.
  if (!ok) return r.failed() ? Result<InventoryTransferRequest>(r.error()) : wire::make_error(ErrorKind::InvalidValue);
  // Leftover bytes make the whole message invalid.
  if (r.remaining() != 0) return wire::make_error(ErrorKind::InvalidValue);
  return v;
}

}  // namespace

const char* inventory_ref_kind_name(InventoryRef::Kind k) {
  switch (k) {
    case InventoryRef::Kind::ActiveMekframe:
      return "ActiveMekframe";
    case InventoryRef::Kind::Tier1Core:
      return "Tier1Core";
    case InventoryRef::Kind::Splitter:
      return "Splitter";
    case InventoryRef::Kind::Merger:
      return "Merger";
    case InventoryRef::Kind::BeltInputBuffer:
      return "BeltInputBuffer";
    case InventoryRef::Kind::BeltOutputBuffer:
      return "BeltOutputBuffer";
  }
  // Reached only if k holds a value outside the enumerators.
  return "?";
}

std::string InventoryRef::to_string() const {
  if (!names_building()) return inventory_ref_kind_name(kind);
  return fmt::format("{} {{ building: {} }}", inventory_ref_kind_name(kind), building.to_string());
}

tw::replication::Codec<InventoryTransferRequest> inventory_transfer_codec() {
  tw::replication::Codec<InventoryTransferRequest> c;
  c.write = write_transfer;
  c.read = read_transfer;
  return c;
}

}  // namespace tarn
