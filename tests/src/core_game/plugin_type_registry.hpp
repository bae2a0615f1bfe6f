#pragma once
// The type registry of an app built with the given plug-ins, as the game's executable builds them. Building the
// plug-ins is what links the start-up registrations beside them into a test program: a reference that nothing
// calls is dropped by an optimising build, and with it every registration of that file.
#include <memory>

#include "app/app.hpp"
#include "core_game/game_modes.hpp"
#include "game_state.hpp"
#include "reflect/registry.hpp"

namespace tarn::test {

template <class... Plugins>
std::shared_ptr<const tw::reflect::TypeRegistry> type_registry_of(Plugins... plugins) {
  tw::app::App app;
  app.add_plugins(tw::app::MinimalPlugins{});
  app.init_state<GameState>();
  app.add_sub_state<GameMode>(GameState::Game);
  app.add_plugins(tw::reflect::TypeRegistryPlugin{}, plugins...);
  return app.world().resource<tw::reflect::AppTypeRegistry>().registry;
}

}  // namespace tarn::test
