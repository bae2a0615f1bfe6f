#pragma once
// JSON-RPC 2.0 inspection of a world: the methods the editor link answers, and the loopback rules its HTTP
// front applies before any request reaches them.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "ecs/world.hpp"

namespace tw::editor_link {

// Standard JSON-RPC error codes, and the link's own (in the implementation-defined server range).
namespace rpc_code {
inline constexpr int kParseError = -32700;
inline constexpr int kInvalidRequest = -32600;
inline constexpr int kMethodNotFound = -32601;
inline constexpr int kInvalidParams = -32602;
inline constexpr int kInternalError = -32603;
inline constexpr int kNoAnswer = -32000;         // the app did not answer in time, or is shutting down
inline constexpr int kNoSuchEntity = -32001;     // the entity named is not alive
inline constexpr int kNoSuchComponent = -32002;  // the entity has no component of the type named
inline constexpr int kNoSuchResource = -32003;   // the world holds no resource of the registered name
}  // namespace rpc_code

// Thrown by a method to answer the request with an error.
struct RpcFailure {
  int code;
  std::string message;
};

// The entity a request names: {"entity": <bits>} or [<bits>].
ecs::Entity entity_param(const nlohmann::ordered_json* params);

// {"jsonrpc":"2.0","error":{"code":..,"message":..},"id":id}
nlohmann::ordered_json rpc_error(const nlohmann::ordered_json& id, int code, std::string message);

// Answers one parsed request or a batch. Nothing when every request was a notification (no reply is due).
// Touches the world, so it runs on the app's main thread.
std::optional<nlohmann::ordered_json> handle_rpc(ecs::World& world, const nlohmann::ordered_json& request);

// The id of a request when it has a usable one, else null (for error replies the HTTP side makes itself).
nlohmann::ordered_json request_id(const nlohmann::ordered_json& request);

// Host header naming this machine's loopback: "127.0.0.1", "localhost" or "[::1]", each with an optional port.
bool is_loopback_host(std::string_view host);
// Origin header of a loopback page: "http://" or "https://" followed by a loopback host as above.
bool is_loopback_origin(std::string_view origin);

}  // namespace tw::editor_link
