// The mDNS daemon between two network namespaces, against itself and against python-zeroconf.

#include "mdns/daemon.hpp"
#include "mdns/dns.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <random>

#include "daemon_fixture.hpp"

namespace tw::mdns {
namespace {

using namespace std::chrono_literals;
using test::Child;
using test::in_netns;
using test::kType;

using test::kPython;

// Adds nothing to the fixture but a suite name. GoogleTest builds a new fixture for each test, so
// every test here gets its own pair of namespaces and starts with daemons that know nothing of
// earlier ones.
class MdnsNetns : public test::NetnsDaemons {};

TEST_F(MdnsNetns, BrowserResolvesRegisteredServiceAndSeesGoodbye) {
  auto responder = daemon_in(ns_.a());
  auto browser = daemon_in(ns_.b());
  ASSERT_TRUE(responder && browser);
  std::string err;
  ServiceInfo svc = game("studio-0a3f", 6000);
  ASSERT_TRUE(responder->register_service(svc, err)) << err;
  // Registering the same description again must be refused with a reason, and the first
  // registration must keep working, as the rest of the test relies on it.
  EXPECT_FALSE(responder->register_service(svc, err));  // same full name twice
  EXPECT_NE(err.find("already registered"), std::string::npos);

  auto rx = browser->browse(kType, err);
  ASSERT_TRUE(rx) << err;
  std::vector<BrowseEvent> seen;
  // Events passed over on the way to the resolution are kept in `seen`, so that their order can be
  // checked afterwards.
  auto resolved = wait_for<ServiceResolved>(*rx, 8s, &seen);
  ASSERT_TRUE(resolved) << "service was not resolved";
  // A resolution was received, so `seen` holds at least one event and front() is valid. The start
  // of the search has to come before anything found.
  ASSERT_TRUE(std::holds_alternative<SearchStarted>(seen.front()));
  EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](const BrowseEvent& e) {
    auto* f = std::get_if<ServiceFound>(&e);
    return f && f->fullname == "studio-0a3f._tarnwright._udp.local.";
  }));
  const ResolvedService& r = resolved->service;
  EXPECT_EQ(r.fullname, "studio-0a3f._tarnwright._udp.local.");
  EXPECT_EQ(r.host_name, "studio.local.");
  EXPECT_EQ(r.port, 6000);
  EXPECT_EQ(r.txt_value("version"), "0.1.0");
  // Addresses come from the responder's interface, IPv4 first.
  ASSERT_FALSE(r.addresses.empty());
  EXPECT_EQ(r.addresses.front(), *IpAddress::parse("10.231.0.1"));
  // The interface's IPv6 address must be listed too. It is searched for rather than compared by
  // position, since the interface may hold other IPv6 addresses such as a link-local one.
  EXPECT_TRUE(std::find(r.addresses.begin(), r.addresses.end(), *IpAddress::parse("fd77::1")) != r.addresses.end());
  EXPECT_TRUE(std::is_sorted(r.addresses.begin(), r.addresses.end()));

  ASSERT_TRUE(responder->unregister_service(svc.fullname(), err)) << err;
  // The name is gone after the first call, so a second withdrawal is an error.
  EXPECT_FALSE(responder->unregister_service(svc.fullname(), err));
  // The browser hears of the withdrawal only through the network, from the responder's goodbye.
  auto removed = wait_for<ServiceRemoved>(*rx, 5s);
  ASSERT_TRUE(removed) << "goodbye not seen";
  EXPECT_EQ(removed->fullname, "studio-0a3f._tarnwright._udp.local.");

  browser->stop_browse(kType);
  // Stopping is confirmed by a last event. Only once that has been taken from the receiver does it
  // count as finished.
  ASSERT_TRUE(wait_for<SearchStopped>(*rx, 3s));
  EXPECT_TRUE(rx->finished());
}

// One daemon both registers and browses, with no other daemon running, so the service can only
// come from its own registration.
TEST_F(MdnsNetns, HostListsItsOwnGame) {
  auto d = daemon_in(ns_.a());
  ASSERT_TRUE(d);
  std::string err;
  ASSERT_TRUE(d->register_service(game("self-1234", 6001), err)) << err;
  auto rx = d->browse(kType, err);
  ASSERT_TRUE(rx);
  auto resolved = wait_for<ServiceResolved>(*rx, 8s);
  ASSERT_TRUE(resolved);
  EXPECT_EQ(resolved->service.port, 6001);
}

TEST_F(MdnsNetns, JunkOnThePortChangesNothing) {
  auto responder = daemon_in(ns_.a());
  auto browser = daemon_in(ns_.b());
  ASSERT_TRUE(responder && browser);
  // Random datagrams from the other namespace, to the group and to the responder's address.
  ASSERT_TRUE(in_netns(ns_.b(), [&] {
    // A socket belongs to the namespace in which it was made, so the datagrams leave from the
    // browser's side of the link.
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    // The fixed seed makes every run send the same junk.
    std::mt19937 rng(7);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(5353);
    for (int i = 0; i < 2000; ++i) {
      // Odd rounds go to the responder's own address and even rounds to the multicast group, 1000
      // datagrams each.
      inet_pton(AF_INET, i % 2 ? "10.231.0.1" : "224.0.0.251", &to.sin_addr);
      // Lengths run from 0 to 699 bytes, so empty datagrams and ones shorter than a DNS header are
      // included.
      std::vector<std::uint8_t> junk(rng() % 700);
      for (auto& b : junk) b = static_cast<std::uint8_t>(rng());
      // Bytes 4 and 5 of a DNS header hold the question count. Keeping it between 0 and 2 lets
      // more of the junk get past the questions and into the parsing of records, where a random
      // 16-bit count would usually run out of data first.
      if (junk.size() > 12) junk[4] = 0, junk[5] = static_cast<std::uint8_t>(rng() % 3);
      ::sendto(fd, junk.data(), junk.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
    ::close(fd);
  }));
  std::string err;
  // Registration and browsing start only after the junk, so both daemons must still be able to
  // take on new work, not just keep running.
  ASSERT_TRUE(responder->register_service(game("after-junk-0001", 6002), err));
  auto rx = browser->browse(kType, err);
  ASSERT_TRUE(rx);
  auto resolved = wait_for<ServiceResolved>(*rx, 8s);
  ASSERT_TRUE(resolved);
  EXPECT_EQ(resolved->service.port, 6002);
}

// A new address on the responder's interface is announced again and the browser reports the new data.
TEST_F(MdnsNetns, AddressChangeIsResolvedAgain) {
  auto responder = daemon_in(ns_.a());
  auto browser = daemon_in(ns_.b());
  ASSERT_TRUE(responder && browser);
  std::string err;
  ASSERT_TRUE(responder->register_service(game("moving-0b0b", 6007), err));
  auto rx = browser->browse(kType, err);
  ASSERT_TRUE(rx);
  auto first = wait_for<ServiceResolved>(*rx, 8s);
  ASSERT_TRUE(first);
  auto added = *IpAddress::parse("10.231.0.7");
  // The address must be absent at first, or finding it later would prove nothing.
  ASSERT_EQ(std::count(first->service.addresses.begin(), first->service.addresses.end(), added), 0);
  ASSERT_EQ(test::sh("ip -n " + ns_.a() + " addr add 10.231.0.7/24 dev " + ns_.link_a()), 0);
  // The next resolution has to carry the new address already; one that repeated the old data would
  // fail the count below.
  auto second = wait_for<ServiceResolved>(*rx, 12s);
  ASSERT_TRUE(second) << "no new resolution after the address change";
  EXPECT_EQ(std::count(second->service.addresses.begin(), second->service.addresses.end(), added), 1);
  EXPECT_EQ(second->service.fullname, first->service.fullname);
}

// A plain DNS resolver asking from its own port (not 5353) gets a direct answer with its query id.
TEST_F(MdnsNetns, AnswersLegacyUnicastQueries) {
  auto responder = daemon_in(ns_.a());
  ASSERT_TRUE(responder);
  std::string err;
  ASSERT_TRUE(responder->register_service(game("studio-d1d1", 6008), err));
  struct Ask {
    const char* name;
    std::uint16_t type;
  };
  // The last entry asks for the list of service types on the link. Its answer points to a type,
  // while the entry before it points to an instance.
  const Ask asks[] = {{"studio.local.", dns::kA},
                      {"studio.local.", dns::kAaaa},
                      {"studio-d1d1._tarnwright._udp.local.", dns::kSrv},
                      {"studio-d1d1._tarnwright._udp.local.", dns::kTxt},
                      {"_tarnwright._udp.local.", dns::kPtr},
                      {"_services._dns-sd._udp.local.", dns::kPtr}};
  ASSERT_TRUE(in_netns(ns_.b(), [&] {
    // The socket is never bound, so the system picks its port. A source port other than 5353 is
    // what marks the query as one from a plain resolver.
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    // A receive gives up after 200 ms, which lets the loop below send the question again.
    timeval tv{0, 200000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(5353);
    inet_pton(AF_INET, "10.231.0.1", &to.sin_addr);
    std::uint16_t id = 0x4242;
    for (const auto& ask : asks) {
      SCOPED_TRACE(ask.name);
      dns::Message q;
      // Each question has an id of its own, from 0x4243 to 0x4248, and the answer must repeat it
      // for a plain resolver to accept it.
      q.id = ++id;
      q.questions.push_back({*dns::parse_name(ask.name), ask.type, dns::kClassIn, false});
      auto bytes = dns::serialize(q);
      // Asked again until answered: the responder's thread takes the registration in its own time.
      std::optional<dns::Message> answer;
      for (auto end = std::chrono::steady_clock::now() + 10s; !answer && std::chrono::steady_clock::now() < end;) {
        ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        std::uint8_t buf[9000];
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        // A timeout ends up here and leads to another attempt.
        if (n <= 0) continue;
        std::string perr;
        // A datagram that cannot be parsed leaves `answer` empty, so it too is followed by another
        // attempt.
        answer = dns::parse(std::span<const std::uint8_t>(buf, static_cast<std::size_t>(n)), perr);
      }
      ASSERT_TRUE(answer) << "no answer in 10 s";
      EXPECT_EQ(answer->id, id);
      EXPECT_TRUE(answer->is_response());
      ASSERT_FALSE(answer->answers.empty());
      const dns::Record& r = answer->answers.front();
      // Only the first answer is checked, so it must be the record asked for; others may follow
      // it.
      EXPECT_EQ(r.type, ask.type);
      // Plain resolvers do not take part in mDNS and would miss a goodbye or an update, so the
      // lifetimes they are given are kept to ten seconds at most.
      EXPECT_LE(r.ttl, 10u);
      // Held as a string so that the comparison below is by content and not by pointer.
      std::string asked = ask.name;
      if (ask.type == dns::kA) {
        // An IPv4 address fills the first four bytes of the address field. As integers they print
        // readably when the check fails.
        EXPECT_EQ(std::vector<int>(r.address.begin(), r.address.begin() + 4), (std::vector<int>{10, 231, 0, 1}));
      } else if (ask.type == dns::kSrv) {
        EXPECT_EQ(r.srv.port, 6008);
      } else if (ask.type == dns::kTxt) {
        EXPECT_EQ(r.txt, std::vector<std::string>{"version=0.1.0"});
      } else if (ask.type == dns::kPtr) {
        EXPECT_EQ(dns::name_to_string(r.ptr), asked == "_tarnwright._udp.local." ? "studio-d1d1._tarnwright._udp.local."
                                                                                 : "_tarnwright._udp.local.");
      }
    }
    ::close(fd);
  }));
}

TEST_F(MdnsNetns, PythonZeroconfResolvesOurService) {
  if (!python_has_zeroconf()) GTEST_SKIP() << "python3-zeroconf is not installed";
  auto responder = daemon_in(ns_.a());
  ASSERT_TRUE(responder);
  std::string err;
  ASSERT_TRUE(responder->register_service(game("studio-beef", 6003), err));
  // Python runs in the other namespace, so what it prints has crossed the link.
  std::string line = zeroconf_resolve_line(ns_.b());
  ASSERT_FALSE(line.empty()) << "python-zeroconf printed nothing";
  // Python's JSON output puts a space after each colon, and the searched text has to match that.
  EXPECT_NE(line.find("\"name\": \"studio-beef._tarnwright._udp.local.\""), std::string::npos) << line;
  EXPECT_NE(line.find("\"server\": \"studio.local.\""), std::string::npos) << line;
  EXPECT_NE(line.find("\"port\": 6003"), std::string::npos) << line;
  EXPECT_NE(line.find("\"version\": \"0.1.0\""), std::string::npos) << line;
  // Looked for without its key, because the list may hold IPv6 addresses as well.
  EXPECT_NE(line.find("10.231.0.1"), std::string::npos) << line;
}

TEST_F(MdnsNetns, WeResolveAServicePythonZeroconfRegisters) {
  if (!python_has_zeroconf()) GTEST_SKIP() << "python3-zeroconf is not installed";
  // The script prints "ready" once its service is registered, then blocks on its standard input.
  // Closing that input is the signal to withdraw the service and exit.
  const char* script = R"PY(
import socket, sys
from zeroconf import Zeroconf, ServiceInfo
zc = Zeroconf()
info = ServiceInfo("_tarnwright._udp.local.", "pyhost-1a2b._tarnwright._udp.local.",
                   addresses=[socket.inet_aton("10.231.0.2"), socket.inet_pton(socket.AF_INET6, "fd77::2")],
                   port=6004, properties={"version": "0.2.0"}, server="pyhost.local.")
zc.register_service(info)
print("ready", flush=True)
sys.stdin.read()
zc.unregister_service(info)
zc.close()
)PY";
  Child py({"ip", "netns", "exec", ns_.b(), kPython, "-c", script});
  ASSERT_TRUE(py.started());
  // Waiting for this line makes sure the service exists before the browse begins.
  ASSERT_EQ(py.read_line(20s), "ready");
  auto browser = daemon_in(ns_.a());
  ASSERT_TRUE(browser);
  std::string err;
  auto rx = browser->browse(kType, err);
  ASSERT_TRUE(rx);
  auto resolved = wait_for<ServiceResolved>(*rx, 8s);
  ASSERT_TRUE(resolved) << "python's service was not resolved";
  const ResolvedService& r = resolved->service;
  EXPECT_EQ(r.fullname, "pyhost-1a2b._tarnwright._udp.local.");
  EXPECT_EQ(r.host_name, "pyhost.local.");
  EXPECT_EQ(r.port, 6004);
  EXPECT_EQ(r.txt_value("version"), "0.2.0");
  // The script names exactly these two addresses, so the whole list is compared, IPv4 first.
  std::vector<IpAddress> want = {*IpAddress::parse("10.231.0.2"), *IpAddress::parse("fd77::2")};
  EXPECT_EQ(r.addresses, want);

  py.close_stdin();  // python withdraws its service
  auto removed = wait_for<ServiceRemoved>(*rx, 8s);
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->fullname, "pyhost-1a2b._tarnwright._udp.local.");
  // A clean exit shows that the script got through its withdrawal without an exception.
  EXPECT_EQ(py.wait(10s), 0);
}

// A responder that announces once and then only answers: its records of three seconds are asked for again
// before they expire, so the service stays listed as it was, long past its records' lifetime.
TEST_F(MdnsNetns, ShortLivedRecordsAreRefreshedBeforeTheyExpire) {
  if (!python_has_zeroconf()) GTEST_SKIP() << "python3-zeroconf is not installed";
  // Both lifetimes are set to three seconds, for the host's records and for the others, so any
  // record that is not refreshed expires well within the test.
  const char* script = R"PY(
import socket, sys
from zeroconf import Zeroconf, ServiceInfo
zc = Zeroconf()
info = ServiceInfo("_tarnwright._udp.local.", "brief-3c4d._tarnwright._udp.local.",
                   addresses=[socket.inet_aton("10.231.0.2")], port=6006, properties={"version": "0.1.0"},
                   server="brief.local.", host_ttl=3, other_ttl=3)
zc.register_service(info)
print("ready", flush=True)
sys.stdin.read()
zc.close()
)PY";
  Child py({"ip", "netns", "exec", ns_.b(), kPython, "-c", script});
  ASSERT_TRUE(py.started());
  ASSERT_EQ(py.read_line(20s), "ready");
  auto browser = daemon_in(ns_.a());
  ASSERT_TRUE(browser);
  std::string err;
  auto rx = browser->browse(kType, err);
  ASSERT_TRUE(rx);
  auto resolved = wait_for<ServiceResolved>(*rx, 8s);
  ASSERT_TRUE(resolved) << "python's service was not resolved";
  EXPECT_EQ(resolved->service.addresses, std::vector<IpAddress>{*IpAddress::parse("10.231.0.2")});
  // Twelve seconds are four lifetimes, so one successful refresh is not enough. When the test
  // passes, this call waits for the full time, since the event it looks for must not come.
  EXPECT_FALSE(wait_for<ServiceRemoved>(*rx, 12s)) << "the service's records expired";
  // Python must keep running until here, as the browser needs it to answer the refresh queries.
  py.close_stdin();
  EXPECT_EQ(py.wait(10s), 0);
}

// avahi-daemon (with a private system bus) inside the namespace, in a mount namespace of its own so that
// its pid file and bus socket do not meet the machine's.
const char* kAvahiScript = R"SH(
set -e
mkdir -p /run/dbus /run/avahi-daemon
mount -t tmpfs tw-dbus /run/dbus
mount -t tmpfs tw-avahi /run/avahi-daemon
dbus-daemon --system --nofork --nopidfile 2>/dev/null &
bus=$!
trap 'avahi-daemon -k >/dev/null 2>&1 || true; kill $bus 2>/dev/null || true; wait $bus 2>/dev/null || true' EXIT
i=0; while [ ! -S /run/dbus/system_bus_socket ] && [ $i -lt 100 ]; do sleep 0.05; i=$((i+1)); done
avahi-daemon -D --no-chroot --no-rlimits >/dev/null 2>&1
i=0; while ! avahi-daemon -c >/dev/null 2>&1 && [ $i -lt 100 ]; do sleep 0.05; i=$((i+1)); done
echo ready
if [ "$1" = browse ]; then
  timeout 10 avahi-browse -rpt _tarnwright._udp | grep '^=' | grep IPv4 | head -n 1
else
  avahi-publish -s avahi-game-2c3d _tarnwright._udp 6005 version=0.1.0 >/dev/null 2>&1 &
  pub=$!
  read -r _ || true
  kill $pub 2>/dev/null || true
  wait $pub 2>/dev/null || true
fi
)SH";

// The commands are chained, so a single missing tool, or a missing avahi user, makes the result
// non-zero and the tests are skipped.
bool avahi_available() {
  return test::sh(
             "command -v avahi-daemon && command -v avahi-browse && command -v avahi-publish && "
             "command -v dbus-daemon && command -v unshare && id avahi") == 0;
}

TEST_F(MdnsNetns, AvahiBrowseSeesOurService) {
  if (!avahi_available()) GTEST_SKIP() << "avahi-daemon, avahi-utils or dbus-daemon missing";
  auto responder = daemon_in(ns_.a());
  ASSERT_TRUE(responder);
  std::string err;
  ASSERT_TRUE(responder->register_service(game("studio-ca11", 6006), err));
  // With "sh -c", the first word after the script becomes $0 and the next becomes $1, hence the
  // extra "sh" before the mode. Private propagation keeps the script's tmpfs mounts out of the
  // machine's own mount table.
  Child avahi({"ip", "netns", "exec", ns_.b(), "unshare", "-m", "--propagation", "private", "sh", "-c", kAvahiScript,
               "sh", "browse"});
  ASSERT_TRUE(avahi.started());
  // The script prints this after waiting for avahi-daemon to respond, so a failure here points to
  // the set-up and not to our responder.
  ASSERT_EQ(avahi.read_line(15s), "ready") << "avahi-daemon did not start in the namespace";
  // =;iface;IPv4;name;type;domain;host;address;port;txt
  std::string line = avahi.read_line(15s);
  ASSERT_FALSE(line.empty()) << "avahi-browse did not resolve the service";
  // The match starts at the name and leaves out the interface and protocol fields before it, so it
  // does not depend on what the interface is called.
  EXPECT_NE(line.find(";studio-ca11;_tarnwright._udp;local;studio.local;10.231.0.1;6006;\"version=0.1.0\""),
            std::string::npos)
      << line;
  EXPECT_EQ(avahi.wait(15s), 0);
}

TEST_F(MdnsNetns, WeResolveAServiceAvahiPublishes) {
  if (!avahi_available()) GTEST_SKIP() << "avahi-daemon, avahi-utils or dbus-daemon missing";
  // Any mode other than "browse" makes the script publish a service until its input is closed.
  Child avahi({"ip", "netns", "exec", ns_.b(), "unshare", "-m", "--propagation", "private", "sh", "-c", kAvahiScript,
               "sh", "publish"});
  ASSERT_TRUE(avahi.started());
  ASSERT_EQ(avahi.read_line(15s), "ready") << "avahi-daemon did not start in the namespace";
  auto browser = daemon_in(ns_.a());
  ASSERT_TRUE(browser);
  std::string err;
  auto rx = browser->browse(kType, err);
  ASSERT_TRUE(rx);
  // The script prints "ready" before it starts avahi-publish, so the browse may begin before the
  // service exists. The wait has to cover its registration too.
  auto resolved = wait_for<ServiceResolved>(*rx, 10s);
  ASSERT_TRUE(resolved) << "avahi's service was not resolved";
  const ResolvedService& r = resolved->service;
  EXPECT_EQ(r.fullname, "avahi-game-2c3d._tarnwright._udp.local.");
  EXPECT_EQ(r.port, 6005);
  EXPECT_EQ(r.txt_value("version"), "0.1.0");
  // Avahi chooses which of the host's addresses to publish, so the IPv4 one is looked for instead
  // of comparing the whole list.
  EXPECT_TRUE(std::find(r.addresses.begin(), r.addresses.end(), *IpAddress::parse("10.231.0.2")) != r.addresses.end());
  avahi.close_stdin();  // avahi-publish goes, avahi-daemon says goodbye
  auto removed = wait_for<ServiceRemoved>(*rx, 8s);
  EXPECT_TRUE(removed);
  EXPECT_EQ(avahi.wait(15s), 0);
}

TEST(MdnsService, DescriptionsAreChecked) {
  std::string err;
  // A valid description comes first, to show that the refusals below are not due to the common
  // parts.
  EXPECT_TRUE(ServiceInfo::create(kType, "kitchen-pc-0a3f", "kitchen-pc.local.", 6000, {{"version", "0.1.0"}}, err));
  struct Case {
    const char* type;
    std::string instance;
    const char* host;
    TxtProperties txt;
  };
  // Each row breaks one rule: a type without its underscored service and protocol labels, an empty
  // instance, an instance of 64 bytes where a DNS label holds 63, a host outside .local, a
  // property key containing "=", and a property whose "k=" plus 260 bytes makes 262, more than the
  // 255 a TXT string can hold.
  const Case bad[] = {
      {"tarnwright.local.", "x", "h.local.", {}},
      {kType.c_str(), "", "h.local.", {}},
      {kType.c_str(), std::string(64, 'x'), "h.local.", {}},
      {kType.c_str(), "x", "h.example.", {}},
      {kType.c_str(), "x", "h.local.", {{"a=b", "c"}}},
      {kType.c_str(), "x", "h.local.", {{"k", std::string(260, 'v')}}},
  };
  for (const auto& c : bad) {
    // Cleared so that a message left by the row before cannot pass for this row's.
    err.clear();
    EXPECT_FALSE(ServiceInfo::create(c.type, c.instance, c.host, 1, c.txt, err)) << c.type << " " << c.instance;
    EXPECT_FALSE(err.empty());
  }
  // Names given without the final dot are accepted and completed, so later comparisons see one
  // form only.
  auto s = ServiceInfo::create("_tarnwright._udp.local", "a-0001", "h.local", 1, {}, err);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->fullname(), "a-0001._tarnwright._udp.local.");
  EXPECT_EQ(s->host_name, "h.local.");
}

TEST(MdnsService, AddressOrderIsIpv4ThenIpv6Numerically) {
  std::vector<IpAddress> v = {*IpAddress::parse("fe80::1"), *IpAddress::parse("192.168.1.20"),
                              *IpAddress::parse("10.0.0.5"), *IpAddress::parse("::1")};
  // The address family decides before the value does: ::1 is numerically smaller than both IPv4
  // addresses and still sorts after them.
  std::sort(v.begin(), v.end());
  std::vector<std::string> s;
  for (auto& a : v) s.push_back(a.to_string());
  EXPECT_EQ(s, (std::vector<std::string>{"10.0.0.5", "192.168.1.20", "::1", "fe80::1"}));
}

}  // namespace
}  // namespace tw::mdns
