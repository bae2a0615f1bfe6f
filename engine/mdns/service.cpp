/*
 * Parses and prints IP addresses, looks up TXT values and checks the description of a service
 * before it is announced. ServiceInfo::create validates all its arguments first and only then
 * moves them into the result, so a failure yields an error text and no half-filled object.
 */
#include "mdns/service.hpp"

#include <arpa/inet.h>

#include <cstring>

#include "mdns/dns.hpp"

namespace tw::mdns {

std::optional<IpAddress> IpAddress::parse(std::string_view text) {
  // inet_pton needs a terminated string, which a string_view does not promise; the limit leaves
  // room for the terminator.
  if (text.size() >= INET6_ADDRSTRLEN) return std::nullopt;
  char buf[INET6_ADDRSTRLEN];
  std::memcpy(buf, text.data(), text.size());
  buf[text.size()] = '\0';
  IpAddress a;
  if (inet_pton(AF_INET, buf, a.bytes.data()) == 1) return a;
  a.v6 = true;
  if (inet_pton(AF_INET6, buf, a.bytes.data()) == 1) return a;
  return std::nullopt;
}

std::string IpAddress::to_string() const {
  char buf[INET6_ADDRSTRLEN] = {};
  inet_ntop(v6 ? AF_INET6 : AF_INET, bytes.data(), buf, sizeof buf);
  if (v6 && scope_id != 0 && is_link_local()) return std::string(buf) + "%" + std::to_string(scope_id);
  return buf;
}

bool IpAddress::is_link_local() const {
  // The mask keeps the top two bits of the second byte, so fe80 through febf match (fe80::/10).
  if (v6) return bytes[0] == 0xfe && (bytes[1] & 0xc0) == 0x80;
  return bytes[0] == 169 && bytes[1] == 254;
}

std::optional<std::string> ResolvedService::txt_value(std::string_view key) const {
  // With duplicate keys the first one wins.
  for (const auto& [k, v] : txt)
    if (dns::lower(k) == dns::lower(key)) return v;
  return std::nullopt;
}

std::optional<ServiceInfo> ServiceInfo::create(std::string service_type, std::string instance_name,
                                               std::string host_name, std::uint16_t port, TxtProperties txt,
                                               std::string& error) {
  auto type = dns::parse_name(service_type);
  // Three labels is the minimum: "_name", "_udp" and "local".
  if (!type || type->size() < 3 || dns::lower(type->back()) != "local" || (*type)[0].empty() || (*type)[0][0] != '_') {
    error = "service type must look like _name._udp.local.: " + service_type;
    return std::nullopt;
  }
  if (instance_name.empty() || instance_name.size() > 63) {
    error = "instance name must be 1 to 63 bytes: " + instance_name;
    return std::nullopt;
  }
  auto host = dns::parse_name(host_name);
  if (!host || dns::lower(host->back()) != "local") {
    error = "host name must end in .local.: " + host_name;
    return std::nullopt;
  }
  // Both spellings are stored with the final dot, so fullname() gives the same text for either.
  if (service_type.back() != '.') service_type += '.';
  if (host_name.back() != '.') host_name += '.';
  for (const auto& [k, v] : txt) {
    // Key, '=' and value share one DNS character string, whose length is a single byte: a 10-byte
    // key leaves at most 244 bytes for the value.
    if (k.empty() || k.find('=') != std::string::npos || k.size() + 1 + v.size() > 255) {
      error = "invalid TXT property " + k;
      return std::nullopt;
    }
  }
  ServiceInfo s;
  s.service_type = std::move(service_type);
  s.instance_name = std::move(instance_name);
  s.host_name = std::move(host_name);
  s.port = port;
  s.txt = std::move(txt);
  return s;
}

}  // namespace tw::mdns
