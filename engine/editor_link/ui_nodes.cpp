#include "editor_link/ui_nodes.hpp"

#include <string>

#include "ecs/hierarchy.hpp"
#include "editor_link/rpc.hpp"
#include "render/render.hpp"
#include "ui/style.hpp"

namespace tw::editor_link {

using json = nlohmann::ordered_json;

namespace {

// Hidden by its own Visibility or, where it inherits, by the nearest ancestor that says (the UI's own rule).
bool hidden_by_visibility(const ecs::World& w, ecs::Entity e) {
  for (int depth = 0; depth < 256; ++depth) {
    const auto* v = w.get<render::Visibility>(e);
    if (v && *v != render::Visibility::Inherited) return *v == render::Visibility::Hidden;
    const auto* parent = w.get<ecs::ChildOf>(e);
    if (!parent) return false;
    e = parent->parent;
  }
  return false;
}

bool shown(const ecs::World& w, ecs::Entity e, const ui::ComputedNode& n) {
  if (!n.visible || n.size.x <= 0 || n.size.y <= 0) return false;
  if (!n.contains(n.center())) return false;  // clipped away by a scrolling or clipping ancestor
  return !hidden_by_visibility(w, e);
}

json node_json(const ecs::World& w, ecs::Entity e, const ui::ComputedNode& n, const std::string& name) {
  return json{{"entity", e.to_bits()},
              {"id", e.to_string()},
              {"name", name},
              {"position", {n.position.x, n.position.y}},
              {"size", {n.size.x, n.size.y}},
              {"shown", shown(w, e, n)}};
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
    if (node) out.push_back(node_json(w, *e, *node, name));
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
