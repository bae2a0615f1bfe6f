// The world of a running game read and changed through its editor link: entities by component, poses,
// buildings, the power grid's consumers and the recipes granted.
#pragma once

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "world_geometry.hpp"

namespace e2e {

inline constexpr const char* kRecipePermissions =
    "tarnwright::core_game::building_management::components::RecipePermissions";
inline constexpr const char* kGridAnchor = "tarnwright::core_game::building_management::components::GridAnchor";
inline constexpr const char* kMachineProduction =
    "tarnwright::core_game::building_management::components::MachineProduction";

class LinkReader : public GameExecutable {
 protected:
  // The entities carrying `component` and not `without`, as entity bits.
  std::vector<std::uint64_t> entities_with(const std::string& component, const std::string& without = "") {
    std::vector<std::uint64_t> found;
    json all;
    // A slow frame can drop the answer; the list is asked for again.
    for (int i = 0; i < 5 && !all.is_array(); ++i) all = rpc("entities.list", json::object())["result"];
    if (!all.is_array()) return found;
    for (const json& e : all) {
      const auto& cs = e["components"];
      const bool has = std::find(cs.begin(), cs.end(), component) != cs.end();
      const bool lacks = without.empty() || std::find(cs.begin(), cs.end(), without) == cs.end();
      if (has && lacks) found.push_back(e["entity"].get<std::uint64_t>());
    }
    return found;
  }

  std::optional<std::uint64_t> entity_with(const std::string& component, const std::string& without = "") {
    const auto found = entities_with(component, without);
    if (found.empty()) return std::nullopt;
    return found.front();
  }

  std::optional<Pose> pose(std::uint64_t entity) {
    const json r = rpc("components.get", {{"entity", entity}, {"components", {kTransform}}});
    if (!r.contains("result")) return std::nullopt;
    return pose_of(r["result"]["components"][kTransform]);
  }

  // The entity's component named `type`, as this copy has it; null when it has none.
  json component(const json& entity, const char* type) {
    return rpc("components.get", {{"entity", entity}, {"components", {type}}})["result"]["components"][type];
  }

  // Whether the entity carries the component named `type` (registered or not: the listing names both).
  bool carries(const json& entity, const std::string& type) {
    json e = rpc("entities.get", {{"entity", entity}})["result"];
    return e.is_object() && e["components"].dump().find(type) != std::string::npos;
  }

  bool wait_until_carries(const json& entity, const std::string& type, bool present, std::chrono::seconds limit) {
    for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
      if (carries(entity, type) == present) return true;
      std::this_thread::sleep_for(500ms);
    }
    return false;
  }

  std::vector<json> buildings_of(const std::string& kind) {
    std::vector<json> found;
    json all;
    for (int i = 0; i < 5 && !all.is_array(); ++i)
      all = rpc("components.query", {{"components", {kBuilding}}})["result"];
    if (!all.is_array()) return found;
    for (const json& b : all)
      if (b["components"][kBuilding]["kind"] == kind) found.push_back(b["entity"]);
    return found;
  }

  // The newest building of `kind` once there are more than `before` of them (bounded); null when none came.
  json wait_for_new_building(const std::string& kind, std::size_t before, std::chrono::seconds limit = 20s) {
    for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
      if (const auto all = buildings_of(kind); all.size() > before) return all.back();
      std::this_thread::sleep_for(500ms);
    }
    return json();
  }

  // A power producer's capacity set over the editor link, as an overload or a repair would change it.
  bool set_capacity(const json& producer, double mw) {
    return rpc("components.mutate",
               {{"entity", producer}, {"component", kPowerProducer}, {"path", "capacity_mw"}, {"value", mw}})
        .contains("result");
  }

  json grid_consumer(const json& building) { return component(building, kPowerConsumer); }

  bool wait_for_consumer(const json& building, const char* field, bool value, std::chrono::seconds limit) {
    for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
      if (grid_consumer(building).value(field, !value) == value) return true;
      std::this_thread::sleep_for(500ms);
    }
    return false;
  }

  // What the story grants a player further on: `recipes` added to the recipes the machines may make.
  bool grant_recipes(std::initializer_list<const char*> granted) {
    json permissions = rpc("components.query", {{"components", {kRecipePermissions}}})["result"];
    if (!permissions.is_array() || permissions.size() != 1) return false;
    json recipes = permissions[0]["components"][kRecipePermissions][0];
    for (const char* r : granted) recipes.push_back(r);
    return rpc("components.insert",
               {{"entity", permissions[0]["entity"]}, {"components", {{kRecipePermissions, json::array({recipes})}}}})
        .contains("result");
  }
};

}  // namespace e2e
