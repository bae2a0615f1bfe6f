#pragma once

#include <string>
#include <vector>

#include "mdns/service.hpp"

namespace tw::mdns {

struct NetInterface {
  unsigned index = 0;
  std::string name;
  std::vector<IpAddress> v4;
  std::vector<IpAddress> v6;
  friend bool operator==(const NetInterface&, const NetInterface&) = default;
};

// Interfaces that are up, can multicast and are not loopback, with their addresses.
std::vector<NetInterface> multicast_interfaces();

}  // namespace tw::mdns
