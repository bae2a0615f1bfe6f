#pragma once
// The monitors the graphics settings offer, numbered as the window set-up numbers them: by their position in
// the windowing system's own monitor list.
//
//   MonitorCatalog c = build_monitor_catalog(system_list, monitor_entities);   // pure; the system below wraps it
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ecs/ecs.hpp"
#include "settings/graphics.hpp"
#include "window/window.hpp"

namespace tarn {

struct MonitorCatalogEntry {
  std::optional<std::string> name;
  MonitorSetting setting;
  std::optional<std::uint32_t> index;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool is_primary = false;
  friend bool operator==(const MonitorCatalogEntry&, const MonitorCatalogEntry&) = default;
};

// Sorted by index (entries without one last).
struct MonitorCatalog {
  std::vector<MonitorCatalogEntry> entries;
};

// `system_list` in the windowing system's order; `monitors` as the monitor entities are yielded. A monitor
// found in the list (same position and size) takes that number unless an earlier one took it; otherwise the
// smallest number not yet taken.
MonitorCatalog build_monitor_catalog(const std::vector<tw::window::Monitor>& system_list,
                                     const std::vector<tw::window::Monitor>& monitors);

// Rebuilds the catalog from the windowing layer; empties it (with a warning) while there is no primary window.
void refresh_monitor_catalog(tw::ecs::ResMut<MonitorCatalog> catalog,
                             tw::ecs::Query<tw::ecs::Entity, tw::ecs::With<tw::window::PrimaryWindow>> windows,
                             tw::ecs::Query<const tw::window::Monitor&> monitors);

}  // namespace tarn
