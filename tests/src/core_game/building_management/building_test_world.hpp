#pragma once
// A headless game world for building tests: the shipped definitions, item and recipe registries, a mekframe
// driven by this copy's own player, and ground that tests shape cell by cell.
#include <array>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <utility>

#include <gtest/gtest.h>

#include "app/app.hpp"
#include "core_game/building_management/building_management_plugin.hpp"
#include "core_game/building_management/inventory_ops.hpp"
#include "game_state.hpp"
#include "src/core_game/definition_files.hpp"
#include "src/core_game/item_logistics/test_registry.hpp"
#include "transform/transform.hpp"

namespace tarn::test {

struct ShippedData {
  std::array<BuildingsData, 4> buildings;
  ItemsData raw, tier1;
  RecipesIndex index;
  RecipesData smelting, extraction, handcrafted;
  MachinesCapabilitiesData caps;

  static const ShippedData& get() {
    static const ShippedData d = [] {
      ShippedData s;
      for (std::size_t i = 0; i < 4; ++i) s.buildings[i] = load_shipped<BuildingsData>(kBuildingFilePaths[i]);
      s.raw = load_shipped<ItemsData>(kRawResourceItemsPath);
      s.tier1 = load_shipped<ItemsData>(kTier1ItemsPath);
      s.index = load_shipped<RecipesIndex>(kRecipesIndexPath);
      s.smelting = load_shipped<RecipesData>(kSmeltingRecipesPath);
      s.extraction = load_shipped<RecipesData>(kExtractionRecipesPath);
      s.handcrafted = load_shipped<RecipesData>(kHandcraftedRecipesPath);
      s.caps = load_shipped<MachinesCapabilitiesData>(kMachineCapabilitiesPath);
      return s;
    }();
    return d;
  }
  std::array<const BuildingsData*, 4> building_files() const {
    return {&buildings[0], &buildings[1], &buildings[2], &buildings[3]};
  }
};

// Ground height per (x, z) column; columns not listed lie at the default height. A column marked as a hole
// has no collider at all.
struct Ground {
  float default_height = 0.0f;
  std::map<std::pair<int, int>, float> heights;
  std::map<std::pair<int, int>, bool> holes;
  int rays = 0;
};

// A headless app in the game's Global mode with the plug-in, the shipped registries and the shaped ground.
// `more` adds the plug-ins of a test that builds on the buildings (mekframes, ...) before the first frame.
inline std::unique_ptr<tw::app::App> make_building_app(std::shared_ptr<Ground> ground,
                                                       const std::function<void(tw::app::App&)>& more = {}) {
  const ShippedData& d = ShippedData::get();
  auto app = std::make_unique<tw::app::App>();
  app->add_plugins(tw::app::MinimalPlugins{});
  app->init_state<GameState>();
  app->add_sub_state<GameMode>(GameState::Game);
  app->add_plugins(BuildingManagement{});
  if (more) more(*app);
  auto& w = app->world();
  populate_building_registry(w.resource_mut<BuildingRegistry>(), d.building_files());
  ItemRegistry items;
  populate_item_registry(items, &d.raw, &d.tier1, test::placeholder_item_assets());
  w.insert_resource(std::move(items));
  RecipeRegistry recipes;
  populate_recipe_registry(recipes, {&d.index, &d.smelting, &d.extraction, &d.handcrafted, &d.caps});
  w.insert_resource(std::move(recipes));
  w.insert_resource(ExtractionLocations{});
  if (ground) {
    w.insert_resource(
        SupportRayCast{[g = ground](glm::vec3 o, glm::vec3, float max, std::uint32_t) -> std::optional<float> {
          ++g->rays;
          const std::pair<int, int> key{static_cast<int>(std::lround(o.x)), static_cast<int>(std::lround(o.z))};
          if (g->holes.contains(key)) return std::nullopt;
          auto it = g->heights.find(key);
          const float h = it == g->heights.end() ? g->default_height : it->second;
          const float dist = o.y - h;
          if (dist < 0 || dist > max) return std::nullopt;
          return dist;
        }});
  }
  // In the game, past loading: the simulation systems run.
  w.resource_mut<tw::app::NextState<GameState>>().set(GameState::Game);
  app->update(std::chrono::milliseconds(0));
  w.resource_mut<tw::app::NextState<GameMode>>().set(GameMode::Global);
  app->update(std::chrono::milliseconds(0));
  // A game whose story has unlocked every building; tests of a locked kind take it out again.
  for (auto& p : w.query<BuildPermissions&>())
    for (const auto& [kind, def] : w.resource<BuildingRegistry>().index.definitions) p.kinds.insert(kind);
  return app;
}

class BuildingWorld : public ::testing::Test {
 protected:
  void SetUp() override {
    app = make_building_app(ground, [this](tw::app::App& a) { add_more_plugins(a); });
    auto& w = world();
    spawn_counter = w.spawn(NextMekframeId{0}, NextMekframeIdSingleton{}).id();
    w.insert_resource(
        MekframeSpawner{[this](tw::ecs::World& world, std::uint64_t id, const std::string& name, glm::vec3 pos) {
          world.spawn(Mekframe{id, name}, MekframeInventory{}, tw::transform::Transform::from_translation(pos));
          ++mekframes_spawned;
        }});
  }

  virtual void add_more_plugins(tw::app::App&) {}
  tw::ecs::World& world() { return app->world(); }
  void frame(std::chrono::milliseconds dt = std::chrono::milliseconds(100)) { app->update(dt); }

  // A mekframe driven by this copy's player, standing at pos, with the given stacks in a 16-slot inventory.
  tw::ecs::Entity spawn_mekframe(glm::vec3 pos, std::vector<ItemStack> stacks = {},
                                 std::uint64_t controller = kServerClientBits) {
    Inventory inv;
    inv.slots.resize(16);
    for (std::size_t i = 0; i < stacks.size(); ++i) inv.slots[i] = stacks[i];
    return world()
        .spawn(Mekframe{99, "test"}, MekframeInventory{inv}, ControlledBy{controller, {}, {}},
               tw::transform::Transform::from_translation(pos))
        .id();
  }

  template <class M>
  void send(M m, std::uint64_t client = kServerClientBits) {
    world().trigger(tw::replication::FromClient<M>{tw::replication::ClientId{client}, std::move(m)});
  }

  // A remote player's connection, in the game as the replication layer leaves it after the protocol check.
  std::uint64_t connect_player() {
    const auto e = world().spawn(tw::replication::ConnectedClient{}, tw::replication::AuthorizedClient{}).id();
    return tw::replication::ClientId::from_entity(e).bits;
  }

  std::size_t count_buildings(BuildingType kind) {
    std::size_t n = 0;
    for (auto b : world().query<const Building&>())
      if (b.kind == kind) ++n;
    return n;
  }

  std::shared_ptr<Ground> ground = std::make_shared<Ground>();
  std::unique_ptr<tw::app::App> app;
  tw::ecs::Entity spawn_counter;
  int mekframes_spawned = 0;
};

}  // namespace tarn::test
