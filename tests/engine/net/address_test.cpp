/*
 * Checks how Address is built from three sources: "host:port" text, a socket address structure,
 * and an IP string with a separate port. Text is accepted only in strict numeric form, and
 * accepted text must print back unchanged. IPv4 mapped into IPv6 has to equal plain IPv4, and a
 * zone suffix has to end up in the scope id.
 */
#include "net/address.hpp"

#include <gtest/gtest.h>

namespace tw::net {
namespace {

TEST(Address, ParsesNumericForms) {
  struct Case {
    const char* text;
    bool ok;
    const char* printed;
  };
  const Case cases[] = {
      {"127.0.0.1:6000", true, "127.0.0.1:6000"},
      {"[::1]:6000", true, "[::1]:6000"},
      {"[::]:0", true, "[::]:0"},
      {"0.0.0.0:65535", true, "0.0.0.0:65535"},
      {"::1:6000", false, ""},  // bare IPv6 needs brackets
      {"127.0.0.1:65536", false, ""},
      {"127.0.0.1:", false, ""},
      {"127.0.0.1:60x0", false, ""},
      {"localhost:6000", false, ""},  // no name lookup here
      {"[127.0.0.1]:6000", false, ""},
      {"[::1:6000", false, ""},
      {"", false, ""},
  };
  for (const auto& c : cases) {
    auto a = Address::parse(c.text);
    EXPECT_EQ(a.has_value(), c.ok) << c.text;
    // A failed EXPECT does not stop the loop, so this keeps an empty result from being
    // dereferenced.
    if (a && c.ok) {
      EXPECT_EQ(a->to_string(), c.printed);
    }
  }
}

TEST(Address, MappedIpv4FromDualStackSocketReadsAsIpv4) {
  // Zeroed first, so setting bytes 10 to 12 and 15 is enough to spell ::ffff:127.0.0.1.
  sockaddr_in6 v6{};
  v6.sin6_family = AF_INET6;
  v6.sin6_port = htons(4242);
  v6.sin6_addr.s6_addr[10] = 0xff;
  v6.sin6_addr.s6_addr[11] = 0xff;
  v6.sin6_addr.s6_addr[12] = 127;
  v6.sin6_addr.s6_addr[15] = 1;
  Address a = Address::from_sockaddr(reinterpret_cast<sockaddr*>(&v6), sizeof v6);
  EXPECT_TRUE(a.is_ipv4());
  EXPECT_EQ(a, *Address::parse("127.0.0.1:4242"));
}

// A link-local address keeps its interface, numeric or by name; an unknown zone is refused.
TEST(Address, Ipv6ZoneSelectsTheInterface) {
  auto a = Address::from_ip("fe80::1%1", 6000);
  ASSERT_TRUE(a);
  EXPECT_EQ(reinterpret_cast<const sockaddr_in6*>(a->sockaddr_ptr())->sin6_scope_id, 1u);
  auto lo = Address::from_ip("fe80::1%lo", 6000);
  ASSERT_TRUE(lo);
  EXPECT_EQ(*lo, *a);  // "lo" is interface 1
  EXPECT_FALSE(Address::from_ip("fe80::1%no-such-interface", 6000));
  // A zone is refused on IPv4, and so is a percent sign with nothing after it.
  EXPECT_FALSE(Address::from_ip("10.0.0.1%1", 6000));
  EXPECT_FALSE(Address::from_ip("fe80::1%", 6000));
}

}  // namespace
}  // namespace tw::net
