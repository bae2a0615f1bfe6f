/*
 * Wraps a non-blocking UDP socket whose descriptor is opened in bind and closed by the destructor.
 * An IPv6 socket also serves IPv4 peers, which is why sending converts their addresses to mapped
 * form first.
 */
#include "net/socket.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <spdlog/spdlog.h>

namespace tw::net {

namespace {

// Large enough that a burst of one tick's budget for 16 clients is not dropped by the kernel.
constexpr int kSocketBufferBytes = 4 * 1024 * 1024;

// A peer given as IPv4 to an IPv6 socket must be written as an IPv4-mapped address.
sockaddr_in6 map_v4(const Address& a) {
  sockaddr_in6 out{};
  out.sin6_family = AF_INET6;
  auto* v4 = reinterpret_cast<const sockaddr_in*>(a.sockaddr_ptr());
  out.sin6_port = v4->sin_port;
  out.sin6_addr.s6_addr[10] = 0xff;
  out.sin6_addr.s6_addr[11] = 0xff;
  std::memcpy(&out.sin6_addr.s6_addr[12], &v4->sin_addr, 4);
  return out;
}

}  // namespace

std::unique_ptr<UdpSocket> UdpSocket::bind(const Address& addr, std::string& error) {
  if (!addr.valid()) {
    error = "invalid address";
    return nullptr;
  }
  int family = addr.is_ipv6() ? AF_INET6 : AF_INET;
  int fd = ::socket(family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = std::strerror(errno);
    return nullptr;
  }
  if (family == AF_INET6) {
    // Must happen before bind. With the option off, the socket can exchange IPv4 traffic through
    // mapped addresses, which send_to relies on.
    int off = 0;
    ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
  }
  int size = kSocketBufferBytes;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
  if (::bind(fd, addr.sockaddr_ptr(), addr.sockaddr_len()) != 0) {
    // Saved before close, which may overwrite errno.
    error = std::strerror(errno);
    ::close(fd);
    return nullptr;
  }
  // Asks the kernel for the bound address, since binding to port 0 lets it choose the port.
  sockaddr_storage local{};
  socklen_t len = sizeof local;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len);
  return std::unique_ptr<UdpSocket>(
      new UdpSocket(fd, Address::from_sockaddr(reinterpret_cast<sockaddr*>(&local), len)));
}

UdpSocket::~UdpSocket() { ::close(fd_); }

bool UdpSocket::send_to(const Address& to, std::span<const std::uint8_t> data) {
  ssize_t n;
  if (local_.is_ipv6() && to.is_ipv4()) {
    sockaddr_in6 mapped = map_v4(to);
    n = ::sendto(fd_, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&mapped), sizeof mapped);
  } else {
    n = ::sendto(fd_, data.data(), data.size(), 0, to.sockaddr_ptr(), to.sockaddr_len());
  }
  if (n < 0) {
    // A full send buffer is ordinary on a non-blocking socket, so it is not logged; the datagram
    // is not queued here, and the caller just gets false.
    if (errno != EAGAIN && errno != EWOULDBLOCK)
      spdlog::debug("net: sendto {} failed: {}", to.to_string(), std::strerror(errno));
    return false;
  }
  return static_cast<std::size_t>(n) == data.size();
}

std::optional<std::size_t> UdpSocket::recv_from(Address& from, std::span<std::uint8_t> buf) {
  for (;;) {
    sockaddr_storage src{};
    socklen_t len = sizeof src;
    // With MSG_TRUNC the kernel returns the datagram's real length even if it exceeds the buffer:
    // 1500 bytes into a 1200-byte buffer yields 1500. Callers must compare the result with the
    // buffer size before using it as a length.
    ssize_t n = ::recvfrom(fd_, buf.data(), buf.size(), MSG_TRUNC, reinterpret_cast<sockaddr*>(&src), &len);
    if (n < 0) {
      if (errno == EINTR) continue;
      // ICMP errors surface here as ECONNREFUSED and the like; they say nothing about other peers.
      if (errno != EAGAIN && errno != EWOULDBLOCK && errno != ECONNREFUSED) {
        spdlog::debug("net: recvfrom failed: {}", std::strerror(errno));
      }
      // The pending error is consumed by this call, so retrying reaches datagrams queued behind
      // it.
      if (errno == ECONNREFUSED) continue;
      return std::nullopt;
    }
    from = Address::from_sockaddr(reinterpret_cast<sockaddr*>(&src), len);
    return static_cast<std::size_t>(n);
  }
}

}  // namespace tw::net
