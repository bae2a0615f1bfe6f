/*
 * Splits the text into host and port, tries the host as a numeric address, and asks the system
 * resolver only if that fails. The resolver call blocks the calling thread.
 */
#include "net/resolve.hpp"

#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <charconv>

namespace tw::net {

std::vector<Address> resolve(std::string_view text, std::string& error) {
  std::string_view host;
  std::string_view port_text;
  if (!text.empty() && text.front() == '[') {
    auto close = text.find(']');
    if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') {
      error = "invalid socket address syntax";
      return {};
    }
    // For "[::1]:80" the bracket closes at index 4, giving host "::1" and port text "80".
    host = text.substr(1, close - 1);
    port_text = text.substr(close + 2);
  } else {
    auto colon = text.rfind(':');
    if (colon == std::string_view::npos || text.substr(0, colon).find(':') != std::string_view::npos) {
      // No port, or an IPv6 address without brackets: not a socket address.
      error = "invalid socket address syntax";
      return {};
    }
    host = text.substr(0, colon);
    port_text = text.substr(colon + 1);
  }
  unsigned port = 0;
  auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  // The end check rejects trailing characters such as "80x"; the range check rejects 65536 and up
  // before the narrowing casts below.
  if (port_text.empty() || ec != std::errc{} || end != port_text.data() + port_text.size() || port > 65535) {
    error = "invalid port value";
    return {};
  }
  if (auto numeric = Address::from_ip(host, static_cast<std::uint16_t>(port))) return {*numeric};
  // Brackets promise a numeric address, so a failed parse ends here without a lookup.
  if (text.front() == '[') {
    error = "invalid IPv6 address";
    return {};
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Naming one socket type keeps the resolver from listing each address once per type.
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* list = nullptr;
  // getaddrinfo needs a terminated string, which a string_view does not guarantee.
  std::string host_z(host);
  int rc = ::getaddrinfo(host_z.c_str(), nullptr, &hints, &list);
  if (rc != 0) {
    error = ::gai_strerror(rc);
    return {};
  }
  std::vector<Address> out;
  for (addrinfo* a = list; a != nullptr; a = a->ai_next) {
    Address addr = Address::from_sockaddr(a->ai_addr, a->ai_addrlen);
    if (!addr.valid()) continue;
    // The lookup had no service name, so its results lack the port; each address is rebuilt with
    // the parsed one.
    auto with_port = Address::from_ip(addr.ip_string(), static_cast<std::uint16_t>(port));
    if (with_port && std::find(out.begin(), out.end(), *with_port) == out.end()) out.push_back(*with_port);
  }
  ::freeaddrinfo(list);
  return out;
}

}  // namespace tw::net
