#pragma once
// Where the UI shows a node, found by its Name: what a driver of the game (the end-to-end games) needs to press a
// control wherever the layout put it, whatever the font or the window size.
#include <string_view>

#include <nlohmann/json.hpp>

#include "ecs/world.hpp"

namespace tw::editor_link {

//   ui.get {name} -> [{entity, id, name, position: [x, y], size: [w, h], shown}, ...]
// Every laid-out UI node named `name`, by slot index, in window pixels as the layout computed it (the border
// box's top-left and size). `shown`: drawn and pickable now, i.e. not under display none, not hidden by its own
// or an ancestor's Visibility, not clipped away, and not empty. An empty list while no such node is laid out.
nlohmann::ordered_json call_ui_method(const ecs::World& world, std::string_view method,
                                      const nlohmann::ordered_json* params);
bool is_ui_method(std::string_view method);

}  // namespace tw::editor_link
