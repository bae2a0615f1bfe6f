#pragma once
// What is replicated: component rules, relations, client messages and server events, in registration order.
// Both peers must make the same registrations in the same order; the fingerprint of the list is compared when
// a client connects.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ecs/ecs.hpp"
#include "net/connection.hpp"
#include "replication/client_id.hpp"
#include "serial/result.hpp"
#include "serial/wire.hpp"

namespace tw::replication {

using ecs::Entity;
using ecs::World;
using net::Channel;

// Marker: the entity is replicated to clients. Removing it despawns the entity on clients.
struct Replicated {};

enum class ReplicationMode : std::uint8_t {
  Once,      // sent when the component is inserted (or the entity first replicated); later changes stay local
  OnChange,  // sent on insertion and on every change
};

// Translates entity references inside a value. On a client it turns server entities into client entities
// (reserving one for a server entity not seen yet); when a client writes a message it does the reverse.
class EntityMapper {
 public:
  virtual ~EntityMapper() = default;
  virtual Entity map(Entity e) = 0;
};

// A value with entity references declares `void map_entities(EntityMapper&)`; registrations may also pass a
// mapping function for types that cannot have the member.
template <class T>
concept MapsEntities = requires(T& t, EntityMapper& m) {
  t.map_entities(m);
};

template <class T>
using MapFn = void (*)(T&, EntityMapper&);

// Wire codec of one type. The default writes the type's serial description with the compact binary driver.
// `read` gets exactly the bytes the value was framed with and must consume all of them.
template <class T>
struct Codec {
  void (*write)(const T&, std::vector<std::uint8_t>&) = nullptr;
  serial::Result<T> (*read)(std::span<const std::uint8_t>) = nullptr;
};

template <class T>
Codec<T> wire_codec() {
  Codec<T> c;
  c.write = [](const T& v, std::vector<std::uint8_t>& out) { (void)serial::wire::encode(v, out); };
  c.read = [](std::span<const std::uint8_t> in) -> serial::Result<T> {
    std::size_t used = 0;
    auto r = serial::wire::decode<T>(in, &used);
    if (!r) return r;
    if (used != in.size()) return serial::wire::make_error(serial::ErrorKind::InvalidValue);
    return r;
  };
  return c;
}

// A decoded component value waiting to be inserted.
class StagedValue {
 public:
  virtual ~StagedValue() = default;
  virtual void insert_into(World& w, Entity e) = 0;
};

class ComponentRule {
 public:
  virtual ~ComponentRule() = default;
  std::string name;
  ecs::TypeId type = ecs::kInvalidTypeId;
  ReplicationMode mode = ReplicationMode::OnChange;
  // Index of an earlier rule for the same type; that one sends the value (a component goes out once).
  std::size_t duplicate_of = SIZE_MAX;

  virtual void write(const void* value, std::vector<std::uint8_t>& out) const = 0;
  virtual serial::Result<std::unique_ptr<StagedValue>> read(std::span<const std::uint8_t> in,
                                                            EntityMapper& mapper) const = 0;
};

// A relation: a component that links its entity to others (a belt to its segment, a child to its parent).
// Entities linked by a registered relation travel in the same update message, so a client never sees one
// without the other.
class RelationRule {
 public:
  virtual ~RelationRule() = default;
  std::string name;
  ecs::TypeId type = ecs::kInvalidTypeId;
  // Appends the entities that e's relation component refers to (nothing when e has none).
  virtual void related(const World& w, Entity e, std::vector<Entity>& out) const = 0;
};

namespace detail {
class CollectingMapper final : public EntityMapper {
 public:
  explicit CollectingMapper(std::vector<Entity>& out) : out_(out) {}
  Entity map(Entity e) override {
    out_.push_back(e);
    return e;
  }

 private:
  std::vector<Entity>& out_;
};

template <class T>
MapFn<T> default_map_fn() {
  if constexpr (MapsEntities<T>)
    return [](T& v, EntityMapper& m) { v.map_entities(m); };
  else
    return nullptr;
}

template <class T>
class TypedValue final : public StagedValue {
 public:
  explicit TypedValue(T v) : value(std::move(v)) {}
  void insert_into(World& w, Entity e) override { w.insert(e, std::move(value)); }
  T value;
};

template <class T>
class TypedRule final : public ComponentRule {
 public:
  TypedRule(Codec<T> c, MapFn<T> m) : codec(c), map(m) {}
  void write(const void* value, std::vector<std::uint8_t>& out) const override {
    codec.write(*static_cast<const T*>(value), out);
  }
  serial::Result<std::unique_ptr<StagedValue>> read(std::span<const std::uint8_t> in,
                                                    EntityMapper& mapper) const override {
    auto r = codec.read(in);
    if (!r) return std::move(r).error();
    if (map) map(*r, mapper);
    return std::unique_ptr<StagedValue>(std::make_unique<TypedValue<T>>(std::move(*r)));
  }
  Codec<T> codec;
  MapFn<T> map;
};

template <class R>
class TypedRelation final : public RelationRule {
 public:
  explicit TypedRelation(MapFn<R> m) : map(m) {}
  void related(const World& w, Entity e, std::vector<Entity>& out) const override {
    const R* v = w.get<R>(e);
    if (!v) return;
    R copy = *v;
    CollectingMapper c(out);
    map(copy, c);
  }
  MapFn<R> map;
};
}  // namespace detail

// A client-to-server message or a server-to-client event type, erased.
class PayloadRule {
 public:
  virtual ~PayloadRule() = default;
  std::string name;
  Channel channel = Channel::ReliableOrdered;
  // Server side: decode a client message and trigger FromClient<M> with the sender. Client side: decode a
  // server event, map its entities and trigger it.
  virtual serial::Status receive(World& w, std::span<const std::uint8_t> payload, ClientId sender,
                                 EntityMapper* mapper) const = 0;
  // Drains what the game wrote this frame (Messages<M> or Messages<ToClients<E>>) into `sink`.
  virtual void drain(World& w, class PayloadSink& sink) = 0;
};

// Where drained messages go: the transports or the local loop-back.
class PayloadSink {
 public:
  virtual ~PayloadSink() = default;
  // Client messages. `encode` maps entities with the given mapper and writes the payload; false when a
  // referenced entity cannot be mapped.
  virtual void client_message(std::size_t index, const PayloadRule& rule,
                              const std::function<bool(EntityMapper*, std::vector<std::uint8_t>&)>& encode,
                              const std::function<void(World&)>& loop_back) = 0;
  virtual void server_event(std::size_t index, const PayloadRule& rule, const SendMode& mode,
                            const std::function<void(std::vector<std::uint8_t>&)>& encode,
                            const std::function<void(World&)>& trigger_local) = 0;
};

// On the server: a message from a client (or from the local player, with ClientId::server()).
template <class M>
struct FromClient {
  ClientId client_id;
  M message;
};

// Written on the server to send an event to clients.
template <class E>
struct ToClients {
  SendMode mode;
  E event;
};

namespace detail {
template <class M>
class ClientMessageRule final : public PayloadRule {
 public:
  ClientMessageRule(Codec<M> c, MapFn<M> m) : codec(c), map(m) {}
  serial::Status receive(World& w, std::span<const std::uint8_t> payload, ClientId sender,
                         EntityMapper*) const override {
    auto r = codec.read(payload);
    if (!r) return std::move(r).error();
    if (map) {
      // A client may only name entities it was sent; anything else is refused before a handler sees it.
      ReplicatedOnly check(w);
      map(*r, check);
      if (check.failed) return serial::Error(serial::ErrorKind::InvalidValue, "names an entity that is not replicated");
    }
    w.trigger(FromClient<M>{sender, std::move(*r)});
    return {};
  }
  struct ReplicatedOnly final : EntityMapper {
    explicit ReplicatedOnly(const World& w) : world(w) {}
    Entity map(Entity e) override {
      if (!world.has<Replicated>(e)) failed = true;
      return e;
    }
    const World& world;
    bool failed = false;
  };
  void drain(World& w, PayloadSink& sink) override {
    auto* msgs = w.get_resource_untracked<ecs::Messages<M>>();
    if (!msgs) return;
    for (const M& m : ecs::read_messages(*msgs, cursor)) {
      sink.client_message(
          index, *this,
          [&](EntityMapper* mapper, std::vector<std::uint8_t>& out) {
            if (map && mapper) {
              M copy = m;
              MappingGuard g(*mapper);
              map(copy, g);
              if (g.failed) return false;
              codec.write(copy, out);
            } else {
              codec.write(m, out);
            }
            return true;
          },
          [&](World& world) {
            world.trigger(FromClient<M>{ClientId::server(), m});
          });
    }
  }
  // A mapper that returns Entity::PLACEHOLDER for entities it cannot map; the guard notices.
  struct MappingGuard final : EntityMapper {
    explicit MappingGuard(EntityMapper& m) : inner(m) {}
    Entity map(Entity e) override {
      Entity r = inner.map(e);
      if (r == Entity::PLACEHOLDER) failed = true;
      return r;
    }
    EntityMapper& inner;
    bool failed = false;
  };
  Codec<M> codec;
  MapFn<M> map;
  ecs::MessageCursor cursor;
  std::size_t index = 0;
};

template <class E>
class ServerEventRule final : public PayloadRule {
 public:
  ServerEventRule(Codec<E> c, MapFn<E> m) : codec(c), map(m) {}
  serial::Status receive(World& w, std::span<const std::uint8_t> payload, ClientId,
                         EntityMapper* mapper) const override {
    auto r = codec.read(payload);
    if (!r) return std::move(r).error();
    if (map && mapper) map(*r, *mapper);
    w.trigger(std::move(*r));
    return {};
  }
  void drain(World& w, PayloadSink& sink) override {
    auto* msgs = w.get_resource_untracked<ecs::Messages<ToClients<E>>>();
    if (!msgs) return;
    for (const ToClients<E>& m : ecs::read_messages(*msgs, cursor)) {
      sink.server_event(
          index, *this, m.mode, [&](std::vector<std::uint8_t>& out) { codec.write(m.event, out); },
          [&](World& world) { world.trigger(E(m.event)); });
    }
  }
  Codec<E> codec;
  MapFn<E> map;
  ecs::MessageCursor cursor;
  std::size_t index = 0;
};
}  // namespace detail

// The registration list (a resource). Use the register functions of replication.hpp to fill it.
class ReplicationRegistry {
 public:
  std::vector<std::unique_ptr<ComponentRule>> components;
  std::vector<std::unique_ptr<RelationRule>> relations;
  std::vector<std::unique_ptr<PayloadRule>> client_messages;
  std::vector<std::unique_ptr<PayloadRule>> server_events;

  // Hash of every registration (kind, type name, mode or channel) in order.
  std::uint64_t fingerprint() const;
  // Rule index for a component type, or SIZE_MAX.
  std::size_t find_component(ecs::TypeId type) const;
};

}  // namespace tw::replication
