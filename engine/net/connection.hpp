#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "net/clock.hpp"
#include "net/protocol.hpp"

namespace tw::net {

enum class Channel : std::uint8_t {
  Unreliable = 0,
  ReliableUnordered = 1,
  ReliableOrdered = 2,
};

struct ConnectionConfig {
  // Bytes of datagrams (transport headers included) this connection may send in one send_packets call.
  std::size_t bytes_per_tick = 60000;
  // Largest message accepted by send(); unreliable messages are limited to one fragment.
  std::size_t max_message_size = 8 * 1024 * 1024;
  // Bytes that partly received messages may grow to (each counted at its announced size) before new ones are
  // refused. Memory grows only as fragments arrive.
  std::size_t reassembly_budget = 16 * 1024 * 1024;
  // Bytes of received, not yet read messages per connection before further messages are dropped (unreliable)
  // or left to be resent (reliable).
  std::size_t inbox_budget = 32 * 1024 * 1024;
  // Bytes of reliable messages queued or in flight and not yet acknowledged. A peer that acknowledges nothing
  // would otherwise make the sender hold everything it ever sent; past this the connection is given up.
  std::size_t send_budget = 32 * 1024 * 1024;
  // Reliable messages in flight per channel.
  std::uint32_t window = 1024;
  Nanos min_resend_delay = std::chrono::milliseconds(100);
  Nanos keepalive_interval = std::chrono::milliseconds(100);
};

struct ConnectionStats {
  std::uint64_t packets_sent = 0;
  std::uint64_t packets_received = 0;
  std::uint64_t bytes_sent = 0;
  std::uint64_t bytes_received = 0;
  std::uint64_t fragments_resent = 0;
  std::uint64_t duplicates_dropped = 0;
  std::uint64_t out_of_window_dropped = 0;  // sequence far ahead of the newest, or far behind
  std::uint64_t resynchronisations = 0;
  double rtt_ms = 0;
};

// The reliability layer of one connection, independent of sockets: takes decoded data packets in and
// produces datagrams out.
class Connection {
 public:
  Connection(const ConnectionConfig& config, std::uint64_t session);

  // Queues a message. False (and nothing queued) when it is too large for its channel, or when a reliable one
  // would take the unacknowledged bytes past the send budget (overflowed() from then on).
  bool send(Channel channel, std::span<const std::uint8_t> message);
  // Next complete message of a channel, in delivery order.
  std::optional<std::vector<std::uint8_t>> receive(Channel channel);

  void on_packet(const DataPacket& packet, Nanos now);
  // Builds this tick's datagrams within the byte budget.
  std::vector<std::vector<std::uint8_t>> write_packets(Nanos now);

  std::uint64_t session() const { return session_; }
  void set_session(std::uint64_t s) { session_ = s; }
  Nanos last_receive_time() const { return last_receive_; }
  void set_last_receive_time(Nanos t) { last_receive_ = t; }
  const ConnectionStats& stats() const { return stats_; }
  // Reliable messages queued or in flight, not yet acknowledged, and their bytes.
  std::size_t unacked_messages() const;
  std::size_t unacked_bytes() const { return unacked_bytes_; }
  // The peer left more unacknowledged than the send budget allows: the connection should end.
  bool overflowed() const { return overflowed_; }
  // Payload bytes held by partly received messages.
  std::size_t partial_bytes() const { return partial_bytes_; }
  // A packet this many sequence numbers ahead of the newest received one is not believed.
  static constexpr std::uint16_t kMaxSequenceJump = 1024;

 private:
  struct OutMessage {
    std::uint32_t id = 0;
    std::vector<std::uint8_t> data;
    std::uint16_t fragment_count = 1;
    std::uint16_t acked_count = 0;
    std::vector<Nanos> last_sent;  // per fragment; Nanos::min() when never sent
    std::vector<bool> acked;
  };
  struct OutChannel {
    std::deque<OutMessage> queue;  // ids contiguous, front is the oldest unacked
    std::uint32_t next_id = 0;
  };
  struct InMessage {
    std::uint16_t fragment_count = 0;
    std::size_t charged = 0;                                   // share of the reassembly budget
    std::map<std::uint16_t, std::vector<std::uint8_t>> parts;  // fragments received so far
    std::vector<std::uint8_t> buffer;                          // the whole message once complete
    bool complete = false;
    bool delivered = false;  // unordered channel: handed over, kept only as a duplicate marker
  };
  struct InChannel {
    std::uint32_t base = 0;  // every id below was delivered
    std::map<std::uint32_t, InMessage> pending;
    std::deque<std::vector<std::uint8_t>> ready;
  };
  struct UnitRef {
    std::uint8_t channel;
    std::uint32_t message_id;
    std::uint16_t fragment;
  };
  struct SentPacket {
    bool used = false;
    bool acked = false;
    std::uint16_t sequence = 0;
    Nanos time{};
    std::vector<UnitRef> units;
  };

  static constexpr std::size_t kSentRing = 1024;
  static constexpr std::size_t kRecvHistory = 256;

  enum class Freshness { Fresh, Duplicate, OutOfWindow };
  enum class UnitResult { Taken, Refused };

  void handle_ack(std::uint16_t seq, Nanos now);
  void handle_acks(const DataPacket& packet, Nanos now);
  Freshness judge(std::uint16_t seq) const;
  bool may_resynchronise(std::uint16_t seq) const;
  bool resynchronise(std::uint16_t seq);
  void record_sequence(std::uint16_t seq, bool has_reliable);
  UnitResult take_unit(const Unit& u);
  InMessage* admit(InChannel& ic, const Unit& u, std::uint32_t offset);
  void complete(InChannel& ic, std::uint8_t channel, InMessage& m);
  std::uint32_t ack_bits_for(std::uint16_t ack) const;
  Nanos resend_delay() const;
  OutChannel& out(std::uint8_t ch) { return out_[ch - 1]; }
  InChannel& in(std::uint8_t ch) { return in_[ch - 1]; }

  ConnectionConfig config_;
  std::uint64_t session_;
  ConnectionStats stats_;

  std::array<OutChannel, 2> out_;
  std::array<InChannel, 2> in_;
  std::size_t unacked_bytes_ = 0;
  bool overflowed_ = false;
  std::deque<std::vector<std::uint8_t>> unreliable_out_;
  std::uint32_t unreliable_next_id_ = 0;
  std::deque<std::vector<std::uint8_t>> unreliable_in_;
  std::size_t inbox_bytes_ = 0;
  std::size_t reassembly_bytes_ = 0;  // charged by incomplete messages
  std::size_t partial_bytes_ = 0;     // actually held by them

  std::uint16_t next_sequence_ = 0;
  std::vector<SentPacket> sent_;

  bool received_any_ = false;
  std::uint16_t latest_received_ = 0;
  std::array<std::int32_t, kRecvHistory> recv_history_;
  std::vector<std::uint16_t> pending_acks_;  // received packets with reliable units, not yet acked
  // Far-ahead packets that follow each other: a peer that really jumped, not corruption.
  std::uint16_t resync_candidate_ = 0;
  // The newest received number's last jump further than the history reaches, until traffic goes on from it.
  struct Skip {
    std::uint16_t from, to;
  };
  std::optional<Skip> skipped_;
  int resync_count_ = 0;

  Nanos last_send_ = Nanos::min();
  Nanos last_receive_{};
  double srtt_ms_ = 0;
};

}  // namespace tw::net
