#include "editor_link/ui_nodes.hpp"

#include <string>

#include "ecs/hierarchy.hpp"
#include "editor_link/rpc.hpp"
#include "ui/style.hpp"

namespace tw::editor_link {

using json = nlohmann::ordered_json;

namespace {

// The layout's own rule: `visible` is false under display none and where the node's own or an inherited
// Visibility hides it, so a hidden node is neither drawn nor picked.
bool shown(const ui::ComputedNode& n) {
  if (!n.visible || n.size.x <= 0 || n.size.y <= 0) return false;
  return n.contains(n.center());  // false where a scrolling or clipping ancestor cut it away
}

json node_json(ecs::Entity e, const ui::ComputedNode& n, const std::string& name) {
  return json{
      {"entity", e.to_bits()},        {"id", e.to_string()}, {"name", name}, {"position", {n.position.x, n.position.y}},
      {"size", {n.size.x, n.size.y}}, {"shown", shown(n)}};
}

std::string name_param(const json* params) {
  if (!params || !params->is_object() || !params->contains("name") || !(*params)["name"].is_string())
    throw RpcFailure{rpc_code::kInvalidParams, "ui.get needs {\"name\": <the node's Name>}"};
  return (*params)["name"].get<std::string>();
}

json get_ui_nodes(const ecs::World& w, const json* params) {
  const std::string name = name_param(params);
  json out = json::array();
  const auto& alloc = w.entities();
  for (std::uint32_t i = 0; i < alloc.slot_count(); ++i) {
    const auto e = alloc.alive_at(i);
    if (!e) continue;
    const auto* n = w.get<ecs::Name>(*e);
    const auto* node = n && n->value == name ? w.get<ui::ComputedNode>(*e) : nullptr;
    if (node) out.push_back(node_json(*e, *node, name));
  }
  return out;
}

}  // namespace

bool is_ui_method(std::string_view method) { return method == "ui.get"; }

json call_ui_method(const ecs::World& world, std::string_view method, const json* params) {
  if (method == "ui.get") return get_ui_nodes(world, params);
  throw RpcFailure{rpc_code::kMethodNotFound, "Method not found: " + std::string(method)};
}

}  // namespace tw::editor_link
