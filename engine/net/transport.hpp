#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "net/address.hpp"
#include "net/challenge.hpp"
#include "net/clock.hpp"
#include "net/connection.hpp"
#include "net/socket.hpp"

namespace tw::net {

using ClientId = std::uint64_t;

// What a connection is closed with when its peer leaves more unacknowledged than the send budget allows.
inline constexpr std::string_view kSendBudgetExceeded = "too much unacknowledged data";
// What a client that held a slot without sending a message is told when a new client needs the slot.
inline constexpr std::string_view kIdleSlotReleased = "slot released for a waiting client";

// A fresh id for a client, 64 bits from the OS's random source: clients that start at the same moment still
// differ, which the server requires (it refuses an id that is already connected from another address).
ClientId random_client_id();

// Why a connection ended. `text` is what the other side or the transport said; to_string() is the short form
// shown to players and written to logs.
struct DisconnectReason {
  enum class Kind {
    ByClient,         // the client closed the connection
    ByServer,         // the server closed the connection
    Refused,          // the server refused the handshake
    TimedOut,         // nothing heard from the peer for too long
    ConnectTimedOut,  // no answer to the handshake
  };
  Kind kind = Kind::ByClient;
  std::string text;
  std::string to_string() const;
};

struct ServerConfig {
  std::uint64_t protocol_id = 0;
  std::size_t max_clients = 16;
  // Connections from one IP address (any port), so one host cannot take every slot.
  std::size_t max_clients_per_address = 4;
  // A full server gives a new client the slot of one that has sent no message this long after its handshake:
  // a game client sends its first message at once, so such a slot is held, not played in. Host time, counted
  // only when every datagram that had arrived is read, so a slow host still sees the messages it was sent.
  Nanos idle_slot_grace = std::chrono::seconds(2);
  ConnectionConfig connection;
  Nanos timeout = std::chrono::seconds(10);
};

struct ClientConnected {
  ClientId client_id;
};
struct ClientDisconnected {
  ClientId client_id;
  DisconnectReason reason;
};
using ServerEvent = std::variant<ClientConnected, ClientDisconnected>;

// The server side. Single-threaded and polled: call update() (receive, time-outs) and send_packets() once
// per tick, then drain poll_event() and receive().
class Server {
 public:
  Server(ServerConfig config, std::unique_ptr<DatagramSocket> socket, Clock clock = steady_clock());
  // Tells every client "server shutting down".
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  void update();
  void send_packets();
  std::optional<ServerEvent> poll_event();

  bool send(ClientId client, Channel channel, std::span<const std::uint8_t> message);
  void broadcast(Channel channel, std::span<const std::uint8_t> message);
  std::optional<std::vector<std::uint8_t>> receive(ClientId client, Channel channel);
  // Closes one connection; the client sees the reason text.
  void disconnect(ClientId client, std::string_view reason);
  void disconnect_all(std::string_view reason);

  std::vector<ClientId> clients() const;
  bool is_connected(ClientId client) const;
  const ConnectionStats* stats(ClientId client) const;
  Address local_address() const { return socket_->local_address(); }
  const ServerConfig& config() const { return config_; }

 private:
  struct Peer {
    ClientId id;
    Address address;
    Connection connection;
    Nanos accepted_at{};
    bool sent_messages = false;  // any data packet with units
  };
  Peer* find(const Address& a);
  Peer* find(ClientId id);
  const Peer* find(ClientId id) const;
  void handle_request(const Address& from, const ConnectionRequest& req, Nanos now, bool all_read);
  void accept(const Address& from, const ConnectionRequest& req, Nanos now);
  std::size_t connections_from(const Address& from) const;
  const Peer* idle_slot(Nanos now) const;
  void send_disconnect(const Peer& p, std::string_view reason);
  void drop(std::size_t index, DisconnectReason reason);
  void drop(const Peer* p, DisconnectReason reason);

  ServerConfig config_;
  std::unique_ptr<DatagramSocket> socket_;
  Clock clock_;
  std::vector<std::unique_ptr<Peer>> peers_;
  std::vector<std::pair<Address, ConnectionRequest>> requests_;  // one update's, answered after its datagrams
  std::vector<ServerEvent> events_;
  std::size_t event_head_ = 0;
  std::uint64_t session_seed_;
  ChallengeIssuer challenges_;
};

struct ClientConfig {
  std::uint64_t protocol_id = 0;
  ClientId client_id = 0;
  ConnectionConfig connection;
  Nanos timeout = std::chrono::seconds(10);
  Nanos connect_timeout = std::chrono::seconds(10);
  Nanos request_interval = std::chrono::milliseconds(100);
};

enum class ClientState { Connecting, Connected, Disconnected };

// The client side; polled like the server.
class Client {
 public:
  Client(ClientConfig config, std::unique_ptr<DatagramSocket> socket, Address server, Clock clock = steady_clock());
  // Tells the server "client closed" when still connected.
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  void update();
  void send_packets();

  ClientState state() const { return state_; }
  bool is_connected() const { return state_ == ClientState::Connected; }
  // Set once the state is Disconnected.
  const std::optional<DisconnectReason>& disconnect_reason() const { return reason_; }

  // Messages sent before the handshake completes wait and go out once connected.
  bool send(Channel channel, std::span<const std::uint8_t> message);
  std::optional<std::vector<std::uint8_t>> receive(Channel channel);
  void disconnect(std::string_view reason);

  ClientId client_id() const { return config_.client_id; }
  Address server_address() const { return server_; }
  Address local_address() const { return socket_->local_address(); }
  const ConnectionStats& stats() const { return connection_.stats(); }

 private:
  void fail(DisconnectReason reason);

  ClientConfig config_;
  std::unique_ptr<DatagramSocket> socket_;
  Address server_;
  Clock clock_;
  ClientState state_ = ClientState::Connecting;
  std::optional<DisconnectReason> reason_;
  Connection connection_;
  Nanos started_;
  Nanos last_request_ = Nanos::min();
  ChallengeToken token_;  // the server's latest challenge, echoed in every request
};

}  // namespace tw::net
