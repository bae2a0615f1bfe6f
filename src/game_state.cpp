#include "game_state.hpp"

#include "log/log.hpp"
#include "reflect/type_info.hpp"

namespace tarn {

// Read through the editor link by its state resource.
TW_REFLECT_REGISTER(GameState)

const char* to_string(GameState s) {
  switch (s) {
    case GameState::Splash:
      return "Splash";
    case GameState::Menu:
      return "Menu";
    case GameState::Game:
      return "Game";
  }
  return "?";
}

void handle_clean_exit(tw::ecs::MessageReader<tw::app::AppExit> exits) {
  for ([[maybe_unused]] const auto& e : exits.read()) tw::log::target("tarnwright")->info(kCleanExitMarker);
}

}  // namespace tarn
