#pragma once
// The application's root state, the pending crash report and the two generic systems of the shell.
#include <string>

#include "app/app.hpp"
#include "ecs/ecs.hpp"
#include "reflect/traits.hpp"
#include "serial/schema.hpp"

namespace tarn {

// The line handle_clean_exit logs; a previous log without it marks an unclean end.
inline constexpr const char* kCleanExitMarker = "Exiting cleanly";

enum class GameState { Splash, Menu, Game };
TW_ENUM(GameState, Splash, Menu, Game)
TW_REFLECT(GameState, "tarnwright::game_state", tw::reflect::kState)

const char* to_string(GameState s);

// The whole previous log; present only when the previous run did not exit cleanly and its log could be read.
struct CrashReportPending {
  std::string log_contents;
};

// Last schedule: logs "Exiting cleanly" once per exit message of the frame, the marker the next start looks for.
void handle_clean_exit(tw::ecs::MessageReader<tw::app::AppExit> exits);

// Despawns every entity carrying the screen marker T, descendants included.
template <class T>
void despawn_screen(tw::ecs::Query<tw::ecs::Entity, tw::ecs::With<T>> screens, tw::ecs::Commands cmd) {
  for (tw::ecs::Entity e : screens) cmd.entity(e).despawn();
}

}  // namespace tarn
