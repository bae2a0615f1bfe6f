/*
 * Makes handshake tokens by hashing a requester's address, client id and issue time under a random
 * key, and checks them by computing the hash again. The key drawn in the constructor is the only
 * state, so a token verifies only under the key that made it. issue and verify must be given times
 * from the same clock, because the age is the difference of the two.
 */
#include "net/challenge.hpp"

#include <random>
#include <vector>

namespace tw::net {

namespace {

// b must be 1 to 63: a shift by 64 is undefined.
std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

void sip_round(std::uint64_t& v0, std::uint64_t& v1, std::uint64_t& v2, std::uint64_t& v3) {
  v0 += v1;
  v1 = rotl(v1, 13);
  v1 ^= v0;
  v0 = rotl(v0, 32);
  v2 += v3;
  v3 = rotl(v3, 16);
  v3 ^= v2;
  v0 += v3;
  v3 = rotl(v3, 21);
  v3 ^= v0;
  v2 += v1;
  v1 = rotl(v1, 17);
  v1 ^= v2;
  v2 = rotl(v2, 32);
}

std::uint64_t now_ms(Nanos now) {
  // Never 0, so a real token is never mistaken for "no token".
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count()) + 1;
}

}  // namespace

std::uint64_t siphash24(const std::array<std::uint64_t, 2>& key, const std::uint8_t* data, std::size_t size) {
  std::uint64_t v0 = 0x736f6d6570736575ull ^ key[0];
  std::uint64_t v1 = 0x646f72616e646f6dull ^ key[1];
  std::uint64_t v2 = 0x6c7967656e657261ull ^ key[0];
  std::uint64_t v3 = 0x7465646279746573ull ^ key[1];
  std::size_t full = size - size % 8;
  // Assembles bytes lowest first, whatever the byte order of the machine.
  auto word = [&](std::size_t at, std::size_t n) {
    std::uint64_t m = 0;
    for (std::size_t i = 0; i < n; ++i) m |= std::uint64_t{data[at + i]} << (8 * i);
    return m;
  };
  for (std::size_t at = 0; at < full; at += 8) {
    std::uint64_t m = word(at, 8);
    v3 ^= m;
    sip_round(v0, v1, v2, v3);
    sip_round(v0, v1, v2, v3);
    v0 ^= m;
  }
  // The final word holds the leftover bytes with the size in its top byte. For 10 bytes, full is
  // 8, two bytes fill the low end and 10 goes on top; a multiple of 8 leaves just the size.
  std::uint64_t last = word(full, size % 8) | (std::uint64_t{size & 0xFF} << 56);
  v3 ^= last;
  sip_round(v0, v1, v2, v3);
  sip_round(v0, v1, v2, v3);
  v0 ^= last;
  v2 ^= 0xFF;
  for (int i = 0; i < 4; ++i) sip_round(v0, v1, v2, v3);
  return v0 ^ v1 ^ v2 ^ v3;
}

ChallengeIssuer::ChallengeIssuer() {
  std::random_device rd;
  // Each draw supplies 32 bits, so two make one key word.
  for (auto& k : key_) k = (std::uint64_t{rd()} << 32) ^ rd();
}

std::uint64_t ChallengeIssuer::mac(const Address& from, std::uint64_t client_id, std::uint64_t issued_ms) const {
  std::vector<std::uint8_t> msg;
  std::string ip = from.ip_string();
  msg.insert(msg.end(), ip.begin(), ip.end());
  // The IP text varies in length; the zero byte marks its end before the fixed-width fields.
  msg.push_back(0);
  auto put = [&](std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) msg.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  put(from.port(), 2);
  put(client_id, 8);
  put(issued_ms, 8);
  return siphash24(key_, msg.data(), msg.size());
}

ChallengeToken ChallengeIssuer::issue(const Address& from, std::uint64_t client_id, Nanos now) const {
  std::uint64_t t = now_ms(now);
  return {t, mac(from, client_id, t)};
}

bool ChallengeIssuer::verify(const Address& from, std::uint64_t client_id, const ChallengeToken& token,
                             Nanos now) const {
  std::uint64_t t = now_ms(now);
  auto lifetime = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(kLifetime).count());
  // The future check comes before the subtraction, which would otherwise wrap. With t = 15000 and
  // a lifetime of 10000, a token issued at 5000 still passes this line and one from 4999 does not.
  if (token.issued_ms == 0 || token.issued_ms > t || t - token.issued_ms > lifetime) return false;
  // The time comes from the token itself, so altering it changes the expected hash.
  return mac(from, client_id, token.issued_ms) == token.mac;
}

}  // namespace tw::net
