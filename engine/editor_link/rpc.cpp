/*
 * Turns parsed JSON-RPC requests into calls on the world, and their results or failures into
 * replies. handle_rpc splits a batch and gives each element to handle_one, which checks the
 * envelope and passes the method name to call(); that picks a handler here or in the component and
 * UI modules. Handlers report a refusal by throwing RpcFailure, which handle_one turns into an
 * error reply, so one failed element does not end the batch. The loopback checks at the end work
 * on header text alone.
 */
#include "editor_link/rpc.hpp"

#include <algorithm>
#include <cctype>
#include <exception>
#include <vector>

#include "ecs/hierarchy.hpp"
#include "editor_link/components.hpp"
#include "editor_link/ui_nodes.hpp"
#include "reflect/json.hpp"

namespace tw::editor_link {

using json = nlohmann::ordered_json;

namespace {

bool valid_id(const json& id) { return id.is_string() || id.is_number() || id.is_null(); }

// "entity" holds the bits that entity_param takes back; "id" is for reading and is refused there,
// being a string.
json entity_ref(ecs::Entity e) { return json{{"entity", e.to_bits()}, {"id", e.to_string()}}; }

json describe(const ecs::World& w, ecs::Entity e) {
  json out = entity_ref(e);
  if (const auto* n = w.get<ecs::Name>(e)) out["name"] = n->value;
  out["components"] = component_names(w, e);
  return out;
}

void require_no_params(const json* params, std::string_view method) {
  // An empty {} or [] counts as no parameters.
  if (params && !params->empty())
    throw RpcFailure{rpc_code::kInvalidParams, std::string(method) + " takes no parameters"};
}

json list_entities(const ecs::World& w, const json* params) {
  require_no_params(params, "entities.list");
  json out = json::array();
  const auto& alloc = w.entities();
  // Walks allocator slots rather than entities: a slot with nothing alive in it is skipped, and
  // the list comes out in slot order.
  for (std::uint32_t i = 0; i < alloc.slot_count(); ++i)
    if (auto e = alloc.alive_at(i)) out.push_back(describe(w, *e));
  return out;
}

json get_entity(const ecs::World& w, const json* params) {
  const ecs::Entity e = entity_param(params);
  // entity_param proves only that the bits form an id, so a well-formed id of an entity that is
  // gone is caught here, before its components are read.
  if (!w.contains(e)) throw RpcFailure{rpc_code::kNoSuchEntity, "No entity " + e.to_string()};
  json out = describe(w, e);
  const auto* parent = w.get<ecs::ChildOf>(e);
  out["parent"] = parent ? json(parent->parent.to_bits()) : json(nullptr);
  json children = json::array();
  if (const auto* c = w.get<ecs::Children>(e))
    for (ecs::Entity child : *c) children.push_back(child.to_bits());
  out["children"] = std::move(children);
  return out;
}

json list_resources(const ecs::World& w, const json* params) {
  require_no_params(params, "resources.list");
  json out = json::array();
  for (std::string_view n : w.resource_type_names()) out.push_back(std::string(n));
  return out;
}

// resources.get {resource}: the value of a resource registered for reading (an app state's current value).
json get_resource(const ecs::World& w, const json* params) {
  if (!params || !params->is_object() || !params->contains("resource") || !(*params)["resource"].is_string())
    throw RpcFailure{rpc_code::kInvalidParams, "resources.get needs {\"resource\": <registered resource name>}"};
  const std::string name = (*params)["resource"].get<std::string>();
  const reflect::TypeRegistry& reg = registry_of(w);
  const reflect::Registration* r = reg.get_resource(name);
  // A name the registry does not know is the caller's mistake (invalid params); a known one whose
  // value is absent from the world gets kNoSuchResource below.
  if (!r) throw RpcFailure{rpc_code::kInvalidParams, "Unknown resource " + name};
  const reflect::ConstRef value = r->resource->get(w);
  if (!value) throw RpcFailure{rpc_code::kNoSuchResource, "The world has no " + name};
  auto j = reflect::to_json(reg, value);
  if (!j) throw RpcFailure{rpc_code::kInternalError, name + " cannot be written: " + j.error().message};
  return std::move(*j);
}

json call(ecs::World& w, const std::string& method, const json* params) {
  if (method == "entities.list") return list_entities(w, params);
  if (method == "entities.get") return get_entity(w, params);
  if (method == "resources.list") return list_resources(w, params);
  if (method == "resources.get") return get_resource(w, params);
  if (is_components_method(method)) return call_components_method(w, method, params);
  if (is_ui_method(method)) return call_ui_method(w, method, params);
  throw RpcFailure{rpc_code::kMethodNotFound, "Method not found: " + method};
}

// One request object; nothing for a notification.
std::optional<json> handle_one(ecs::World& w, const json& rq) {
  if (!rq.is_object()) return rpc_error(nullptr, rpc_code::kInvalidRequest, "Invalid request: not an object");
  // Null when the id is absent or unusable, so the error replies below can carry it before the id
  // itself has been checked.
  const json id = request_id(rq);
  const auto jv = rq.find("jsonrpc");
  // The number 2.0 is refused too, since a JSON number never equals a string.
  if (jv == rq.end() || *jv != "2.0")
    return rpc_error(id, rpc_code::kInvalidRequest, "Invalid request: \"jsonrpc\" must be \"2.0\"");
  const auto m = rq.find("method");
  if (m == rq.end() || !m->is_string())
    return rpc_error(id, rpc_code::kInvalidRequest, "Invalid request: \"method\" must be a string");
  const auto idv = rq.find("id");
  if (idv != rq.end() && !valid_id(*idv))
    return rpc_error(nullptr, rpc_code::kInvalidRequest, "Invalid request: \"id\" must be a string, number or null");
  const auto p = rq.find("params");
  if (p != rq.end() && !p->is_object() && !p->is_array())
    return rpc_error(id, rpc_code::kInvalidRequest, "Invalid request: \"params\" must be an object or an array");

  // Only an absent id makes a notification; an explicit "id": null still gets a reply. Envelope
  // errors have already returned above, so a malformed request without an id is answered, with id
  // null.
  const bool notification = idv == rq.end();
  json reply;
  try {
    json result = call(w, m->get<std::string>(), p == rq.end() ? nullptr : &*p);
    reply = json{{"jsonrpc", "2.0"}, {"result", std::move(result)}, {"id", id}};
  } catch (const RpcFailure& f) {
    reply = rpc_error(id, f.code, f.message);
  } catch (const std::exception& ex) {
    reply = rpc_error(id, rpc_code::kInternalError, std::string("Internal error: ") + ex.what());
  }
  // The method has run by now, with its effects on the world; a notification drops its result and
  // its error alike.
  if (notification) return std::nullopt;
  return reply;
}

std::string lower(std::string_view s) {
  std::string out(s);
  // The unsigned char parameter matters: std::tolower is undefined for negative values other than
  // EOF, which bytes above 127 become where char is signed.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return out;
}

// One to five digits, so the empty port of "localhost:" is refused.
bool valid_port(std::string_view p) {
  if (p.empty() || p.size() > 5) return false;
  return std::all_of(p.begin(), p.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

ecs::Entity entity_param(const json* params) {
  const json* v = nullptr;
  if (params && params->is_object() && params->contains("entity"))
    v = &(*params)["entity"];
  else if (params && params->is_array() && params->size() == 1)
    v = &(*params)[0];
  if (!v) throw RpcFailure{rpc_code::kInvalidParams, "the request needs {\"entity\": <entity bits>}"};
  // The parser stores non-negative integers as unsigned; the second test admits a signed value
  // built in code. -1, 1.0 and "1" are all refused.
  if (!v->is_number_unsigned() && !(v->is_number_integer() && v->get<std::int64_t>() >= 0))
    throw RpcFailure{rpc_code::kInvalidParams, "\"entity\" must be a non-negative integer (the entity's bits)"};
  auto e = ecs::Entity::try_from_bits(v->get<std::uint64_t>());
  if (!e) throw RpcFailure{rpc_code::kInvalidParams, "\"entity\" is not a valid entity id"};
  return *e;
}

json rpc_error(const json& id, int code, std::string message) {
  // The nested braces become an object because each inner pair starts with a string;
  // nlohmann::json would make an array of them otherwise.
  return json{{"jsonrpc", "2.0"}, {"error", {{"code", code}, {"message", std::move(message)}}}, {"id", id}};
}

json request_id(const json& request) {
  if (!request.is_object()) return nullptr;
  const auto it = request.find("id");
  return it != request.end() && valid_id(*it) ? *it : json(nullptr);
}

std::optional<json> handle_rpc(ecs::World& world, const json& request) {
  if (!request.is_array()) return handle_one(world, request);
  if (request.empty()) return rpc_error(nullptr, rpc_code::kInvalidRequest, "Invalid request: empty batch");
  json replies = json::array();
  // Elements run in order against the same world, so a later one sees what an earlier one changed.
  // A nested array is not unpacked: handle_one answers it as an invalid request.
  for (const json& rq : request)
    if (auto r = handle_one(world, rq)) replies.push_back(std::move(*r));
  // A batch of notifications yields no reply at all rather than an empty array.
  if (replies.empty()) return std::nullopt;
  return replies;
}

bool is_loopback_host(std::string_view host) {
  const std::string h = lower(host);
  // name and port are views into h, hence the string_view substr calls below: h.substr would
  // return a temporary string and leave them dangling.
  std::string_view name = h, port;
  if (!h.empty() && h.front() == '[') {
    const auto close = h.find(']');
    if (close == std::string::npos) return false;
    // Keeps the brackets: "[::1]:80" splits into "[::1]" and ":80". Anything after the bracket
    // that does not start with a colon is refused.
    name = std::string_view(h).substr(0, close + 1);
    std::string_view rest = std::string_view(h).substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return false;
      port = rest.substr(1);
      if (!valid_port(port)) return false;
    }
    return name == "[::1]";
  }
  // Splits at the first colon, so an unbracketed "::1" gives an empty name and port ":1", which
  // valid_port refuses.
  const auto colon = h.find(':');
  if (colon != std::string::npos) {
    name = std::string_view(h).substr(0, colon);
    port = std::string_view(h).substr(colon + 1);
    if (!valid_port(port)) return false;
  }
  // Compares the whole name, so "localhost.example" does not pass, while "LOCALHOST:8080" does
  // after lower().
  return name == "127.0.0.1" || name == "localhost";
}

bool is_loopback_origin(std::string_view origin) {
  const std::string o = lower(origin);
  for (std::string_view scheme : {"http://", "https://"})
    if (o.rfind(scheme, 0) == 0) return is_loopback_host(std::string_view(o).substr(scheme.size()));
  return false;
}

}  // namespace tw::editor_link
