#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "net/address.hpp"

namespace tw::net {

// Resolves "host:port" with the system resolver: host is an IPv4 address, an IPv6 address in brackets or a
// host name; port is decimal. Numeric addresses need no lookup. Returns the addresses in the resolver's
// order; on failure none, with error set to the resolver's (or the parser's) message.
std::vector<Address> resolve(std::string_view host_and_port, std::string& error);

}  // namespace tw::net
