#include "mdns/interfaces.hpp"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>

namespace tw::mdns {

std::vector<NetInterface> multicast_interfaces() {
  std::vector<NetInterface> out;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return out;
  for (ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
    if (i->ifa_addr == nullptr) continue;
    unsigned flags = i->ifa_flags;
    if (!(flags & IFF_UP) || !(flags & IFF_MULTICAST) || (flags & IFF_LOOPBACK)) continue;
    int family = i->ifa_addr->sa_family;
    if (family != AF_INET && family != AF_INET6) continue;
    unsigned index = if_nametoindex(i->ifa_name);
    if (index == 0) continue;
    auto it = std::find_if(out.begin(), out.end(), [&](const NetInterface& n) { return n.index == index; });
    if (it == out.end()) {
      out.push_back({index, i->ifa_name, {}, {}});
      it = out.end() - 1;
    }
    IpAddress a;
    if (family == AF_INET) {
      std::memcpy(a.bytes.data(), &reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr, 4);
      it->v4.push_back(a);
    } else {
      auto* s6 = reinterpret_cast<sockaddr_in6*>(i->ifa_addr);
      a.v6 = true;
      std::memcpy(a.bytes.data(), &s6->sin6_addr, 16);
      a.scope_id = index;
      it->v6.push_back(a);
    }
  }
  freeifaddrs(list);
  for (auto& n : out) {
    std::sort(n.v4.begin(), n.v4.end());
    std::sort(n.v6.begin(), n.v6.end());
  }
  std::sort(out.begin(), out.end(), [](const NetInterface& a, const NetInterface& b) { return a.index < b.index; });
  return out;
}

}  // namespace tw::mdns
