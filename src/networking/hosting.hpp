#pragma once
// Hosting: a player in a game opens it to others. `ToggleServerRequest` starts a UDP game server on the
// configured address (config.toml multiplayer.server bind_ip, bind_port), optionally announced on the LAN over
// mDNS, and the same request again takes both down. The host keeps playing as the server: its LocalClientId is
// the server's id from the moment the game was entered (init_local_client_id_singleplayer).
//
//   world.trigger(ToggleServerRequest{true});   // start and announce, or withdraw and stop
//   world.contains_resource<tw::replication::ServerTransport>()   // a server runs
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core_game/mekframes/components/components.hpp"
#include "ecs/ecs.hpp"
#include "mdns/daemon.hpp"
#include "networking/events.hpp"
#include "settings/settings.hpp"

namespace tarn {

// Text in double quotes with escapes, as the log lines and error messages show configured and typed values.
std::string quoted(const std::string& s);

// Shared by server and client of one build; another value is refused by the transport's handshake.
inline constexpr std::uint64_t kNetcodeProtocolId = 0x7461'726e'7772'0001ull;
inline constexpr std::size_t kMaxClients = 16;
inline constexpr std::size_t kBytesPerTick = 60000;
// Silence after which either side drops the other. A joining client builds its world in a few long frames and
// sends nothing meanwhile (over ten seconds in a debug build), so the transport's 10 s would drop it mid-join.
inline constexpr std::chrono::seconds kPeerTimeout{30};
inline constexpr const char* kMdnsServiceType = "_tarnwright._udp.local.";
inline constexpr const char* kGameVersion = "0.1.0";
inline constexpr const char* kFallbackHostLabel = "tarnwright-server";

// This copy's client id: the server's all-ones id for single player and a host, the id the host assigned on a
// joining client. Present once known.
struct LocalClientId {
  SerializableClientId id;
};

// The mDNS daemon (for the whole process), the service this copy announces and the running browse.
struct MdnsService {
  std::optional<std::string> registered_service;
  std::unique_ptr<tw::mdns::Daemon> daemon;
  std::optional<tw::mdns::BrowseReceiver> browse_events;
};

// The machine's host name without any trailing ".local"; "tarnwright-server" when it cannot be read.
std::string mdns_host_label();
std::string host_label_from(std::optional<std::string> host_name);
// The first 32 characters of the label, a hyphen and the suffix as four lower-case hex digits.
std::string mdns_instance_name(const std::string& label, std::uint16_t suffix);

// Starts the server; the error text when it could not (nothing inserted then).
std::optional<std::string> start_server(tw::ecs::World& world, const MultiplayerServerSettings& cfg);
void stop_server(tw::ecs::World& world);
void register_mdns_service(MdnsService& mdns, const MultiplayerServerSettings& cfg);
void unregister_mdns_service(MdnsService& mdns);

// The observer's body: start, announce, withdraw or stop as the request and the current state say.
void toggle_server(tw::ecs::World& world, const ToggleServerRequest& request);

// On entering a game as single player or host.
void init_local_client_id_singleplayer(tw::ecs::World& world);

}  // namespace tarn
