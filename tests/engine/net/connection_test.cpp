#include "net/connection.hpp"

#include <gtest/gtest.h>

#include <random>

namespace tw::net {
namespace {

using namespace std::chrono_literals;

std::vector<std::uint8_t> pattern(std::size_t n, std::uint32_t seed) {
  std::vector<std::uint8_t> v(n);
  std::mt19937 rng(seed);
  for (auto& b : v) b = static_cast<std::uint8_t>(rng());
  return v;
}

// Decodes one side's datagrams and gives them to the other.
void deliver(const std::vector<std::vector<std::uint8_t>>& datagrams, Connection& to, Nanos now) {
  for (auto& d : datagrams) {
    std::string err;
    auto p = decode_packet(d, err);
    ASSERT_TRUE(p) << err;
    to.on_packet(std::get<DataPacket>(*p), now);
  }
}

TEST(Connection, EachTickStaysWithinTheByteBudget) {
  ConnectionConfig cfg;
  Connection a(cfg, 1), b(cfg, 1);
  auto big = pattern(500 * 1024, 1);
  ASSERT_TRUE(a.send(Channel::ReliableOrdered, big));
  Nanos now = 1s;
  int ticks = 0;
  std::optional<std::vector<std::uint8_t>> got;
  while (!got && ticks < 100) {
    auto out = a.write_packets(now);
    std::size_t bytes = 0;
    for (auto& d : out) {
      EXPECT_LE(d.size(), kMaxPacketSize);
      bytes += d.size();
    }
    EXPECT_LE(bytes, cfg.bytes_per_tick);
    deliver(out, b, now);
    deliver(b.write_packets(now), a, now);
    got = b.receive(Channel::ReliableOrdered);
    now += 16ms;
    ++ticks;
  }
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, big);
  // 500 KiB at 60000 bytes a tick cannot arrive in fewer than nine ticks.
  EXPECT_GE(ticks, 9);
  EXPECT_EQ(a.unacked_messages(), 0u);
}

TEST(Connection, SizeLimitsPerChannel) {
  ConnectionConfig cfg;
  cfg.max_message_size = 4096;
  Connection c(cfg, 1);
  EXPECT_TRUE(c.send(Channel::Unreliable, pattern(kFragmentSize, 1)));
  EXPECT_FALSE(c.send(Channel::Unreliable, pattern(kFragmentSize + 1, 1)));
  EXPECT_TRUE(c.send(Channel::ReliableOrdered, pattern(4096, 1)));
  EXPECT_FALSE(c.send(Channel::ReliableOrdered, pattern(4097, 1)));
  EXPECT_TRUE(c.send(Channel::ReliableUnordered, {}));  // empty messages are messages too
}

TEST(Connection, EmptyMessageArrives) {
  Connection a({}, 1), b({}, 1);
  ASSERT_TRUE(a.send(Channel::ReliableOrdered, {}));
  deliver(a.write_packets(1s), b, 1s);
  auto m = b.receive(Channel::ReliableOrdered);
  ASSERT_TRUE(m);
  EXPECT_TRUE(m->empty());
}

TEST(Connection, LostPacketIsResentAfterTheDelay) {
  ConnectionConfig cfg;
  Connection a(cfg, 1), b(cfg, 1);
  ASSERT_TRUE(a.send(Channel::ReliableUnordered, pattern(10, 3)));
  auto lost = a.write_packets(1s);
  ASSERT_FALSE(lost.empty());
  // Before the resend delay only keep-alives may go out, no data.
  auto early = a.write_packets(1s + 50ms);
  deliver(early, b, 1s + 50ms);
  EXPECT_FALSE(b.receive(Channel::ReliableUnordered));
  deliver(a.write_packets(1s + cfg.min_resend_delay), b, 1s + cfg.min_resend_delay);
  auto m = b.receive(Channel::ReliableUnordered);
  ASSERT_TRUE(m);
  EXPECT_EQ(*m, pattern(10, 3));
  EXPECT_EQ(a.stats().fragments_resent, 1u);
}

// A peer that has received nothing yet must not acknowledge anything, least of all sequence 0.
TEST(Connection, FirstPacketLostIsResentEvenWhenThePeerTalksFirst) {
  ConnectionConfig cfg;
  Connection a(cfg, 1), b(cfg, 1);
  ASSERT_TRUE(a.send(Channel::ReliableOrdered, pattern(100, 5)));
  auto lost = a.write_packets(1s);  // sequence 0, never arrives
  ASSERT_EQ(lost.size(), 1u);
  deliver(b.write_packets(1s), a, 1s);  // b's keep-alive, sent before it heard from a
  deliver(a.write_packets(1s + cfg.min_resend_delay), b, 1s + cfg.min_resend_delay);
  auto m = b.receive(Channel::ReliableOrdered);
  ASSERT_TRUE(m) << "the lost message was taken as acknowledged";
  EXPECT_EQ(*m, pattern(100, 5));
}

// A hostile peer announcing huge messages must not make the receiver hold more than its budget.
TEST(Connection, ReassemblyMemoryIsBounded) {
  ConnectionConfig cfg;
  cfg.reassembly_budget = 1024 * 1024;
  cfg.max_message_size = 8 * 1024 * 1024;
  Connection victim(cfg, 1);
  std::vector<std::uint8_t> frag(kFragmentSize, 0xab);
  std::uint16_t seq = 100;
  std::size_t accepted_new = 0;
  for (std::uint32_t id = 1; id < 200; ++id) {  // id 0 never arrives, so nothing completes
    DataPacket p;
    p.session = 1;
    p.sequence = seq++;
    Unit u;
    u.channel = 2;
    u.message_id = id;
    u.fragment_index = 0;
    u.fragment_count = 8000;  // 8 MB each if it were honoured
    u.payload = frag;
    p.units.push_back(u);
    auto before = victim.write_packets(Nanos{id});  // acks owed for accepted packets
    (void)before;
    victim.on_packet(p, Nanos{id});
    auto after = victim.write_packets(Nanos{id});
    for (auto& d : after) {
      std::string e;
      auto dp = decode_packet(d, e);
      if (dp && std::get<DataPacket>(*dp).ack == p.sequence) ++accepted_new;
    }
  }
  // Budget of 1 MiB holds no 8 MB reservation beyond the oldest message.
  EXPECT_EQ(accepted_new, 0u);
  // The oldest missing message is always taken, so a legitimate sender still makes progress.
  DataPacket p;
  p.session = 1;
  p.sequence = seq++;
  Unit u;
  u.channel = 2;
  u.message_id = 0;
  u.payload = frag;
  p.units.push_back(u);
  victim.on_packet(p, 1s);
  auto m = victim.receive(Channel::ReliableOrdered);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->size(), kFragmentSize);
}

TEST(Connection, RandomWellFormedPacketsNeverCrash) {
  std::mt19937 rng(99);
  ConnectionConfig cfg;
  cfg.reassembly_budget = 2 * 1024 * 1024;
  cfg.inbox_budget = 2 * 1024 * 1024;
  Connection c(cfg, 7);
  std::vector<std::uint8_t> payload(kFragmentSize);
  for (auto& b : payload) b = static_cast<std::uint8_t>(rng());
  for (int i = 0; i < 5000; ++i) {
    DataPacket p;
    p.session = 7;
    p.sequence = static_cast<std::uint16_t>(rng());
    p.ack = static_cast<std::uint16_t>(rng());
    p.ack_bits = rng();
    int n = rng() % 4;
    for (int k = 0; k < n; ++k) {
      Unit u;
      u.channel = static_cast<std::uint8_t>(rng() % 3);
      u.message_id = rng() % 64;
      u.fragment_count = u.channel == 0 ? 1 : static_cast<std::uint16_t>(1 + rng() % 4);
      u.fragment_index = static_cast<std::uint16_t>(rng() % u.fragment_count);
      std::size_t len = u.fragment_index + 1 == u.fragment_count ? rng() % (kFragmentSize + 1) : kFragmentSize;
      u.payload = std::span<const std::uint8_t>(payload).first(len);
      p.units.push_back(u);
    }
    c.on_packet(p, Nanos{i});
    if (i % 7 == 0) c.write_packets(Nanos{i});
    for (auto ch : {Channel::Unreliable, Channel::ReliableUnordered, Channel::ReliableOrdered})
      while (auto m = c.receive(ch)) ASSERT_LE(m->size(), 4 * kFragmentSize);
  }
}

}  // namespace
}  // namespace tw::net

namespace tw::net {
namespace {

DataPacket unit_packet(std::uint16_t seq, std::uint8_t channel, std::uint32_t id, std::uint16_t index,
                       std::uint16_t count, std::span<const std::uint8_t> payload) {
  DataPacket p;
  p.session = 1;
  p.sequence = seq;
  p.ack = 0xFFFF;
  Unit u;
  u.channel = channel;
  u.message_id = id;
  u.fragment_index = index;
  u.fragment_count = count;
  u.payload = payload;
  p.units.push_back(u);
  return p;
}

// Memory follows the bytes that arrived, not the size a peer announces.
TEST(ConnectionMemory, AnnouncedSizeReservesNoMemory) {
  Connection victim(ConnectionConfig{}, 1);
  std::vector<std::uint8_t> frag(kFragmentSize, 0xcd);
  std::uint16_t seq = 0;
  for (std::uint8_t ch : {1, 2})
    for (std::uint32_t id = 0; id < 50; ++id) victim.on_packet(unit_packet(seq++, ch, id, 0, 8192, frag), 1s);
  EXPECT_LE(victim.partial_bytes(), 4 * kFragmentSize);
}

// Messages larger than the budget are refused on every channel, the oldest included, so what a peer makes
// the receiver hold never exceeds the budget; a message that fits still arrives.
TEST(ConnectionMemory, EveryMessageStaysInsideTheBudget) {
  ConnectionConfig cfg;
  cfg.reassembly_budget = 1024 * 1024;
  Connection victim(cfg, 1);
  std::vector<std::uint8_t> frag(kFragmentSize, 0xee);
  std::uint16_t seq = 0;
  std::size_t most = 0;
  for (std::uint16_t f = 0; f < 2000; ++f)
    for (std::uint8_t ch : {1, 2}) {
      victim.on_packet(unit_packet(seq++, ch, 0, f, 2000, frag), 1s);
      most = std::max(most, victim.partial_bytes());
    }
  EXPECT_LE(most, cfg.reassembly_budget);
  EXPECT_FALSE(victim.receive(Channel::ReliableOrdered));
  for (std::uint16_t f = 0; f < 500; ++f) victim.on_packet(unit_packet(seq++, 1, 1, f, 500, frag), 1s);
  auto m = victim.receive(Channel::ReliableUnordered);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->size(), 500 * kFragmentSize);
  EXPECT_EQ(victim.partial_bytes(), 0u);
}

std::vector<std::uint8_t> one_byte(std::uint8_t b) { return {b}; }

// Freshness is judged before the receive time moves: repeats and far-off numbers keep nothing alive.
TEST(ConnectionSequence, OnlyFreshPacketsRefreshTheReceiveTime) {
  Connection c(ConnectionConfig{}, 1);
  auto payload = one_byte(1);
  c.on_packet(unit_packet(10, 1, 0, 0, 1, payload), 1s);
  ASSERT_EQ(c.last_receive_time(), 1s);
  c.on_packet(unit_packet(10, 1, 0, 0, 1, payload), 2s);     // the same packet again
  c.on_packet(unit_packet(40000, 1, 1, 0, 1, payload), 3s);  // far ahead
  c.on_packet(unit_packet(9000, 1, 2, 0, 1, payload), 4s);   // far behind
  EXPECT_EQ(c.last_receive_time(), 1s);
  EXPECT_EQ(c.stats().duplicates_dropped, 1u);
  EXPECT_EQ(c.stats().out_of_window_dropped, 2u);
  c.on_packet(unit_packet(11, 1, 3, 0, 1, payload), 5s);
  EXPECT_EQ(c.last_receive_time(), 5s);
}

// A peer whose counter really moved on (three packets in a row) is followed; scattered corrupt numbers are not.
TEST(ConnectionSequence, ResynchronisesOnlyOnAConsistentJump) {
  Connection c(ConnectionConfig{}, 1);
  std::uint32_t id = 0;
  auto payload = one_byte(7);
  for (std::uint16_t s = 0; s < 5; ++s) c.on_packet(unit_packet(s, 1, id++, 0, 1, payload), 1s);
  std::mt19937 rng(3);
  for (int i = 0; i < 200; ++i) {
    auto far = static_cast<std::uint16_t>(5 + 2000 + rng() % 60000);
    c.on_packet(unit_packet(far, 1, 1000, 0, 1, payload), 1s);
    c.on_packet(unit_packet(static_cast<std::uint16_t>(5 + i), 1, id++, 0, 1, payload), 1s);
  }
  EXPECT_EQ(c.stats().resynchronisations, 0u);
  int delivered = 0;
  while (c.receive(Channel::ReliableUnordered)) ++delivered;
  EXPECT_EQ(delivered, 205);

  for (std::uint16_t s = 30000; s < 30004; ++s) c.on_packet(unit_packet(s, 1, id++, 0, 1, payload), 2s);
  EXPECT_EQ(c.stats().resynchronisations, 1u);
  delivered = 0;
  while (c.receive(Channel::ReliableUnordered)) ++delivered;
  EXPECT_EQ(delivered, 2);  // the third and fourth; the first two come again as the sender resends them
  EXPECT_EQ(c.last_receive_time(), 2s);
}

}  // namespace
}  // namespace tw::net

namespace tw::net {
namespace {

// One walk input per packet, as a client sends them: each tick's datagram from `a`, decoded for `b`.
std::vector<std::vector<std::uint8_t>> input_ticks(Connection& a, int ticks, std::uint8_t first) {
  std::vector<std::vector<std::uint8_t>> out;
  for (int i = 0; i < ticks; ++i) {
    std::vector<std::uint8_t> input{static_cast<std::uint8_t>(first + i)};
    EXPECT_TRUE(a.send(Channel::Unreliable, input));
    auto d = a.write_packets(Nanos{std::chrono::milliseconds(16 * (first + i))});
    EXPECT_EQ(d.size(), 1u);
    out.push_back(d.front());
  }
  return out;
}

int unreliable_count(Connection& c) {
  int n = 0;
  while (c.receive(Channel::Unreliable)) ++n;
  return n;
}

// Recorded datagrams resent byte for byte after the window moved on are stale, however many come in a row.
TEST(ConnectionSequence, ReplayedDatagramsOlderThanTheWindowAreDropped) {
  Connection a(ConnectionConfig{}, 1), b(ConnectionConfig{}, 1);
  const auto recorded = input_ticks(a, 5, 0);
  deliver(recorded, b, 1s);
  ASSERT_EQ(unreliable_count(b), 5);
  deliver(input_ticks(a, 410, 5), b, 2s);
  ASSERT_EQ(unreliable_count(b), 410);
  const auto dropped = b.stats().out_of_window_dropped;
  for (int round = 0; round < 3; ++round) deliver(recorded, b, 3s);
  EXPECT_EQ(unreliable_count(b), 0) << "a replayed input was delivered again";
  EXPECT_EQ(b.stats().out_of_window_dropped, dropped + 15);
  EXPECT_EQ(b.stats().resynchronisations, 0u);
  EXPECT_EQ(b.last_receive_time(), 2s) << "stale packets keep nothing alive";
  deliver(input_ticks(a, 3, 200), b, 4s);
  EXPECT_EQ(unreliable_count(b), 3) << "the genuine traffic goes on";
}

// A corrupt number that moved the window ahead of the peer is left behind once the peer's own packets follow.
TEST(ConnectionSequence, ACorruptJumpAheadIsLeftForThePeersOwnNumbers) {
  Connection c(ConnectionConfig{}, 1);
  auto payload = one_byte(3);
  std::uint32_t id = 0;
  for (std::uint16_t s = 0; s < 10; ++s) c.on_packet(unit_packet(s, 1, id++, 0, 1, payload), 1s);
  c.on_packet(unit_packet(9 + 700, 0, 0, 0, 1, payload), 1s);  // corrupt, yet close enough to be believed
  for (std::uint16_t s = 10; s < 20; ++s) c.on_packet(unit_packet(s, 1, id++, 0, 1, payload), 2s);
  EXPECT_EQ(c.stats().resynchronisations, 1u);
  int delivered = 0;
  while (c.receive(Channel::ReliableUnordered)) ++delivered;
  EXPECT_EQ(delivered, 10 + 8) << "all but the two packets that lined up the resynchronisation";
  EXPECT_EQ(c.last_receive_time(), 2s);
}

}  // namespace
}  // namespace tw::net

namespace tw::net {
namespace {

// Ticks of `a` sending to `b`; b's answers (its acks) reach a only when `acks` is set. b reads nothing.
void run_link(Connection& a, Connection& b, bool acks, int ticks, Nanos& now) {
  for (int i = 0; i < ticks; ++i) {
    deliver(a.write_packets(now), b, now);
    auto back = b.write_packets(now);
    if (acks) deliver(back, a, now);
    now += 16ms;
  }
}

// What a sender holds for a peer is bounded: one that acknowledges nothing overflows the send budget, one that
// acknowledges never does, however much goes through.
TEST(ConnectionMemory, UnacknowledgedBytesStayWithinTheSendBudget) {
  for (bool acks : {true, false}) {
    SCOPED_TRACE(acks ? "acknowledging peer" : "silent peer");
    ConnectionConfig cfg;
    cfg.send_budget = 64 * 1024;
    Connection a(cfg, 1), b(ConnectionConfig{}, 1);
    Nanos now = 1s;
    bool refused = false;
    for (std::uint32_t i = 0; i < 400 && !refused; ++i) {
      refused = !a.send(Channel::ReliableOrdered, pattern(1000, i));
      run_link(a, b, acks, 1, now);
      EXPECT_LE(a.unacked_bytes(), cfg.send_budget);
    }
    EXPECT_EQ(refused, !acks);
    EXPECT_EQ(a.overflowed(), !acks);
    if (acks) {
      EXPECT_EQ(a.unacked_bytes(), 0u);
    }
  }
}

// Complete ordered messages the application never reads count against the inbox like any other; the reader
// gets the rest, in order, once it reads.
TEST(ConnectionMemory, UnreadOrderedMessagesCountAgainstTheInbox) {
  ConnectionConfig small;
  small.inbox_budget = 64 * 1024;
  Connection a(ConnectionConfig{}, 1), b(small, 1);
  constexpr std::uint32_t kCount = 200;
  for (std::uint32_t i = 0; i < kCount; ++i) ASSERT_TRUE(a.send(Channel::ReliableOrdered, pattern(1000, i)));
  Nanos now = 1s;
  run_link(a, b, true, 100, now);
  std::size_t held = 0;
  std::uint32_t got = 0;
  while (auto m = b.receive(Channel::ReliableOrdered)) {
    EXPECT_EQ(*m, pattern(1000, got++));
    held += m->size();
  }
  EXPECT_LE(held, small.inbox_budget + 1000);
  EXPECT_LT(got, kCount);
  for (int i = 0; i < 200 && got < kCount; ++i) {
    run_link(a, b, true, 1, now);
    while (auto m = b.receive(Channel::ReliableOrdered)) EXPECT_EQ(*m, pattern(1000, got++));
  }
  EXPECT_EQ(got, kCount);
}

// On a clean link every datagram one side sends is one the other side counts, to the byte.
TEST(Connection, CountsTheBytesReceived) {
  Connection a(ConnectionConfig{}, 1), b(ConnectionConfig{}, 1);
  ASSERT_TRUE(a.send(Channel::ReliableOrdered, pattern(5000, 8)));
  ASSERT_TRUE(a.send(Channel::Unreliable, pattern(300, 9)));
  ASSERT_TRUE(b.send(Channel::ReliableUnordered, pattern(70, 10)));
  Nanos now = 1s;
  for (int i = 0; i < 20; ++i) {
    deliver(a.write_packets(now), b, now);
    deliver(b.write_packets(now), a, now);
    now += 16ms;
  }
  EXPECT_GT(a.stats().bytes_sent, 5300u);
  EXPECT_EQ(b.stats().bytes_received, a.stats().bytes_sent);
  EXPECT_EQ(a.stats().bytes_received, b.stats().bytes_sent);
}

}  // namespace
}  // namespace tw::net
