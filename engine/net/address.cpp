/*
 * Converts socket addresses between text, the system's sockaddr structures and Address, which
 * keeps everything in one sockaddr_storage. The family field decides which structure the storage
 * is read as, so the accessors test it before casting. parse splits host from port and leaves the
 * IP itself to from_ip; from_sockaddr takes in what the socket calls report. Ports stay in network
 * byte order inside the storage and are converted in from_ip and port().
 */
#include "net/address.hpp"

#include <arpa/inet.h>
#include <net/if.h>

#include <charconv>
#include <cstring>

#include <fmt/format.h>

namespace tw::net {

// AF_UNSPEC marks an address that holds nothing yet; valid() is false for it.
Address::Address() { storage_.ss_family = AF_UNSPEC; }

std::optional<Address> Address::from_ip(std::string_view ip, std::uint16_t port) {
  // "fe80::1%2" or "fe80::1%eth0": a link-local IPv6 address is only usable with its interface.
  std::uint32_t scope = 0;
  if (auto pct = ip.find('%'); pct != std::string_view::npos) {
    std::string_view zone = ip.substr(pct + 1);
    ip = ip.substr(0, pct);
    auto [end, ec] = std::from_chars(zone.data(), zone.data() + zone.size(), scope);
    // A zone that is not entirely a number is looked up as an interface name. This also replaces a
    // partly parsed value: for "2x" from_chars stores 2 but stops before the end.
    if (zone.empty() || ec != std::errc{} || end != zone.data() + zone.size())
      scope = if_nametoindex(std::string(zone).c_str());
    // Index 0 means no interface, so "%0" and unknown names are refused.
    if (scope == 0) return std::nullopt;
  }
  if (ip.size() >= INET6_ADDRSTRLEN) return std::nullopt;
  char buf[INET6_ADDRSTRLEN];
  std::memcpy(buf, ip.data(), ip.size());
  buf[ip.size()] = '\0';
  Address a;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&a.storage_);
  if (scope == 0 && inet_pton(AF_INET, buf, &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    return a;
  }
  // Starts again from cleared storage, so the IPv6 fields not set below are zero.
  a = Address{};
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&a.storage_);
  if (inet_pton(AF_INET6, buf, &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    v6->sin6_scope_id = scope;
    return a;
  }
  return std::nullopt;
}

std::optional<Address> Address::parse(std::string_view text) {
  std::string_view host;
  std::string_view port_text;
  if (!text.empty() && text.front() == '[') {
    auto close = text.find(']');
    // In "[::1]:6000" the bracket closes at 4 and the colon must be at 5; the host is then the 3
    // characters from 1, and the port text starts at 6.
    if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') return std::nullopt;
    host = text.substr(1, close - 1);
    port_text = text.substr(close + 2);
    if (host.find(':') == std::string_view::npos) return std::nullopt;
  } else {
    auto colon = text.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    host = text.substr(0, colon);
    port_text = text.substr(colon + 1);
    if (host.find(':') != std::string_view::npos) return std::nullopt;  // bare IPv6 needs brackets
  }
  unsigned port = 0;
  auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  // The port is read into a wider type so that 70000 is seen as too large instead of wrapping; the
  // end check refuses trailing characters, as in "80x".
  if (ec != std::errc{} || end != port_text.data() + port_text.size() || port > 65535 || port_text.empty())
    return std::nullopt;
  return from_ip(host, static_cast<std::uint16_t>(port));
}

// A null pointer, another family or a length too short for the family gives an address that is not
// valid().
Address Address::from_sockaddr(const sockaddr* sa, socklen_t len) {
  Address a;
  if (sa == nullptr) return a;
  if (sa->sa_family == AF_INET && len >= static_cast<socklen_t>(sizeof(sockaddr_in))) {
    std::memcpy(&a.storage_, sa, sizeof(sockaddr_in));
  } else if (sa->sa_family == AF_INET6 && len >= static_cast<socklen_t>(sizeof(sockaddr_in6))) {
    auto* v6 = reinterpret_cast<const sockaddr_in6*>(sa);
    if (IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr)) {
      // A dual-stack socket reports IPv4 peers in mapped form; keep one spelling per peer.
      auto* v4 = reinterpret_cast<sockaddr_in*>(&a.storage_);
      v4->sin_family = AF_INET;
      // Both ports are in network order, so no conversion is due here.
      v4->sin_port = v6->sin6_port;
      // A mapped address, ::ffff:a.b.c.d, carries the IPv4 address in bytes 12 to 15.
      std::memcpy(&v4->sin_addr, &v6->sin6_addr.s6_addr[12], 4);
    } else {
      std::memcpy(&a.storage_, sa, sizeof(sockaddr_in6));
    }
  }
  return a;
}

std::uint16_t Address::port() const {
  if (is_ipv4()) return ntohs(reinterpret_cast<const sockaddr_in*>(&storage_)->sin_port);
  if (is_ipv6()) return ntohs(reinterpret_cast<const sockaddr_in6*>(&storage_)->sin6_port);
  return 0;
}

std::string Address::ip_string() const {
  char buf[INET6_ADDRSTRLEN] = {};
  if (is_ipv4()) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&storage_)->sin_addr, buf, sizeof buf);
  } else if (is_ipv6()) {
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(&storage_)->sin6_addr, buf, sizeof buf);
  } else {
    return "<invalid>";
  }
  return buf;
}

std::string Address::to_string() const {
  // The brackets keep the port apart from the colons of the address, in the form parse() accepts.
  if (is_ipv6()) return fmt::format("[{}]:{}", ip_string(), port());
  if (is_ipv4()) return fmt::format("{}:{}", ip_string(), port());
  return "<invalid>";
}

// Gives the length of the structure in use, not of the whole storage, to go with sockaddr_ptr().
socklen_t Address::sockaddr_len() const {
  if (is_ipv4()) return sizeof(sockaddr_in);
  if (is_ipv6()) return sizeof(sockaddr_in6);
  return 0;
}

// Compares the fields that identify a peer rather than the raw storage; for IPv6 the scope counts
// too, since the same link-local address can exist on several links.
bool operator==(const Address& a, const Address& b) {
  if (a.storage_.ss_family != b.storage_.ss_family) return false;
  if (a.is_ipv4()) {
    auto* x = reinterpret_cast<const sockaddr_in*>(&a.storage_);
    auto* y = reinterpret_cast<const sockaddr_in*>(&b.storage_);
    return x->sin_port == y->sin_port && x->sin_addr.s_addr == y->sin_addr.s_addr;
  }
  if (a.is_ipv6()) {
    auto* x = reinterpret_cast<const sockaddr_in6*>(&a.storage_);
    auto* y = reinterpret_cast<const sockaddr_in6*>(&b.storage_);
    return x->sin6_port == y->sin6_port && x->sin6_scope_id == y->sin6_scope_id &&
           std::memcmp(&x->sin6_addr, &y->sin6_addr, sizeof(in6_addr)) == 0;
  }
  // Equal families other than IPv4 and IPv6 end here, so two default-constructed addresses are
  // equal.
  return true;
}

}  // namespace tw::net
