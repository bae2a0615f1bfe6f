#include "net/connection.hpp"

#include <algorithm>
#include <cstring>

#include <spdlog/spdlog.h>

namespace tw::net {

namespace {
constexpr Nanos kNever = Nanos::min();
constexpr std::uint16_t kNoAck = 0xFFFF;

// Units run to the end of a datagram, so the decoded packet tells its size.
std::size_t datagram_size(const DataPacket& p) {
  std::size_t n = kDataHeaderSize;
  for (const Unit& u : p.units) n += kUnitHeaderSize + u.payload.size();
  return n;
}
}  // namespace

Connection::Connection(const ConnectionConfig& config, std::uint64_t session)
    : config_(config), session_(session), sent_(kSentRing) {
  recv_history_.fill(-1);
}

bool Connection::send(Channel channel, std::span<const std::uint8_t> message) {
  auto ch = static_cast<std::uint8_t>(channel);
  if (ch >= kChannelCount) return false;
  if (channel == Channel::Unreliable) {
    if (message.size() > kFragmentSize) {
      spdlog::debug("net: unreliable message of {} bytes exceeds {} bytes, not sent", message.size(), kFragmentSize);
      return false;
    }
    unreliable_out_.emplace_back(message.begin(), message.end());
    return true;
  }
  if (message.size() > config_.max_message_size) {
    spdlog::debug("net: message of {} bytes exceeds the limit of {} bytes", message.size(), config_.max_message_size);
    return false;
  }
  std::size_t count = std::max<std::size_t>(1, (message.size() + kFragmentSize - 1) / kFragmentSize);
  if (count > 0xFFFF) return false;
  if (unacked_bytes_ + message.size() > config_.send_budget) {
    spdlog::debug("net: {} bytes unacknowledged, a message of {} bytes exceeds the send budget", unacked_bytes_,
                  message.size());
    overflowed_ = true;
    return false;
  }
  unacked_bytes_ += message.size();
  OutChannel& oc = out(ch);
  OutMessage m;
  m.id = oc.next_id++;
  m.data.assign(message.begin(), message.end());
  m.fragment_count = static_cast<std::uint16_t>(count);
  m.last_sent.assign(count, kNever);
  m.acked.assign(count, false);
  oc.queue.push_back(std::move(m));
  return true;
}

std::optional<std::vector<std::uint8_t>> Connection::receive(Channel channel) {
  std::deque<std::vector<std::uint8_t>>* q = nullptr;
  if (channel == Channel::Unreliable) {
    q = &unreliable_in_;
  } else {
    auto ch = static_cast<std::uint8_t>(channel);
    if (ch >= kChannelCount) return std::nullopt;
    q = &in(ch).ready;
  }
  if (q->empty()) return std::nullopt;
  std::vector<std::uint8_t> m = std::move(q->front());
  q->pop_front();
  inbox_bytes_ -= m.size();
  return m;
}

std::size_t Connection::unacked_messages() const { return out_[0].queue.size() + out_[1].queue.size(); }

Nanos Connection::resend_delay() const {
  auto rtt = std::chrono::duration_cast<Nanos>(std::chrono::duration<double, std::milli>(srtt_ms_ * 2.0));
  return std::max(config_.min_resend_delay, rtt);
}

void Connection::handle_ack(std::uint16_t seq, Nanos now) {
  SentPacket& sp = sent_[seq % kSentRing];
  if (!sp.used || sp.sequence != seq || sp.acked) return;
  sp.acked = true;
  for (const UnitRef& u : sp.units) {
    OutChannel& oc = out(u.channel);
    if (oc.queue.empty()) continue;
    std::uint32_t offset = u.message_id - oc.queue.front().id;
    if (offset >= oc.queue.size()) continue;  // already fully acknowledged
    OutMessage& m = oc.queue[offset];
    if (u.fragment < m.fragment_count && !m.acked[u.fragment]) {
      m.acked[u.fragment] = true;
      ++m.acked_count;
    }
  }
  sp.units.clear();
  (void)now;
}

// Judged before anything of the packet is believed, so a corrupt sequence number can neither make genuine
// packets look stale for long nor keep a dead connection alive.
Connection::Freshness Connection::judge(std::uint16_t seq) const {
  if (!received_any_) return Freshness::Fresh;
  if (sequence_newer(seq, latest_received_))
    return static_cast<std::uint16_t>(seq - latest_received_) > kMaxSequenceJump ? Freshness::OutOfWindow
                                                                                 : Freshness::Fresh;
  std::uint16_t age = static_cast<std::uint16_t>(latest_received_ - seq);
  if (age >= kRecvHistory) return Freshness::OutOfWindow;  // too old to tell a duplicate; reliable data comes again
  return recv_history_[seq % kRecvHistory] == seq ? Freshness::Duplicate : Freshness::Fresh;
}

// Ahead of the window: the peer's counter may have moved on. Behind it: stale, and a byte-for-byte replay of
// recorded datagrams looks exactly like that, so only the numbers a jump skipped (a corrupt number that moved
// ours ahead of the peer's) may lead back.
bool Connection::may_resynchronise(std::uint16_t seq) const {
  return sequence_newer(seq, latest_received_) || (skipped_ && sequence_newer(seq, skipped_->from));
}

// A few out-of-window packets in a row, each just after the one before, mean the receive side lost track of the
// peer: its counter really moved on (a long outage), or a corrupt number moved ours. Random corruption never
// lines up like that. The receive side then starts over at the peer's number.
bool Connection::resynchronise(std::uint16_t seq) {
  constexpr std::uint16_t kSpread = 64;
  constexpr int kInARow = 3;
  bool follows = resync_count_ > 0 && sequence_newer(seq, resync_candidate_) &&
                 static_cast<std::uint16_t>(seq - resync_candidate_) <= kSpread;
  resync_count_ = follows ? resync_count_ + 1 : 1;
  resync_candidate_ = seq;
  if (resync_count_ < kInARow) return false;
  spdlog::debug("net: peer's sequence moved from {} to {}, receive side resynchronised", latest_received_, seq);
  received_any_ = false;
  skipped_.reset();
  recv_history_.fill(-1);
  pending_acks_.clear();
  resync_count_ = 0;
  ++stats_.resynchronisations;
  return true;
}

std::uint32_t Connection::ack_bits_for(std::uint16_t ack) const {
  std::uint32_t bits = 0;
  for (std::uint32_t i = 0; i < 32; ++i) {
    auto s = static_cast<std::uint16_t>(ack - 1 - i);
    if (received_any_ && static_cast<std::uint16_t>(latest_received_ - s) < kRecvHistory &&
        recv_history_[s % kRecvHistory] == s)
      bits |= 1u << i;
  }
  return bits;
}

void Connection::handle_acks(const DataPacket& packet, Nanos now) {
  // ack 0xFFFF with no bits is how a peer that has received nothing yet says so.
  if (!(packet.ack == kNoAck && packet.ack_bits == 0)) {
    SentPacket& sp = sent_[packet.ack % kSentRing];
    if (sp.used && sp.sequence == packet.ack && !sp.acked) {
      double sample = std::chrono::duration<double, std::milli>(now - sp.time).count();
      if (sample >= 0) srtt_ms_ = srtt_ms_ == 0 ? sample : srtt_ms_ * 0.875 + sample * 0.125;
    }
    handle_ack(packet.ack, now);
  }
  for (std::uint32_t i = 0; i < 32; ++i)
    if (packet.ack_bits & (1u << i)) handle_ack(static_cast<std::uint16_t>(packet.ack - 1 - i), now);
  for (OutChannel& oc : out_)
    while (!oc.queue.empty() && oc.queue.front().acked_count == oc.queue.front().fragment_count) {
      unacked_bytes_ -= oc.queue.front().data.size();
      oc.queue.pop_front();
    }
}

void Connection::on_packet(const DataPacket& packet, Nanos now) {
  Freshness fresh = judge(packet.sequence);
  if (fresh == Freshness::OutOfWindow && !(may_resynchronise(packet.sequence) && resynchronise(packet.sequence))) {
    ++stats_.out_of_window_dropped;
    return;
  }
  // Acks first: they free window space and measure the round trip. A duplicate carries true acks too.
  handle_acks(packet, now);
  if (fresh == Freshness::Duplicate) {
    ++stats_.duplicates_dropped;
    return;
  }
  resync_count_ = 0;
  last_receive_ = now;
  ++stats_.packets_received;
  stats_.bytes_received += datagram_size(packet);

  bool has_reliable = false;
  bool refused = false;
  for (const Unit& u : packet.units) {
    has_reliable = has_reliable || u.channel != 0;
    refused = take_unit(u) == UnitResult::Refused || refused;
  }
  if (refused) return;  // not acknowledged: the sender brings the refused units again
  record_sequence(packet.sequence, has_reliable);
}

// Slots between the old and new latest are cleared so stale entries never read as received after the
// 16-bit counter wraps.
void Connection::record_sequence(std::uint16_t seq, bool has_reliable) {
  if (!received_any_) {
    received_any_ = true;
    latest_received_ = seq;
  } else if (sequence_newer(seq, latest_received_)) {
    std::uint16_t gap = static_cast<std::uint16_t>(seq - latest_received_);
    if (gap > kRecvHistory)
      skipped_ = Skip{latest_received_, seq};
    else if (skipped_ && static_cast<std::uint16_t>(seq - skipped_->to) >= kRecvHistory)
      skipped_.reset();  // traffic went on from the jump: nothing behind it is awaited any more
    for (std::uint16_t i = 1; i < gap && i <= kRecvHistory; ++i)
      recv_history_[static_cast<std::uint16_t>(latest_received_ + i) % kRecvHistory] = -1;
    latest_received_ = seq;
  }
  recv_history_[seq % kRecvHistory] = seq;
  if (has_reliable) {
    pending_acks_.push_back(seq);
    if (pending_acks_.size() > kRecvHistory) pending_acks_.erase(pending_acks_.begin());
  }
}

Connection::UnitResult Connection::take_unit(const Unit& u) {
  if (u.channel == 0) {
    if (inbox_bytes_ + u.payload.size() > config_.inbox_budget) {
      spdlog::debug("net: inbox full, unreliable message dropped");
      return UnitResult::Taken;
    }
    unreliable_in_.emplace_back(u.payload.begin(), u.payload.end());
    inbox_bytes_ += u.payload.size();
    return UnitResult::Taken;
  }
  InChannel& ic = in(u.channel);
  std::uint32_t offset = u.message_id - ic.base;
  if (offset >= 0x80000000u) return UnitResult::Taken;  // older than base: already delivered, the ack is all it needs
  if (offset >= config_.window) {
    spdlog::debug("net: message {} outside the receive window, dropped", u.message_id);
    return UnitResult::Refused;
  }
  auto it = ic.pending.find(u.message_id);
  InMessage* m = it != ic.pending.end() ? &it->second : admit(ic, u, offset);
  if (m == nullptr) return UnitResult::Refused;
  if (m->complete || m->delivered) return UnitResult::Taken;
  if (m->fragment_count != u.fragment_count) {
    spdlog::debug("net: message {} fragment count changed ({} then {}), fragment dropped", u.message_id,
                  m->fragment_count, u.fragment_count);
    return UnitResult::Taken;
  }
  auto [part, added] = m->parts.try_emplace(u.fragment_index, u.payload.begin(), u.payload.end());
  if (!added) return UnitResult::Taken;
  partial_bytes_ += part->second.size();
  if (m->parts.size() == m->fragment_count) complete(ic, u.channel, *m);
  return UnitResult::Taken;
}

// A new message is charged its announced size, so every admitted message can complete within the budget and
// no message ever goes beyond it. Messages complete and waiting for an earlier one count as received (inbox);
// the next message of the ordered channel is taken even with a full inbox while the reader has nothing of that
// channel to read, as only it lets the reader go on. Ordered messages ready but never read count like any other.
Connection::InMessage* Connection::admit(InChannel& ic, const Unit& u, std::uint32_t offset) {
  std::size_t need = std::size_t{u.fragment_count} * kFragmentSize;
  if (need > config_.max_message_size + kFragmentSize) {
    spdlog::debug("net: message {} of {} fragments exceeds the size limit, dropped", u.message_id, u.fragment_count);
    return nullptr;
  }
  if (reassembly_bytes_ + need > config_.reassembly_budget) return nullptr;
  bool unblocks_reader =
      offset == 0 && u.channel == static_cast<std::uint8_t>(Channel::ReliableOrdered) && ic.ready.empty();
  if (inbox_bytes_ > config_.inbox_budget && !unblocks_reader) return nullptr;
  InMessage m;
  m.fragment_count = u.fragment_count;
  m.charged = need;
  reassembly_bytes_ += need;
  return &ic.pending.emplace(u.message_id, std::move(m)).first->second;
}

void Connection::complete(InChannel& ic, std::uint8_t channel, InMessage& m) {
  m.complete = true;
  for (auto& [index, bytes] : m.parts) {
    m.buffer.insert(m.buffer.end(), bytes.begin(), bytes.end());
    partial_bytes_ -= bytes.size();
  }
  m.parts.clear();
  reassembly_bytes_ -= m.charged;
  m.charged = 0;
  inbox_bytes_ += m.buffer.size();
  if (channel == static_cast<std::uint8_t>(Channel::ReliableUnordered)) {
    ic.ready.push_back(std::move(m.buffer));
    m.buffer = {};
    m.delivered = true;
    while (!ic.pending.empty() && ic.pending.begin()->first == ic.base && ic.pending.begin()->second.delivered) {
      ic.pending.erase(ic.pending.begin());
      ++ic.base;
    }
    return;
  }
  // Ordered: hand over every complete message from the base on.
  for (auto p = ic.pending.find(ic.base); p != ic.pending.end() && p->second.complete; p = ic.pending.find(ic.base)) {
    ic.ready.push_back(std::move(p->second.buffer));
    ic.pending.erase(p);
    ++ic.base;
  }
}

std::vector<std::vector<std::uint8_t>> Connection::write_packets(Nanos now) {
  std::vector<std::vector<std::uint8_t>> packets;
  std::size_t budget = config_.bytes_per_tick;
  std::vector<std::uint8_t> cur;
  std::vector<UnitRef> cur_units;
  bool budget_out = false;

  auto choose_ack = [&](std::uint16_t& ack, std::uint32_t& bits) {
    if (!received_any_) {
      ack = kNoAck;
      bits = 0;
      return;
    }
    if (!pending_acks_.empty()) {
      ack = pending_acks_.front();
      for (std::uint16_t s : pending_acks_)
        if (sequence_newer(s, ack)) ack = s;
    } else {
      ack = latest_received_;
    }
    bits = ack_bits_for(ack);
    std::erase_if(pending_acks_, [&](std::uint16_t s) { return static_cast<std::uint16_t>(ack - s) <= 32; });
  };
  auto open = [&]() -> bool {
    if (budget < kDataHeaderSize + kUnitHeaderSize) return false;
    cur.clear();
    cur_units.clear();
    std::uint16_t ack = 0;
    std::uint32_t bits = 0;
    choose_ack(ack, bits);
    encode_data_header(session_, next_sequence_, ack, bits, cur);
    return true;
  };
  auto close = [&]() {
    SentPacket& sp = sent_[next_sequence_ % kSentRing];
    sp.used = true;
    sp.acked = false;
    sp.sequence = next_sequence_;
    sp.time = now;
    sp.units = std::move(cur_units);
    cur_units = {};
    ++next_sequence_;
    budget -= std::min(budget, cur.size());
    stats_.bytes_sent += cur.size();
    ++stats_.packets_sent;
    last_send_ = now;
    packets.push_back(std::move(cur));
    cur = {};
  };
  // Makes room for a unit of `payload` bytes: closes a full packet and opens a new one.
  auto room = [&](std::size_t payload) -> bool {
    std::size_t need = kUnitHeaderSize + payload;
    if (!cur.empty() && cur.size() + need <= kMaxPacketSize && cur.size() + need <= budget) return true;
    if (!cur.empty() && cur.size() > kDataHeaderSize) close();
    if (cur.empty() && !open()) {
      budget_out = true;
      return false;
    }
    if (cur.size() + need > budget) {
      budget_out = true;
      return false;
    }
    return true;
  };

  // Unreliable first: it is what is latest-sensitive; what does not fit this tick is dropped.
  while (!unreliable_out_.empty() && !budget_out) {
    auto& m = unreliable_out_.front();
    if (!room(m.size())) break;
    Unit u;
    u.channel = 0;
    u.message_id = unreliable_next_id_++;
    u.payload = m;
    encode_unit(u, cur);
    unreliable_out_.pop_front();
  }
  if (!unreliable_out_.empty()) {
    spdlog::debug("net: byte budget spent, {} unreliable messages dropped", unreliable_out_.size());
    unreliable_out_.clear();
  }

  Nanos delay = resend_delay();
  for (std::uint8_t ch = 1; ch < kChannelCount && !budget_out; ++ch) {
    OutChannel& oc = out(ch);
    std::size_t limit = std::min<std::size_t>(oc.queue.size(), config_.window);
    for (std::size_t i = 0; i < limit && !budget_out; ++i) {
      OutMessage& m = oc.queue[i];
      if (m.acked_count == m.fragment_count) continue;
      for (std::uint16_t f = 0; f < m.fragment_count; ++f) {
        if (m.acked[f]) continue;
        bool resend = m.last_sent[f] != kNever;
        if (resend && now - m.last_sent[f] < delay) continue;
        std::size_t off = std::size_t{f} * kFragmentSize;
        std::size_t len = std::min(kFragmentSize, m.data.size() - std::min(m.data.size(), off));
        if (!room(len)) break;
        Unit u;
        u.channel = ch;
        u.message_id = m.id;
        u.fragment_index = f;
        u.fragment_count = m.fragment_count;
        u.payload = std::span<const std::uint8_t>(m.data).subspan(std::min(m.data.size(), off), len);
        encode_unit(u, cur);
        cur_units.push_back({ch, m.id, f});
        m.last_sent[f] = now;
        if (resend) ++stats_.fragments_resent;
      }
    }
  }
  if (!cur.empty()) close();  // a packet opened last may hold only acks; they are owed anyway

  // Acks still owed, and keep-alives, travel in packets without units.
  while ((!pending_acks_.empty() || packets.empty()) && budget >= kDataHeaderSize) {
    if (pending_acks_.empty() && last_send_ != kNever && now - last_send_ < config_.keepalive_interval) break;
    if (!open()) break;
    close();
  }
  return packets;
}

}  // namespace tw::net
