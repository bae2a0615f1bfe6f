#pragma once
// Framing of the replication layer's messages inside transport messages (see docs/replication.md).
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "serial/result.hpp"

namespace tw::replication::protocol {

// First byte of every replication message.
enum class Kind : std::uint8_t {
  Update = 0x01,         // server -> client: despawns, removals, insertions and changes
  Event = 0x02,          // server -> client: a server event
  Hello = 0x10,          // client -> server: the registration fingerprint, first message of a connection
  ClientMessage = 0x11,  // client -> server: a client message
};

// ---- update

class UpdateWriter {
 public:
  UpdateWriter();
  void despawn(std::uint64_t entity);
  void removal(std::uint64_t entity, std::span<const std::uint32_t> rules);
  // One entity's inserted or changed components: begin, then component() for each, then end.
  void begin_entity(std::uint64_t entity);
  void component(std::uint32_t rule, std::span<const std::uint8_t> bytes);
  void end_entity();
  bool empty() const { return despawns_ == 0 && removals_ == 0 && changes_ == 0; }
  std::size_t size_hint() const { return despawn_buf_.size() + removal_buf_.size() + change_buf_.size(); }
  std::vector<std::uint8_t> finish();

 private:
  std::vector<std::uint8_t> despawn_buf_, removal_buf_, change_buf_, entity_buf_;
  std::uint64_t despawns_ = 0, removals_ = 0, changes_ = 0;
  std::uint64_t entity_ = 0;
  std::uint64_t entity_components_ = 0;
};

struct ParsedUpdate {
  struct Removal {
    std::uint64_t entity;
    std::vector<std::uint32_t> rules;
  };
  struct Component {
    std::uint32_t rule;
    std::span<const std::uint8_t> bytes;
  };
  struct Change {
    std::uint64_t entity;
    std::vector<Component> components;
  };
  std::vector<std::uint64_t> despawns;
  std::vector<Removal> removals;
  std::vector<Change> changes;
};

// Checks the framing of a whole update message (kind byte included): counts, entity ids, rule indices below
// `rule_count`, lengths, no bytes left over. Component bytes are views into `msg`.
serial::Result<ParsedUpdate> parse_update(std::span<const std::uint8_t> msg, std::size_t rule_count);

// ---- events, hello, client messages

std::vector<std::uint8_t> write_indexed(Kind kind, std::uint32_t index, std::span<const std::uint8_t> payload);
struct Indexed {
  std::uint32_t index;
  std::span<const std::uint8_t> payload;
};
// An Event or ClientMessage: kind, varint index below `count`, payload to the end.
serial::Result<Indexed> parse_indexed(std::span<const std::uint8_t> msg, Kind kind, std::size_t count);

std::vector<std::uint8_t> write_hello(std::uint64_t fingerprint);
serial::Result<std::uint64_t> parse_hello(std::span<const std::uint8_t> msg);

}  // namespace tw::replication::protocol
