#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace tw::mdns {

// An IPv4 or IPv6 address. Orders every IPv4 address before every IPv6 address, each family numerically.
struct IpAddress {
  bool v6 = false;
  std::array<std::uint8_t, 16> bytes{};  // IPv4 uses the first four
  std::uint32_t scope_id = 0;            // interface of an IPv6 link-local address; not part of the order

  static std::optional<IpAddress> parse(std::string_view text);
  // Numeric text; a link-local IPv6 address with its interface index appends it: "fe80::1%2".
  std::string to_string() const;
  bool is_link_local() const;
  friend bool operator==(const IpAddress& a, const IpAddress& b) { return a.v6 == b.v6 && a.bytes == b.bytes; }
  friend std::strong_ordering operator<=>(const IpAddress& a, const IpAddress& b) {
    if (a.v6 != b.v6) return a.v6 ? std::strong_ordering::greater : std::strong_ordering::less;
    return a.bytes <=> b.bytes;
  }
};

using TxtProperties = std::vector<std::pair<std::string, std::string>>;

// A service to announce.
struct ServiceInfo {
  std::string service_type;   // "_tarnwright._udp.local."
  std::string instance_name;  // one label, e.g. "kitchen-pc-0a3f"
  std::string host_name;      // "kitchen-pc.local."
  std::uint16_t port = 0;
  TxtProperties txt;
  // Fixed addresses; when empty and auto_addresses is set, the daemon uses the addresses of the machine's
  // multicast-capable interfaces, refreshed while the service stays registered.
  std::vector<IpAddress> addresses;
  bool auto_addresses = true;

  // Checks names and sizes; nullopt and error text when the description is unusable.
  static std::optional<ServiceInfo> create(std::string service_type, std::string instance_name, std::string host_name,
                                           std::uint16_t port, TxtProperties txt, std::string& error);
  // "<instance>.<service type>"
  std::string fullname() const { return instance_name + "." + service_type; }
};

// A service another responder (or this one) announced, as a browse resolves it.
struct ResolvedService {
  std::string fullname;              // instance label, a dot, the service type
  std::string host_name;             // SRV target, e.g. "kitchen-pc.local."
  std::vector<IpAddress> addresses;  // sorted
  std::uint16_t port = 0;
  TxtProperties txt;
  // Value of a TXT key (case-insensitive), or nullopt.
  std::optional<std::string> txt_value(std::string_view key) const;
  friend bool operator==(const ResolvedService&, const ResolvedService&) = default;
};

struct SearchStarted {
  std::string service_type;
};
struct ServiceFound {
  std::string service_type;
  std::string fullname;
};
struct ServiceResolved {
  ResolvedService service;
};
struct ServiceRemoved {
  std::string service_type;
  std::string fullname;
};
struct SearchStopped {
  std::string service_type;
};
using BrowseEvent = std::variant<SearchStarted, ServiceFound, ServiceResolved, ServiceRemoved, SearchStopped>;

}  // namespace tw::mdns
