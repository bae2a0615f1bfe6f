#pragma once
// The game without its window, for the benches that time what a player waits for (a load, a join, a
// placement): the engine's headless plug-ins, then the networking plug-in and the game's own plug-in as the
// application adds them, over the shipped content linked into the binary. Every plug-in that observes buildings
// (camera bounds, visuals, power, the belt network, the replication of a joining client) runs as in the game.
//
//   bench::HeadlessGame game;                      // at the main menu's state, nothing started
//   game.ask_to_load(path);                        // the load list's Load
//   game.frames_until([&] { return game.in_play(); });
//
// Frames step 16 ms of game time each, back to back; a host listens on 127.0.0.1 at a free port.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>

#include "app/app.hpp"
#include "asset/plugin.hpp"
#include "character/controller.hpp"
#include "core_game/core_game.hpp"
#include "core_game/game_modes.hpp"
#include "core_game/global_camera.hpp"
#include "core_game/mekframes/mekframe.hpp"
#include "core_game/save_and_load/load_game.hpp"
#include "game_state.hpp"
#include "input/input.hpp"
#include "log/log.hpp"
#include "networking/networking_plugin.hpp"
#include "physics/physics.hpp"
#include "replication/replication.hpp"
#include "scene/scene.hpp"
#include "settings/settings.hpp"
#include "transform/transform.hpp"

namespace tarn::bench {

inline constexpr std::chrono::milliseconds kGameFrame{16};

class HeadlessGame {
 public:
  HeadlessGame() {
    static const bool quiet = [] {  // the start-up lines of every copy would bury the results
      tw::log::Settings s;
      s.filter.default_level = tw::log::Level::warn;
      tw::log::init(std::move(s));
      return true;
    }();
    (void)quiet;
    app_.add_plugins(tw::app::MinimalPlugins{}, tw::asset::EmbeddedAssetPlugin{}, tw::asset::AssetPlugin{},
                     tw::transform::TransformPlugin{}, tw::input::InputPlugin{}, tw::scene::ScenePlugin{},
                     tw::physics::PhysicsPlugin{});
    app_.add_plugins(tw::character::ControllerPlugin<MekframeControlScheme>{},
                     tw::character::ControllerPlugin<CameraControlScheme>{});
    SettingsGlobal settings;
    settings.multiplayer.server.bind_ip = "127.0.0.1";
    settings.multiplayer.server.bind_port = 0;
    app_.insert_resource(std::move(settings));
    app_.init_state<GameState>();
    app_.add_plugins(NetworkingPlugin{false});
    app_.add_plugins(game_plugin);
    frame();
  }

  tw::app::App& app() { return app_; }
  tw::ecs::World& world() { return app_.world(); }
  void frame() { app_.update(kGameFrame); }
  // The request the load list's Load makes for the save at `path`.
  void ask_to_load(const std::filesystem::path& path) {
    tw::ecs::Commands cmd = world().commands();
    request_save_load(
        {world().resource_mut<PendingSaveLoadRequest>(), world().resource_mut<tw::app::NextState<GameState>>(), cmd},
        path);
    world().flush();
  }

  std::optional<GameMode> mode() {
    const auto* s = world().get_resource<tw::app::State<GameMode>>();
    return s ? std::optional<GameMode>(s->get()) : std::nullopt;
  }
  // The first frame of play: the game has left its loading stages for the overview.
  bool in_play() { return mode() == GameMode::Global; }
  // Every stage-two report is in; only the completion delay stands between the game and play.
  bool loaded() {
    const auto* acts = world().get_resource<StageTwoActivities>();
    return mode() == GameMode::StageTwoLoading && acts && acts->stage_two_done();
  }

  // Frames until pred() holds; throws after `limit` of wall-clock time.
  template <class Pred>
  void frames_until(Pred pred, std::chrono::seconds limit = std::chrono::seconds(600)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
      if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("the game did not get there in time");
      frame();
    }
  }

 private:
  tw::app::App app_;
};

}  // namespace tarn::bench
