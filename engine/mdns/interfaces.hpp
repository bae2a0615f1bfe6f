#pragma once

#include <string>
#include <vector>

#include "mdns/service.hpp"

namespace tw::mdns {

struct Subnet {
  IpAddress base;
  unsigned prefix = 0;
  friend bool operator==(const Subnet&, const Subnet&) = default;
};

struct NetInterface {
  unsigned index = 0;
  std::string name;
  std::vector<IpAddress> v4;
  std::vector<IpAddress> v6;
  std::vector<Subnet> subnets;  // the networks of its addresses
  // True for a source on this link: inside one of its networks, or a link-local address.
  bool on_link(const IpAddress& source) const;
  friend bool operator==(const NetInterface&, const NetInterface&) = default;
};

// True when the first `prefix` bits of a and b agree (both of one family).
bool same_prefix(const IpAddress& a, const IpAddress& b, unsigned prefix);

// Interfaces that are up, can multicast and are not loopback, with their addresses.
std::vector<NetInterface> multicast_interfaces();

}  // namespace tw::mdns
