// The play-through's fixture: the game executable driven as a player drives it. Each play-through test file
// includes this and keeps its screenshots under tests/e2e/shots. The parts, each a layer over the one before:
//
//   game_executable.hpp          the executable under Xvfb: start, console, editor-link calls, window, xdotool
//   play_through/
//     files_and_sound.hpp        the captured audio and the files a game writes
//     world_geometry.hpp         poses, views and ground cells as the link reports them
//     link_reader.hpp            LinkReader: entities, buildings, grid consumers and recipes through the link
//     ui_driver.hpp              UiDriver: keys, held clicks, drags, wheel; UI nodes by Name (click_marker,
//                                drag_marker, point_at_marker, wait_for_marker), waits on state
//                                (wait_for_state, press_until_state, wait_for_tutorial) and on console text
//     pilot.hpp                  Pilot: the piloted view, turned and walked by eye
//     building.hpp               PlayThrough: the build menu, ghosts aimed and placed, belts, building panels
#pragma once

#include "play_through/building.hpp"
#include "play_through/files_and_sound.hpp"
