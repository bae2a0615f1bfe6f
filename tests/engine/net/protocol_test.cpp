/*
 * Compares encoded packets with hand-written bytes, then decodes the same buffer and checks the
 * fields that come back. The rejection and random-input tests hold decode_packet to one contract:
 * it yields a packet, or nothing plus a non-empty error text. Unit payloads in a decoded data
 * packet point into the input bytes, so that buffer must stay alive and unchanged while the packet
 * is read.
 */
#include "net/protocol.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace tw::net {
namespace {

// Takes ints so that a list such as {0xde, 0xad} needs no casts; a value above 255 would keep only
// its low eight bits.
std::vector<std::uint8_t> hex(std::initializer_list<int> bytes) {
  std::vector<std::uint8_t> v;
  for (int b : bytes) v.push_back(static_cast<std::uint8_t>(b));
  return v;
}

TEST(Protocol, ConnectionRequestIsPaddedAndRoundTrips) {
  std::vector<std::uint8_t> out;
  encode_connection_request({kFormatVersion, 0x1122334455667788ull, 42, {0x0102, 0xA1A2A3A4A5A6A7A8ull}}, out);
  ASSERT_EQ(out.size(), kConnectionRequestSize);
  EXPECT_EQ(out[0], 0x01);
  EXPECT_EQ(out[1], kFormatVersion);
  EXPECT_EQ(out[2], 0x88);  // little-endian protocol id
  EXPECT_EQ(out[9], 0x11);
  EXPECT_EQ(out[10], 42);
  EXPECT_EQ(out[18], 0x02);  // token: issue time, then the keyed hash
  EXPECT_EQ(out[19], 0x01);
  EXPECT_EQ(out[26], 0xA8);
  EXPECT_EQ(out[33], 0xA1);
  // The fields end at byte 34: type 1, version 1, protocol id 8, client id 8 and a token of 8 + 8.
  // The rest is zero padding up to kConnectionRequestSize.
  EXPECT_TRUE(std::all_of(out.begin() + 34, out.end(), [](std::uint8_t b) { return b == 0; }));
  std::string err;
  auto p = decode_packet(out, err);
  ASSERT_TRUE(p) << err;
  auto& r = std::get<ConnectionRequest>(*p);
  EXPECT_EQ(r.protocol_id, 0x1122334455667788ull);
  EXPECT_EQ(r.client_id, 42u);
  EXPECT_EQ(r.token, (ChallengeToken{0x0102, 0xA1A2A3A4A5A6A7A8ull}));
  // A short request would let a spoofed sender get more bytes back than it sent.
  out.pop_back();
  EXPECT_FALSE(decode_packet(out, err));
}

// The challenge is smaller than the request it answers, so a forged source gains nothing from it.
TEST(Protocol, ChallengeExactBytes) {
  std::vector<std::uint8_t> out;
  encode_connection_challenge({0x0807060504030201ull, {0x1122, 0x33}}, out);
  // 25 bytes: the type, then three little-endian 64-bit values, so 0x0807060504030201 appears as 1
  // to 8 and 0x1122 as 0x22, 0x11.
  const std::vector<std::uint8_t> want = {0x06, 1, 2, 3, 4,    5, 6, 7, 8, 0x22, 0x11, 0, 0,
                                          0,    0, 0, 0, 0x33, 0, 0, 0, 0, 0,    0,    0};
  EXPECT_EQ(out, want);
  EXPECT_LT(out.size(), kConnectionRequestSize);
  std::string err;
  auto p = decode_packet(out, err);
  ASSERT_TRUE(p) << err;
  EXPECT_EQ(std::get<ConnectionChallenge>(*p).token.issued_ms, 0x1122u);
  // The length must match exactly; a single trailing byte is enough for rejection.
  out.push_back(0);
  EXPECT_FALSE(decode_packet(out, err));
}

TEST(Protocol, DataPacketExactBytes) {
  std::vector<std::uint8_t> out;
  encode_data_header(0x0102030405060708ull, 0x0a0b, 0x0c0d, 0x80000001u, out);
  const std::uint8_t payload[] = {0xde, 0xad};
  Unit u;
  u.channel = 2;
  u.message_id = 7;
  u.fragment_index = 0;
  u.fragment_count = 1;
  u.payload = payload;
  encode_unit(u, out);
  // The header takes 17 bytes (type 1, session 8, sequence 2, ack 2, ack bits 4). The unit adds 11
  // (channel 1, message id 4, fragment index 2, fragment count 2, length 2) before its two payload
  // bytes.
  EXPECT_EQ(out, hex({0x04, 8, 7, 6, 5, 4, 3, 2, 1, 0x0b, 0x0a, 0x0d, 0x0c, 0x01, 0, 0, 0x80,  // header
                      2,    7, 0, 0, 0, 0, 0, 1, 0, 2,    0,    0xde, 0xad}));                 // unit
  std::string err;
  auto p = decode_packet(out, err);
  ASSERT_TRUE(p) << err;
  auto& d = std::get<DataPacket>(*p);
  EXPECT_EQ(d.session, 0x0102030405060708ull);
  EXPECT_EQ(d.sequence, 0x0a0b);
  EXPECT_EQ(d.ack, 0x0c0d);
  EXPECT_EQ(d.ack_bits, 0x80000001u);
  ASSERT_EQ(d.units.size(), 1u);
  EXPECT_EQ(d.units[0].message_id, 7u);
  EXPECT_EQ(std::vector<std::uint8_t>(d.units[0].payload.begin(), d.units[0].payload.end()), hex({0xde, 0xad}));
}

TEST(Protocol, DeniedAndDisconnectCarryText) {
  std::vector<std::uint8_t> out;
  encode_connection_denied({9, DenyReason::ServerFull, "server is full (16 clients)"}, out);
  std::string err;
  auto p = decode_packet(out, err);
  ASSERT_TRUE(p) << err;
  EXPECT_EQ(std::get<ConnectionDenied>(*p).reason, DenyReason::ServerFull);
  EXPECT_EQ(std::get<ConnectionDenied>(*p).text, "server is full (16 clients)");

  out.clear();
  std::string long_reason(300, 'x');
  // The three bytes take indices 254 to 256, so a plain cut at 255 would keep the first of them
  // and leave broken UTF-8. The text has to shrink to 254 bytes instead.
  long_reason.replace(254, 3, "\xe2\x82\xac");  // a euro sign straddling the 255-byte limit
  encode_disconnect({5, long_reason}, out);
  p = decode_packet(out, err);
  ASSERT_TRUE(p) << err;
  EXPECT_EQ(std::get<DisconnectPacket>(*p).reason, std::string(254, 'x'));  // cut before the sequence
}

TEST(Protocol, MalformedPacketsAreRejected) {
  std::vector<std::uint8_t> header = {0x04, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  // Copies the header for each case, so that the bytes appended for one never reach another.
  auto with_unit = [&](std::initializer_list<int> unit) {
    auto v = header;
    for (int b : unit) v.push_back(static_cast<std::uint8_t>(b));
    return v;
  };
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
  };
  std::vector<std::uint8_t> big_payload = with_unit({1, 0, 0, 0, 0, 0, 0, 1, 0, 0x01, 0x04});  // 1025 bytes
  // The bytes really follow, so the length field is truthful and the case breaks the fragment size
  // limit rather than running past the end.
  big_payload.resize(big_payload.size() + 1025, 0);
  // Unit bytes run channel, id (4), index (2), count (2), length (2), payload. "fragment index
  // past count" has index 2 with count 2, where 1 is the highest allowed; "short middle fragment"
  // is index 0 of 2 with one byte, though only the last fragment may be shorter than
  // kFragmentSize.
  const Case cases[] = {
      {"empty", {}},
      {"unknown type", {0x7f, 0, 0}},
      {"truncated header", {0x04, 1, 2, 3}},
      {"truncated unit header", with_unit({1, 0, 0})},
      {"channel 3", with_unit({3, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0})},
      {"fragment count 0", with_unit({1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
      {"fragment index past count", with_unit({1, 0, 0, 0, 0, 2, 0, 2, 0, 0, 0})},
      {"fragmented unreliable", with_unit({0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0})},
      {"short middle fragment", with_unit({1, 0, 0, 0, 0, 0, 0, 2, 0, 1, 0, 0xaa})},
      {"payload past end", with_unit({1, 0, 0, 0, 0, 0, 0, 1, 0, 5, 0, 1, 2})},
      {"payload over fragment size", big_payload},
      {"accepted with trailing byte", {0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9}},
      {"denied with unknown reason", {0x03, 0, 0, 0, 0, 0, 0, 0, 0, 9, 0}},
      {"denied text past end", {0x03, 0, 0, 0, 0, 0, 0, 0, 0, 1, 4, 'a'}},
      {"disconnect truncated", {0x05, 1, 2}},
      {"larger than a packet", std::vector<std::uint8_t>(kMaxPacketSize + 1, 0x04)},
  };
  for (const auto& c : cases) {
    // Fresh for each case, so an earlier message cannot satisfy the check below.
    std::string err;
    EXPECT_FALSE(decode_packet(c.bytes, err)) << c.name;
    EXPECT_FALSE(err.empty()) << c.name;
  }
}

TEST(Protocol, RandomAndMutatedInputNeverCrashes) {
  std::mt19937 rng(1234);
  std::vector<std::vector<std::uint8_t>> seeds;
  {
    std::vector<std::uint8_t> d;
    encode_data_header(1, 2, 3, 4, d);
    std::vector<std::uint8_t> payload(kFragmentSize, 0x55);
    Unit u;
    u.channel = 2;
    u.fragment_count = 3;
    // A fragment before the last must be full, so this seed carries kFragmentSize bytes.
    u.payload = payload;
    encode_unit(u, d);
    seeds.push_back(d);
    std::vector<std::uint8_t> r;
    encode_connection_request({}, r);
    seeds.push_back(r);
    std::vector<std::uint8_t> x;
    encode_connection_denied({1, DenyReason::ProtocolMismatch, "protocol id mismatch"}, x);
    seeds.push_back(x);
    std::vector<std::uint8_t> c;
    encode_connection_challenge({7, {8, 9}}, c);
    seeds.push_back(c);
  }
  int decoded = 0;
  for (int i = 0; i < 20000; ++i) {
    std::vector<std::uint8_t> bytes;
    if (i % 2 == 0) {
      bytes.resize(rng() % 1300);
      for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
      // Types 0 to 7 cover the known 1 to 6 and a neighbour on either side; a fully random first
      // byte would mostly stop at the type check.
      if (!bytes.empty()) bytes[0] = static_cast<std::uint8_t>(rng() % 8);
    } else {
      bytes = seeds[rng() % seeds.size()];
      int flips = 1 + rng() % 4;
      // No seed is empty, so the modulo never divides by zero. Truncation has to come after this,
      // as it may leave no bytes at all.
      for (int f = 0; f < flips; ++f) bytes[rng() % bytes.size()] = static_cast<std::uint8_t>(rng());
      if (rng() % 3 == 0) bytes.resize(rng() % (bytes.size() + 1));
    }
    std::string err;
    auto p = decode_packet(bytes, err);
    if (p) {
      ++decoded;
      if (auto* d = std::get_if<DataPacket>(&*p)) {
        for (auto& u : d->units) {
          // Every payload lies inside the datagram.
          ASSERT_GE(u.payload.data(), bytes.data());
          ASSERT_LE(u.payload.data() + u.payload.size(), bytes.data() + bytes.size());
          ASSERT_LE(u.payload.size(), kFragmentSize);
        }
      }
    } else {
      ASSERT_FALSE(err.empty());
    }
  }
  // Guards against a decoder that refuses everything, which would pass the loop without one
  // payload being checked.
  EXPECT_GT(decoded, 0);
}

// Order is judged by distance modulo 65536: 100 lies 136 steps after 65500 and therefore counts as
// newer, while equal numbers do not.
TEST(Protocol, SequenceComparisonWraps) {
  EXPECT_TRUE(sequence_newer(1, 0));
  EXPECT_TRUE(sequence_newer(0, 65535));
  EXPECT_FALSE(sequence_newer(65535, 0));
  EXPECT_FALSE(sequence_newer(5, 5));
  EXPECT_TRUE(sequence_newer(100, 65500));
}

}  // namespace
}  // namespace tw::net
