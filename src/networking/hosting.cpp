/*
 * Starts and stops the game server and its mDNS announcement. toggle_server reads the current
 * state from the world: the ServerTransport resource means a server runs, and a registered_service
 * name means it is announced. From these and the request it picks which of the start, stop,
 * register and unregister functions to call. The remaining helpers turn the machine's host name
 * into a label for the announcement and quote text for messages.
 */
#include "networking/hosting.hpp"

#include <unistd.h>

#include <chrono>
#include <climits>
#include <random>

#include <fmt/format.h>

#include "log/log.hpp"
#include "net/address.hpp"
#include "net/socket.hpp"
#include "net/transport.hpp"
#include "replication/replication.hpp"

namespace tarn {

using tw::ecs::World;

namespace {

auto logger() { return tw::log::target("tarnwright::networking"); }
auto mdns_logger() { return tw::log::target("tarnwright::networking::mdns"); }

std::optional<std::string> read_host_name() {
  char buf[HOST_NAME_MAX + 1] = {};
  if (gethostname(buf, sizeof buf) != 0) return std::nullopt;
  // POSIX leaves open whether a truncated name is terminated, so the last byte is forced to zero.
  buf[HOST_NAME_MAX] = '\0';
  return std::string(buf);
}

bool valid_utf8(const std::string& s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    // The lead byte gives the sequence length, and 0 marks a byte that cannot start one. For C3
    // A9, C3 >> 5 is 6, so n is 2, and A9 >> 6 is 2, a valid continuation byte.
    const std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) >> 6) != 0x2) return false;
    i += n;
  }
  return true;
}

// The first n characters (code points) of valid UTF-8 text.
std::string first_chars(const std::string& s, std::size_t n) {
  std::size_t i = 0;
  for (std::size_t count = 0; i < s.size() && count < n; ++count) {
    ++i;
    while (i < s.size() && (static_cast<unsigned char>(s[i]) >> 6) == 0x2) ++i;
  }
  return s.substr(0, i);
}

std::uint16_t random_suffix() {
  std::random_device rd;
  return static_cast<std::uint16_t>(std::uniform_int_distribution<unsigned>(0, 0xFFFF)(rd));
}

}  // namespace

std::string quoted(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    if (static_cast<unsigned char>(c) < 0x20) {
      out += fmt::format("\\u{{{:x}}}", static_cast<unsigned>(c));
      continue;
    }
    out += c;
  }
  return out + "\"";
}

std::string host_label_from(std::optional<std::string> host_name) {
  if (!host_name || host_name->empty() || !valid_utf8(*host_name)) return kFallbackHostLabel;
  std::string label = std::move(*host_name);
  constexpr std::string_view kLocal = ".local";
  // Repeated suffixes go too: "box.local.local" ends as "box".
  while (label.size() >= kLocal.size() && label.compare(label.size() - kLocal.size(), kLocal.size(), kLocal) == 0)
    label.resize(label.size() - kLocal.size());
  return label;
}

std::string mdns_host_label() { return host_label_from(read_host_name()); }

// The cut counts code points, not bytes, so it cannot split a multi-byte character. Label "box"
// with suffix 42 gives "box-002a".
std::string mdns_instance_name(const std::string& label, std::uint16_t suffix) {
  return fmt::format("{}-{:04x}", first_chars(label, 32), suffix);
}

std::optional<std::string> start_server(World& world, const MultiplayerServerSettings& cfg) {
  auto ip = tw::net::Address::from_ip(cfg.bind_ip, cfg.bind_port);
  if (!ip)
    return fmt::format("config.toml: multiplayer.server.bind_ip invalid (got {}): invalid IP address syntax",
                       quoted(cfg.bind_ip));
  std::string err;
  auto socket = tw::net::UdpSocket::bind(*ip, err);
  if (!socket) return fmt::format("start_server: failed to bind UDP socket: {}", err);
  tw::net::ServerConfig sc;
  sc.protocol_id = kNetcodeProtocolId;
  sc.max_clients = kMaxClients;
  sc.connection.bytes_per_tick = kBytesPerTick;
  sc.timeout = kPeerTimeout;
  // The address has to be read here, because the next statement moves the socket into the server.
  const std::string bound = socket->local_address().to_string();
  // Inserted only after the bind has succeeded, so a failed start leaves no resource that would
  // make toggle_server think a server runs.
  world.insert_resource(tw::replication::ServerTransport{std::make_unique<tw::net::Server>(sc, std::move(socket))});
  logger()->info("Server started on {}", bound);
  return std::nullopt;
}

void stop_server(World& world) { world.remove_resource<tw::replication::ServerTransport>(); }

void register_mdns_service(MdnsService& mdns, const MultiplayerServerSettings& cfg) {
  const std::string instance = mdns_instance_name(mdns_host_label(), random_suffix());
  const std::string host = mdns_host_label() + ".local.";
  std::string err;
  auto info =
      tw::mdns::ServiceInfo::create(kMdnsServiceType, instance, host, cfg.bind_port, {{"version", kGameVersion}}, err);
  if (!info) {
    mdns_logger()->warn("mDNS: failed to create ServiceInfo: {}", err);
    return;
  }
  info->auto_addresses = true;
  const std::string fullname = info->fullname();
  if (!mdns.daemon || !mdns.daemon->register_service(*info, err)) {
    mdns_logger()->warn("mDNS: failed to register service: {}", mdns.daemon ? err : "no daemon");
    return;
  }
  // Set only once the daemon has accepted the service; the early returns above leave the field as
  // it was.
  mdns.registered_service = fullname;
  mdns_logger()->info("mDNS: registered service {}", fullname);
}

void unregister_mdns_service(MdnsService& mdns) {
  // The name is taken out first, so the service counts as withdrawn here even without a daemon or
  // when the daemon reports an error. A second call finds no name and does nothing.
  auto name = std::exchange(mdns.registered_service, std::nullopt);
  if (!name || !mdns.daemon) return;
  std::string err;
  if (mdns.daemon->unregister_service(*name, err))
    mdns_logger()->info("mDNS: unregistered service {}", *name);
  else
    mdns_logger()->warn("mDNS: failed to unregister {}: {}", *name, err);
}

void toggle_server(World& world, const ToggleServerRequest& request) {
  const bool running = world.contains_resource<tw::replication::ServerTransport>();
  auto* mdns = world.get_resource_mut<MdnsService>();
  const bool announced = mdns && mdns->registered_service.has_value();
  const auto* s = world.get_resource<SettingsGlobal>();
  // Without loaded settings the server starts on the default configuration.
  const MultiplayerServerSettings cfg = s ? s->multiplayer.server : MultiplayerServerSettings{};
  auto start = [&] {
    if (auto err = start_server(world, cfg)) {
      logger()->error("{}", *err);
      return false;
    }
    return true;
  };
  // A request without announcement is decided by the server alone: stopped becomes running, and
  // running becomes stopped. A server that was announced is withdrawn here too, since
  // unregistering does nothing when no name is held.
  if (!request.announce_on_lan) {
    if (!running) {
      start();
      return;
    }
    if (mdns) unregister_mdns_service(*mdns);
    stop_server(world);
    return;
  }
  // An announced service means this request takes everything down, and the announcement goes
  // before the server it points to.
  if (announced) {
    unregister_mdns_service(*mdns);
    if (running) stop_server(world);
    return;
  }
  if (!running) {
    // A failed start skips the announcement, so no service is advertised without a server. A
    // failed announcement, in contrast, leaves the new server running.
    if (start() && mdns) register_mdns_service(*mdns, cfg);
    return;
  }
  // The server already runs unannounced, so it is kept and only the announcement is added.
  if (mdns) register_mdns_service(*mdns, cfg);
}

// Uses the same server id for single player and hosting, so toggle_server has no need to touch
// LocalClientId.
void init_local_client_id_singleplayer(World& world) {
  world.insert_resource(LocalClientId{SerializableClientId::server()});
  logger()->info("Single-player mode: LocalClientId set to Server");
}

}  // namespace tarn
