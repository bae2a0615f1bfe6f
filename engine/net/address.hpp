#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tw::net {

// An IPv4 or IPv6 socket address (address and port).
class Address {
 public:
  Address();

  // Numeric forms only: "1.2.3.4:port" or "[v6]:port". No name lookup.
  static std::optional<Address> parse(std::string_view text);
  // A numeric IP text ("1.2.3.4" or "::1", no brackets) and a port.
  static std::optional<Address> from_ip(std::string_view ip, std::uint16_t port);
  static Address from_sockaddr(const sockaddr* sa, socklen_t len);

  bool is_ipv4() const { return storage_.ss_family == AF_INET; }
  bool is_ipv6() const { return storage_.ss_family == AF_INET6; }
  bool valid() const { return is_ipv4() || is_ipv6(); }
  std::uint16_t port() const;
  // The IP part alone, without brackets.
  std::string ip_string() const;
  // "1.2.3.4:6000" or "[::1]:6000".
  std::string to_string() const;

  const sockaddr* sockaddr_ptr() const { return reinterpret_cast<const sockaddr*>(&storage_); }
  socklen_t sockaddr_len() const;

  friend bool operator==(const Address& a, const Address& b);

 private:
  sockaddr_storage storage_{};
};

}  // namespace tw::net
