#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "net/address.hpp"

namespace tw::net {

// What the transport needs of a datagram socket; tests put an in-memory lossy link behind it.
class DatagramSocket {
 public:
  virtual ~DatagramSocket() = default;
  // Sends one datagram; false when the datagram was not sent (the transport treats that as loss).
  virtual bool send_to(const Address& to, std::span<const std::uint8_t> data) = 0;
  // Takes one waiting datagram into buf without blocking; nullopt when none is waiting.
  // A datagram longer than buf is truncated; the returned size is then larger than buf.
  virtual std::optional<std::size_t> recv_from(Address& from, std::span<std::uint8_t> buf) = 0;
  virtual Address local_address() const = 0;
};

// A non-blocking UDP socket. An IPv6 socket is dual-stack: bound to "::" it takes IPv4 peers too
// (they appear as IPv4-mapped IPv6 addresses).
class UdpSocket final : public DatagramSocket {
 public:
  // Binds to addr (port 0 picks a free port). On failure returns null and sets error to the system's text.
  static std::unique_ptr<UdpSocket> bind(const Address& addr, std::string& error);
  ~UdpSocket() override;
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;

  bool send_to(const Address& to, std::span<const std::uint8_t> data) override;
  std::optional<std::size_t> recv_from(Address& from, std::span<std::uint8_t> buf) override;
  Address local_address() const override { return local_; }
  int fd() const { return fd_; }

 private:
  UdpSocket(int fd, Address local) : fd_(fd), local_(local) {}
  int fd_;
  Address local_;
};

}  // namespace tw::net
