#pragma once
// A headless copy of the game for the networking tests, in the game's Global mode: the building layer, the
// mekframe requests, the cheats and the networking plug-in, hosting on 127.0.0.1 at a free port.
#include <chrono>
#include <memory>

#include "core_game/debug_tools.hpp"
#include "core_game/mekframes/server_handlers.hpp"
#include "networking/networking_plugin.hpp"
#include "settings/settings.hpp"
#include "src/core_game/building_management/building_test_world.hpp"

namespace tarn::test {

inline std::unique_ptr<tw::app::App> make_peer() {
  auto app = make_building_app(std::make_shared<Ground>(), [](tw::app::App& a) {
    a.add_plugins(NetworkingPlugin{false}, DebugHacks{});
    add_mekframe_requests(a);
  });
  SettingsGlobal s;
  s.multiplayer.server.bind_ip = "127.0.0.1";
  s.multiplayer.server.bind_port = 0;
  app->insert_resource(std::move(s));
  app->update(std::chrono::milliseconds(0));
  return app;
}

}  // namespace tarn::test
