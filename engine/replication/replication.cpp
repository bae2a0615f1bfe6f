/*
 * Keeps clients' worlds in step with the server's. Early in the frame server_receive admits peers
 * and hands their messages to handlers, and client_receive applies updates and events. At the end
 * of the frame the server collects what changed since its last pass, writes it as update messages,
 * then drains events, and the client drains its own messages. A peer must first send a matching
 * fingerprint, then gets one snapshot, then deltas. ServerEntityMap ties server entities to client
 * ones. Handlers and observers run in the middle of these passes and may remove the transport or
 * entities, hence the repeated lookups.
 */
#include "replication/replication.hpp"
#include "replication/conditions.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <numeric>

#include "replication/protocol.hpp"

namespace tw::replication {

using ecs::PoolBase;
using ecs::Tick;

// Falls back to the raw number when the bits do not form an entity.
std::string ClientId::to_string() const {
  if (is_server()) return "Server";
  if (auto e = entity()) return "Client(" + e->to_string() + ")";
  return "Client(" + std::to_string(bits) + ")";
}

// ---------------------------------------------------------------------------------------------------------
// Registry

namespace {
// Takes the running hash as `h`, so successive calls hash one long string. The loop variable is
// unsigned so that bytes from 0x80 up are not sign-extended before the xor.
std::uint64_t fnv1a(std::uint64_t h, std::string_view s) {
  for (unsigned char c : s) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  return h;
}
}  // namespace

// Order counts because messages name rules by their index in these lists. The kind prefix and
// closing newline keep neighbouring entries apart. Codecs and mapping functions do not enter the
// hash, so both peers must keep those equal by other means.
std::uint64_t ReplicationRegistry::fingerprint() const {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (auto& c : components)
    h = fnv1a(h, "component " + c->name + (c->mode == ReplicationMode::Once ? " once\n" : " on-change\n"));
  for (auto& r : relations) h = fnv1a(h, "relation " + r->name + "\n");
  for (auto& m : client_messages)
    h = fnv1a(h, "client-message " + m->name + " " + std::to_string(int(m->channel)) + "\n");
  for (auto& e : server_events) h = fnv1a(h, "server-event " + e->name + " " + std::to_string(int(e->channel)) + "\n");
  return h;
}

// Returns the first match. When a type is registered twice that is the earlier rule, the one that
// sends the value.
std::size_t ReplicationRegistry::find_component(ecs::TypeId type) const {
  for (std::size_t i = 0; i < components.size(); ++i)
    if (components[i]->type == type) return i;
  return SIZE_MAX;
}

namespace detail {
// Throws std::logic_error if the registry resource is absent; ReplicationPlugin::build creates it,
// so the plugin has to be added first.
ReplicationRegistry& registry(app::App& app) {
  auto* r = app.world().get_resource_untracked<ReplicationRegistry>();
  if (!r) throw std::logic_error("replication: add ReplicationPlugin before registering");
  return *r;
}
}  // namespace detail

// ---------------------------------------------------------------------------------------------------------
// Entity map

std::optional<Entity> ServerEntityMap::to_client(std::uint64_t server_bits) const {
  auto it = to_client_.find(server_bits);
  if (it == to_client_.end()) return std::nullopt;
  return it->second;
}
std::optional<std::uint64_t> ServerEntityMap::to_server(Entity client) const {
  auto it = to_server_.find(client);
  if (it == to_server_.end()) return std::nullopt;
  return it->second;
}
// An existing pair for this server entity is dropped in both directions first; otherwise its
// former client entity would still translate to `server_bits`.
void ServerEntityMap::insert(std::uint64_t server_bits, Entity client) {
  if (auto old = erase(server_bits)) to_server_.erase(*old);
  to_client_[server_bits] = client;
  to_server_[client] = server_bits;
}
// Removes both directions and returns the client entity, so the caller can despawn it. The world
// itself is not touched here.
std::optional<Entity> ServerEntityMap::erase(std::uint64_t server_bits) {
  auto it = to_client_.find(server_bits);
  if (it == to_client_.end()) return std::nullopt;
  Entity e = it->second;
  to_client_.erase(it);
  to_server_.erase(e);
  return e;
}
void ServerEntityMap::clear() {
  to_client_.clear();
  to_server_.clear();
}

// ---------------------------------------------------------------------------------------------------------
// Internal state

namespace {

// A peer moves one way: connected, then authorized once its fingerprint matches, then synced once
// the snapshot has been sent. A peer that is not authorized gets neither updates nor events.
struct ServerPeer {
  Entity connection;
  app::Duration connected_at{};  // real time of the app
  bool authorized = false;
  bool synced = false;  // has the initial snapshot; gets deltas from now on
};

struct ServerReplication {
  std::unordered_map<net::ClientId, ServerPeer> peers;
  std::vector<net::ClientId> order;   // connection order, for deterministic sending
  const net::Server* seen = nullptr;  // the transport the peers belong to
  // The change tick of the previous delta pass; the next pass looks for writes after it.
  Tick last_tick = 0;
  ecs::MessageCursor replicated_removed;
  // One cursor per component rule, at the same index as the rule. collect_delta grows the list
  // when rules were added.
  std::vector<ecs::MessageCursor> rule_removed;
  // Pools record removals only while someone reads them: these are the pools this server has signed up to.
  std::vector<const PoolBase*> watched;
};

namespace {

void watch_removals(ServerReplication& sr, PoolBase* pool) {
  // collect_delta calls this every frame, so the reader count may rise only on the first call for
  // a pool.
  if (std::find(sr.watched.begin(), sr.watched.end(), pool) != sr.watched.end()) return;
  ++pool->removed_readers;
  sr.watched.push_back(pool);
}

}  // namespace

struct ClientReplication {
  const net::Client* seen = nullptr;  // the transport the map belongs to
};

// Yields zero when the world has no real-time clock.
app::Duration real_now(const World& w) {
  auto* t = w.get_resource<app::Time<app::Real>>();
  return t ? t->elapsed() : app::Duration{};
}

// An unknown id is ignored, so calling this twice is harmless. The peer leaves both the map and
// the order list before its entity is despawned, because the despawn runs observers, which must
// not find a half-removed peer.
void forget_peer(World& w, ServerReplication& sr, net::ClientId id) {
  auto it = sr.peers.find(id);
  if (it == sr.peers.end()) return;
  Entity conn = it->second.connection;
  sr.peers.erase(it);
  sr.order.erase(std::remove(sr.order.begin(), sr.order.end(), id), sr.order.end());
  if (w.contains(conn)) w.despawn(conn);
}

// ---- collecting what to send

struct EntityEntry {
  Entity entity;
  // A dense index holds only while the pool is not changed, so entries must be written out before
  // the world is modified again.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> components;  // (rule, dense index in its pool)
};

// Entries keep the order in which entities were first seen, while the index finds them by id. A
// reference from get() lasts only until the next get(), which may grow the vector.
class EntrySet {
 public:
  EntityEntry& get(Entity e) {
    // The current size is the slot the new entry is about to take; for a known entity try_emplace
    // leaves the stored slot alone.
    auto [it, fresh] = index_.try_emplace(e.to_bits(), entries_.size());
    if (fresh) entries_.push_back(EntityEntry{e, {}});
    return entries_[it->second];
  }
  std::size_t find(Entity e) const {
    auto it = index_.find(e.to_bits());
    return it == index_.end() ? SIZE_MAX : it->second;
  }
  std::vector<EntityEntry>& entries() { return entries_; }
  bool empty() const { return entries_.empty(); }

 private:
  std::vector<EntityEntry> entries_;
  std::unordered_map<std::uint64_t, std::size_t> index_;
};

// Despawns and removals hold plain entity bits, since those need no further lookup. Changes refer
// to values still in the pools and are serialized by write_updates.
struct Collected {
  std::vector<std::uint64_t> despawns;
  std::vector<std::pair<std::uint64_t, std::vector<std::uint32_t>>> removals;
  EntrySet changes;
};

// Follows parents up to the entry that is its own parent, shortening the path on the way. With the
// chain 3 -> 2 -> 1 -> 0, a call for 3 points 3 at 1, moves to 1 and returns 0.
std::size_t find_root(std::vector<std::size_t>& parent, std::size_t i) {
  while (parent[i] != i) {
    parent[i] = parent[parent[i]];
    i = parent[i];
  }
  return i;
}

// Writes the collected changes as update messages of about kUpdateChunkBytes, keeping entities that a
// relation links in one message.
std::vector<std::vector<std::uint8_t>> write_updates(World& w, const ReplicationRegistry& reg, Collected& c) {
  auto& entries = c.changes.entries();
  // Every entry starts as its own group; each relation then merges two groups.
  std::vector<std::size_t> parent(entries.size());
  std::iota(parent.begin(), parent.end(), std::size_t{0});
  if (!reg.relations.empty()) {
    std::vector<Entity> linked;
    for (std::size_t i = 0; i < entries.size(); ++i)
      for (auto& rel : reg.relations) {
        // related() appends, so the targets of the previous relation have to go first.
        linked.clear();
        rel->related(w, entries[i].entity, linked);
        for (Entity t : linked) {
          std::size_t j = c.changes.find(t);
          // The target has nothing to send in this batch, so there is no entry to keep together
          // with this one.
          if (j == SIZE_MAX) continue;
          std::size_t a = find_root(parent, i), b = find_root(parent, j);
          // The lower index becomes the root, so grouping does not depend on the order in which
          // links are found. With entries 0, 1 and 2, links 2 -> 1 and 1 -> 0 leave all three
          // under root 0.
          if (a != b) parent[std::max(a, b)] = std::min(a, b);
        }
      }
  }
  // Groups in order of their first member.
  std::vector<std::vector<std::size_t>> groups;
  // Indexed by root entry; SIZE_MAX means that root has no group yet.
  std::vector<std::size_t> group_of(entries.size(), SIZE_MAX);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    std::size_t root = find_root(parent, i);
    if (group_of[root] == SIZE_MAX) {
      group_of[root] = groups.size();
      groups.emplace_back();
    }
    groups[group_of[root]].push_back(i);
  }

  std::vector<std::vector<std::uint8_t>> out;
  protocol::UpdateWriter writer;
  // Despawns and removals all go into the first message. Updates travel on the ordered channel, so
  // a client handles them before the changes of later messages.
  for (auto d : c.despawns) writer.despawn(d);
  for (auto& [e, rules] : c.removals) writer.removal(e, rules);
  std::vector<std::uint8_t> bytes;
  for (auto& g : groups) {
    // The size is checked between groups and not inside one, so linked entities are never split. A
    // message just under the limit still takes the next group whole and may end up well over it.
    if (!writer.empty() && writer.size_hint() >= kUpdateChunkBytes) out.push_back(writer.finish());
    for (std::size_t i : g) {
      EntityEntry& en = entries[i];
      writer.begin_entity(en.entity.to_bits());
      for (auto [rule, dense] : en.components) {
        const ComponentRule& r = *reg.components[rule];
        PoolBase* pool = w.pool_by_id(r.type);
        // The buffer is shared by all components, and codecs append to it.
        bytes.clear();
        r.write(pool->get_ptr(dense), bytes);
        writer.component(rule, bytes);
      }
      writer.end_entity();
    }
  }
  if (!writer.empty()) out.push_back(writer.finish());
  return out;
}

void send_updates(net::Server& server, net::ClientId id, const std::vector<std::vector<std::uint8_t>>& msgs) {
  // A refused send to a peer that is still connected is taken as a size refusal and logged. If the
  // peer is gone, nothing is reported; server_receive cleans it up from its disconnect event.
  for (auto& m : msgs)
    if (!server.send(id, Channel::ReliableOrdered, m) && server.is_connected(id))
      spdlog::error("replication: update of {} bytes exceeds the transport's message limit; not sent", m.size());
}

// The values of one rule's pool to send: added or (for OnChange) changed since `last`, or on an entity newly
// replicated since then (`any_fresh` says whether there is one), in dense order.
void collect_pool_changes(Collected& c, const PoolBase& rep, const PoolBase& pool, ReplicationMode mode,
                          std::uint32_t rule, bool any_fresh, Tick last, Tick now) {
  const Entity* ents = pool.entities();
  const ecs::StoredTick* added = pool.added_ticks();
  const ecs::StoredTick* changed = pool.changed_ticks();
  const ecs::TickWindow window = pool.window(last, now);
  const ecs::TickWindow rep_window = rep.window(last, now);
  const bool on_change = mode == ReplicationMode::OnChange;
  for (std::uint32_t d = 0; d < pool.size(); ++d) {
    // A Once rule looks only at insertion, so later writes to the component do not count.
    const bool own = window.contains(added[d]) || (on_change && window.contains(changed[d]));
    // With no newly replicated entity around, an untouched value cannot qualify, and the lookup in
    // `rep` is saved.
    if (!own && !any_fresh) continue;
    const Entity e = ents[d];
    const std::uint32_t rd = rep.find(e.index());
    // The lookup goes by entity index, which a later entity may reuse, so the full id is compared
    // too.
    if (rd == PoolBase::npos || rep.entities()[rd] != e) continue;
    // An old value still goes out when its entity has just become replicated. If the last send was
    // at tick 8, a value written at tick 5 is sent once Replicated is added at tick 9.
    if (own || rep_window.contains(rep.added_ticks()[rd])) c.changes.get(e).components.emplace_back(rule, d);
  }
}

// Changes since the last send (for synced clients).
Collected collect_delta(World& w, ServerReplication& sr, const ReplicationRegistry& reg, Tick now) {
  Collected c;
  auto* rep = w.pool<Replicated>();
  if (!rep) return c;
  Tick last = sr.last_tick;
  watch_removals(sr, rep);
  // An entity whose marker was removed and put back since the last pass is not despawned; it
  // counts as newly replicated below and goes out whole.
  for (Entity e : ecs::read_messages(rep->removed, sr.replicated_removed))
    if (!rep->contains(e)) c.despawns.push_back(e.to_bits());
  std::unordered_map<std::uint64_t, std::size_t> removal_index;
  // Cursors of existing rules keep their position; rules added since the last pass start with a
  // fresh one.
  sr.rule_removed.resize(reg.components.size());
  for (std::size_t i = 0; i < reg.components.size(); ++i) {
    const ComponentRule& r = *reg.components[i];
    PoolBase* pool = w.pool_by_id(r.type);
    if (!pool) continue;
    watch_removals(sr, pool);
    for (Entity e : ecs::read_messages(pool->removed, sr.rule_removed[i])) {
      // A removal is left out when an earlier rule reports it, when the entity is no longer
      // replicated and its despawn covers it, or when the component is back and travels as a
      // change. The cursor moves on in all three cases.
      if (r.duplicate_of != SIZE_MAX || !rep->contains(e) || pool->contains(e)) continue;
      auto [it, fresh] = removal_index.try_emplace(e.to_bits(), c.removals.size());
      if (fresh) c.removals.push_back({e.to_bits(), {}});
      auto& list = c.removals[it->second].second;
      // A component removed, inserted and removed again shows up twice in the log but is named
      // once.
      if (std::find(list.begin(), list.end(), std::uint32_t(i)) == list.end()) list.push_back(std::uint32_t(i));
    }
  }
  // Newly replicated entities go out whole (an empty one too).
  const Entity* rep_entities = rep->entities();
  const ecs::StoredTick* rep_added = rep->added_ticks();
  const ecs::TickWindow rep_window = rep->window(last, now);
  std::vector<std::uint32_t> fresh;  // their positions in `rep`
  if (rep->newest_write() > last)
    for (std::uint32_t d = 0; d < rep->size(); ++d)
      if (rep_window.contains(rep_added[d])) {
        // Creates an entry even if no component follows, so a client learns of an entity that has
        // none.
        c.changes.get(rep_entities[d]);
        fresh.push_back(d);
      }
  for (std::size_t i = 0; i < reg.components.size(); ++i) {
    const ComponentRule& r = *reg.components[i];
    // The earlier rule for this type sends the value; without this check the component would be
    // written twice.
    if (r.duplicate_of != SIZE_MAX) continue;
    PoolBase* pool = w.pool_by_id(r.type);
    if (!pool) continue;
    // A pool written to since the last send is walked; otherwise only the fresh entities are looked up in it.
    if (pool->newest_write() > last)
      collect_pool_changes(c, *rep, *pool, r.mode, std::uint32_t(i), !fresh.empty(), last, now);
    else
      for (std::uint32_t rd : fresh)
        if (std::uint32_t d = pool->find(rep_entities[rd].index());
            d != PoolBase::npos && pool->entities()[d] == rep_entities[rd])
          c.changes.get(rep_entities[rd]).components.emplace_back(std::uint32_t(i), d);
  }
  return c;
}

// Everything replicated, for a client that just got authorized.
Collected collect_snapshot(World& w, const ReplicationRegistry& reg) {
  Collected c;
  auto* rep = w.pool<Replicated>();
  if (!rep) return c;
  // Entities are entered first, in marker order, so those without registered components are
  // included as well.
  for (std::size_t d = 0; d < rep->size(); ++d) c.changes.get(rep->entities()[d]);
  for (std::size_t i = 0; i < reg.components.size(); ++i) {
    const ComponentRule& r = *reg.components[i];
    if (r.duplicate_of != SIZE_MAX) continue;
    PoolBase* pool = w.pool_by_id(r.type);
    if (!pool) continue;
    // Ticks and modes play no part: the new client has nothing yet, so Once values are sent too,
    // with their current content.
    for (std::size_t d = 0; d < pool->size(); ++d) {
      Entity e = pool->entities()[d];
      if (rep->contains(e)) c.changes.get(e).components.emplace_back(std::uint32_t(i), std::uint32_t(d));
    }
  }
  return c;
}

// ---- payload sinks

class ServerSink final : public PayloadSink {
 public:
  // Made for a single drain pass; it borrows the world and the peer list and owns neither.
  ServerSink(World& w, ServerReplication& sr, bool is_client) : w_(w), sr_(sr), is_client_(is_client) {}
  void client_message(std::size_t, const PayloadRule&,
                      const std::function<bool(EntityMapper*, std::vector<std::uint8_t>&)>&,
                      const std::function<void(World&)>&) override {}
  void server_event(std::size_t index, const PayloadRule& rule, const SendMode& mode,
                    const std::function<void(std::vector<std::uint8_t>&)>& encode,
                    const std::function<void(World&)>& trigger_local) override {
    // A connected client has no say in events; what its own code wrote is dropped.
    if (is_client_) return;
    // Fetched per event: a local observer of an earlier event may have stopped the server.
    auto* st = w_.get_resource_untracked<ServerTransport>();
    // May be null, in a game without networking for example; the event can then still reach local
    // observers below.
    net::Server* server_ = st ? st->server.get() : nullptr;
    if (server_) {
      std::vector<std::uint8_t> msg;
      for (net::ClientId id : sr_.order) {
        const ServerPeer& p = sr_.peers.at(id);
        if (!p.authorized || !mode.includes(ClientId::from_entity(p.connection))) continue;
        // Encoded for the first peer that should get it and reused for the rest, so an event
        // without a remote receiver costs no encoding. The kind byte guarantees that a built
        // message is not empty.
        if (msg.empty()) {
          std::vector<std::uint8_t> payload;
          encode(payload);
          msg = protocol::write_indexed(protocol::Kind::Event, std::uint32_t(index), payload);
        }
        // A peer over its send budget is disconnected by the send itself; only a size refusal is worth a line.
        if (!server_->send(id, rule.channel, msg) && server_->is_connected(id))
          spdlog::warn("replication: server event {} too large for its channel; not sent", rule.name);
      }
    }
    // Comes after the sends because its observers may change the world or even stop the server,
    // while the loop above still needs the peer list.
    if (mode.includes(ClientId::server())) trigger_local(w_);
  }

 private:
  World& w_;
  ServerReplication& sr_;
  bool is_client_;
};

// Client entities to server entities for outgoing messages; an entity the server does not know maps to
// PLACEHOLDER, which stops the message.
class ToServerMapper final : public EntityMapper {
 public:
  explicit ToServerMapper(const ServerEntityMap& m) : m_(m) {}
  Entity map(Entity e) override {
    auto bits = m_.to_server(e);
    if (!bits) return Entity::PLACEHOLDER;
    // The bits are checked again here, so a mapped id that is no valid entity also stops the
    // message.
    return Entity::try_from_bits(*bits).value_or(Entity::PLACEHOLDER);
  }

 private:
  const ServerEntityMap& m_;
};

// Handles one drained client message by the state of the transport: none means it is triggered
// locally, disconnected means it is counted as dropped, and otherwise it is encoded and sent, also
// while still connecting.
class ClientSink final : public PayloadSink {
 public:
  ClientSink(World& w, net::Client* client, const ServerEntityMap& map, ReplicationStats& stats)
      : w_(w), client_(client), map_(map), stats_(stats) {}
  void client_message(std::size_t index, const PayloadRule& rule,
                      const std::function<bool(EntityMapper*, std::vector<std::uint8_t>&)>& encode,
                      const std::function<void(World&)>& loop_back) override {
    if (!client_) {
      // Without a transport this process plays the server's part itself: the handler gets the
      // message with ClientId::server() as sender, and entities need no translation.
      loop_back(w_);
      return;
    }
    if (client_->state() == net::ClientState::Disconnected) {
      ++stats_.messages_dropped;
      return;
    }
    // The message leaves with server entity ids, so the server can look them up directly.
    ToServerMapper mapper(map_);
    std::vector<std::uint8_t> payload;
    if (!encode(&mapper, payload)) {
      spdlog::warn("replication: client message {} refers to an entity the server does not know; not sent", rule.name);
      ++stats_.messages_dropped;
      return;
    }
    // A send that fails while the client is not disconnected is taken as a size refusal and
    // counted; one that fails because the connection ended is not counted here.
    if (!client_->send(rule.channel,
                       protocol::write_indexed(protocol::Kind::ClientMessage, std::uint32_t(index), payload)) &&
        client_->state() != net::ClientState::Disconnected) {
      spdlog::warn("replication: client message {} too large for its channel; not sent", rule.name);
      ++stats_.messages_dropped;
    }
  }
  void server_event(std::size_t, const PayloadRule&, const SendMode&,
                    const std::function<void(std::vector<std::uint8_t>&)>&,
                    const std::function<void(World&)>&) override {}

 private:
  World& w_;
  net::Client* client_;
  const ServerEntityMap& map_;
  ReplicationStats& stats_;
};

// Server entities to client entities; a server entity not seen yet gets a reserved client entity that
// replication fills in later.
class ToClientMapper final : public EntityMapper {
 public:
  // `created` collects the ids reserved through this mapper so that a rejected update can undo
  // them. It may be null, and then the reservations stay.
  ToClientMapper(World& w, ServerEntityMap& m, std::vector<std::uint64_t>* created) : w_(w), m_(m), created_(created) {}
  Entity map(Entity server) override {
    std::uint64_t bits = server.to_bits();
    if (auto e = m_.to_client(bits)) return *e;
    Entity r = w_.reserve_entity();
    // Recorded at once, so a second reference to the same server entity gives the same client
    // entity. Without it, a child naming its parent and the parent's own entry would end up as two
    // entities.
    m_.insert(bits, r);
    if (created_) created_->push_back(bits);
    return r;
  }

 private:
  World& w_;
  ServerEntityMap& m_;
  std::vector<std::uint64_t>* created_;
};

// ---- client: applying an update

void apply_update(World& w, const ReplicationRegistry& reg, ServerEntityMap& map, ReplicationStats& stats,
                  std::span<const std::uint8_t> msg) {
  // Parsing checks each rule index against the registry size, so the lookups by index below stay
  // in range.
  auto parsed = protocol::parse_update(msg, reg.components.size());
  if (!parsed) {
    spdlog::debug("replication: malformed update dropped: {}", parsed.error().message);
    ++stats.updates_rejected;
    return;
  }
  // Decode every value before touching the world, so a bad value rejects the update whole.
  std::vector<std::uint64_t> created;
  ToClientMapper mapper(w, map, &created);
  struct Staged {
    Entity entity;
    std::vector<std::unique_ptr<StagedValue>> values;
  };
  std::vector<Staged> staged;
  staged.reserve(parsed->changes.size());
  for (auto& ch : parsed->changes) {
    Staged s;
    for (auto& comp : ch.components) {
      // Rule indices mean the same on both sides only because the fingerprints matched at
      // connection time.
      const ComponentRule& rule = *reg.components[comp.rule];
      auto v = rule.read(comp.bytes, mapper);
      if (!v) {
        spdlog::warn("replication: update rejected: component {} of server entity {}: {}", rule.name,
                     Entity::from_bits(ch.entity).to_string(), v.error().message);
        ++stats.updates_rejected;
        // Undo the reservations this update made.
        w.flush();
        // Reserved entities exist in the world only after the flush, so it has to come first for
        // contains() and despawn() to reach them. Dropping the pairs makes a later update reserve
        // new entities. Pairs that existed before this update are not in `created` and stay.
        for (std::uint64_t bits : created)
          if (auto e = map.erase(bits); e && w.contains(*e)) w.despawn(*e);
        return;
      }
      s.values.push_back(std::move(*v));
    }
    // Mapped after its values, but the result is the same if an earlier value already referred to
    // it, because the map returns that reservation.
    s.entity = mapper.map(Entity::from_bits(ch.entity));
    staged.push_back(std::move(s));
  }

  // The pair is dropped even if the client has already despawned its entity. An id this client
  // never knew is skipped.
  for (std::uint64_t bits : parsed->despawns)
    if (auto e = map.erase(bits); e && w.contains(*e)) w.despawn(*e);
  for (auto& rem : parsed->removals) {
    // A plain lookup, not the mapper: a removal for an unknown entity must not reserve a new one.
    auto e = map.to_client(rem.entity);
    if (!e || !w.contains(*e)) continue;
    // Checked for each rule, since removing one component may cause the entity to be despawned
    // before the next.
    for (std::uint32_t rule : rem.rules)
      if (w.contains(*e)) w.remove_by_id(*e, reg.components[rule]->type);
  }
  w.flush();  // reserved entities come alive, so relations between them resolve on insertion
  for (auto& s : staged) {
    if (!w.contains(s.entity)) continue;  // despawned locally; the server's values have nowhere to go
    // The marker goes in before the values, so observers of those insertions already see a
    // replicated entity.
    if (!w.has<Replicated>(s.entity)) w.insert(s.entity, Replicated{});
    // Insert observers may despawn the entity part-way.
    for (auto& v : s.values)
      if (w.contains(s.entity)) v->insert_into(w, s.entity);
  }
  ++stats.updates_applied;
}

// ---- systems

void server_receive(World& w) {
  // Works in a fixed order: drop the peers of a replaced transport, take in connection events,
  // then for each peer check its entity, its fingerprint and finally its messages.
  auto& sr = w.resource_mut<ServerReplication>();
  auto* st = w.get_resource_untracked<ServerTransport>();
  const net::Server* current = st ? st->server.get() : nullptr;
  if (current != sr.seen) {
    // The server stopped (or was replaced): every client of the old one is gone.
    while (!sr.order.empty()) forget_peer(w, sr, sr.order.back());
    sr.seen = current;
  }
  if (!current) return;
  net::Server& server = *st->server;
  // Observers run from here may stop the server (remove or replace its resource); stop touching it then.
  auto still_running = [&] {
    auto* t = w.get_resource_untracked<ServerTransport>();
    return t && t->server.get() == current;
  };
  server.update();
  while (auto ev = server.poll_event()) {
    if (auto* c = std::get_if<net::ClientConnected>(&*ev)) {
      // A known id that connects again is treated as a new connection: the old entity goes, and
      // authorization starts over.
      if (sr.peers.count(c->client_id)) forget_peer(w, sr, c->client_id);
      Entity conn = w.spawn(ConnectedClient{c->client_id}).id();
      // Starts neither authorized nor synced. The time is kept for the hello timeout.
      sr.peers[c->client_id] = ServerPeer{conn, real_now(w)};
      sr.order.push_back(c->client_id);
      spdlog::debug("replication: {} connected (transport id {})", ClientId::from_entity(conn).to_string(),
                    c->client_id);
    } else if (auto* d = std::get_if<net::ClientDisconnected>(&*ev)) {
      spdlog::debug("replication: transport client {} disconnected: {}", d->client_id, d->reason.to_string());
      forget_peer(w, sr, d->client_id);  // runs the game's departure observers
    }
    if (!still_running()) return;
  }
  const auto& reg = w.resource<ReplicationRegistry>();
  auto& stats = w.resource_mut<ReplicationStats>();
  // A copy, because forget_peer edits sr.order while this loop runs.
  std::vector<net::ClientId> ids = sr.order;
  for (net::ClientId id : ids) {
    // Handling an earlier peer may have removed this one, so it is looked up again.
    auto it = sr.peers.find(id);
    if (it == sr.peers.end()) continue;
    if (!w.contains(it->second.connection)) {
      // The game despawned the connection entity: that ends the connection.
      server.disconnect(id, kRemovedByServer);
      forget_peer(w, sr, id);
      continue;
    }
    if (!it->second.authorized) {
      // The first message of a connection is the fingerprint; other channels wait in the transport.
      auto msg = server.receive(id, Channel::ReliableOrdered);
      if (!msg) {
        // Waiting is normal for a while; the peer is checked again next frame until kHelloTimeout
        // has passed since its connection event.
        if (real_now(w) - it->second.connected_at >= kHelloTimeout) {
          spdlog::warn("replication: {} sent no fingerprint; disconnected",
                       ClientId::from_entity(it->second.connection).to_string());
          server.disconnect(id, kHelloTimedOut);
          forget_peer(w, sr, id);
        }
        continue;
      }
      auto fp = protocol::parse_hello(*msg);
      // With different registrations the same index would name different types on the two sides,
      // so a mismatch ends the connection just as a malformed hello does.
      if (!fp || *fp != reg.fingerprint()) {
        spdlog::warn("replication: {} refused: {}", ClientId::from_entity(it->second.connection).to_string(),
                     fp ? "registrations differ" : fp.error().message);
        server.disconnect(id, kProtocolMismatch);
        forget_peer(w, sr, id);
        continue;
      }
      // Set before the insertion, whose observers may drop the peer and so invalidate `it`, which
      // is not used again after this.
      it->second.authorized = true;
      w.insert(it->second.connection, AuthorizedClient{});
      if (!still_running()) return;
    }
    for (Channel ch : {Channel::ReliableOrdered, Channel::Unreliable, Channel::ReliableUnordered}) {
      // Each handler may remove the peer or stop the server, so both are checked before every
      // receive.
      while (sr.peers.count(id)) {
        if (!still_running()) return;
        auto msg = server.receive(id, ch);
        if (!msg) break;
        ClientId sender = ClientId::from_entity(sr.peers.at(id).connection);
        auto ix = protocol::parse_indexed(*msg, protocol::Kind::ClientMessage, reg.client_messages.size());
        if (!ix) {
          spdlog::debug("replication: malformed message from {} dropped: {}", sender.to_string(), ix.error().message);
          ++stats.messages_dropped;
          continue;
        }
        const PayloadRule& rule = *reg.client_messages[ix->index];
        // A message counts only on the channel it was registered for, since its handler may rely
        // on that channel's ordering and reliability.
        if (rule.channel != ch) {
          spdlog::debug("replication: message {} from {} on the wrong channel dropped", rule.name, sender.to_string());
          ++stats.messages_dropped;
          continue;
        }
        // No mapper is passed: clients already write server ids, and the client message rule
        // checks them itself.
        auto st2 = rule.receive(w, ix->payload, sender, nullptr);
        if (!st2) {
          spdlog::debug("replication: message {} from {} dropped: {}", rule.name, sender.to_string(),
                        st2.error().message);
          ++stats.messages_dropped;
        }
      }
    }
  }
}

void server_send_updates(World& w) {
  // Builds at most two sets of messages per frame, one delta and one snapshot, and shares each
  // between all peers that need it.
  auto& sr = w.resource_mut<ServerReplication>();
  auto& reg = w.resource_mut<ReplicationRegistry>();
  auto& stats = w.resource_mut<ReplicationStats>();
  auto* st = w.get_resource_untracked<ServerTransport>();
  net::Server* server = st ? st->server.get() : nullptr;
  // A process that is itself a client of another server sends no updates, even if it also holds a
  // server transport.
  bool is_client = w.contains_resource<ClientTransport>();
  Tick now = w.change_tick();

  // The delta is read every frame so the removal cursors and ticks stay current without clients.
  Collected delta = collect_delta(w, sr, reg, now);
  // Moved on whether or not anything is sent. A client joining later is covered by its snapshot,
  // so it does not miss the changes passed over here.
  sr.last_tick = now;
  if (server && !is_client) {
    bool any_synced = false, any_new = false;
    for (auto& [id, p] : sr.peers) {
      any_synced |= p.authorized && p.synced;
      any_new |= p.authorized && !p.synced;
    }
    if (any_synced && (!delta.changes.empty() || !delta.despawns.empty() || !delta.removals.empty())) {
      // Nothing is serialized when no synced peer is there or the delta is empty.
      auto msgs = write_updates(w, reg, delta);
      for (net::ClientId id : sr.order) {
        const ServerPeer& p = sr.peers.at(id);
        if (!p.authorized || !p.synced) continue;
        send_updates(*server, id, msgs);
        stats.updates_sent += msgs.size();
      }
    }
    if (any_new) {
      // Taken in the same pass as the delta, with no system running in between, so it already
      // holds this frame's changes. That is why new peers skip the delta now and get deltas from
      // the next pass on.
      Collected snap = collect_snapshot(w, reg);
      auto msgs = write_updates(w, reg, snap);
      for (net::ClientId id : sr.order) {
        ServerPeer& p = sr.peers.at(id);
        if (!p.authorized || p.synced) continue;
        send_updates(*server, id, msgs);
        stats.updates_sent += msgs.size();
        // Set after the delta loop, so a peer does not receive both in one frame.
        p.synced = true;
      }
    }
  }
}

// Separate from server_send_updates so that what local observers of an event change is stamped after the
// update pass and goes out in the next frame.
void server_send_events(World& w) {
  auto& sr = w.resource_mut<ServerReplication>();
  auto& reg = w.resource_mut<ReplicationRegistry>();
  ServerSink sink(w, sr, w.contains_resource<ClientTransport>());
  // Runs without a server as well: it moves the message cursors on and delivers events meant for
  // the local side.
  for (auto& rule : reg.server_events) rule->drain(w, sink);
  // Looked up again because local observers may have removed the transport during the drain. This
  // call also covers the updates handed over earlier in the frame.
  if (auto* st = w.get_resource_untracked<ServerTransport>(); st && st->server) st->server->send_packets();
}

// Notices a new client transport (or its removal): the map is reset and the fingerprint goes out before
// anything else on the connection.
net::Client* current_client(World& w) {
  auto& cr = w.resource_mut<ClientReplication>();
  auto* ct = w.get_resource_untracked<ClientTransport>();
  net::Client* client = ct ? ct->client.get() : nullptr;
  if (client != cr.seen) {
    // Entity ids of the previous server mean nothing to the next one, and a stale pair would point
    // its updates at the wrong entities.
    w.resource_mut<ServerEntityMap>().clear();
    cr.seen = client;
    // Both client_receive and client_send call this function, so a transport added between the two
    // still sends its hello before any game message.
    if (client)
      client->send(Channel::ReliableOrdered, protocol::write_hello(w.resource<ReplicationRegistry>().fingerprint()));
  }
  return client;
}

void client_receive(World& w) {
  net::Client* client = current_client(w);
  auto& map = w.resource_mut<ServerEntityMap>();
  if (client) {
    bool was_connected = client->is_connected();
    client->update();
    // Only the pairs are forgotten when the connection ends; the client entities themselves are
    // not despawned here.
    if (was_connected && !client->is_connected()) map.clear();
    if (client->is_connected()) {
      const auto& reg = w.resource<ReplicationRegistry>();
      auto& stats = w.resource_mut<ReplicationStats>();
      // Observers run from here may end the connection (remove or replace the transport); stop reading then.
      auto still_connected = [&] {
        auto* t = w.get_resource_untracked<ClientTransport>();
        return t && t->client.get() == client;
      };
      for (Channel ch : {Channel::ReliableOrdered, Channel::Unreliable, Channel::ReliableUnordered}) {
        while (still_connected()) {
          auto msg = client->receive(ch);
          if (!msg) break;
          // Without a first byte there is no kind to look at below.
          if (msg->empty()) continue;
          if ((*msg)[0] == std::uint8_t(protocol::Kind::Update)) {
            // Updates build on each other, a removal after an insertion for example, so they are
            // accepted only on the channel that keeps their order.
            if (ch != Channel::ReliableOrdered) {
              spdlog::debug("replication: update on channel {} dropped", int(ch));
              continue;
            }
            apply_update(w, reg, map, stats, *msg);
            continue;
          }
          auto ix = protocol::parse_indexed(*msg, protocol::Kind::Event, reg.server_events.size());
          if (!ix) {
            spdlog::debug("replication: malformed message from the server dropped: {}", ix.error().message);
            ++stats.messages_dropped;
            continue;
          }
          const PayloadRule& rule = *reg.server_events[ix->index];
          if (rule.channel != ch) {
            spdlog::debug("replication: event {} on the wrong channel dropped", rule.name);
            ++stats.messages_dropped;
            continue;
          }
          // An event may name an entity whose update has not arrived yet. The reserved entity
          // stays in the map, and a later update fills in that same one.
          ToClientMapper mapper(w, map, nullptr);
          auto r = rule.receive(w, ix->payload, ClientId::server(), &mapper);
          if (!r) {
            spdlog::debug("replication: event {} dropped: {}", rule.name, r.error().message);
            ++stats.messages_dropped;
          }
        }
      }
    }
  }
  ClientState now = client_state(w);
  // Compared first so that a state change is requested only on a real difference, and not in every
  // frame.
  if (auto* s = w.get_resource<app::State<ClientState>>(); s && s->get() != now)
    w.resource_mut<app::NextState<ClientState>>().set(now);
}

void client_send(World& w) {
  // Asked again rather than kept from client_receive, as the game may have added or removed the
  // transport during the frame.
  net::Client* client = current_client(w);
  auto& reg = w.resource_mut<ReplicationRegistry>();
  ClientSink sink(w, client, w.resource<ServerEntityMap>(), w.resource_mut<ReplicationStats>());
  // Runs without a client too, where the sink triggers the messages locally.
  for (auto& rule : reg.client_messages) rule->drain(w, sink);
  if (client) client->send_packets();
}

}  // namespace

ClientState client_state(const World& w) { return client_state(w.get_resource<ClientTransport>()); }

ClientState client_state(const ClientTransport* ct) {
  if (!ct || !ct->client) return ClientState::Disconnected;
  switch (ct->client->state()) {
    case net::ClientState::Connecting:
      return ClientState::Connecting;
    case net::ClientState::Connected:
      return ClientState::Connected;
    case net::ClientState::Disconnected:
      return ClientState::Disconnected;
  }
  // Reached only if the transport reports a value outside its enumerators; the switch has no
  // default case.
  return ClientState::Disconnected;
}

app::Condition client_connected() {
  // The resource is optional, so the condition is simply false when there is no transport.
  return app::Condition([](std::optional<ecs::Res<ClientTransport>> t) {
    return t && (*t)->client && (*t)->client->state() == net::ClientState::Connected;
  });
}

void ReplicationPlugin::build(app::App& app) {
  app.init_resource<ReplicationRegistry>();
  app.init_resource<ReplicationStats>();
  app.init_resource<ServerEntityMap>();
  app.init_resource<ServerReplication>();
  app.init_resource<ClientReplication>();
  app.init_state<ClientState>();
  // Receiving comes before the game's update, so its systems see this frame's network state.
  app.add_systems(app::PreUpdate, app::systems(server_receive, client_receive).chain());
  // The chained order matters: updates are queued before events, so an event on the ordered
  // channel arrives after the update that introduces the entities it names.
  app.add_systems(app::Last, app::systems(server_send_updates, server_send_events, client_send).chain());
}

}  // namespace tw::replication
