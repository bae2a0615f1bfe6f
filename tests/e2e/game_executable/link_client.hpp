// The editor link spoken from the test: JSON-RPC calls and batches over a plain loopback socket, the type paths
// of the components the games read, and free ports for a game's link and for a hosted game.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace e2e {

using json = nlohmann::ordered_json;

constexpr const char* kPowerConsumer = "tarnwright::core_game::power::components::PowerConsumer";
constexpr const char* kPowerProducer = "tarnwright::core_game::power::components::PowerProducer";
constexpr const char* kBuilding = "tarnwright::core_game::building_management::components::Building";
constexpr const char* kTier1CoreCrafters = "tarnwright::core_game::building_management::components::Tier1CoreCrafters";
constexpr const char* kMekframe = "tarnwright::core_game::mekframes::Mekframe";
constexpr const char* kMekframeInventory = "tarnwright::core_game::mekframes::MekframeInventory";
// The app states the games wait on, by the names resources.get reads them under.
constexpr const char* kGameStateState = "tw::app::State<tarnwright::game_state::GameState>";
constexpr const char* kGameModeState = "tw::app::State<tarnwright::core_game::game_modes::GameMode>";
constexpr const char* kMenuStateState = "tw::app::State<tarnwright::main_menu::MenuState>";
constexpr const char* kMekframeStatesState = "tw::app::State<tarnwright::core_game::mekframes::MekframeStates>";
constexpr const char* kTutorialStateState =
    "tw::app::State<tarnwright::core_game::emotional_core::emotional_triggers::tutorial_states::TutorialState>";

struct HttpReply {
  int status = 0;
  std::string body;
};

// One POST over a plain socket, so the test chooses the Host header itself.
inline std::optional<HttpReply> post(const std::string& host_header, const std::string& body, std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return std::nullopt;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  timeval tv{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return std::nullopt;
  }
  const std::string rq =
      "POST / HTTP/1.1\r\nHost: " + host_header +
      "\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " + std::to_string(body.size()) +
      "\r\n\r\n" + body;
  ::send(fd, rq.data(), rq.size(), MSG_NOSIGNAL);
  std::string raw;
  char buf[4096];
  for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) raw.append(buf, std::size_t(n));
  ::close(fd);
  HttpReply r;
  if (raw.rfind("HTTP/1.1 ", 0) != 0) return std::nullopt;
  r.status = std::atoi(raw.c_str() + 9);
  const auto split = raw.find("\r\n\r\n");
  if (split != std::string::npos) r.body = raw.substr(split + 4);
  return r;
}

// A loading frame of the software-rendered game can outlast the link's wait for the main thread; that answer
// ("did not answer in time", -32000) is asked again for up to a minute.
inline json rpc(const std::string& method, json params, std::uint16_t port) {
  const json rq{{"jsonrpc", "2.0"}, {"method", method}, {"id", 1}, {"params", std::move(params)}};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    auto r = post("127.0.0.1:" + std::to_string(port), rq.dump(), port);
    if (!r || r->status != 200) return json();
    json answer = json::parse(r->body, nullptr, false);
    const bool busy = answer.contains("error") && answer["error"].value("code", 0) == -32000;
    if (!busy || std::chrono::steady_clock::now() > deadline) return answer;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
}

// Several calls answered together in one frame of the game (a JSON-RPC batch): each call's result in the order
// asked, null where a call failed or the batch went unanswered.
inline std::vector<json> rpc_batch(const std::vector<std::pair<std::string, json>>& calls, std::uint16_t port) {
  json rq = json::array();
  for (std::size_t i = 0; i < calls.size(); ++i)
    rq.push_back({{"jsonrpc", "2.0"}, {"method", calls[i].first}, {"id", i}, {"params", calls[i].second}});
  std::vector<json> results(calls.size());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    auto r = post("127.0.0.1:" + std::to_string(port), rq.dump(), port);
    if (!r || r->status != 200) return results;
    const json answer = json::parse(r->body, nullptr, false);
    const bool busy = answer.is_object() && answer.contains("error") && answer["error"].value("code", 0) == -32000;
    if (busy && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      continue;
    }
    if (answer.is_array())
      for (const json& a : answer)
        if (a.contains("result") && a["id"].is_number_unsigned() && a["id"].get<std::size_t>() < calls.size())
          results[a["id"].get<std::size_t>()] = a["result"];
    return results;
  }
}

// The port the system gives a socket of `type` bound to `addr` with port 0: one that nothing holds now, though
// another program may take it before the game binds it. 0 when none could be found.
inline std::uint16_t unused_port(int type, sockaddr_storage addr, socklen_t len) {
  const int fd = ::socket(addr.ss_family, type, 0);
  if (fd < 0) return 0;
  auto* a = reinterpret_cast<sockaddr*>(&addr);
  const bool ok = ::bind(fd, a, len) == 0 && ::getsockname(fd, a, &len) == 0;
  ::close(fd);
  if (!ok) return 0;
  return ntohs(addr.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(a)->sin6_port
                                          : reinterpret_cast<sockaddr_in*>(a)->sin_port);
}

// A TCP port on 127.0.0.1 that nothing listens on now: an editor link's.
inline std::uint16_t free_loopback_port() {
  sockaddr_storage s{};
  auto* addr = reinterpret_cast<sockaddr_in*>(&s);
  addr->sin_family = AF_INET;
  addr->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return unused_port(SOCK_STREAM, s, sizeof(sockaddr_in));
}

// A UDP port on every address ([::], as config.toml's multiplayer.server.bind_ip has it) that nothing holds
// now: a hosted game's.
inline std::uint16_t free_game_port() {
  sockaddr_storage s{};
  auto* addr = reinterpret_cast<sockaddr_in6*>(&s);
  addr->sin6_family = AF_INET6;
  addr->sin6_addr = in6addr_any;
  return unused_port(SOCK_DGRAM, s, sizeof(sockaddr_in6));
}

}  // namespace e2e
