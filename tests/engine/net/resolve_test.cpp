/*
 * Checks that resolve turns "host:port" texts into addresses, and that a failure gives an empty
 * list together with an error text.
 */
#include "net/resolve.hpp"

#include <gtest/gtest.h>

namespace tw::net {
namespace {

TEST(Resolve, SocketAddressTexts) {
  struct Case {
    const char* text;
    const char* first;  // nullptr: must fail
  };
  // Port 65536 is one past the 16-bit maximum, while port 0 is accepted.
  const Case cases[] = {
      {"127.0.0.1:6000", "127.0.0.1:6000"},
      {"[::1]:6000", "[::1]:6000"},
      {"[::]:0", "[::]:0"},
      {"::1:6000", nullptr},  // an IPv6 address needs brackets
      {"127.0.0.1:65536", nullptr},
      {"127.0.0.1:-1", nullptr},
      {"127.0.0.1:port", nullptr},
      {"127.0.0.1", nullptr},
      {"[::1]6000", nullptr},
      {"[not-an-address]:6000", nullptr},
  };
  for (const auto& c : cases) {
    std::string err;
    auto got = resolve(c.text, err);
    if (c.first == nullptr) {
      EXPECT_TRUE(got.empty()) << c.text;
      EXPECT_FALSE(err.empty()) << c.text;
    } else {
      ASSERT_FALSE(got.empty()) << c.text << ": " << err;
      EXPECT_EQ(got.front().to_string(), c.first);
    }
  }
}

TEST(Resolve, HostNameFromTheLocalHostsFile) {
  std::string err;
  auto got = resolve("localhost:6000", err);
  ASSERT_FALSE(got.empty()) << err;
  // The name may map to IPv4, IPv6 or both, so each result is checked without relying on their
  // number or order.
  for (const auto& a : got) {
    EXPECT_EQ(a.port(), 6000);
    EXPECT_TRUE(a.ip_string() == "127.0.0.1" || a.ip_string() == "::1") << a.to_string();
  }
}

}  // namespace
}  // namespace tw::net
