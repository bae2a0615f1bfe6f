// The mDNS daemon against traffic from off the link, cache floods, and what it says on each link, between
// network namespaces made for each test.

#include "mdns/daemon.hpp"
#include "mdns/dns.hpp"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "daemon_fixture.hpp"

namespace tw::mdns {
namespace {

using namespace std::chrono_literals;
using test::in_netns;
using test::kType;
using test::sh;

// A UDP socket made inside a namespace (it stays there), bound to ip:port.
int socket_in(const std::string& ns, const char* ip, std::uint16_t port) {
  int fd = -1;
  in_netns(ns, [&] {
    fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
    ::setsockopt(fd, IPPROTO_IP, IP_RECVTTL, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, ip, &a.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      ::close(fd);
      fd = -1;
    }
  });
  return fd;
}

// Joins 224.0.0.251 on the interface that holds `local_ip`, and sends multicast from there.
void join_group(int fd, const char* local_ip) {
  ip_mreq m{};
  inet_pton(AF_INET, "224.0.0.251", &m.imr_multiaddr);
  inet_pton(AF_INET, local_ip, &m.imr_interface);
  ::setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &m, sizeof m);
  ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &m.imr_interface, sizeof m.imr_interface);
}

void send_to(int fd, const char* ip, const dns::Message& m) {
  auto bytes = dns::serialize(m);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(5353);
  inet_pton(AF_INET, ip, &to.sin_addr);
  ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
}

struct Received {
  dns::Message msg;
  std::string from;
  int ttl = -1;
};

// Every DNS message that arrives within `window`.
std::vector<Received> receive_for(int fd, std::chrono::milliseconds window) {
  std::vector<Received> out;
  auto end = std::chrono::steady_clock::now() + window;
  while (true) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
    if (left <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    std::uint8_t buf[9000];
    sockaddr_in from{};
    iovec iov{buf, sizeof buf};
    alignas(cmsghdr) char control[128];
    msghdr mh{};
    mh.msg_name = &from;
    mh.msg_namelen = sizeof from;
    mh.msg_iov = &iov;
    mh.msg_iovlen = 1;
    mh.msg_control = control;
    mh.msg_controllen = sizeof control;
    ssize_t n = ::recvmsg(fd, &mh, 0);
    if (n <= 0) continue;
    Received r;
    for (cmsghdr* c = CMSG_FIRSTHDR(&mh); c != nullptr; c = CMSG_NXTHDR(&mh, c))
      if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_TTL) std::memcpy(&r.ttl, CMSG_DATA(c), sizeof r.ttl);
    char ip[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &from.sin_addr, ip, sizeof ip);
    r.from = ip;
    std::string err;
    auto m = dns::parse(std::span<const std::uint8_t>(buf, static_cast<std::size_t>(n)), err);
    if (!m) continue;
    r.msg = std::move(*m);
    out.push_back(std::move(r));
  }
  return out;
}

dns::Message question(const std::string& name, std::uint16_t type, std::uint16_t id = 0) {
  dns::Message q;
  q.id = id;
  q.questions.push_back({*dns::parse_name(name), type, dns::kClassIn, false});
  return q;
}

// A complete made-up service: PTR, SRV, TXT and an address.
dns::Message fake_service(const std::string& instance, const char* address) {
  dns::Message m;
  m.flags = dns::kFlagResponse | dns::kFlagAuthoritative;
  auto full = *dns::parse_name(instance + "." + kType);
  auto host = *dns::parse_name("fake.local.");
  dns::Record ptr;
  ptr.name = *dns::parse_name(kType);
  ptr.type = dns::kPtr;
  ptr.ttl = 4500;
  ptr.ptr = full;
  dns::Record srv;
  srv.name = full;
  srv.type = dns::kSrv;
  srv.ttl = 120;
  srv.srv.port = 6666;
  srv.srv.target = host;
  dns::Record txt;
  txt.name = full;
  txt.type = dns::kTxt;
  txt.ttl = 4500;
  txt.txt = {"version=0.1.0"};
  dns::Record a;
  a.name = host;
  a.type = dns::kA;
  a.ttl = 120;
  inet_pton(AF_INET, address, a.address.data());
  m.answers = {ptr, srv, txt, a};
  return m;
}

class MdnsHostile : public test::NetnsDaemons {
 protected:
  void TearDown() override {
    for (int fd : fds_) ::close(fd);
  }
  int keep(int fd) {
    EXPECT_GE(fd, 0);
    fds_.push_back(fd);
    return fd;
  }
  // A routed host: B also owns 10.99.0.5, which A reaches through B as a gateway, off A's link networks.
  bool add_routed_host() {
    return sh("ip -n " + ns_.b() + " addr add 10.99.0.5/32 dev " + ns_.link_b()) == 0 &&
           sh("ip -n " + ns_.a() + " route add 10.99.0.0/24 via 10.231.0.2") == 0;
  }
  std::vector<int> fds_;
};

// Queries from off the link get no answer (no reflection); on-link ones get a unicast answer with hop limit 255.
TEST_F(MdnsHostile, AnswersOnlyTheLinkWithHopLimit255) {
  ASSERT_TRUE(add_routed_host());
  auto responder = daemon_in(ns_.a());
  ASSERT_TRUE(responder);
  std::string err;
  ASSERT_TRUE(responder->register_service(game("studio-a0a0", 6010), err));
  int off_link = keep(socket_in(ns_.b(), "10.99.0.5", 40000));
  int on_link = keep(socket_in(ns_.b(), "10.231.0.2", 40001));
  auto ask = question("studio-a0a0._tarnwright._udp.local.", dns::kSrv, 0x5151);
  std::vector<Received> got_off, got_on;
  // Three rounds at least, and on until the on-link host is answered: the responder's thread takes the
  // registration in its own time.
  const auto end = std::chrono::steady_clock::now() + 10s;
  for (int attempt = 0; (attempt < 3 || got_on.empty()) && std::chrono::steady_clock::now() < end; ++attempt) {
    send_to(off_link, "10.231.0.1", ask);
    send_to(on_link, "10.231.0.1", ask);
    auto a = receive_for(off_link, 300ms);
    auto b = receive_for(on_link, 300ms);
    got_off.insert(got_off.end(), a.begin(), a.end());
    got_on.insert(got_on.end(), b.begin(), b.end());
  }
  EXPECT_TRUE(got_off.empty()) << "a routed host was answered";
  ASSERT_FALSE(got_on.empty()) << "the on-link host was not answered";
  EXPECT_EQ(got_on.front().msg.id, 0x5151);
  EXPECT_EQ(got_on.front().ttl, 255);
}

// Responses from off the link never reach the cache: a routed host cannot plant a service.
TEST_F(MdnsHostile, OffLinkResponsesCannotPlantAService) {
  ASSERT_TRUE(add_routed_host());
  auto browser = daemon_in(ns_.a());
  ASSERT_TRUE(browser);
  std::string err;
  auto rx = browser->browse(kType, err);
  ASSERT_TRUE(rx) << err;
  int off_link = keep(socket_in(ns_.b(), "10.99.0.5", 5353));
  int on_link = keep(socket_in(ns_.b(), "10.231.0.2", 5353));
  join_group(on_link, "10.231.0.2");
  for (int i = 0; i < 5; ++i) {
    send_to(off_link, "10.231.0.1", fake_service("planted-0001", "10.99.0.5"));
    std::this_thread::sleep_for(100ms);
  }
  auto planted = wait_for<ServiceFound>(*rx, 1500ms);
  EXPECT_FALSE(planted) << "an off-link response was cached: " << planted->fullname;
  // The same datagram from the link is taken, so the check above is a real one.
  send_to(on_link, "10.231.0.1", fake_service("genuine-0002", "10.231.0.2"));
  auto genuine = wait_for<ServiceResolved>(*rx, 10s);
  ASSERT_TRUE(genuine);
  EXPECT_EQ(genuine->service.fullname, "genuine-0002._tarnwright._udp.local.");
}

// A flood of names fills the cache; the service being resolved keeps its records and is resolved, and the
// daemon's own queries stay at a bounded rate.
TEST_F(MdnsHostile, CacheFloodNeitherHidesARealServiceNorMultipliesQueries) {
  auto browser = daemon_in(ns_.a());
  auto responder = daemon_in(ns_.b());
  ASSERT_TRUE(browser && responder);
  std::string err;
  auto rx = browser->browse(kType, err);
  ASSERT_TRUE(rx) << err;
  int flooder = keep(socket_in(ns_.b(), "10.231.0.2", 5353));
  join_group(flooder, "10.231.0.2");
  int next_name = 0;
  std::optional<ServiceResolved> real;
  // The reader keeps reading during the flood, as the game does every frame.
  auto drain = [&] {
    while (auto e = rx->try_recv())
      if (auto* r = std::get_if<ServiceResolved>(&*e); r && r->service.fullname == "real-0b0b._tarnwright._udp.local.")
        real = *r;
  };
  auto flood = [&](int packets) {
    for (int p = 0; p < packets; ++p) {
      dns::Message m;
      m.flags = dns::kFlagResponse | dns::kFlagAuthoritative;
      for (int i = 0; i < 250; ++i) {
        dns::Record ptr;
        ptr.name = *dns::parse_name(kType);
        ptr.type = dns::kPtr;
        ptr.ttl = 4500;
        ptr.ptr = *dns::parse_name("flood-" + std::to_string(next_name++) + "." + kType);
        m.answers.push_back(ptr);
      }
      send_to(flooder, "10.231.0.1", m);
      for (int k = 0; k < 4; ++k) {
        std::this_thread::sleep_for(5ms);
        drain();
      }
    }
  };
  flood(20);
  ASSERT_TRUE(responder->register_service(game("real-0b0b", 6011), err));
  flood(10);
  // The flood can overrun the browser's socket while it works through the full cache, announcements with it;
  // the browse's own queries (after 1, 3, 7, 15 s) find the service again, so the wait covers those.
  for (const auto end = std::chrono::steady_clock::now() + 30s; !real && std::chrono::steady_clock::now() < end;) {
    std::this_thread::sleep_for(20ms);
    drain();
  }
  EXPECT_TRUE(real) << "the real service was not resolved during the flood";

  // The browser's queries over five seconds, as the link sees them.
  auto heard = receive_for(flooder, 5s);
  auto queries = std::count_if(heard.begin(), heard.end(),
                               [](const Received& r) { return r.from == "10.231.0.1" && !r.msg.is_response(); });
  EXPECT_LE(queries, 5 * 10 + 20) << "queries multiplied by the flood";
}

// The responder answers each link with that link's addresses, keeps the interface of fe80 addresses it
// resolves, multicasts a record on a link once a second at most, and keeps a service a second after its
// goodbye.
TEST_F(MdnsHostile, AnswersPerLink) {
  // A second link on the responder, as a VPN or bridge would be; the peer never reaches it.
  ASSERT_EQ(sh("ip -n " + ns_.a() + " link add twvpn0 type veth peer name twvpn1"), 0);
  ASSERT_EQ(sh("ip -n " + ns_.a() + " addr add 10.77.0.1/24 dev twvpn0"), 0);
  ASSERT_EQ(sh("ip -n " + ns_.a() + " link set twvpn0 up && ip -n " + ns_.a() + " link set twvpn1 up"), 0);
  std::this_thread::sleep_for(300ms);
  auto responder = daemon_in(ns_.a());
  auto browser = daemon_in(ns_.b());
  ASSERT_TRUE(responder && browser);
  std::string err;
  ServiceInfo svc = game("linked-c0c0", 6012);
  ASSERT_TRUE(responder->register_service(svc, err));
  auto rx = browser->browse(kType, err);
  ASSERT_TRUE(rx);
  auto resolved = wait_for<ServiceResolved>(*rx, 8s, nullptr, [](const ServiceResolved& r) {
    return std::any_of(r.service.addresses.begin(), r.service.addresses.end(),
                       [](const IpAddress& a) { return a.v6 && a.is_link_local(); });
  });
  ASSERT_TRUE(resolved) << "not resolved with a link-local address";
  const auto& addrs = resolved->service.addresses;
  EXPECT_TRUE(std::find(addrs.begin(), addrs.end(), *IpAddress::parse("10.231.0.1")) != addrs.end());
  EXPECT_TRUE(std::find(addrs.begin(), addrs.end(), *IpAddress::parse("10.77.0.1")) == addrs.end())
      << "an address of another link was announced";
  unsigned link_b = 0;
  in_netns(ns_.b(), [&] { link_b = if_nametoindex(ns_.link_b().c_str()); });
  ASSERT_NE(link_b, 0u);
  for (const auto& a : addrs)
    if (a.v6 && a.is_link_local()) {
      EXPECT_EQ(a.scope_id, link_b) << a.to_string();
      EXPECT_NE(a.to_string().find("%" + std::to_string(link_b)), std::string::npos);
    }

  // Past the announcements, five identical queries within 100 ms get one multicast answer.
  int listener = keep(socket_in(ns_.b(), "0.0.0.0", 5353));
  join_group(listener, "10.231.0.2");
  std::this_thread::sleep_for(4200ms);
  receive_for(listener, 10ms);
  for (int i = 0; i < 5; ++i) {
    send_to(listener, "224.0.0.251", question(kType, dns::kPtr));
    std::this_thread::sleep_for(20ms);
  }
  auto heard = receive_for(listener, 600ms);
  auto answers = std::count_if(heard.begin(), heard.end(),
                               [](const Received& r) { return r.from == "10.231.0.1" && r.msg.is_response(); });
  EXPECT_EQ(answers, 1);

  auto said_goodbye = std::chrono::steady_clock::now();
  ASSERT_TRUE(responder->unregister_service(svc.fullname(), err));
  auto removed = wait_for<ServiceRemoved>(*rx, 4s);
  ASSERT_TRUE(removed);
  EXPECT_GE(std::chrono::steady_clock::now() - said_goodbye, 900ms) << "removed at once on the goodbye";
}

}  // namespace
}  // namespace tw::mdns
