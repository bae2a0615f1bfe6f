/*
 * Runs both ends of a polled datagram protocol: handshake, session checks, time-outs and
 * disconnects, with a Connection per link handling the messages inside data packets. A client
 * repeats its request, gets a challenge token, echoes it, and receives a session number that later
 * data and disconnect packets must carry. Server::update() passes data to the peer found by source
 * address, holds requests back until reading ends, answers them, then drops silent peers. Messages
 * queued by send() leave only in send_packets(), while handshake answers and disconnects go out at
 * once. Server-side arrivals and departures are queued in events_ for poll_event(); the client
 * keeps a state and a final reason instead.
 */
#include "net/transport.hpp"

#include <algorithm>
#include <array>
#include <random>

#include <spdlog/spdlog.h>

namespace tw::net {

namespace {

// Must be at least kMaxPacketSize. A truncated datagram reports its full length, so the size check
// in the read loops has to reject it before a span of that length is laid over the buffer.
constexpr std::size_t kReceiveBuffer = 2048;
// Bounds the work of one update() so a flood cannot stall the caller's frame.
constexpr int kMaxDatagramsPerUpdate = 8192;
// A disconnect is not acknowledged or retried, because the sender forgets the connection straight
// away. Copies make it likelier that one arrives; extra ones find no peer, or a client already
// disconnected, and do nothing.
constexpr int kDisconnectCopies = 3;

// Joins two 32-bit draws. The first is widened before the shift, since shifting a 32-bit value by
// 32 is undefined.
std::uint64_t random_u64() {
  std::random_device rd;
  return (std::uint64_t{rd()} << 32) ^ rd();
}

}  // namespace

ClientId random_client_id() { return random_u64(); }

std::string DisconnectReason::to_string() const {
  switch (kind) {
    case Kind::ByClient:
      return "disconnected by client: " + text;
    case Kind::ByServer:
      return "disconnected by server: " + text;
    case Kind::Refused:
      return "connection refused: " + text;
    case Kind::TimedOut:
      return "connection timed out";
    case Kind::ConnectTimedOut:
      return "connection attempt timed out";
  }
  return text;
}

// ---------------------------------------------------------------- server

Server::Server(ServerConfig config, std::unique_ptr<DatagramSocket> socket, Clock clock)
    : config_(std::move(config)), socket_(std::move(socket)), clock_(std::move(clock)), session_seed_(random_u64()) {}

// The notices go out through socket_, which still exists while this body runs. The events queued
// here are destroyed with the server, so no caller sees them.
Server::~Server() { disconnect_all("server shutting down"); }

// The pointer survives growth of peers_, whose elements are separately allocated, but dangles once
// drop() removes that peer.
Server::Peer* Server::find(const Address& a) {
  for (auto& p : peers_)
    if (p->address == a) return p.get();
  return nullptr;
}
Server::Peer* Server::find(ClientId id) {
  for (auto& p : peers_)
    if (p->id == id) return p.get();
  return nullptr;
}
const Server::Peer* Server::find(ClientId id) const {
  for (auto& p : peers_)
    if (p->id == id) return p.get();
  return nullptr;
}

// A slot is made only for a request that echoes a challenge sent to its source address, so a forged source
// can neither take a slot nor replace a connection, and nothing bigger than the request goes to an unproven
// address.
// `all_read`: every datagram that had arrived is read, so the peers' messages are known.
void Server::handle_request(const Address& from, const ConnectionRequest& req, Nanos now, bool all_read) {
  // Leaves no state behind. The text is logged before it is moved into the packet.
  auto deny = [&](DenyReason r, std::string text) {
    spdlog::debug("net: refused client {} from {}: {}", req.client_id, from.to_string(), text);
    std::vector<std::uint8_t> out;
    encode_connection_denied({req.client_id, r, std::move(text)}, out);
    socket_->send_to(from, out);
  };
  if (req.version != kFormatVersion) return deny(DenyReason::UnsupportedVersion, "unsupported packet format version");
  if (req.protocol_id != config_.protocol_id) return deny(DenyReason::ProtocolMismatch, "protocol id mismatch");
  // A first request and one whose token no longer verifies take the same path: a fresh challenge
  // goes back, nothing is stored for the client, and it asks again with the new token.
  if (!challenges_.verify(from, req.client_id, req.token, now)) {
    std::vector<std::uint8_t> out;
    encode_connection_challenge({req.client_id, challenges_.issue(from, req.client_id, now)}, out);
    socket_->send_to(from, out);
    return;
  }
  Peer* same_address = find(from);
  if (same_address != nullptr && same_address->id == req.client_id) {
    // The client did not hear the answer yet.
    std::vector<std::uint8_t> out;
    // Repeats the existing session instead of making a new one. A client that is already connected
    // ignores further answers, so a changed session would make the server drop its later packets.
    encode_connection_accepted({same_address->id, same_address->connection.session()}, out);
    socket_->send_to(from, out);
    return;
  }
  // The same-address match has returned above, so the id belongs to a peer elsewhere. Together
  // with the replacement below, this keeps both ids and addresses unique in peers_.
  if (find(req.client_id) != nullptr) return deny(DenyReason::DuplicateClientId, "client id already connected");
  if (same_address != nullptr) {
    // The client restarted on the same address with a new id (it proved the address): the old connection
    // is over, and whatever still listens for it is told.
    send_disconnect(*same_address, "replaced by a new connection from the same address");
    // Frees the peer, so same_address must not be used afterwards. The room checks below then
    // count without it: with 16 of 16 slots taken, 15 remain and the replacement is not refused as
    // full.
    drop(same_address, {DisconnectReason::Kind::ByClient, "replaced by a new connection from the same address"});
  }
  const bool full = peers_.size() >= config_.max_clients;
  const Peer* idle = full && all_read ? idle_slot(now) : nullptr;
  if (full && idle == nullptr)
    return deny(DenyReason::ServerFull, "server is full (" + std::to_string(config_.max_clients) + " clients)");
  // Before anyone's slot goes: a slot is released only for a request that will then be accepted.
  if (connections_from(from) >= config_.max_clients_per_address)
    return deny(DenyReason::ServerFull, "too many connections from " + from.ip_string());
  // The idle peer was still counted in the per-address check, so an address at its limit cannot
  // get in by displacing its own idle connection.
  if (idle != nullptr) {
    send_disconnect(*idle, kIdleSlotReleased);
    drop(idle, {DisconnectReason::Kind::ByServer, std::string(kIdleSlotReleased)});
  }
  accept(from, req, now);
}

// The longest-connected client that never sent a message since its grace ran out, if any. Asked only once
// every datagram that had arrived is read, so a message waiting in the socket still counts.
const Server::Peer* Server::idle_slot(Nanos now) const {
  // With a grace of 2 s and now at 4 s, peers accepted at 0, 1 and 3 s have ages 4, 3 and 1 s: the
  // first two qualify and the one from 0 s is returned.
  const Peer* idle = nullptr;
  for (const auto& p : peers_)
    if (!p->sent_messages && now - p->accepted_at >= config_.idle_slot_grace &&
        (idle == nullptr || p->accepted_at < idle->accepted_at))
      idle = p.get();
  return idle;
}

// Checks nothing itself: handle_request() must already have verified the token, the unique id and
// address, and the free slot.
void Server::accept(const Address& from, const ConnectionRequest& req, Nanos now) {
  // The seed moves on with each accept, so even two equal random draws in a row would give
  // different sessions.
  std::uint64_t session = random_u64() ^ (session_seed_ += 0x9E3779B97F4A7C15ull);
  // Zero is kept out because a client's Connection holds session 0 until the handshake completes.
  if (session == 0) session = 1;
  auto peer = std::make_unique<Peer>(Peer{req.client_id, from, Connection(config_.connection, session), now});
  // The time-out sweep runs later in the same update(), so the new peer needs a current receive
  // time before it.
  peer->connection.set_last_receive_time(now);
  peers_.push_back(std::move(peer));
  events_.emplace_back(std::in_place_type<ClientConnected>, req.client_id);
  spdlog::debug("net: client {} connected from {}", req.client_id, from.to_string());
  std::vector<std::uint8_t> out;
  encode_connection_accepted({req.client_id, session}, out);
  // Not retried from here. If it is lost, the client's repeated request reaches the same-address
  // branch of handle_request(), which answers again.
  socket_->send_to(from, out);
}

// Compares only the IP text, so connections from different ports of one host count together.
std::size_t Server::connections_from(const Address& from) const {
  std::string ip = from.ip_string();
  return static_cast<std::size_t>(
      std::count_if(peers_.begin(), peers_.end(), [&](const auto& p) { return p->address.ip_string() == ip; }));
}

// Call before drop(), which destroys the address and session read here.
void Server::send_disconnect(const Peer& p, std::string_view reason) {
  std::vector<std::uint8_t> out;
  encode_disconnect({p.connection.session(), std::string(reason)}, out);
  for (int i = 0; i < kDisconnectCopies; ++i) socket_->send_to(p.address, out);
}

// Copies the id first because erase() destroys the peer. Later peers shift down one index, which
// loops over peers_ must allow for.
void Server::drop(std::size_t index, DisconnectReason reason) {
  ClientId id = peers_[index]->id;
  spdlog::debug("net: client {} disconnected: {}", id, reason.to_string());
  peers_.erase(peers_.begin() + static_cast<std::ptrdiff_t>(index));
  events_.push_back(ClientDisconnected{id, std::move(reason)});
}

// Does nothing when p is not in peers_. It returns right after the match, as the erase has changed
// the vector being walked.
void Server::drop(const Peer* p, DisconnectReason reason) {
  for (std::size_t i = 0; i < peers_.size(); ++i)
    if (peers_[i].get() == p) return drop(i, std::move(reason));
}

void Server::update() {
  Nanos now = clock_();
  std::array<std::uint8_t, kReceiveBuffer> buf;
  // Requests wait until the datagrams that came with them are read: a slow host that reads a new client's
  // request before the hello of one it accepted last frame would take that one for silent.
  requests_.clear();
  // Stays false when the loop ends at the datagram cap. Idle slots are then not released, since a
  // seemingly silent peer's message may still be waiting.
  bool all_read = false;
  for (int n = 0; n < kMaxDatagramsPerUpdate; ++n) {
    Address from;
    auto size = socket_->recv_from(from, buf);
    if (!size) {
      all_read = true;
      break;
    }
    if (*size > kMaxPacketSize) {
      spdlog::debug("net: oversized datagram of {} bytes from {} dropped", *size, from.to_string());
      continue;
    }
    std::string error;
    auto packet = decode_packet(std::span<const std::uint8_t>(buf.data(), *size), error);
    if (!packet) {
      spdlog::debug("net: malformed packet from {} dropped: {}", from.to_string(), error);
      continue;
    }
    if (auto* req = std::get_if<ConnectionRequest>(&*packet)) {
      // Copied, because the decoded packet lives only for this iteration. Holding requests back
      // also means that a disconnect read in the same update() takes effect before any of them.
      requests_.emplace_back(from, *req);
      continue;
    }
    Peer* p = find(from);
    if (p == nullptr) {
      spdlog::debug("net: packet from unknown peer {} dropped", from.to_string());
      continue;
    }
    if (auto* data = std::get_if<DataPacket>(&*packet)) {
      // A late packet from an earlier connection at the same address carries the old session and
      // must not reach the new one.
      if (data->session != p->connection.session()) {
        spdlog::debug("net: packet with wrong session from {} dropped", from.to_string());
        continue;
      }
      // Once set, the flag stays set. A packet without units is still passed to the connection but
      // does not protect the peer from losing its slot as idle.
      p->sent_messages = p->sent_messages || !data->units.empty();
      p->connection.on_packet(*data, now);
    } else if (auto* d = std::get_if<DisconnectPacket>(&*packet)) {
      if (d->session != p->connection.session()) continue;
      drop(p, {DisconnectReason::Kind::ByClient, d->reason});
    } else {
      spdlog::debug("net: unexpected packet type from {} dropped", from.to_string());
    }
  }
  // Requests are answered in arrival order. If one client's valid request arrived twice, the first
  // creates the peer and the second merely gets the same session again.
  for (const auto& [from, req] : requests_) handle_request(from, req, now, all_read);
  // Walks backwards because drop(i) shifts the later peers down. Dropping index 2 of 5 moves index
  // 3 to 2, and going forwards would skip it.
  for (std::size_t i = peers_.size(); i-- > 0;) {
    if (now - peers_[i]->connection.last_receive_time() >= config_.timeout) {
      send_disconnect(*peers_[i], "connection timed out");
      drop(i, {DisconnectReason::Kind::TimedOut, ""});
    }
  }
}

void Server::send_packets() {
  Nanos now = clock_();
  // The result of send_to() is ignored on purpose: an unsent datagram counts as lost.
  for (auto& p : peers_)
    for (auto& datagram : p->connection.write_packets(now)) socket_->send_to(p->address, datagram);
}

// Reads by index instead of erasing from the front. After three events the fourth call clears the
// vector and returns nullopt, so callers should drain until nullopt or the spent entries pile up.
std::optional<ServerEvent> Server::poll_event() {
  if (event_head_ >= events_.size()) {
    events_.clear();
    event_head_ = 0;
    return std::nullopt;
  }
  return std::move(events_[event_head_++]);
}

// False means an unknown client, a refused message or an overflow. On overflow the peer is
// destroyed and a ClientDisconnected event queued, so p is dead after disconnect().
bool Server::send(ClientId client, Channel channel, std::span<const std::uint8_t> message) {
  Peer* p = find(client);
  if (p == nullptr) return false;
  if (p->connection.send(channel, message)) return true;
  if (p->connection.overflowed()) disconnect(client, kSendBudgetExceeded);
  return false;
}

void Server::broadcast(Channel channel, std::span<const std::uint8_t> message) {
  // Ids are collected first because disconnect() erases from peers_, which would invalidate the
  // loop above. The other peers still get the message.
  std::vector<ClientId> overflowed;
  for (auto& p : peers_)
    if (!p->connection.send(channel, message) && p->connection.overflowed()) overflowed.push_back(p->id);
  for (ClientId id : overflowed) disconnect(id, kSendBudgetExceeded);
}

// Once a peer is dropped the lookup fails, so its unread messages can no longer be fetched.
std::optional<std::vector<std::uint8_t>> Server::receive(ClientId client, Channel channel) {
  Peer* p = find(client);
  if (p == nullptr) return std::nullopt;
  return p->connection.receive(channel);
}

void Server::disconnect(ClientId client, std::string_view reason) {
  for (std::size_t i = 0; i < peers_.size(); ++i)
    if (peers_[i]->id == client) {
      send_disconnect(*peers_[i], reason);
      drop(i, {DisconnectReason::Kind::ByServer, clamp_reason(reason)});
      return;
    }
}

// Ends because ids are unique: each call finds and removes exactly the last peer.
void Server::disconnect_all(std::string_view reason) {
  while (!peers_.empty()) disconnect(peers_.back()->id, reason);
}

// Returns a copy, so a caller may disconnect clients while walking it.
std::vector<ClientId> Server::clients() const {
  std::vector<ClientId> ids;
  for (auto& p : peers_) ids.push_back(p->id);
  return ids;
}

bool Server::is_connected(ClientId client) const { return find(client) != nullptr; }

// Points into the peer, so it is valid only until that peer is dropped; null for an unknown id.
const ConnectionStats* Server::stats(ClientId client) const {
  const Peer* p = find(client);
  return p ? &p->connection.stats() : nullptr;
}

// ---------------------------------------------------------------- client

Client::Client(ClientConfig config, std::unique_ptr<DatagramSocket> socket, Address server, Clock clock)
    : config_(std::move(config)),
      socket_(std::move(socket)),
      server_(server),
      clock_(std::move(clock)),
      connection_(config_.connection, 0),
      started_(clock_()) {}

Client::~Client() {
  if (state_ == ClientState::Connected) disconnect("client closed");
}

// Local and final: it sends nothing, and no method leaves Disconnected again. The connection is
// kept, so receive() can still be called.
void Client::fail(DisconnectReason reason) {
  spdlog::debug("net: client {}: {}", config_.client_id, reason.to_string());
  state_ = ClientState::Disconnected;
  reason_ = std::move(reason);
}

void Client::update() {
  if (state_ == ClientState::Disconnected) return;
  Nanos now = clock_();
  std::array<std::uint8_t, kReceiveBuffer> buf;
  for (int n = 0; n < kMaxDatagramsPerUpdate && state_ != ClientState::Disconnected; ++n) {
    Address from;
    auto size = socket_->recv_from(from, buf);
    if (!size) break;
    if (!(from == server_)) {
      spdlog::debug("net: datagram from {} (not the server) dropped", from.to_string());
      continue;
    }
    if (*size > kMaxPacketSize) {
      spdlog::debug("net: oversized datagram of {} bytes dropped", *size);
      continue;
    }
    std::string error;
    auto packet = decode_packet(std::span<const std::uint8_t>(buf.data(), *size), error);
    if (!packet) {
      spdlog::debug("net: malformed packet from server dropped: {}", error);
      continue;
    }
    if (auto* ch = std::get_if<ConnectionChallenge>(&*packet)) {
      if (state_ == ClientState::Connecting && ch->client_id == config_.client_id) {
        token_ = ch->token;
        // The minimum marks "send at once", so the echoed token does not wait out
        // request_interval.
        last_request_ = Nanos::min();  // answer at the next send
      }
    } else if (auto* acc = std::get_if<ConnectionAccepted>(&*packet)) {
      // Repeated answers are ignored once connected, so the session is set only once.
      if (state_ == ClientState::Connecting && acc->client_id == config_.client_id) {
        connection_.set_session(acc->session);
        // Starts the silence time-out, which is checked at the end of this same update().
        connection_.set_last_receive_time(now);
        state_ = ClientState::Connected;
        spdlog::debug("net: client {} connected to {}", config_.client_id, server_.to_string());
      }
    } else if (auto* den = std::get_if<ConnectionDenied>(&*packet)) {
      // A late denial cannot end a connection that is already established.
      if (state_ == ClientState::Connecting && den->client_id == config_.client_id)
        fail({DisconnectReason::Kind::Refused, den->text});
    } else if (auto* data = std::get_if<DataPacket>(&*packet)) {
      if (state_ == ClientState::Connected && data->session == connection_.session()) connection_.on_packet(*data, now);
    } else if (auto* d = std::get_if<DisconnectPacket>(&*packet)) {
      if (state_ == ClientState::Connected && d->session == connection_.session())
        fail({DisconnectReason::Kind::ByServer, d->reason});
    } else {
      spdlog::debug("net: unexpected packet type from server dropped");
    }
  }
  // Checked after reading, so an acceptance already waiting in the socket wins even if the first
  // update() comes after the deadline.
  if (state_ == ClientState::Connecting && now - started_ >= config_.connect_timeout)
    fail({DisconnectReason::Kind::ConnectTimedOut, ""});
  if (state_ == ClientState::Connected && now - connection_.last_receive_time() >= config_.timeout)
    fail({DisconnectReason::Kind::TimedOut, ""});
}

void Client::send_packets() {
  Nanos now = clock_();
  if (state_ == ClientState::Connecting) {
    // The marker is tested first because subtracting Nanos::min() from a non-negative time would
    // overflow. With a 100 ms interval and 16 ms ticks, requests go out at 0 and then 112 ms.
    if (last_request_ == Nanos::min() || now - last_request_ >= config_.request_interval) {
      std::vector<std::uint8_t> out;
      encode_connection_request({kFormatVersion, config_.protocol_id, config_.client_id, token_}, out);
      socket_->send_to(server_, out);
      last_request_ = now;
    }
  } else if (state_ == ClientState::Connected) {
    for (auto& datagram : connection_.write_packets(now)) socket_->send_to(server_, datagram);
  }
}

bool Client::send(Channel channel, std::span<const std::uint8_t> message) {
  if (state_ == ClientState::Disconnected) return false;
  if (connection_.send(channel, message)) return true;
  // Can also happen during the handshake, when queued messages have nowhere to go yet; the client
  // then ends without sending a packet.
  if (connection_.overflowed()) disconnect(kSendBudgetExceeded);
  return false;
}

std::optional<std::vector<std::uint8_t>> Client::receive(Channel channel) { return connection_.receive(channel); }

// Sends before fail(), which changes the state tested here. While connecting there is no session
// to name, so only the state changes. A repeated call does nothing and the first reason stays.
void Client::disconnect(std::string_view reason) {
  if (state_ == ClientState::Connected) {
    std::vector<std::uint8_t> out;
    encode_disconnect({connection_.session(), std::string(reason)}, out);
    for (int i = 0; i < kDisconnectCopies; ++i) socket_->send_to(server_, out);
  }
  if (state_ != ClientState::Disconnected) fail({DisconnectReason::Kind::ByClient, clamp_reason(reason)});
}

}  // namespace tw::net
