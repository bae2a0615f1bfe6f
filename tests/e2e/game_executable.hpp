// The real executable under a virtual X server, for the end-to-end tests: start it with fresh data and config
// directories, follow its console, read and change its world through the editor link, look at its window and
// drive it with xdotool. Each test has its own display, directories and editor-link port, so games run side by
// side; every wait is bounded.
// The parts, each used by the ones below it:
//
//   game_executable/
//     process.hpp        slurp, last_line, stamp_of; spawn and wait_exit: processes and their console
//     x_client.hpp       XClient: the game's window on the X server (find by title, pixels, close request);
//                        Shot: its pixels (colours, drawn_share)
//     link_client.hpp    rpc, rpc_batch over loopback; component type paths (kMekframe, kPowerConsumer, ...)
//                        and app state names (kGameModeState, ...);
//                        free_loopback_port and free_game_port
//     fixture.hpp        GameExecutable: home, Xvfb and link port per test, start_game, wait_for, state_of,
//                        wait_for_state_value, wait_for_global,
//                        close_window, stop_game, xdo, capture and keep_screenshot
#pragma once

#include "game_executable/fixture.hpp"
#include "game_executable/link_client.hpp"
#include "game_executable/process.hpp"
#include "game_executable/x_client.hpp"
