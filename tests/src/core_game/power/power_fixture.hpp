/*
 * Drives a small app by hand: a test places entities, runs frames of 16 ms and reads back what the
 * power systems wrote. The systems run inside frame(), which mode() and state() call too. The
 * constructor ends with such a frame, so a new fixture has already entered its mode.
 */
#pragma once
// An app in the running game (GameState Game, GameMode Global) with the power plug-in, whose singletons were
// spawned on entering the game, and helpers to place power buildings.
#include <vector>

#include "app/app.hpp"
#include "core_game/game_modes.hpp"
#include "core_game/power/components.hpp"
#include "core_game/power/power_plugin.hpp"
#include "transform/transform.hpp"

namespace tarn::test {

struct PowerApp {
  tw::app::App app;

  PowerApp() {
    app.add_plugins(tw::app::MinimalPlugins{});
    app.insert_state(GameState::Game);
    app.add_sub_state<GameMode>(GameState::Game);
    app.add_plugins(PowerPlugin{});
    mode(GameMode::Global);
  }
  // The mode is only requested by set(); the frame applies it.
  void mode(GameMode m) {
    world().resource_mut<tw::app::NextState<GameMode>>().set(m);
    frame();
  }
  void state(GameState s) {
    world().resource_mut<tw::app::NextState<GameState>>().set(s);
    frame();
  }
  tw::ecs::World& world() { return app.world(); }
  void frame() { app.update(std::chrono::milliseconds(16)); }

  // Sets the global transform as well, so the position is right before any propagation has run.
  tw::ecs::Entity place(glm::vec3 at) {
    return world()
        .spawn(tw::transform::Transform::from_translation(at),
               tw::transform::GlobalTransform{tw::transform::Transform::from_translation(at).compute_matrix()})
        .id();
  }
  tw::ecs::Entity pole(glm::vec3 at) {
    auto e = place(at);
    world().insert(e, PowerGridNode{std::nullopt, 15.0f, 6.0f});
    return e;
  }
  // Both a producer and a node, so it forms a grid without a pole.
  tw::ecs::Entity core(glm::vec3 at) {
    auto e = place(at);
    world().insert(e, PowerProducer{4000.0f, 4000.0f, true}, PowerGridNode{std::nullopt, 30.0f, 4.0f});
    return e;
  }
  // Has no node of its own; it needs a pole or core in reach to join a grid.
  tw::ecs::Entity generator(glm::vec3 at) {
    auto e = place(at);
    world().insert(e, PowerProducer{100.0f, 100.0f, true});
    return e;
  }
  tw::ecs::Entity machine(glm::vec3 at, float demand = 10.0f) {
    auto e = place(at);
    world().insert(e, PowerConsumer{demand, false, false});
    return e;
  }

  bool dirty() {
    for (const PowerGridDirty& d : world().query<const PowerGridDirty&>()) return d.value;
    return false;
  }
  const std::vector<WireConnection>& connections() {
    for (const PowerWireConnections& c : world().query<const PowerWireConnections&>()) return c.connections;
    // Gives the reference something to bind to when there is no list.
    static const std::vector<WireConnection> none;
    return none;
  }
  std::vector<tw::ecs::Entity> grids() {
    std::vector<tw::ecs::Entity> out;
    for (tw::ecs::Entity e : world().query<tw::ecs::Entity, tw::ecs::With<PowerGridMarker>>()) out.push_back(e);
    return out;
  }
  // The entity must hold a PowerGridNode, since the result of get() is dereferenced.
  std::optional<tw::ecs::Entity> grid_of_node(tw::ecs::Entity e) { return world().get<PowerGridNode>(e)->grid_id; }
};

}  // namespace tarn::test
