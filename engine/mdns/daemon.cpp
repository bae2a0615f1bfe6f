/*
 * Runs a multicast DNS responder and browser on one background thread. It announces and withdraws
 * registered services, answers queries about them, and caches the records it hears to resolve
 * instances of browsed types. Daemon methods queue commands and signal an eventfd; the thread's
 * loop takes them, runs the timers, polls the sockets and handles what arrives. Responses change
 * the cache, and update_browses turns the difference between cache and known instances into
 * events. Those go into a bounded EventQueue shared with a BrowseReceiver, which the caller polls.
 */
#include "mdns/daemon.hpp"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>

#include <spdlog/spdlog.h>

#include "mdns/dns.hpp"
#include "mdns/interfaces.hpp"

namespace tw::mdns {

using SteadyClock = std::chrono::steady_clock;
using TimePoint = SteadyClock::time_point;
using namespace std::chrono_literals;

namespace detail {

// Held by shared pointer on both sides, the browse that pushes and the receiver that pops, so
// either may go first. The mutex guards both the events and the stopped flag.
struct EventQueue {
  static constexpr std::size_t kMaxEvents = 1024;
  std::mutex mutex;
  std::deque<BrowseEvent> events;
  bool stopped = false;

  // False when the queue is full (the reader is behind): the browse tries again later, so a flood of names
  // delays what the reader sees but loses nothing.
  bool push(BrowseEvent e) {
    std::lock_guard lock(mutex);
    // SearchStopped is the last event of a queue; finished() relies on nothing being added after
    // it.
    if (stopped) return false;
    // SearchStopped gets in even when the queue is full, so the queue can reach 1025 entries.
    // Otherwise a slow reader would never learn that the browse has ended.
    if (events.size() >= kMaxEvents && !std::holds_alternative<SearchStopped>(e)) {
      spdlog::debug("mdns: browse event queue full, event deferred");
      return false;
    }
    if (std::holds_alternative<SearchStopped>(e)) stopped = true;
    events.push_back(std::move(e));
    return true;
  }
};

namespace {

constexpr std::uint32_t kHostTtl = 120;    // SRV, A, AAAA
constexpr std::uint32_t kOtherTtl = 4500;  // PTR, TXT
constexpr std::uint32_t kLegacyTtl = 10;   // answers to one-shot queries from other ports
constexpr std::size_t kMaxCache = 2048;
// Bounds one receive call, so a busy socket cannot keep the loop from its commands and timers.
// What is left stays in the socket and makes the next poll return at once.
constexpr int kMaxDatagramsPerWake = 256;
constexpr auto kInterfaceScan = 2s;
constexpr auto kMaxBrowseInterval = 60s;
// An instance that is still unresolved after this many queries is no longer asked about; records
// that arrive later by themselves can still resolve it.
constexpr int kMaxResolveQueries = 8;
// Queries this daemon sends, all browses together: a steady rate and a burst, whatever the network says.
constexpr double kQueriesPerSecond = 10;
// From a full bucket 20 queries may go out back to back; after that one becomes free every 100 ms.
constexpr double kQueryBurst = 20;
constexpr std::size_t kMaxQuestionsPerQuery = 32;
constexpr std::size_t kMaxKnownAnswers = 40;
// A record is multicast on one interface and family at most once a second (RFC 6762, section 6).
constexpr auto kMulticastInterval = 1s;
// A goodbye leaves a record for one more second (RFC 6762, section 10.1).
constexpr auto kGoodbyeDelay = 1s;
// A PTR question for this name lists the service types on offer rather than the instances of one
// type.
const dns::Name kServicesName = *dns::parse_name("_services._dns-sd._udp.local.");

struct RegisterCmd {
  ServiceInfo info;
};
struct UnregisterCmd {
  std::string fullname;
};
struct BrowseCmd {
  std::string type;
  std::shared_ptr<EventQueue> queue;
};
struct StopBrowseCmd {
  std::string type;
};
using Command = std::variant<RegisterCmd, UnregisterCmd, BrowseCmd, StopBrowseCmd>;

struct Registered {
  ServiceInfo info;
  dns::Name type, instance, host;
  // The set last seen by scan_interfaces, kept to notice a change. With automatic addresses it is
  // the union over all interfaces, while the records sent on a link come from addresses_on.
  std::vector<IpAddress> addresses;
  int announcements_left = 0;
  TimePoint next_announce{};
};

struct CachedRecord {
  dns::Record rr;
  TimePoint received{};
  TimePoint expires{};
  unsigned iface = 0;  // where it was heard: the scope of a link-local address
  IpAddress source;    // who sent it
  int refreshes = 0;   // queries sent for it since it was last heard

  // Before a record of a browsed service expires it is asked for again at 80, 85, 90 and 95 % of its lifetime,
  // so that a responder that does not announce again keeps its row.
  static constexpr int kRefreshes = 4;
  // A record with a lifetime of 120 s is due 96, 102, 108 and 114 s after it was received. Callers
  // check refreshes against kRefreshes first, because a fifth step would land on the expiry
  // itself.
  TimePoint next_refresh() const {
    return received +
           std::chrono::duration_cast<SteadyClock::duration>((expires - received) * (0.80 + 0.05 * refreshes));
  }
};

// Where a datagram came from and which interface and family it arrived on.
struct Arrival {
  // Points into interfaces_, so it is valid only until the next interface scan replaces that
  // vector; it must not be kept beyond the handling of one datagram.
  const NetInterface* iface = nullptr;
  bool v6 = false;
  IpAddress source;
};

struct Instance {
  dns::Name name;
  // The state last delivered to the reader, empty until the first ServiceResolved was accepted by
  // the queue. Once set, the instance gets no more resolve queries and is kept alive by the cache
  // refreshes.
  std::optional<ResolvedService> last;
  int queries = 0;
  TimePoint next_query{};
};

struct Browse {
  dns::Name type;
  std::string type_text;
  std::shared_ptr<EventQueue> queue;
  // Keyed in lower case because DNS names compare without regard to case; the Instance keeps the
  // spelling for display.
  std::map<std::string, Instance> instances;  // by lower-case full name
  TimePoint next_query{};
  std::chrono::seconds interval{1};
};

struct Peer {
  sockaddr_storage addr{};
  socklen_t len = 0;
  // Returned in host byte order. Any family other than AF_INET is read as IPv6.
  std::uint16_t port() const {
    if (addr.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in*>(&addr)->sin_port);
    return ntohs(reinterpret_cast<const sockaddr_in6*>(&addr)->sin6_port);
  }
};

// unique sets the cache-flush bit, which tells receivers to replace what they hold for this name
// and type. PTR records are shared between responders and must go without it.
dns::Record make_record(const dns::Name& name, std::uint16_t type, std::uint32_t ttl, bool unique) {
  dns::Record r;
  r.name = name;
  r.type = type;
  r.ttl = ttl;
  r.cache_flush = unique;
  return r;
}

std::vector<std::string> txt_strings(const TxtProperties& txt) {
  std::vector<std::string> out;
  for (const auto& [k, v] : txt) out.push_back(k + "=" + v);
  return out;
}

// "path=/a=b" gives the key "path" and the value "/a=b", since only the first '=' splits. A key
// without '=' gets an empty value, and a string that begins with '=' is skipped. Keys are compared
// in lower case but returned as they were written.
TxtProperties txt_properties(const std::vector<std::string>& strings) {
  TxtProperties out;
  std::set<std::string> seen;
  for (const auto& s : strings) {
    if (s.empty()) continue;
    auto eq = s.find('=');
    std::string key = s.substr(0, eq);
    if (key.empty() || !seen.insert(dns::lower(key)).second) continue;  // the first of a key counts
    out.emplace_back(key, eq == std::string::npos ? std::string() : s.substr(eq + 1));
  }
  return out;
}

// Returns a bound, non-blocking socket that the caller must close, or -1 with error set. receive
// depends on the non-blocking mode: it reads until a call fails.
int open_socket(int family, std::uint16_t port, std::string& error) {
  int fd = ::socket(family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = std::strerror(errno);
    return -1;
  }
  // Address and port reuse let this daemon share the port with another mDNS responder on the same
  // host.
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
  int rc;
  if (family == AF_INET) {
    // Multicast loopback lets other programs on this host hear what is sent. The packet info
    // option reports the interface a datagram came in on, and without it arrival would drop
    // everything.
    unsigned char ttl = 255, loop = 1;
    int unicast_ttl = 255;
    ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl);
    ::setsockopt(fd, IPPROTO_IP, IP_TTL, &unicast_ttl, sizeof unicast_ttl);  // unicast replies too (RFC 6762, 11)
    ::setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &one, sizeof one);
    ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    rc = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  } else {
    // V6ONLY keeps the IPv6 wildcard address from claiming IPv4 as well, so that both sockets can
    // be bound to the same port.
    int hops = 255;
    ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
    ::setsockopt(fd, IPPROTO_IPV6, IPV6_MULTICAST_HOPS, &hops, sizeof hops);
    ::setsockopt(fd, IPPROTO_IPV6, IPV6_UNICAST_HOPS, &hops, sizeof hops);
    ::setsockopt(fd, IPPROTO_IPV6, IPV6_RECVPKTINFO, &one, sizeof one);
    ::setsockopt(fd, IPPROTO_IPV6, IPV6_MULTICAST_LOOP, &one, sizeof one);
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(port);
    a.sin6_addr = in6addr_any;
    rc = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  if (rc != 0) {
    // Read before close, which may overwrite errno.
    error = std::strerror(errno);
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

// Owns the three descriptors. Either socket may be -1 for a family that is not in use. Other
// threads come in only through post, the registered names and the destructor; the rest of the
// state belongs to the thread and needs no lock.
class DaemonImpl {
 public:
  // The thread starts in the constructor body, when every member has been initialised. Started
  // from the initialiser list, it could run before the members declared after thread_, such as the
  // cache, exist.
  DaemonImpl(int fd4, int fd6, int wake, std::uint16_t port) : fd4_(fd4), fd6_(fd6), wake_(wake), port_(port) {
    thread_ = std::thread([this] { run(); });
  }
  // The flag is set before the wake so that the woken loop sees it. The descriptors are closed
  // only after the join, because the thread still sends its goodbyes on the way out.
  ~DaemonImpl() {
    stop_ = true;
    wake();
    thread_.join();
    if (fd4_ >= 0) ::close(fd4_);
    if (fd6_ >= 0) ::close(fd6_);
    ::close(wake_);
  }

  // The command is queued before the wake. If the thread is between take_commands and poll at that
  // moment, the eventfd stays readable and poll returns at once, so no command waits for a
  // timeout.
  void post(Command c) {
    {
      std::lock_guard lock(mutex_);
      commands_.push_back(std::move(c));
    }
    wake();
  }

  // Belongs to the callers, not to the thread: a name is taken or released here before its command
  // is queued, which lets a duplicate be refused without waiting for the thread.
  std::mutex names_mutex;
  std::set<std::string> registered_names;  // lower-case full names, as the caller sees them

 private:
  // The write only adds to the eventfd's counter. It can fail for a full counter, but then the
  // descriptor is readable already, so the result does not matter.
  void wake() {
    std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(wake_, &one, sizeof one);
  }

  // One pass takes commands, scans interfaces, runs the timers, sleeps until the earliest deadline
  // and then reads the sockets. Each deadline that run_timers acts on must also be counted into
  // the sleep here, or it is served up to a second late.
  void run() {
    // The interfaces must be known before the first command, since a registration derives its
    // automatic addresses from them.
    scan_interfaces(SteadyClock::now());
    while (!stop_) {
      TimePoint now = SteadyClock::now();
      take_commands(now);
      if (now >= next_scan_) scan_interfaces(now);
      run_timers(now);
      TimePoint next = next_scan_;
      for (auto& r : registered_)
        if (r.announcements_left > 0) next = std::min(next, r.next_announce);
      // Queries wait for the rate limit, not just for their own time.
      TimePoint query_time = next;
      for (auto& b : browses_) {
        query_time = std::min(query_time, b.next_query);
        for (auto& [k, inst] : b.instances)
          if (!inst.last && inst.queries < kMaxResolveQueries) query_time = std::min(query_time, inst.next_query);
      }
      for (auto& c : cache_)
        if (c.refreshes < CachedRecord::kRefreshes) query_time = std::min(query_time, c.next_refresh());
      // A query that is due now while the next token is 40 ms away sets the wake-up to 40 ms.
      // Without the max the loop would spin until the token is there.
      next = std::min(next, std::max(query_time, next_query_token()));
      for (auto& c : cache_) next = std::min(next, c.expires);
      auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - SteadyClock::now()).count();
      // A deadline already past gives 0, and no sleep lasts longer than a second.
      wait = std::clamp<long long>(wait, 0, 1000);
      // poll ignores an entry with a negative descriptor and reports no events for it, so a
      // missing family needs no special case.
      pollfd fds[3] = {{wake_, POLLIN, 0}, {fd4_, POLLIN, 0}, {fd6_, POLLIN, 0}};
      int rc = ::poll(fds, 3, static_cast<int>(wait));
      // An interrupted poll falls through with all revents still zero and simply starts the next
      // pass.
      if (rc < 0 && errno != EINTR) {
        spdlog::warn("mdns: poll failed: {}", std::strerror(errno));
        // Keeps a failure that persists from turning the loop into a busy one that floods the log.
        std::this_thread::sleep_for(100ms);
        continue;
      }
      if (fds[0].revents & POLLIN) {
        // One read resets the counter however many wakes were added; without it poll would never
        // block again.
        std::uint64_t v;
        [[maybe_unused]] auto n = ::read(wake_, &v, sizeof v);
      }
      if (fd4_ >= 0 && (fds[1].revents & POLLIN)) receive(fd4_);
      if (fd6_ >= 0 && (fds[2].revents & POLLIN)) receive(fd6_);
      if (cache_changed_) update_browses(SteadyClock::now());
      cache_changed_ = false;
    }
    // Withdraw everything still announced.
    for (auto& r : registered_) send_goodbye(r);
    // Ends every open browse, so that finished() becomes true for its reader once the queue is
    // drained.
    for (auto& b : browses_) b.queue->push(SearchStopped{b.type_text});
  }

  void take_commands(TimePoint now) {
    // Swapped out under the lock and handled without it, so that callers of post do not wait while
    // packets are sent. Commands are carried out in the order they were posted.
    std::vector<Command> cmds;
    {
      std::lock_guard lock(mutex_);
      cmds.swap(commands_);
    }
    for (auto& c : cmds) {
      if (auto* r = std::get_if<RegisterCmd>(&c)) {
        Registered reg;
        reg.info = r->info;
        reg.type = *dns::parse_name(r->info.service_type);
        reg.instance = reg.type;
        // Added as one label, so an instance name that contains a dot, such as "Lab 2.1", stays in
        // one piece.
        reg.instance.insert(reg.instance.begin(), r->info.instance_name);
        reg.host = *dns::parse_name(r->info.host_name);
        reg.addresses = addresses_for(reg.info);
        // Announced at once, then twice more a second and two seconds apart.
        reg.announcements_left = 3;
        reg.next_announce = now;
        registered_.push_back(std::move(reg));
      } else if (auto* u = std::get_if<UnregisterCmd>(&c)) {
        for (auto it = registered_.begin(); it != registered_.end(); ++it)
          if (dns::lower(it->info.fullname()) == dns::lower(u->fullname)) {
            // The goodbye is built from the entry, so it must go out before the erase.
            send_goodbye(*it);
            registered_.erase(it);
            break;
          }
      } else if (auto* b = std::get_if<BrowseCmd>(&c)) {
        // There is at most one browse per type. A second one ends the first, whose reader gets
        // SearchStopped.
        stop_browse(b->type);
        Browse br;
        // Daemon::browse has already parsed the same text and refused it on failure, so the result
        // is there.
        br.type = *dns::parse_name(b->type);
        br.type_text = dns::name_to_string(br.type);
        br.queue = b->queue;
        br.next_query = now;
        // Pushed before the cache is looked at, which makes it the first event the reader sees.
        br.queue->push(SearchStarted{br.type_text});
        browses_.push_back(std::move(br));
        update_browses(now);  // what the cache already knows
      } else if (auto* s = std::get_if<StopBrowseCmd>(&c)) {
        stop_browse(s->type);
      }
    }
  }

  // Does nothing for a type that cannot be parsed or is not being browsed.
  void stop_browse(const std::string& type) {
    auto name = dns::parse_name(type);
    if (!name) return;
    for (auto it = browses_.begin(); it != browses_.end(); ++it)
      if (dns::name_equal(it->type, *name)) {
        it->queue->push(SearchStopped{it->type_text});
        browses_.erase(it);
        return;
      }
  }

  // Addresses given by the caller win. With none given and automatic ones switched off the result
  // is empty. The automatic list is sorted and free of duplicates, so that scan_interfaces can
  // compare two of them whatever order the interfaces came in.
  std::vector<IpAddress> addresses_for(const ServiceInfo& info) const {
    if (!info.addresses.empty() || !info.auto_addresses) return info.addresses;
    std::vector<IpAddress> out;
    for (const auto& i : interfaces_) {
      out.insert(out.end(), i.v4.begin(), i.v4.end());
      out.insert(out.end(), i.v6.begin(), i.v6.end());
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
  }

  void scan_interfaces(TimePoint now) {
    next_scan_ = now + kInterfaceScan;
    auto found = multicast_interfaces();
    // An unchanged list ends the scan here, so joins and announcements happen only after a change.
    if (found == interfaces_) return;
    for (const auto& i : found) {
      if (joined_.count(i.index)) continue;
      joined_.insert(i.index);
      if (fd4_ >= 0 && !i.v4.empty()) {
        // The request names the interface by index, so the group is joined on exactly this link
        // and not on one the kernel picks by its routes.
        ip_mreqn m{};
        inet_pton(AF_INET, "224.0.0.251", &m.imr_multiaddr);
        m.imr_ifindex = static_cast<int>(i.index);
        // EADDRINUSE means the socket is already a member of the group there, which is the state
        // wanted.
        if (::setsockopt(fd4_, IPPROTO_IP, IP_ADD_MEMBERSHIP, &m, sizeof m) != 0 && errno != EADDRINUSE)
          spdlog::debug("mdns: joining 224.0.0.251 on {} failed: {}", i.name, std::strerror(errno));
      }
      if (fd6_ >= 0 && !i.v6.empty()) {
        ipv6_mreq m{};
        inet_pton(AF_INET6, "ff02::fb", &m.ipv6mr_multiaddr);
        m.ipv6mr_interface = i.index;
        if (::setsockopt(fd6_, IPPROTO_IPV6, IPV6_JOIN_GROUP, &m, sizeof m) != 0 && errno != EADDRINUSE)
          spdlog::debug("mdns: joining ff02::fb on {} failed: {}", i.name, std::strerror(errno));
      }
    }
    // An interface that lost its addresses may get them back; let it be joined again then.
    for (auto it = joined_.begin(); it != joined_.end();) {
      bool present = std::any_of(found.begin(), found.end(), [&](const NetInterface& n) { return n.index == *it; });
      it = present ? std::next(it) : joined_.erase(it);
    }
    // Must come before the loop below, because addresses_for reads interfaces_.
    interfaces_ = std::move(found);
    // Addresses changed: tell the network the new ones.
    for (auto& r : registered_) {
      auto addrs = addresses_for(r.info);
      if (addrs != r.addresses) {
        r.addresses = std::move(addrs);
        // A finished service gets one more announcement; a series still under way keeps the number
        // it has left.
        r.announcements_left = std::max(r.announcements_left, 1);
        // Pulled forward to now, so run_timers sends it later in the same pass of the loop.
        r.next_announce = std::min(r.next_announce, now);
      }
    }
  }

  // Sends what is due: announcements, browse queries and cache refreshes. Refreshes come before
  // the expiry sweep, and the browses are updated last so that they see the cache as the sweep
  // left it.
  void run_timers(TimePoint now) {
    for (auto& r : registered_) {
      if (r.announcements_left > 0 && now >= r.next_announce) {
        // Each link hears the addresses it can reach.
        for (const auto& i : interfaces_) {
          dns::Message m;
          m.flags = dns::kFlagResponse | dns::kFlagAuthoritative;
          m.answers = service_records(r, false);
          auto addr = address_records(r, kHostTtl, i);
          m.answers.insert(m.answers.end(), addr.begin(), addr.end());
          // Sent without the once-a-second limit, but the send times are still recorded, so a
          // query that comes right after an announcement is not answered by multicast a second
          // time.
          for (bool v6 : {false, true}) multicast_response(m, i, v6, now, false);
        }
        --r.announcements_left;
        // After the first announcement 2 are left, so the next comes in 3 - 2 = 1 s; after the
        // second 1 is left, so the last comes in 2 s.
        r.next_announce = now + std::chrono::seconds(3 - r.announcements_left);
      }
    }
    for (auto& b : browses_) {
      if (now >= b.next_query) {
        dns::Message q;
        q.questions.push_back({b.type, dns::kPtr, dns::kClassIn, false});
        // Known answers that are still fresh keep responders quiet about them.
        for (const auto& c : cache_) {
          if (c.rr.type != dns::kPtr || !dns::name_equal(c.rr.name, b.type)) continue;
          auto left = std::chrono::duration_cast<std::chrono::seconds>(c.expires - now).count();
          // Only as many as keep the query one small datagram; the rest may be answered again.
          if (q.answers.size() >= kMaxKnownAnswers) break;
          // For a PTR with a lifetime of 4500 s, one with 3000 s left is listed with a TTL of
          // 3000, while one with 2000 s left is omitted so that its responder answers and renews
          // it.
          if (left > static_cast<long long>(c.rr.ttl) / 2) {
            dns::Record k = c.rr;
            k.ttl = static_cast<std::uint32_t>(left);
            q.answers.push_back(k);
          }
        }
        // Without a token next_query and the interval stay as they are, so the same query is tried
        // again on a later pass instead of being lost.
        if (!take_query_token(now)) continue;
        send_multicast(q);
        b.next_query = now + b.interval;
        // The waits between queries grow as 1, 2, 4, 8, 16 and 32 s and then stay at 60 s.
        b.interval = std::min<std::chrono::seconds>(b.interval * 2, kMaxBrowseInterval);
      }
    }
    refresh_browsed_records(now);
    bool expired = false;
    for (auto it = cache_.begin(); it != cache_.end();) {
      if (it->expires <= now) {
        it = cache_.erase(it);
        expired = true;
      } else {
        ++it;
      }
    }
    // With browses running this happens on every pass, not only after an expiry: it is also where
    // resolve queries fall due and where events that a full queue refused are tried again.
    if (expired || !browses_.empty()) update_browses(now);
  }

  // The order PTR, SRV, TXT, type enumeration is fixed, because handle_query picks the records by
  // position. A goodbye has TTL 0 in each record and leaves out the enumeration, since another
  // service of the same type may still be on offer.
  std::vector<dns::Record> service_records(const Registered& r, bool goodbye) const {
    std::vector<dns::Record> out;
    auto ptr = make_record(r.type, dns::kPtr, goodbye ? 0 : kOtherTtl, false);
    ptr.ptr = r.instance;
    out.push_back(ptr);
    auto srv = make_record(r.instance, dns::kSrv, goodbye ? 0 : kHostTtl, true);
    srv.srv.port = r.info.port;
    srv.srv.target = r.host;
    out.push_back(srv);
    auto txt = make_record(r.instance, dns::kTxt, goodbye ? 0 : kOtherTtl, true);
    txt.txt = txt_strings(r.info.txt);
    out.push_back(txt);
    if (!goodbye) {
      auto enumeration = make_record(kServicesName, dns::kPtr, kOtherTtl, false);
      enumeration.ptr = r.type;
      out.push_back(enumeration);
    }
    return out;
  }

  // The addresses a service has on one link: its own interface's for automatic addresses.
  std::vector<IpAddress> addresses_on(const Registered& r, const NetInterface& i) const {
    if (!r.info.addresses.empty() || !r.info.auto_addresses) return r.info.addresses;
    std::vector<IpAddress> out = i.v4;
    out.insert(out.end(), i.v6.begin(), i.v6.end());
    return out;
  }

  // only_type 0 gives both families; otherwise it is the one record type wanted. The owner name is
  // the host's, not the instance's, so two services on one host yield equal records that
  // handle_query has to sort out.
  std::vector<dns::Record> address_records(const Registered& r, std::uint32_t ttl, const NetInterface& i,
                                           int only_type = 0) const {
    std::vector<dns::Record> out;
    for (const auto& a : addresses_on(r, i)) {
      std::uint16_t type = a.v6 ? dns::kAaaa : dns::kA;
      if (only_type != 0 && only_type != type) continue;
      auto rec = make_record(r.host, type, ttl, true);
      rec.address = a.bytes;
      out.push_back(rec);
    }
    return out;
  }

  // The host's address records are not withdrawn: another service may use the same host name, and
  // receivers drop them when their lifetime ends.
  void send_goodbye(const Registered& r) {
    dns::Message m;
    m.flags = dns::kFlagResponse | dns::kFlagAuthoritative;
    m.answers = service_records(r, true);
    send_multicast(m);
  }

  // True only if the kernel took the datagram. A family without a socket, or an interface without
  // an address of that family, gives false and no log line.
  bool send_on(const NetInterface& i, bool v6, const std::vector<std::uint8_t>& bytes) {
    int fd = v6 ? fd6_ : fd4_;
    if (fd < 0 || (v6 ? i.v6.empty() : i.v4.empty())) return false;
    ssize_t rc;
    if (!v6) {
      // One socket serves all interfaces, so the outgoing one has to be chosen again before each
      // send.
      ip_mreqn ifr{};
      ifr.imr_ifindex = static_cast<int>(i.index);
      ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &ifr, sizeof ifr);
      sockaddr_in to{};
      to.sin_family = AF_INET;
      to.sin_port = htons(port_);
      inet_pton(AF_INET, "224.0.0.251", &to.sin_addr);
      rc = ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    } else {
      unsigned idx = i.index;
      ::setsockopt(fd, IPPROTO_IPV6, IPV6_MULTICAST_IF, &idx, sizeof idx);
      sockaddr_in6 to{};
      to.sin6_family = AF_INET6;
      to.sin6_port = htons(port_);
      // ff02::fb exists on every link, so the address alone does not say which one is meant.
      to.sin6_scope_id = idx;
      inet_pton(AF_INET6, "ff02::fb", &to.sin6_addr);
      rc = ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
    if (rc < 0) spdlog::debug("mdns: send on {} ({}) failed: {}", i.name, v6 ? "IPv6" : "IPv4", std::strerror(errno));
    return rc >= 0;
  }

  // Queries and goodbyes: every interface, both families.
  void send_multicast(const dns::Message& m) {
    // Serialised once, since the bytes are the same on every link.
    auto bytes = dns::serialize(m);
    for (const auto& i : interfaces_)
      for (bool v6 : {false, true}) send_on(i, v6, bytes);
  }

  // A response on one interface and family. With `limit`, records multicast there less than a second ago are
  // left out, and nothing is sent when no answer remains.
  void multicast_response(dns::Message m, const NetInterface& i, bool v6, TimePoint now, bool limit) {
    // The key starts with interface and family, for example "3/4/" for IPv4 on interface 3, so
    // sending a record on one link does not hold it back on another.
    auto key = [&](const dns::Record& r) { return std::to_string(i.index) + (v6 ? "/6/" : "/4/") + record_key(r); };
    if (limit) {
      auto recent = [&](const dns::Record& r) {
        auto it = last_multicast_.find(key(r));
        return it != last_multicast_.end() && now - it->second < kMulticastInterval;
      };
      std::erase_if(m.answers, recent);
      std::erase_if(m.additionals, recent);
      // Additional records are never sent by themselves, even if some of them were not multicast
      // recently.
      if (m.answers.empty()) return;
    }
    // Times are recorded only after a successful send; otherwise a failed one would silence the
    // records for a second.
    if (!send_on(i, v6, dns::serialize(m))) return;
    for (const auto* sec : {&m.answers, &m.additionals})
      for (const auto& r : *sec) last_multicast_[key(r)] = now;
    // Above 8192 entries those older than a second are dropped. They no longer hold anything back,
    // so removing them changes no decision.
    if (last_multicast_.size() > 4 * kMaxCache)
      std::erase_if(last_multicast_, [&](const auto& e) { return now - e.second >= kMulticastInterval; });
  }

  // Identity of a record: name, type and data, with names in lower case. The TTL is left out, so a
  // record heard again with another lifetime finds its cached entry.
  static std::string record_key(const dns::Record& r) {
    std::string k = dns::lower(dns::name_to_string(r.name)) + "/" + std::to_string(r.type) + "/";
    switch (r.type) {
      case dns::kA:
        k.append(reinterpret_cast<const char*>(r.address.data()), 4);
        break;
      case dns::kAaaa:
        k.append(reinterpret_cast<const char*>(r.address.data()), 16);
        break;
      case dns::kPtr:
        k += dns::lower(dns::name_to_string(r.ptr));
        break;
      case dns::kSrv:
        k += std::to_string(r.srv.port) + dns::lower(dns::name_to_string(r.srv.target));
        break;
      case dns::kTxt:
        // The zero byte after each string keeps the list "ab", "c" apart from "a", "bc".
        for (const auto& t : r.txt) k += t + '\0';
        break;
      default:
        k.append(r.raw.begin(), r.raw.end());
    }
    return k;
  }

  // Only traffic from the link itself counts (RFC 6762, section 11): a routed host can neither fill the cache
  // nor use this responder to reflect traffic.
  std::optional<Arrival> arrival(const Peer& from, unsigned ifindex, bool v6) const {
    Arrival a;
    a.v6 = v6;
    if (from.addr.ss_family == AF_INET) {
      std::memcpy(a.source.bytes.data(), &reinterpret_cast<const sockaddr_in*>(&from.addr)->sin_addr, 4);
    } else if (from.addr.ss_family == AF_INET6) {
      a.source.v6 = true;
      std::memcpy(a.source.bytes.data(), &reinterpret_cast<const sockaddr_in6*>(&from.addr)->sin6_addr, 16);
    } else {
      return std::nullopt;
    }
    for (const auto& i : interfaces_)
      if (i.index == ifindex) a.iface = &i;
    // Also refuses a datagram from an interface that the last scan did not list, or one that came
    // without packet info, where the index is still 0.
    if (a.iface == nullptr || !a.iface->on_link(a.source)) return std::nullopt;
    return a;
  }

  void receive(int fd) {
    // One byte more than the largest message, so that an oversized datagram shows as too long
    // instead of being cut to exactly the limit.
    std::vector<std::uint8_t> buf(dns::kMaxMessageSize + 1);
    bool v6 = fd == fd6_;
    for (int n = 0; n < kMaxDatagramsPerWake; ++n) {
      Peer from;
      iovec iov{buf.data(), buf.size()};
      // The control message macros read headers in place, which needs the alignment of cmsghdr.
      alignas(cmsghdr) char control[256];
      // Filled in anew for each datagram, because recvmsg overwrites the name and control lengths
      // with what it received.
      msghdr mh{};
      mh.msg_name = &from.addr;
      mh.msg_namelen = sizeof from.addr;
      mh.msg_iov = &iov;
      mh.msg_iovlen = 1;
      mh.msg_control = control;
      mh.msg_controllen = sizeof control;
      ssize_t got = ::recvmsg(fd, &mh, 0);
      // Normally the socket is empty now. Any other error also ends this round, and the next poll
      // decides whether to come back.
      if (got < 0) return;
      from.len = mh.msg_namelen;
      unsigned ifindex = 0;
      for (cmsghdr* c = CMSG_FIRSTHDR(&mh); c != nullptr; c = CMSG_NXTHDR(&mh, c)) {
        if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO)
          ifindex = static_cast<unsigned>(reinterpret_cast<const in_pktinfo*>(CMSG_DATA(c))->ipi_ifindex);
        if (c->cmsg_level == IPPROTO_IPV6 && c->cmsg_type == IPV6_PKTINFO)
          ifindex = reinterpret_cast<const in6_pktinfo*>(CMSG_DATA(c))->ipi6_ifindex;
      }
      auto where = arrival(from, ifindex, v6);
      if (!where) {
        spdlog::debug("mdns: datagram from off the link dropped");
        continue;
      }
      std::string error;
      auto msg = dns::parse(std::span<const std::uint8_t>(buf.data(), static_cast<std::size_t>(got)), error);
      if (!msg) {
        spdlog::debug("mdns: malformed packet dropped: {}", error);
        continue;
      }
      if (msg->is_response()) {
        // Only port 5353 speaks for the network (RFC 6762, section 6).
        if (from.port() == port_) handle_response(*msg, *where, SteadyClock::now());
      } else {
        handle_query(fd, from, *where, *msg);
      }
    }
  }

  // Collects the answers of all registered services to all questions into one response, removes
  // what the asker already knows and any duplicates, then chooses how to send it. Suppression
  // comes before the empty check, so a query whose answers are all known gets no reply.
  void handle_query(int fd, const Peer& from, const Arrival& where, const dns::Message& q) {
    if (registered_.empty()) return;
    const NetInterface& link = *where.iface;
    std::vector<dns::Record> answers, extra;
    bool unicast = false;
    // A source port other than the mDNS port marks a plain DNS resolver that does not listen for
    // multicast answers.
    bool legacy = from.port() != port_;
    for (const auto& question : q.questions) {
      if (question.klass != dns::kClassIn && question.klass != 255) continue;
      bool any = question.type == dns::kAny;
      // One question that asks for a unicast reply makes the whole response unicast.
      unicast = unicast || question.unicast_response;
      for (const auto& r : registered_) {
        auto recs = service_records(r, false);  // PTR, SRV, TXT, enumeration PTR
        if ((any || question.type == dns::kPtr) && dns::name_equal(question.name, r.type)) {
          answers.push_back(recs[0]);
          // SRV, TXT and addresses travel along as additional records, which saves the asker the
          // follow-up queries.
          extra.push_back(recs[1]);
          extra.push_back(recs[2]);
          auto a = address_records(r, kHostTtl, link);
          extra.insert(extra.end(), a.begin(), a.end());
        }
        if ((any || question.type == dns::kPtr) && dns::name_equal(question.name, kServicesName))
          answers.push_back(recs[3]);
        if (dns::name_equal(question.name, r.instance)) {
          if (any || question.type == dns::kSrv) {
            answers.push_back(recs[1]);
            auto a = address_records(r, kHostTtl, link);
            extra.insert(extra.end(), a.begin(), a.end());
          }
          if (any || question.type == dns::kTxt) answers.push_back(recs[2]);
        }
        if (dns::name_equal(question.name, r.host)) {
          if (any || question.type == dns::kA) {
            auto a = address_records(r, kHostTtl, link, dns::kA);
            answers.insert(answers.end(), a.begin(), a.end());
          }
          if (any || question.type == dns::kAaaa) {
            auto a = address_records(r, kHostTtl, link, dns::kAaaa);
            answers.insert(answers.end(), a.begin(), a.end());
          }
        }
      }
    }
    // Known-answer suppression: the asker already holds these with at least half their lifetime left.
    std::erase_if(answers, [&](const dns::Record& a) {
      // For a PTR with a TTL of 4500 s a known answer with 2250 s left suppresses ours, while one
      // with 2249 s does not, and the asker gets the record renewed.
      return std::any_of(q.answers.begin(), q.answers.end(),
                         [&](const dns::Record& k) { return k.same_data(a) && k.ttl >= a.ttl / 2; });
    });
    if (answers.empty()) return;
    // Keeps the first of equal records and drops those already in against. The second call
    // therefore removes additional records that are answers too, such as an SRV when one query
    // asks for both PTR and SRV.
    auto dedupe = [](std::vector<dns::Record>& v, const std::vector<dns::Record>& against) {
      std::vector<dns::Record> out;
      for (auto& r : v) {
        auto same = [&](const dns::Record& o) { return o.same_data(r); };
        if (std::none_of(out.begin(), out.end(), same) && std::none_of(against.begin(), against.end(), same))
          out.push_back(std::move(r));
      }
      v = std::move(out);
    };
    dedupe(answers, {});
    dedupe(extra, answers);

    dns::Message resp;
    resp.flags = dns::kFlagResponse | dns::kFlagAuthoritative;
    resp.answers = std::move(answers);
    resp.additionals = std::move(extra);
    if (legacy) {
      // A plain resolver asked from its own port: answer it directly, as unicast DNS would.
      resp.id = q.id;
      resp.questions = q.questions;
      for (auto* sec : {&resp.answers, &resp.additionals})
        for (auto& r : *sec) {
          r.ttl = std::min(r.ttl, kLegacyTtl);
          // The flag is the top bit of the class field, which a plain resolver would read as an
          // unknown class.
          r.cache_flush = false;
        }
    }
    if (legacy || unicast) {
      auto bytes = dns::serialize(resp);
      ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&from.addr), from.len);
    } else {
      // Answered where it was asked, once a second at most per record.
      multicast_response(std::move(resp), link, where.v6, SteadyClock::now(), true);
    }
  }

  // Brings the cache up to date in two steps: unique sets first push out stale data, then each
  // record is withdrawn, renewed or added. Answers and additional records are treated alike. The
  // pointers refer to the message and last only for this call.
  void handle_response(const dns::Message& m, const Arrival& where, TimePoint now) {
    std::vector<const dns::Record*> records;
    for (const auto& r : m.answers) records.push_back(&r);
    for (const auto& r : m.additionals) records.push_back(&r);
    // Cache-flush: a unique record set replaces what was cached for its name and type more than a second ago.
    for (const auto* r : records) {
      if (!r->cache_flush || r->ttl == 0) continue;
      std::erase_if(cache_, [&](const CachedRecord& c) {
        // Records heard within the last second stay, so a unique set spread over several packets
        // is not wiped by its own second part.
        if (c.rr.type != r->type || !dns::name_equal(c.rr.name, r->name) || now - c.received < 1s) return false;
        // Data that this packet repeats stays in place too, and the loop further down renews it.
        return std::none_of(records.begin(), records.end(), [&](const dns::Record* o) { return o->same_data(c.rr); });
      });
    }
    // Cached records by their data, so a packet full of records costs one pass over the cache, not one each.
    std::unordered_map<std::string, std::size_t> index;
    auto reindex = [&] {
      index.clear();
      // The index holds positions. They stay right while records are only appended, but removing
      // any shifts the rest, hence the reindex after make_room.
      for (std::size_t i = 0; i < cache_.size(); ++i) index.emplace(record_key(cache_[i].rr), i);
    };
    reindex();
    for (const auto* r : records) {
      if (r->klass != dns::kClassIn) continue;
      std::string key = record_key(*r);
      auto found = index.find(key);
      CachedRecord* it = found != index.end() ? &cache_[found->second] : nullptr;
      if (r->ttl == 0) {
        // Goodbye: the record goes in a second, unless it is announced again meanwhile.
        if (it != nullptr) {
          // The min keeps repeated goodbyes from putting off the expiry; a new announcement sets
          // it afresh.
          it->expires = std::min(it->expires, now + kGoodbyeDelay);
          it->refreshes = CachedRecord::kRefreshes;  // withdrawn: not asked for again
        }
        continue;
      }
      TimePoint expires = now + std::chrono::seconds(r->ttl);
      if (it != nullptr) {
        it->rr = *r;
        it->received = now;
        it->expires = expires;
        it->iface = where.iface->index;
        it->refreshes = 0;
        continue;
      }
      // make_room frees 256 places at once, so the costly sort and reindex are not needed again
      // for every new record.
      if (cache_.size() >= kMaxCache) {
        make_room();
        reindex();
      }
      // The current size is the position the record gets in the next line, so a repeat of it later
      // in the packet renews the entry instead of adding a second one.
      index.emplace(std::move(key), cache_.size());
      cache_.push_back({*r, now, expires, where.iface->index, where.source});
    }
    cache_changed_ = true;  // the browses look once all waiting datagrams are in
  }

  // One query for the records of the running browses that are due for a refresh; the others are never asked for.
  void refresh_browsed_records(TimePoint now) {
    std::vector<std::size_t> due;
    for (std::size_t i = 0; i < cache_.size(); ++i)
      if (cache_[i].refreshes < CachedRecord::kRefreshes && now >= cache_[i].next_refresh()) due.push_back(i);
    if (due.empty()) return;
    // Worked out only when something is due, because it walks the whole cache several times. The
    // result matches cache_ by position.
    const auto priority = cache_priorities();
    dns::Message q;
    std::set<std::pair<std::string, std::uint16_t>> asked;
    for (std::size_t i : due) {
      CachedRecord& c = cache_[i];
      if (priority[i] == 0) {
        // Records that no browse uses are marked as used up, so they stop waking the loop. They
        // count again only after being heard again.
        c.refreshes = CachedRecord::kRefreshes;
        continue;
      }
      // The remaining records stay due and go into a later query.
      if (q.questions.size() >= kMaxQuestionsPerQuery) break;
      // Records of the same name and type, such as the PTRs of one browsed type, share a single
      // question.
      if (asked.emplace(dns::lower(dns::name_to_string(c.rr.name)), c.rr.type).second)
        q.questions.push_back({c.rr.name, c.rr.type, dns::kClassIn, false});
    }
    // Nothing has been counted yet, so without a token the same records are simply due again on a
    // later pass.
    if (q.questions.empty() || !take_query_token(now)) return;
    // Every due record that a question covers counts as asked, including those the loop above did
    // not reach. This moves them to their next refresh time.
    for (std::size_t i : due)
      if (asked.count({dns::lower(dns::name_to_string(cache_[i].rr.name)), cache_[i].rr.type})) ++cache_[i].refreshes;
    send_multicast(q);
  }

  // How much a record matters to the running browses: 2 for what a found service's resolution uses (its PTR
  // once its SRV is known, SRV, TXT, addresses of the SRV target), 1 for a PTR of a browsed type still
  // without SRV, 0 for the rest.
  std::vector<int> cache_priorities() const {
    std::set<std::string> instances, resolving, targets;
    auto key = [](const dns::Name& n) { return dns::lower(dns::name_to_string(n)); };
    for (const auto& c : cache_)
      if (c.rr.type == dns::kPtr && std::any_of(browses_.begin(), browses_.end(),
                                                [&](const Browse& b) { return dns::name_equal(b.type, c.rr.name); }))
        instances.insert(key(c.rr.ptr));
    for (const auto& c : cache_)
      if (c.rr.type == dns::kSrv && instances.count(key(c.rr.name))) {
        resolving.insert(key(c.rr.name));
        targets.insert(key(c.rr.srv.target));
      }
    std::vector<int> out;
    out.reserve(cache_.size());
    for (const auto& c : cache_) {
      int p = 0;
      if (c.rr.type == dns::kPtr && instances.count(key(c.rr.ptr)))
        p = resolving.count(key(c.rr.ptr)) ? 2 : 1;
      else if ((c.rr.type == dns::kSrv || c.rr.type == dns::kTxt) && instances.count(key(c.rr.name)))
        p = 2;
      else if ((c.rr.type == dns::kA || c.rr.type == dns::kAaaa) && targets.count(key(c.rr.name)))
        p = 2;
      out.push_back(p);
    }
    return out;
  }

  // A full cache gives up an eighth of its records: the least useful first, and among those the records of
  // the sender that holds the most, oldest first, so one flooding sender cannot push out everyone else's.
  void make_room() {
    auto priority = cache_priorities();
    std::map<IpAddress, int> per_source;
    for (const auto& c : cache_) ++per_source[c.source];
    std::vector<std::size_t> order(cache_.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      const CachedRecord& x = cache_[a];
      const CachedRecord& y = cache_[b];
      if (priority[a] != priority[b]) return priority[a] < priority[b];
      // Between equally useful records, those of a sender with 500 entries go before those of a
      // sender with 3.
      int nx = per_source[x.source], ny = per_source[y.source];
      if (nx != ny) return nx > ny;
      return x.received < y.received;
    });
    std::vector<bool> drop(cache_.size(), false);
    // 2048 / 8 = 256 records go at most.
    for (std::size_t k = 0; k < kMaxCache / 8 && k < order.size(); ++k) drop[order[k]] = true;
    std::size_t i = 0;
    // The predicate goes by position and not by record, so it depends on being called once per
    // record from front to back. i is captured by reference, so copies of the lambda share the
    // count.
    std::erase_if(cache_, [&](const CachedRecord&) { return drop[i++]; });
  }

  // For each browse, compares the instances named by cached PTRs with those already reported,
  // sends the differences as events, then tries to resolve every instance and asks for what is
  // missing.
  void update_browses(TimePoint now) {
    for (auto& b : browses_) {
      std::map<std::string, dns::Name> current;
      for (const auto& c : cache_)
        if (c.rr.type == dns::kPtr && dns::name_equal(c.rr.name, b.type))
          current.emplace(dns::lower(dns::name_to_string(c.rr.ptr)), c.rr.ptr);
      for (auto it = b.instances.begin(); it != b.instances.end();) {
        // The push happens only if the PTR is gone. When the queue refuses the event the instance
        // stays in the map, so the removal is reported on a later pass.
        bool gone = !current.count(it->first) &&
                    b.queue->push(ServiceRemoved{b.type_text, dns::name_to_string(it->second.name)});
        it = gone ? b.instances.erase(it) : std::next(it);
      }
      for (auto& [key, name] : current) {
        // An instance enters the map only when its ServiceFound was accepted. A full queue
        // therefore delays the event, and no instance is reported as found twice.
        if (!b.instances.count(key) && b.queue->push(ServiceFound{b.type_text, dns::name_to_string(name)})) {
          Instance inst;
          inst.name = name;
          inst.next_query = now + 100ms;  // the answer's additional records usually arrive with it
          b.instances.emplace(key, std::move(inst));
        }
      }
      // Holds pointers into cache_, so nothing may add or remove records while it is in use.
      CacheIndex index(cache_);
      // The pointers lead into b.instances, whose nodes do not move, and nothing is erased there
      // before ask returns.
      std::vector<std::pair<Instance*, std::vector<dns::Question>>> due;
      for (auto& [key, inst] : b.instances) {
        // Called for resolved instances as well, because this is how a changed port, text or
        // address comes to be noticed.
        auto questions = resolve(b, inst, index);
        if (!questions.empty() && !inst.last && inst.queries < kMaxResolveQueries && now >= inst.next_query)
          due.emplace_back(&inst, std::move(questions));
      }
      ask(due, now);
    }
  }

  // Cached records by lower-case name, built once per pass over the browses.
  struct CacheIndex {
    explicit CacheIndex(const std::vector<CachedRecord>& cache) {
      for (const auto& c : cache) by_name[dns::lower(dns::name_to_string(c.rr.name))].push_back(&c);
    }
    std::vector<const CachedRecord*> find(const dns::Name& name, std::uint16_t type) const {
      std::vector<const CachedRecord*> out;
      auto it = by_name.find(dns::lower(dns::name_to_string(name)));
      if (it == by_name.end()) return out;
      for (const auto* c : it->second)
        if (c->rr.type == type) out.push_back(c);
      return out;
    }
    std::unordered_map<std::string, std::vector<const CachedRecord*>> by_name;
  };

  // Reports the instance once its records are all cached; otherwise returns the questions still open.
  std::vector<dns::Question> resolve(Browse& b, Instance& inst, const CacheIndex& index) {
    auto srvs = index.find(inst.name, dns::kSrv);
    auto txts = index.find(inst.name, dns::kTxt);
    const dns::Record* srv = srvs.empty() ? nullptr : &srvs.front()->rr;
    std::vector<IpAddress> addrs;
    if (srv != nullptr) {
      for (std::uint16_t type : {dns::kA, dns::kAaaa})
        for (const auto* c : index.find(srv->srv.target, type)) {
          IpAddress a;
          a.v6 = type == dns::kAaaa;
          a.bytes = c->rr.address;
          // Clears the 12 bytes behind an IPv4 address, so leftovers there cannot make equal
          // addresses look different.
          if (!a.v6) std::fill(a.bytes.begin() + 4, a.bytes.end(), 0);
          // A link-local address is only reachable through the interface it was heard on.
          if (a.v6 && a.is_link_local()) a.scope_id = c->iface;
          addrs.push_back(a);
        }
      // Sorted so that a mere change of order in the cache does not look like a changed service.
      std::sort(addrs.begin(), addrs.end());
      addrs.erase(std::unique(addrs.begin(), addrs.end()), addrs.end());
    }
    if (srv != nullptr && !txts.empty() && !addrs.empty()) {
      ResolvedService rs;
      rs.fullname = dns::name_to_string(inst.name);
      rs.host_name = dns::name_to_string(srv->srv.target);
      rs.addresses = std::move(addrs);
      rs.port = srv->srv.port;
      rs.txt = txt_properties(txts.front()->rr.txt);
      // Reports only a first result or a difference. last is updated only if the queue took the
      // event, so a refused one is tried again on the next pass.
      if ((!inst.last || *inst.last != rs || scopes_changed(*inst.last, rs)) && b.queue->push(ServiceResolved{rs}))
        inst.last = std::move(rs);
      inst.queries = 0;
      return {};
    }
    std::vector<dns::Question> q;
    if (srv == nullptr) q.push_back({inst.name, dns::kSrv, dns::kClassIn, false});
    if (txts.empty()) q.push_back({inst.name, dns::kTxt, dns::kClassIn, false});
    // The host name comes from the SRV, so addresses can be asked for only once that is known.
    // Resolving from nothing may thus take two rounds of queries.
    if (srv != nullptr && addrs.empty()) {
      q.push_back({srv->srv.target, dns::kA, dns::kClassIn, false});
      q.push_back({srv->srv.target, dns::kAaaa, dns::kClassIn, false});
    }
    return q;
  }

  // Goes position by position up to the end of the shorter list, which works because resolve sorts
  // both lists.
  static bool scopes_changed(const ResolvedService& a, const ResolvedService& b) {
    for (std::size_t i = 0; i < a.addresses.size() && i < b.addresses.size(); ++i)
      if (a.addresses[i].scope_id != b.addresses[i].scope_id) return true;
    return false;
  }

  // One query for the instances due, those asked least so far first, within the daemon's query rate: however
  // many names the network offers, the daemon asks at a bounded rate.
  void ask(std::vector<std::pair<Instance*, std::vector<dns::Question>>>& due, TimePoint now) {
    // A token pays for one packet, however many questions it carries. Without one the instances
    // keep their counters and stay due.
    if (due.empty() || !take_query_token(now)) return;
    // Stable, so instances asked equally often keep the order of their names.
    std::stable_sort(due.begin(), due.end(),
                     [](const auto& x, const auto& y) { return x.first->queries < y.first->queries; });
    dns::Message q;
    for (auto& [inst, questions] : due) {
      // The questions of one instance are never split between packets. Each has at most three, so
      // the first one fits and the query is not empty.
      if (q.questions.size() + questions.size() > kMaxQuestionsPerQuery) break;
      q.questions.insert(q.questions.end(), questions.begin(), questions.end());
      ++inst->queries;
      // The counter has just gone up, so the waits are 1, 2, 4, 8, 16 and 32 s and then stay at 32
      // s.
      inst->next_query = now + std::chrono::milliseconds(500) * (1 << std::min(inst->queries, 6));
    }
    send_multicast(q);
  }

  // The time from which take_query_token succeeds; it may lie in the past, which means at once.
  // With 0.25 tokens left it is 0.75 / 10 s = 75 ms after the last update.
  TimePoint next_query_token() const {
    if (query_tokens_ >= 1) return tokens_at_;
    auto wait = std::chrono::duration<double>((1 - query_tokens_) / kQueriesPerSecond);
    return tokens_at_ + std::chrono::duration_cast<SteadyClock::duration>(wait);
  }

  // Refills by the time passed since the last call, even when it then refuses, and keeps
  // fractions. With 0.4 tokens and 100 ms gone there are 1.4, of which 0.4 remain after the query.
  bool take_query_token(TimePoint now) {
    double elapsed = std::chrono::duration<double>(now - tokens_at_).count();
    tokens_at_ = now;
    query_tokens_ = std::min(kQueryBurst, query_tokens_ + elapsed * kQueriesPerSecond);
    if (query_tokens_ < 1) return false;
    query_tokens_ -= 1;
    return true;
  }

  int fd4_, fd6_, wake_;
  std::uint16_t port_;
  // Atomic because the destructor sets it from another thread while the loop reads it without a
  // lock.
  std::atomic<bool> stop_{false};
  std::thread thread_;
  // Guards commands_ alone.
  std::mutex mutex_;
  std::vector<Command> commands_;

  // Owned by the daemon thread.
  std::vector<NetInterface> interfaces_;
  // Indexes of the interfaces whose groups were joined, so a scan does not join them again.
  std::set<unsigned> joined_;
  TimePoint next_scan_{};
  std::vector<Registered> registered_;
  std::vector<Browse> browses_;
  std::vector<CachedRecord> cache_;
  std::map<std::string, TimePoint> last_multicast_;  // interface, family and record -> when multicast there
  bool cache_changed_ = false;
  double query_tokens_ = kQueryBurst;
  TimePoint tokens_at_ = SteadyClock::now();
};

}  // namespace detail

// Does not wait for an event. An empty result only means there is nothing at the moment;
// finished() tells whether more can come.
std::optional<BrowseEvent> BrowseReceiver::try_recv() {
  std::lock_guard lock(q_->mutex);
  if (q_->events.empty()) return std::nullopt;
  BrowseEvent e = std::move(q_->events.front());
  q_->events.pop_front();
  return e;
}

// True only once the reader has taken everything, SearchStopped included. It then stays true,
// since the queue accepts nothing more.
bool BrowseReceiver::finished() const {
  std::lock_guard lock(q_->mutex);
  return q_->stopped && q_->events.empty();
}

Daemon::Daemon(std::unique_ptr<detail::DaemonImpl> impl) : impl_(std::move(impl)) {}
// Defaulted here because unique_ptr needs the complete DaemonImpl to delete it. Destroying it
// sends the goodbyes and joins the thread.
Daemon::~Daemon() = default;

// One working family is enough. The call fails only if neither socket could be opened, with the
// IPv4 error reported before the IPv6 one, or if there is no eventfd.
std::unique_ptr<Daemon> Daemon::create(std::string& error, const DaemonOptions& options) {
  std::string e4, e6;
  int fd4 = options.ipv4 ? detail::open_socket(AF_INET, options.port, e4) : -1;
  int fd6 = options.ipv6 ? detail::open_socket(AF_INET6, options.port, e6) : -1;
  if (fd4 < 0 && fd6 < 0) {
    error = !e4.empty() ? e4 : !e6.empty() ? e6 : "no address family enabled";
    return nullptr;
  }
  if (fd4 < 0 && options.ipv4) spdlog::debug("mdns: no IPv4 socket: {}", e4);
  if (fd6 < 0 && options.ipv6) spdlog::debug("mdns: no IPv6 socket: {}", e6);
  int wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wake < 0) {
    error = std::strerror(errno);
    if (fd4 >= 0) ::close(fd4);
    if (fd6 >= 0) ::close(fd6);
    return nullptr;
  }
  // From here on DaemonImpl owns the descriptors and closes them, and its thread is already
  // running.
  return std::unique_ptr<Daemon>(new Daemon(std::make_unique<detail::DaemonImpl>(fd4, fd6, wake, options.port)));
}

bool Daemon::register_service(const ServiceInfo& service, std::string& error) {
  auto checked = ServiceInfo::create(service.service_type, service.instance_name, service.host_name, service.port,
                                     service.txt, error);
  if (!checked) return false;
  // create takes no addresses, so both address settings are carried over by hand.
  checked->addresses = service.addresses;
  checked->auto_addresses = service.auto_addresses;
  {
    std::lock_guard lock(impl_->names_mutex);
    // The check and the reservation are one step under the lock, so of two callers with the same
    // name only one succeeds. True means accepted; the announcement follows on the daemon thread.
    if (!impl_->registered_names.insert(dns::lower(checked->fullname())).second) {
      error = "service " + checked->fullname() + " is already registered";
      return false;
    }
  }
  impl_->post(detail::RegisterCmd{std::move(*checked)});
  return true;
}

bool Daemon::unregister_service(const std::string& fullname, std::string& error) {
  {
    std::lock_guard lock(impl_->names_mutex);
    // The name is free again at once. A new registration queued after this one is still handled
    // later, so its announcement follows the goodbye.
    if (impl_->registered_names.erase(dns::lower(fullname)) == 0) {
      error = "service " + fullname + " is not registered";
      return false;
    }
  }
  impl_->post(detail::UnregisterCmd{fullname});
  return true;
}

std::optional<BrowseReceiver> Daemon::browse(const std::string& service_type, std::string& error) {
  auto name = dns::parse_name(service_type);
  if (!name) {
    error = "invalid service type " + service_type;
    return std::nullopt;
  }
  // Created here and shared with the command, so the receiver misses nothing even if the thread
  // pushes events before this call returns.
  auto q = std::make_shared<detail::EventQueue>();
  impl_->post(detail::BrowseCmd{service_type, q});
  return BrowseReceiver(q);
}

// Returns before the browse has ended; the reader learns of the end from SearchStopped.
void Daemon::stop_browse(const std::string& service_type) { impl_->post(detail::StopBrowseCmd{service_type}); }

}  // namespace tw::mdns
