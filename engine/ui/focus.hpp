#pragma once
// Input focus and directional navigation maps as plain data, keyed by any ordered id (entities in the ECS).
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace tw::ui {

using UiId = std::uint64_t;

// Numbered 0..7 clockwise from North.
enum class CompassOctant : std::uint8_t { North, NorthEast, East, SouthEast, South, SouthWest, West, NorthWest };

constexpr CompassOctant opposite(CompassOctant d) { return CompassOctant((std::uint8_t(d) + 4) % 8); }

// The one focused node, or none.
template <class Id>
struct BasicInputFocus {
  std::optional<Id> focused;
  void set(Id id) { focused = id; }
  void clear() { focused.reset(); }
  friend bool operator==(const BasicInputFocus&, const BasicInputFocus&) = default;
};

enum class NavigationResult : std::uint8_t { Moved, NoFocus, NoNeighbor };

// For each node, at most one neighbour per direction. Adding an edge replaces the old one in that direction.
template <class Id>
class BasicDirectionalNavigationMap {
 public:
  using Neighbors = std::array<std::optional<Id>, 8>;

  void add_edge(Id from, Id to, CompassOctant d) { map_[from][std::size_t(d)] = to; }
  // from -> to in d and to -> from in the opposite direction.
  void add_symmetrical_edge(Id a, Id b, CompassOctant d) {
    add_edge(a, b, d);
    add_edge(b, a, opposite(d));
  }
  // Symmetrical edges between consecutive entries (a row going East, a column going South, ...).
  void add_edges(const std::vector<Id>& ids, CompassOctant d) {
    for (std::size_t i = 1; i < ids.size(); ++i) add_symmetrical_edge(ids[i - 1], ids[i], d);
  }
  // As add_edges, with the last entry joined back to the first: with two entries each is the other's
  // neighbour both ways.
  void add_looping_edges(const std::vector<Id>& ids, CompassOctant d) {
    add_edges(ids, d);
    if (ids.size() >= 2) add_symmetrical_edge(ids.back(), ids.front(), d);
  }
  void remove_edge(Id from, CompassOctant d) {
    if (auto it = map_.find(from); it != map_.end()) it->second[std::size_t(d)].reset();
  }
  // Forgets a node and every edge that points at it.
  void remove(Id id) {
    map_.erase(id);
    for (auto& [k, n] : map_)
      for (auto& e : n)
        if (e == id) e.reset();
  }
  void clear() { map_.clear(); }
  bool empty() const { return map_.empty(); }

  std::optional<Id> get_neighbor(Id from, CompassOctant d) const {
    auto it = map_.find(from);
    return it == map_.end() ? std::nullopt : it->second[std::size_t(d)];
  }
  const Neighbors* neighbors(Id id) const {
    auto it = map_.find(id);
    return it == map_.end() ? nullptr : &it->second;
  }

  // Moves the focus to the focused node's neighbour in d; the focus stays when there is none.
  NavigationResult navigate(BasicInputFocus<Id>& focus, CompassOctant d) const {
    if (!focus.focused) return NavigationResult::NoFocus;
    auto n = get_neighbor(*focus.focused, d);
    if (!n) return NavigationResult::NoNeighbor;
    focus.focused = *n;
    return NavigationResult::Moved;
  }

 private:
  std::map<Id, Neighbors> map_;
};

}  // namespace tw::ui
