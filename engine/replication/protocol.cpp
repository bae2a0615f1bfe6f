/*
 * Turns the replication layer's messages into bytes and back. UpdateWriter gathers despawns,
 * removals and changed components in separate buffers, and finish() joins them behind one kind
 * byte, each section led by its count; parse_update walks the same layout in the same order.
 * Indexed messages and the hello have their own write and parse pair. Parsing stops at the first
 * bad field and returns an error with no partial result, and parsed payloads are views into the
 * message, so the message must outlive them.
 */
#include "replication/protocol.hpp"

#include "serial/wire.hpp"

namespace tw::replication::protocol {

using serial::Error;
using serial::ErrorKind;
using serial::wire::Reader;

namespace {

// Emits seven bits per byte, lowest first, with the high bit set on all but the last byte. 300
// (0x12C) gives 0xAC, then 300 >> 7 = 2 gives 0x02; zero still gives one byte.
void put_varint(std::vector<std::uint8_t>& out, std::uint64_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<std::uint8_t>(v | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<std::uint8_t>(v));
}

Error framing(std::string text) { return Error(ErrorKind::Custom, std::move(text)); }

// Call only after a read on `r` has failed, since the text is built from the reader's stored
// error.
Error from_reader(const Reader& r, const char* what) { return framing(std::string(what) + ": " + r.error().message); }

// Refuses an id whose low 32 bits are zero, because change entries later go through
// Entity::from_bits without a further check.
bool get_entity(Reader& r, std::uint64_t& bits) {
  if (!r.get_varint<64>(bits)) return false;
  if ((bits & 0xFFFFFFFFu) == 0) return r.fail(ErrorKind::InvalidValue);
  return true;
}

}  // namespace

UpdateWriter::UpdateWriter() = default;

void UpdateWriter::despawn(std::uint64_t entity) {
  put_varint(despawn_buf_, entity);
  ++despawns_;
}

void UpdateWriter::removal(std::uint64_t entity, std::span<const std::uint32_t> rules) {
  put_varint(removal_buf_, entity);
  put_varint(removal_buf_, rules.size());
  for (std::uint32_t r : rules) put_varint(removal_buf_, r);
  ++removals_;
}

void UpdateWriter::begin_entity(std::uint64_t entity) {
  entity_ = entity;
  entity_components_ = 0;
  entity_buf_.clear();
}

// The length prefix lets the parser step over a value without knowing its type.
void UpdateWriter::component(std::uint32_t rule, std::span<const std::uint8_t> bytes) {
  put_varint(entity_buf_, rule);
  put_varint(entity_buf_, bytes.size());
  entity_buf_.insert(entity_buf_.end(), bytes.begin(), bytes.end());
  ++entity_components_;
}

// The component count stands before the components on the wire but is known only now, which is why
// they wait in entity_buf_. An entity with no components still yields an entry with count 0.
void UpdateWriter::end_entity() {
  put_varint(change_buf_, entity_);
  put_varint(change_buf_, entity_components_);
  change_buf_.insert(change_buf_.end(), entity_buf_.begin(), entity_buf_.end());
  ++changes_;
}

std::vector<std::uint8_t> UpdateWriter::finish() {
  std::vector<std::uint8_t> out;
  // 32 covers the kind byte and three counts of at most 10 bytes each: 1 + 3 * 10 = 31.
  out.reserve(size_hint() + 32);
  out.push_back(static_cast<std::uint8_t>(Kind::Update));
  put_varint(out, despawns_);
  out.insert(out.end(), despawn_buf_.begin(), despawn_buf_.end());
  put_varint(out, removals_);
  out.insert(out.end(), removal_buf_.begin(), removal_buf_.end());
  put_varint(out, changes_);
  out.insert(out.end(), change_buf_.begin(), change_buf_.end());
  // Resetting buffers and counts together leaves the writer empty, so the caller can go on with
  // the next message.
  despawn_buf_.clear();
  removal_buf_.clear();
  change_buf_.clear();
  despawns_ = removals_ = changes_ = 0;
  return out;
}

serial::Result<ParsedUpdate> parse_update(std::span<const std::uint8_t> msg, std::size_t rule_count) {
  if (msg.empty() || msg[0] != static_cast<std::uint8_t>(Kind::Update)) return framing("not an update message");
  Reader r(msg.subspan(1));
  ParsedUpdate u;
  std::uint64_t n = 0;
  // Every entry takes at least one byte, so no count can exceed the bytes left: nothing is reserved beyond
  // what the message could hold.
  auto count = [&](std::uint64_t& c, const char* what) -> bool {
    if (!r.get_varint<64>(c)) return false;
    if (c > r.remaining()) return r.fail(ErrorKind::EndOfInput);
    (void)what;
    return true;
  };
  if (!count(n, "despawns")) return from_reader(r, "update despawns");
  u.despawns.reserve(n);
  for (std::uint64_t i = 0; i < n; ++i) {
    std::uint64_t e;
    if (!get_entity(r, e)) return from_reader(r, "update despawn entity");
    u.despawns.push_back(e);
  }
  if (!count(n, "removals")) return from_reader(r, "update removals");
  u.removals.reserve(n);
  for (std::uint64_t i = 0; i < n; ++i) {
    ParsedUpdate::Removal rem;
    std::uint64_t k;
    if (!get_entity(r, rem.entity)) return from_reader(r, "update removal entity");
    if (!count(k, "removed components")) return from_reader(r, "update removal count");
    rem.rules.reserve(k);
    for (std::uint64_t j = 0; j < k; ++j) {
      std::uint64_t rule;
      if (!r.get_varint<32>(rule)) return from_reader(r, "update removal rule");
      // The bound check here is what lets the receiver index its rule list directly.
      if (rule >= rule_count) return framing("update removal names unregistered component " + std::to_string(rule));
      rem.rules.push_back(static_cast<std::uint32_t>(rule));
    }
    u.removals.push_back(std::move(rem));
  }
  if (!count(n, "changes")) return from_reader(r, "update changes");
  u.changes.reserve(n);
  for (std::uint64_t i = 0; i < n; ++i) {
    ParsedUpdate::Change ch;
    std::uint64_t k;
    if (!get_entity(r, ch.entity)) return from_reader(r, "update change entity");
    if (!count(k, "components")) return from_reader(r, "update component count");
    ch.components.reserve(k);
    for (std::uint64_t j = 0; j < k; ++j) {
      std::uint64_t rule, len;
      const std::uint8_t* data = nullptr;
      if (!r.get_varint<32>(rule)) return from_reader(r, "update component rule");
      if (rule >= rule_count) return framing("update names unregistered component " + std::to_string(rule));
      // No copy is made: `data` points into `msg`. The reader also checks that `len` bytes are
      // left.
      if (!r.get_varint<64>(len) || !r.get_span(len, data)) return from_reader(r, "update component bytes");
      ch.components.push_back({static_cast<std::uint32_t>(rule), std::span<const std::uint8_t>(data, len)});
    }
    u.changes.push_back(std::move(ch));
  }
  if (r.remaining() != 0) return framing("update has " + std::to_string(r.remaining()) + " trailing bytes");
  return u;
}

std::vector<std::uint8_t> write_indexed(Kind kind, std::uint32_t index, std::span<const std::uint8_t> payload) {
  std::vector<std::uint8_t> out;
  // One kind byte plus at most five bytes for a 32-bit varint.
  out.reserve(payload.size() + 6);
  out.push_back(static_cast<std::uint8_t>(kind));
  put_varint(out, index);
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

serial::Result<Indexed> parse_indexed(std::span<const std::uint8_t> msg, Kind kind, std::size_t count) {
  if (msg.empty() || msg[0] != static_cast<std::uint8_t>(kind)) return framing("unexpected message kind");
  Reader r(msg.subspan(1));
  std::uint64_t index;
  if (!r.get_varint<32>(index)) return from_reader(r, "message index");
  if (index >= count) return framing("unregistered message index " + std::to_string(index));
  // The payload is whatever the reader left over. For a 10-byte message with a one-byte index, 8
  // bytes remain and the view starts at offset 2. An empty payload is valid here.
  return Indexed{static_cast<std::uint32_t>(index), msg.subspan(msg.size() - r.remaining())};
}

// The fingerprint goes out as eight bytes, lowest first, built by shifts so that the host's byte
// order does not matter.
std::vector<std::uint8_t> write_hello(std::uint64_t fingerprint) {
  std::vector<std::uint8_t> out{static_cast<std::uint8_t>(Kind::Hello)};
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(fingerprint >> (8 * i)));
  return out;
}

serial::Result<std::uint64_t> parse_hello(std::span<const std::uint8_t> msg) {
  // One kind byte and eight fingerprint bytes; any other length is refused, which also keeps the
  // reads below in bounds.
  if (msg.size() != 9 || msg[0] != static_cast<std::uint8_t>(Kind::Hello)) return framing("malformed hello");
  std::uint64_t v = 0;
  // Each byte is widened to 64 bits before the shift; a plain byte would promote to int, where
  // shifts of 32 and more are undefined.
  for (int i = 0; i < 8; ++i) v |= std::uint64_t(msg[1 + i]) << (8 * i);
  return v;
}

}  // namespace tw::replication::protocol
