/*
 * Checks the keyed hash against known values, then the address challenge tokens issued with a time
 * and a hash. A token is accepted for the address, client id and time it was issued for, and each
 * refused case departs from that accepted call. A second issuer must refuse it too, so tokens do
 * not carry over between instances.
 */
#include "net/challenge.hpp"

#include <gtest/gtest.h>

namespace tw::net {
namespace {

using namespace std::chrono_literals;

// The published SipHash-2-4 vector: key 00..0f, message 00..0e.
TEST(Challenge, SipHashMatchesTheReferenceVector) {
  // Key bytes 00 to 07 read as a little-endian number give 0x0706050403020100, and 08 to 0f give
  // the second word.
  std::array<std::uint64_t, 2> key = {0x0706050403020100ull, 0x0f0e0d0c0b0a0908ull};
  std::uint8_t msg[15];
  for (int i = 0; i < 15; ++i) msg[i] = static_cast<std::uint8_t>(i);
  EXPECT_EQ(siphash24(key, msg, 15), 0xa129ca6149be45e5ull);
  EXPECT_EQ(siphash24(key, msg, 0), 0x726fdb47dd0e0e31ull);
}

TEST(Challenge, TokenHoldsOnlyForItsAddressIdAndTime) {
  ChallengeIssuer issuer;
  Address from = *Address::from_ip("10.1.2.3", 5000);
  Nanos t0 = 100s;
  ChallengeToken token = issuer.issue(from, 77, t0);
  ASSERT_FALSE(token.empty());
  EXPECT_TRUE(issuer.verify(from, 77, token, t0));
  // The lifetime is inclusive: a token of exactly that age still passes, while the "expired" row
  // is 1 ms older and fails.
  EXPECT_TRUE(issuer.verify(from, 77, token, t0 + ChallengeIssuer::kLifetime));

  ChallengeToken flipped = token;
  // Changing a single bit has to be enough for refusal.
  flipped.mac ^= 1;
  ChallengeToken moved = token;
  moved.issued_ms += 1;
  struct Case {
    const char* what;
    Address from;
    std::uint64_t id;
    ChallengeToken token;
    Nanos now;
  };
  const Case refused[] = {
      {"another port", *Address::from_ip("10.1.2.3", 5001), 77, token, t0},
      {"another host", *Address::from_ip("10.1.2.4", 5000), 77, token, t0},
      {"another client id", from, 78, token, t0},
      {"changed hash", from, 77, flipped, t0},
      {"changed time", from, 77, moved, t0},
      {"no token", from, 77, {}, t0},
      {"expired", from, 77, token, t0 + ChallengeIssuer::kLifetime + 1ms},
      {"from the future", from, 77, token, t0 - 1s},
  };
  for (const auto& c : refused) EXPECT_FALSE(issuer.verify(c.from, c.id, c.token, c.now)) << c.what;
  // Another server's key.
  EXPECT_FALSE(ChallengeIssuer().verify(from, 77, token, t0));
}

}  // namespace
}  // namespace tw::net
