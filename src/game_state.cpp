#include "game_state.hpp"

#include "log/log.hpp"

namespace tarn {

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
