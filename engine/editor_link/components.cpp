/*
 * Serves the "components.*" requests of the editor link, which list, read, insert, change, remove
 * and query an entity's components as JSON. A request enters through call_components_method, which
 * finds its handler in kMethods; the handler takes the type registry from the world, resolves the
 * entity and type paths, then works through the type-erased functions of each component
 * registration. Bad requests leave as a thrown RpcFailure, so handlers return only on success. The
 * two functions at the end work outside that dispatch and tolerate unknown components instead of
 * throwing.
 */
#include "editor_link/components.hpp"

#include <algorithm>
#include <charconv>

#include "editor_link/rpc.hpp"
#include "log/log.hpp"
#include "reflect/json.hpp"

namespace tw::editor_link {

using json = nlohmann::ordered_json;
using reflect::Registration;
using reflect::TypeRegistry;

// Throws both when the world has no registry resource and when the resource holds a null pointer,
// so callers can use the reference unchecked. It points into the world's resource and must not be
// kept beyond it.
const TypeRegistry& registry_of(const ecs::World& w) {
  const auto* r = w.get_resource<reflect::AppTypeRegistry>();
  if (!r || !r->registry) throw RpcFailure{rpc_code::kInternalError, "The app has no type registry"};
  return *r->registry;
}

namespace {

auto logger() { return tw::log::target("editor_link"); }

// Resolves a JSON type path in three checks: it is a string, it is registered, and it is
// registered as a component. Past this point r.component is non-null, which the handlers rely on
// when they call through it.
const Registration& component_type(const TypeRegistry& reg, const json& path) {
  if (!path.is_string()) throw RpcFailure{rpc_code::kInvalidParams, "A component is named by its type path (a string)"};
  const Registration* r = reg.get_by_path(path.get<std::string>());
  if (!r) throw RpcFailure{rpc_code::kInvalidParams, "Unknown type path " + path.get<std::string>()};
  if (!r->component) throw RpcFailure{rpc_code::kInvalidParams, path.get<std::string>() + " is not a component"};
  return *r;
}

// Presence is checked first because operator[] on a const json does not insert a missing key and
// has no defined result for one. The returned reference points into params.
const json& member(const json* params, const char* name) {
  if (!params || !params->is_object() || !params->contains(name))
    throw RpcFailure{rpc_code::kInvalidParams, std::string("The request needs \"") + name + "\""};
  return (*params)[name];
}

// An absent list counts as an empty one, while a list of the wrong type is an error. The static
// array exists because the function returns a reference and needs something that outlives the
// call.
const json& path_list(const json* params, const char* name) {
  static const json empty = json::array();
  if (!params || !params->is_object() || !params->contains(name)) return empty;
  const json& list = (*params)[name];
  if (!list.is_array())
    throw RpcFailure{rpc_code::kInvalidParams, std::string("\"") + name + "\" must be a list of type paths"};
  return list;
}

ecs::Entity live_entity(const ecs::World& w, const json* params) {
  const ecs::Entity e = entity_param(params);
  if (!w.contains(e)) throw RpcFailure{rpc_code::kNoSuchEntity, "No entity " + e.to_string()};
  return e;
}

// Precondition: the entity has the component; callers test contains first.
json value_of(const TypeRegistry& reg, const ecs::World& w, ecs::Entity e, const Registration& r) {
  auto j = reflect::to_json(reg, r.component->get(w, e));
  if (!j) throw RpcFailure{rpc_code::kInternalError, r.type->path + " cannot be written: " + j.error().message};
  return std::move(*j);
}

// A component the entity lacks is reported under "errors" and the others are still returned. An
// unknown type path, or a value that cannot be written, fails the whole request instead.
json get_components(ecs::World& w, const json* params) {
  const TypeRegistry& reg = registry_of(w);
  const ecs::Entity e = live_entity(w, params);
  json values = json::object(), errors = json::object();
  for (const json& path : path_list(params, "components")) {
    const Registration& r = component_type(reg, path);
    if (!r.component->contains(w, e))
      errors[r.type->path] = "The entity has no " + r.type->path;
    else
      values[r.type->path] = value_of(reg, w, e, r);
  }
  return json{{"components", std::move(values)}, {"errors", std::move(errors)}};
}

json insert_components(ecs::World& w, const json* params) {
  const TypeRegistry& reg = registry_of(w);
  const ecs::Entity e = live_entity(w, params);
  const json& comps = member(params, "components");
  if (!comps.is_object()) throw RpcFailure{rpc_code::kInvalidParams, "\"components\" must map type paths to values"};
  // Every value is read before any is inserted, so a request that fails changes nothing.
  std::vector<std::pair<const Registration*, reflect::Box>> ready;
  for (auto it = comps.begin(); it != comps.end(); ++it) {
    const Registration& r = component_type(reg, it.key());
    auto b = reflect::from_json(reg, *r.type, it.value());
    if (!b) throw RpcFailure{rpc_code::kInvalidParams, "Value of " + r.type->path + ": " + b.error().message};
    ready.emplace_back(&r, std::move(*b));
  }
  // Nothing in this loop looks up or parses anything: types and values were settled above, and
  // each Box is moved into the world.
  for (auto& [r, b] : ready) r->component->insert(w, e, std::move(b));
  return nullptr;
}

// One segment of a path below `at`: a struct field by its name, a field or a list element by its position.
reflect::Ref step(reflect::Ref at, std::string_view seg) {
  std::size_t pos = 0;
  const auto [end, ec] = std::from_chars(seg.data(), seg.data() + seg.size(), pos);
  // The whole segment must be digits to count as a position: "12" is position 12, but "3x", "-1",
  // an empty segment or a number too large for size_t is looked up as a field name.
  const bool numeric = ec == std::errc{} && end == seg.data() + seg.size();
  const bool list = at.type->kind == reflect::Kind::List || at.type->kind == reflect::Kind::Array;
  reflect::Ref next = !numeric ? reflect::field(at, seg)
                      : list   ? reflect::element_at(at, pos)
                               : reflect::field_at(at, pos);
  if (!next)
    throw RpcFailure{rpc_code::kInvalidParams,
                     at.type->path + (list ? " has no element " : " has no field ") + std::string(seg)};
  return next;
}

// Why nothing below an empty optional can be written; `walked` is the path to it with its trailing dot.
std::string empty_optional(reflect::Ref at, std::string_view walked) {
  // The trailing dot is cut off for the message: for path "pos.x" with an empty optional at pos,
  // walked is "pos." and the text names "pos". An empty walked means the component itself is the
  // optional.
  const std::string where = walked.empty() ? "The component" : std::string(walked.substr(0, walked.size() - 1));
  return where + " holds no " + at.type->element().path + ": write a whole value there before a field below it";
}

// The field named by a dotted path below `root`. An optional holding a value is stepped through, as the JSON
// shows it (the value itself, or null); one holding none has nothing below it to write, only itself.
reflect::Ref walk(reflect::Ref root, std::string_view path) {
  reflect::Ref at = root;
  for (std::size_t from = 0; from < path.size();) {
    // Unwrapping happens only when a segment is still to be read, so a path that ends at an
    // optional yields the optional itself, which can then be given a value or null.
    if (at.type->optional) {
      const reflect::Ref held = reflect::contained(at);
      if (!held) throw RpcFailure{rpc_code::kInvalidParams, empty_optional(at, path.substr(0, from))};
      at = held;
    }
    // With no further dot, find gives npos and min turns it into the path's end. For "a.b", the
    // first round reads "a" and sets from to 2, the second reads "b" and sets from to 4, past the
    // size of 3, which ends the loop. An empty path never enters it and returns root.
    const auto dot = std::min(path.find('.', from), path.size());
    at = step(at, path.substr(from, dot - from));
    from = dot + 1;
  }
  return at;
}

json mutate_component(ecs::World& w, const json* params) {
  const TypeRegistry& reg = registry_of(w);
  const ecs::Entity e = live_entity(w, params);
  const Registration& r = component_type(reg, member(params, "component"));
  // params can be used without a null check because member has already thrown if it was null or
  // not an object. A missing path means "", which targets the whole component.
  const json& field_path = params->contains("path") ? (*params)["path"] : json("");
  if (!field_path.is_string()) throw RpcFailure{rpc_code::kInvalidParams, "\"path\" must be a string"};
  if (!r.component->contains(w, e)) throw RpcFailure{rpc_code::kNoSuchComponent, "The entity has no " + r.type->path};
  // The target is found and the value read before the component is touched.
  const ecs::World& cw = w;
  const reflect::ConstRef live = r.component->get(cw, e);
  // This first walk goes through the const component, and probe supplies only the type to parse
  // against. The const_cast is there because walk takes a mutable Ref; nothing may be written
  // through probe.
  const reflect::Ref probe = walk(reflect::Ref{live.type, const_cast<void*>(live.ptr)}, field_path.get<std::string>());
  auto v = reflect::value_from_json(reg, *probe.type, member(params, "value"));
  if (!v) throw RpcFailure{rpc_code::kInvalidParams, "Value for " + probe.type->path + ": " + v.error().message};
  // Mutable access is requested only now, after path and value have been accepted, and the path is
  // walked again from that reference so the write goes through it.
  const reflect::Ref target = walk(r.component->get_mut(w, e), field_path.get<std::string>());
  if (auto err = reflect::try_apply(target, *v)) throw RpcFailure{rpc_code::kInvalidParams, err->message()};
  return nullptr;
}

json remove_components(ecs::World& w, const json* params) {
  const TypeRegistry& reg = registry_of(w);
  const ecs::Entity e = live_entity(w, params);
  for (const json& path : path_list(params, "components")) {
    const Registration& r = component_type(reg, path);
    // A component the entity does not have is passed over, so repeating a removal is not an error.
    if (r.component->contains(w, e)) r.component->remove(w, e);
  }
  return nullptr;
}

json list_components(ecs::World& w, const json* params) {
  const TypeRegistry& reg = registry_of(w);
  const ecs::Entity e = live_entity(w, params);
  json out = json::array();
  // Components without a registration are left out, since no type path exists by which a client
  // could name them in another request. component_names, by contrast, gives those a fallback name.
  for (ecs::TypeId id : w.components_of(e))
    if (const Registration* r = reg.get_component(id)) out.push_back(r->type->path);
  return out;
}

// Matches entities that have everything in "components" and "with" and nothing in "without"; only
// "components" are returned as values. All type paths are resolved before the scan, so an unknown
// one fails even in an empty world. With all three lists absent, every living entity matches,
// because has_all is true for an empty list.
json query_components(ecs::World& w, const json* params) {
  const TypeRegistry& reg = registry_of(w);
  std::vector<const Registration*> data, with, without;
  for (const json& p : path_list(params, "components")) data.push_back(&component_type(reg, p));
  for (const json& p : path_list(params, "with")) with.push_back(&component_type(reg, p));
  for (const json& p : path_list(params, "without")) without.push_back(&component_type(reg, p));
  auto has_all = [&](ecs::Entity e, const std::vector<const Registration*>& list) {
    for (const Registration* r : list)
      if (!r->component->contains(w, e)) return false;
    return true;
  };
  json out = json::array();
  const auto& alloc = w.entities();
  for (std::uint32_t i = 0; i < alloc.slot_count(); ++i) {
    // Slots are walked by index, and one with no living entity gives an empty result that the next
    // line skips.
    const auto e = alloc.alive_at(i);
    if (!e || !has_all(*e, data) || !has_all(*e, with)) continue;
    bool excluded = false;
    for (const Registration* r : without) excluded = excluded || r->component->contains(w, *e);
    if (excluded) continue;
    json values = json::object();
    for (const Registration* r : data) values[r->type->path] = value_of(reg, w, *e, *r);
    out.push_back(json{{"entity", e->to_bits()}, {"components", std::move(values)}});
  }
  return out;
}

using Method = json (*)(ecs::World&, const json*);
struct NamedMethod {
  std::string_view name;
  Method run;
};
// The single table behind both is_components_method and call_components_method, so a handler added
// here is recognised and callable at once.
constexpr NamedMethod kMethods[] = {
    {"components.list", &list_components},     {"components.get", &get_components},
    {"components.insert", &insert_components}, {"components.mutate", &mutate_component},
    {"components.remove", &remove_components}, {"components.query", &query_components},
};

}  // namespace

bool is_components_method(std::string_view method) {
  for (const auto& m : kMethods)
    if (m.name == method) return true;
  return false;
}

json call_components_method(ecs::World& world, std::string_view method, const json* params) {
  for (const auto& m : kMethods)
    if (m.name == method) return m.run(world, params);
  throw RpcFailure{rpc_code::kMethodNotFound, "Method not found: " + std::string(method)};
}

// Names every component, registered or not: the type path if there is one, else the name of its
// pool, else "#" and the id, such as "#42". A missing registry is no error here; it just leads to
// the fallbacks.
json component_names(const ecs::World& world, ecs::Entity e) {
  const auto* app_reg = world.get_resource<reflect::AppTypeRegistry>();
  json out = json::array();
  for (ecs::TypeId id : world.components_of(e)) {
    const Registration* r = app_reg && app_reg->registry ? app_reg->registry->get_component(id) : nullptr;
    const ecs::PoolBase* p = world.pool_by_id(id);
    out.push_back(r ? r->type->path : p ? std::string(p->name()) : "#" + std::to_string(id));
  }
  return out;
}

// Expects an array of objects under kExtrasComponentsKey, each mapping type paths to values, and
// returns how many inserts were made. Extras of another shape give 0. Each entry stands alone: for
// [{"A": 1, "B": 2}, {"C": 3}] with B unregistered and the other values fitting, B is logged and
// skipped, A and C are inserted, and the result is 2.
int insert_extras_components(ecs::World& world, ecs::Entity e, const json& extras, const TypeRegistry& registry) {
  if (!extras.is_object()) return 0;
  const auto list = extras.find(std::string(kExtrasComponentsKey));
  if (list == extras.end() || !list->is_array()) return 0;
  int inserted = 0;
  for (const json& entry : *list) {
    if (!entry.is_object()) continue;
    for (auto it = entry.begin(); it != entry.end(); ++it) {
      const Registration* r = registry.get_by_path(it.key());
      if (!r || !r->component) {
        logger()->warn("Model extras name {}, which is no registered component; left out", it.key());
        continue;
      }
      auto b = reflect::from_json(registry, *r->type, it.value());
      if (!b) {
        logger()->warn("Model component {} on {} has a value that does not fit ({}); left out", it.key(), e.to_string(),
                       b.error().message);
        continue;
      }
      r->component->insert(world, e, std::move(*b));
      ++inserted;
    }
  }
  return inserted;
}

}  // namespace tw::editor_link
