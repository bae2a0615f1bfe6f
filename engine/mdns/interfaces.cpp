/*
 * Builds a snapshot of the machine's multicast interfaces and decides whether a source address
 * belongs to one of their networks. multicast_interfaces folds the per-address entries of
 * getifaddrs into one NetInterface per index, taking each subnet's prefix from the netmask;
 * on_link later tests a source against those subnets through same_prefix. The lists are sorted at
 * the end, so the order the system reports entries in does not make two snapshots differ under
 * operator==.
 */
#include "mdns/interfaces.hpp"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>

namespace tw::mdns {

namespace {

unsigned prefix_of(const sockaddr* mask) {
  if (mask == nullptr) return 0;
  const std::uint8_t* b = nullptr;
  std::size_t n = 0;
  if (mask->sa_family == AF_INET) {
    b = reinterpret_cast<const std::uint8_t*>(&reinterpret_cast<const sockaddr_in*>(mask)->sin_addr);
    n = 4;
  } else if (mask->sa_family == AF_INET6) {
    b = reinterpret_cast<const std::uint8_t*>(&reinterpret_cast<const sockaddr_in6*>(mask)->sin6_addr);
    n = 16;
  }
  unsigned bits = 0;
  for (std::size_t i = 0; i < n; ++i) bits += static_cast<unsigned>(__builtin_popcount(b[i]));
  return bits;
}

}  // namespace

bool same_prefix(const IpAddress& a, const IpAddress& b, unsigned prefix) {
  if (a.v6 != b.v6) return false;
  unsigned whole = prefix / 8;
  for (unsigned i = 0; i < whole && i < 16; ++i)
    if (a.bytes[i] != b.bytes[i]) return false;
  unsigned rest = prefix % 8;
  // A /128 ends here, since bytes[16] would be past the array.
  if (rest == 0 || whole >= 16) return true;
  // For a /20, whole is 2 and rest is 4, so the mask is 0xF0 and only the upper half of the third
  // byte counts.
  auto mask = static_cast<std::uint8_t>(0xFF << (8 - rest));
  return (a.bytes[whole] & mask) == (b.bytes[whole] & mask);
}

bool NetInterface::on_link(const IpAddress& source) const {
  if (source.is_link_local()) return true;
  return std::any_of(subnets.begin(), subnets.end(),
                     [&](const Subnet& s) { return same_prefix(s.base, source, s.prefix); });
}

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
    // The system list has one entry per address, so an interface with several addresses comes up
    // repeatedly and must be merged.
    auto it = std::find_if(out.begin(), out.end(), [&](const NetInterface& n) { return n.index == index; });
    if (it == out.end()) {
      out.push_back({index, i->ifa_name, {}, {}, {}});
      // push_back may have moved the elements, so the iterator is taken anew.
      it = out.end() - 1;
    }
    IpAddress a;
    if (family == AF_INET) {
      std::memcpy(a.bytes.data(), &reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr, 4);
      it->v4.push_back(a);
      // The base is the interface's own address with its host bits; same_prefix ignores those.
      it->subnets.push_back({a, prefix_of(i->ifa_netmask)});
    } else {
      auto* s6 = reinterpret_cast<sockaddr_in6*>(i->ifa_addr);
      a.v6 = true;
      std::memcpy(a.bytes.data(), &s6->sin6_addr, 16);
      a.scope_id = index;
      it->v6.push_back(a);
      it->subnets.push_back({a, prefix_of(i->ifa_netmask)});
    }
  }
  freeifaddrs(list);
  for (auto& n : out) {
    std::sort(n.v4.begin(), n.v4.end());
    std::sort(n.v6.begin(), n.v6.end());
    std::sort(n.subnets.begin(), n.subnets.end(), [](const Subnet& a, const Subnet& b) {
      return a.base < b.base || (a.base == b.base && a.prefix < b.prefix);
    });
  }
  std::sort(out.begin(), out.end(), [](const NetInterface& a, const NetInterface& b) { return a.index < b.index; });
  return out;
}

}  // namespace tw::mdns
