#pragma once

// Challenge tokens of the handshake: a server proves that a requester receives datagrams at its source address
// before it gives it a connection slot. Tokens are stateless (a keyed hash), so a flood of forged requests
// costs the server no memory.
//
//   ChallengeIssuer issuer;                        // random key per server
//   auto t = issuer.issue(from, client_id, now);   // sent back in a challenge
//   issuer.verify(from, client_id, echoed, now);   // true only for a fresh token of this address and id

#include <array>
#include <cstdint>

#include "net/address.hpp"
#include "net/clock.hpp"
#include "net/protocol.hpp"

namespace tw::net {

class ChallengeIssuer {
 public:
  // How long a token stays valid: as long as a client keeps trying to connect.
  static constexpr Nanos kLifetime = std::chrono::seconds(10);

  ChallengeIssuer();
  ChallengeToken issue(const Address& from, std::uint64_t client_id, Nanos now) const;
  bool verify(const Address& from, std::uint64_t client_id, const ChallengeToken& token, Nanos now) const;

 private:
  std::uint64_t mac(const Address& from, std::uint64_t client_id, std::uint64_t issued_ms) const;
  std::array<std::uint64_t, 2> key_;
};

// SipHash-2-4 of `data` under a 128-bit key.
std::uint64_t siphash24(const std::array<std::uint64_t, 2>& key, const std::uint8_t* data, std::size_t size);

}  // namespace tw::net
