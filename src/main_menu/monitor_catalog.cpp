/*
 * Numbers the connected monitors and turns them into menu entries. The refresh function gathers
 * the monitor components, makes a copy ordered by their own index, and passes both lists to the
 * builder, which touches no world state. The builder matches the two by position and size, gives
 * each monitor a distinct number and sorts the result.
 */
#include "main_menu/monitor_catalog.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

#include "log/log.hpp"

namespace tarn {

using namespace tw::ecs;

namespace {

using MonitorKey = std::tuple<int, int, std::uint32_t, std::uint32_t>;

MonitorKey key_of(const tw::window::Monitor& m) {
  return {m.position.x, m.position.y, m.physical_size.x, m.physical_size.y};
}

}  // namespace

MonitorCatalog build_monitor_catalog(const std::vector<tw::window::Monitor>& system_list,
                                     const std::vector<tw::window::Monitor>& monitors) {
  std::map<MonitorKey, std::uint32_t> numbers;
  // try_emplace keeps the first number when two monitors share position and size, as mirrored ones
  // can.
  for (std::uint32_t i = 0; i < system_list.size(); ++i) numbers.try_emplace(key_of(system_list[i]), i);
  std::set<std::uint32_t> taken;
  std::uint32_t next_free = 0;
  MonitorCatalog out;
  for (const tw::window::Monitor& m : monitors) {
    auto it = numbers.find(key_of(m));
    std::uint32_t index = 0;
    if (it != numbers.end() && !taken.contains(it->second)) {
      index = it->second;
    } else {
      while (taken.contains(next_free)) ++next_free;
      index = next_free++;
    }
    taken.insert(index);
    MonitorCatalogEntry e;
    if (!m.name.empty()) e.name = m.name;
    e.setting.value = MonitorIndex{index};
    e.index = index;
    e.width = m.physical_size.x;
    e.height = m.physical_size.y;
    e.is_primary = m.primary;
    out.entries.push_back(std::move(e));
  }
  std::stable_sort(out.entries.begin(), out.entries.end(), [](const auto& a, const auto& b) {
    // Two entries without an index compare as equal, which keeps this a strict weak ordering as
    // the sort requires.
    if (!a.index || !b.index) return a.index.has_value() && !b.index.has_value();
    return *a.index < *b.index;
  });
  return out;
}

void refresh_monitor_catalog(ResMut<MonitorCatalog> catalog, Query<Entity, With<tw::window::PrimaryWindow>> windows,
                             Query<const tw::window::Monitor&> monitors) {
  if (windows.is_empty()) {
    tw::log::target("tarnwright::main_menu")
        ->warn("No primary window available while refreshing monitor catalog; clearing entries");
    catalog->entries.clear();
    return;
  }
  std::vector<tw::window::Monitor> yielded;
  for (const tw::window::Monitor& m : monitors) yielded.push_back(m);
  std::vector<tw::window::Monitor> system_list = yielded;
  std::stable_sort(system_list.begin(), system_list.end(),
                   [](const auto& a, const auto& b) { return a.index < b.index; });
  catalog->entries = build_monitor_catalog(system_list, yielded).entries;
}

}  // namespace tarn
