// Building as a pilot does it: the build menu, a ghost nudged onto its cell and placed, belts dragged, a
// building's panel opened and closed and its controls pressed.
#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <iomanip>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "pilot.hpp"

namespace e2e {

// The build menu's category tabs, by their Name; a building's card is named "BuildMenu::<kind>".
inline constexpr const char* kProductionTab = "BuildMenu::Production";
inline constexpr const char* kExtractionTab = "BuildMenu::Extraction";
inline constexpr const char* kSpecialTab = "BuildMenu::Special";
inline constexpr const char* kLogisticsTab = "BuildMenu::Logistics";

class PlayThrough : public Pilot {
 protected:
  std::string build_shots_;  // how the screenshots of the building helpers begin
  std::string aim_tries_;    // what the last aim looked at and where the ghost rested each time
  static constexpr const char* kBuildingGhost = "tarn::BuildingGhost";

  // Interact with the building in the middle of the view until its panel (marked by `marker`) is open.
  bool open_panel(const json& building, const std::string& marker, int tries = 4) {
    for (int i = 0; i < tries; ++i) {
      if (!hold_button(1, 700ms)) return false;
      if (wait_until_carries(building, marker, true, 8s)) return true;
      key("Return");  // a story line may have held the press back
    }
    return false;
  }

  // Step back out of a panel. The pointer goes back to the middle first: where it was left on the panel would
  // turn the view once the panel lets go of it.
  bool close_panel(const json& building, const std::string& marker) {
    for (int i = 0; i < 4; ++i) {
      const auto shot = capture();
      xdo("mousemove " + std::to_string(shot.width / 2) + " " + std::to_string(shot.height / 2));
      std::this_thread::sleep_for(1000ms);
      if (!hold_button(3, 700ms)) return false;
      if (wait_until_carries(building, marker, false, 15s)) return true;
    }
    return false;
  }

  // From moving about: the build menu, a tab and the card of a building of `kind` (`name` as the build mode logs
  // it), until the build mode places it; the pilot then aims its ghost. A card on the lower rows of a tab is
  // reached by wheeling its grid down until the card shows.
  bool choose_from_menu(const char* tab, const std::string& kind, const std::string& name) {
    const std::string card = "BuildMenu::" + kind;
    if (!press_until_state("e", kMekframeStatesState, "Building")) return false;
    const std::string chosen = "Entered build mode PlaceBuilding(" + name + ")";
    const std::size_t chosen_before = count_of(chosen);
    std::size_t any_before = 0;
    const std::string any_chosen = "Entered build mode PlaceBuilding(";
    for (int i = 0; i < 3; ++i) {
      // A press that a slow frame took for one on another card chose that building: back out to the menu.
      if (i > 0 && count_of(any_chosen) > any_before &&
          !(press_until_state("v", kMekframeStatesState, "Moving") &&
            press_until_state("e", kMekframeStatesState, "Building")))
        return false;
      any_before = count_of(any_chosen);
      std::this_thread::sleep_for(2s);  // the menu takes the pointer a frame or two after it opens
      // A second press on the tab only keeps it chosen; the first can land before the menu takes the pointer.
      click_marker(tab);
      click_marker(tab);
      if (const auto shown = ui_node(card); !shown || !shown->shown) {
        if (!wheel_until_shown(card, 2)) return false;
        keep_screenshot("menu_scrolled_" + name);
      }
      click_marker(card);
      if (wait_for_count(chosen, chosen_before + 1, 15s)) return true;
    }
    return false;
  }

  // The ghost placed where the pilot aims, pressed again if a slow frame missed the press, then back to moving
  // about. The new building's entity, or null.
  json place_aimed(const std::string& kind) {
    const std::size_t before = buildings_of(kind).size();
    json placed;
    for (int i = 0; i < 3 && placed.is_null(); ++i) {
      if (!hold_button(1, 700ms)) return json();
      placed = wait_for_new_building(kind, before);
    }
    if (placed.is_null() || !press_until_state("v", kMekframeStatesState, "Moving")) return json();
    return placed;
  }

  // From moving about: the build menu, a tab, a building, then the ghost placed where the mekframe looks and
  // back to moving about. The new building's entity, or null.
  json place_from_menu(const char* tab, const std::string& name, const std::string& kind) {
    if (!choose_from_menu(tab, kind, name)) return json();
    std::this_thread::sleep_for(2s);
    keep_screenshot("factory_placing_" + kind);
    return place_aimed(kind);
  }

  // Where the ghosts of the chosen building stand (their footprint centres), as the pilot sees them.
  std::vector<Vec3> ghosts() {
    std::vector<std::pair<std::string, json>> calls;
    for (std::uint64_t g : entities_with(kBuildingGhost))
      calls.push_back({"components.get", {{"entity", g}, {"components", {kTransform}}}});
    std::vector<Vec3> at;
    if (calls.empty()) return at;
    for (json& r : rpc_batch(calls))
      if (const auto p = pose_of(r["components"][kTransform])) at.push_back(p->at);
    return at;
  }

  // Each ghost's footprint centre and whether it shows blue (placeable) rather than red.
  std::vector<std::pair<Vec3, bool>> ghost_ratings() {
    constexpr const char* kGhostMaterial = "tarnwright::core_game::mekframes::building_placement::GhostMaterial";
    std::vector<std::pair<std::string, json>> calls;
    for (std::uint64_t g : entities_with(kBuildingGhost))
      calls.push_back({"components.get", {{"entity", g}, {"components", {kTransform, kGhostMaterial}}}});
    std::vector<std::pair<Vec3, bool>> rated;
    if (calls.empty()) return rated;
    for (json& r : rpc_batch(calls))
      if (const auto p = pose_of(r["components"][kTransform]); p && r["components"][kGhostMaterial].is_object())
        rated.emplace_back(p->at, r["components"][kGhostMaterial].value("valid", false));
    return rated;
  }

  // The ghost farthest along the drag from `from` (the only one outside a drag).
  std::optional<Vec3> ghost_farthest_from(const Vec3& from) {
    std::optional<Vec3> far;
    for (const Vec3& g : ghosts())
      if (!far || flat_distance(g, from) > flat_distance(*far, from)) far = g;
    return far;
  }

  // The ghost farthest from `from` once it has come to rest after the aim moved: two readings in a row agree
  // (each reading spans frames of its own, the link answering once a frame). Bounded; the last reading.
  std::optional<Vec3> resting_ghost(const Vec3& from) {
    auto same = [](const std::optional<Vec3>& a, const std::optional<Vec3>& b) {
      return a && b && std::abs(a->x - b->x) < 1e-3 && std::abs(a->y - b->y) < 1e-3 && std::abs(a->z - b->z) < 1e-3;
    };
    std::optional<Vec3> last = ghost_farthest_from(from);
    for (auto end = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < end;) {
      std::this_thread::sleep_for(200ms);
      const auto now = ghost_farthest_from(from);
      if (same(now, last)) return now;
      last = now;
    }
    return last;
  }

  // Turns the aim until the ghost (the drag's far end, measured from `from`) stands at `want` on `level`: look
  // at the ground there, see where the ghost came to rest, aim off by the miss, as a player nudges a ghost into
  // place. A ghost stands on the level that is the ceiling of the height the aim meets, so the aim looks at heights
  // inside the level's metre, clear of its edges. The first miss on the wanted level mostly says the ground stands
  // higher or lower than looked for (a low eye looks at it at a shallow angle, so a little height is a long way
  // along it): the ground's height where the aim met it is read off the view's ray and looked at from then on.
  // A ghost on its cell but a level up or down met something beside the aim point (a rise, a rock, a building)
  // or passed over a dip: the aim looks a little lower or higher, from points that keep the ghost on its
  // cell. `any_level` takes the ghost on whatever level the ground gives (buildings that join by wire). Each try
  // is kept in `aim_tries_` for a failure's message.
  bool aim_ghost_at(const Vec3& want, const Vec3& from, double level, bool any_level = false) {
    constexpr Vec3 kProbes[] = {{}, {-0.35, 0, -0.35}, {-0.35, 0, 0.35}, {0.35, 0, -0.35}, {0.35, 0, 0.35}};
    constexpr double kInside = 0.1, kNudge = 0.2;
    const auto inside = [](double y, double on) { return std::clamp(y, on - 1.0 + kInside, on - kInside); };
    Vec3 correction;
    double y = level - 0.5;
    bool ground_read = false;
    std::size_t probe = 0;
    std::ostringstream tries;
    tries << std::fixed << std::setprecision(2);
    for (int i = 0; i < 16; ++i) {
      const Vec3 p = kProbes[probe % std::size(kProbes)];
      const Vec3 target{want.x + correction.x + p.x, y, want.z + correction.z + p.z};
      tries << " [looked at (" << target.x << ", " << target.y << ", " << target.z << ")";
      const bool looked = look_at(target, 0.01);
      const auto g = looked ? resting_ghost(from) : std::nullopt;
      if (g) tries << " ghost (" << g->x << ", " << g->y << ", " << g->z << ")";
      tries << "]";
      aim_tries_ = tries.str();
      if (!looked) return false;
      if (!g) continue;
      const double dx = want.x - g->x, dz = want.z - g->z;
      const bool on_level = any_level || std::abs(g->y - level) < 0.5;
      if (std::abs(dx) >= 0.25 || std::abs(dz) >= 0.25) {
        // Only a ghost on the wanted level tells that level's height: one on a rock or a rise beside it would
        // lift the aim for good, and the flat ray would pass over the place.
        const std::optional<View> v = ground_read || !on_level ? std::nullopt : view();
        if (v) {
          y = inside(v->eye.y + flat_distance(v->eye, *g) * std::tan(v->pitch()), g->y);
          ground_read = true;
          correction = {};
        } else {
          correction = add(correction, {dx, 0, dz});
        }
      } else if (on_level) {
        return true;
      } else {
        ++probe;
        y = inside(y + (g->y > level ? -kNudge : kNudge), level);
      }
    }
    return false;
  }

  bool aim_ghost_at(const Vec3& want, double level, bool any_level = false) {
    return aim_ghost_at(want, want, level, any_level);
  }

  bool aim_ghost_at(const Cell& want, const Cell& from, double level, bool any_level = false) {
    return aim_ghost_at({want.x, 0, want.z}, {from.x, 0, from.z}, level, any_level);
  }

  bool aim_ghost_at(const Cell& want, double level, bool any_level = false) {
    return aim_ghost_at(want, want, level, any_level);
  }

  // Where the pilot looks from and where the ghosts stand, for a failure's message.
  std::string aim_report() {
    std::ostringstream out;
    if (const auto v = view())
      out << "eye (" << v->eye.x << ", " << v->eye.y << ", " << v->eye.z << ") heading " << v->heading() << " pitch "
          << v->pitch() << ";";
    for (const Vec3& g : ghosts()) out << " ghost (" << g.x << ", " << g.y << ", " << g.z << ")";
    return out.str();
  }

  // From moving about where the mekframe stands: a building chosen from the menu, its ghost nudged onto `centre`
  // (on `level`, or on whatever level the ground there gives for one that joins the grid by wire only), and
  // placed. The new building, or null with a failure.
  json build_here(const char* tab, const std::string& name, const std::string& kind, const Cell& centre, double level,
                  bool any_level = false) {
    if (!choose_from_menu(tab, kind, name)) {
      keep_screenshot(build_shots_ + "not_chosen_" + kind);
      ADD_FAILURE() << name << " was not chosen from the build menu";
      return json();
    }
    if (!aim_ghost_at(centre, level, any_level)) {
      ADD_FAILURE() << kind << " could not be aimed at (" << centre.x << ", " << centre.z << "): " << aim_report()
                    << "; tries:" << aim_tries_;
      return json();
    }
    keep_screenshot(build_shots_ + "placing_" + kind);
    const std::string aimed = aim_report();
    const json placed = place_aimed(kind);
    if (placed.is_null()) ADD_FAILURE() << kind << " was not placed, aimed: " << aimed;
    return placed;
  }

  // From moving about where the mekframe stands: belts from `first` to `last`, the ghost set on the first cell,
  // the button held while the aim moves on to the last, released once the drag's ghosts reach it. The `count`
  // belts placed, or none.
  std::vector<json> drag_belts_here(const Cell& first, const Cell& last, int count, double level) {
    const std::string kind = "belt_straight_level_0";
    const std::size_t before = buildings_of(kind).size();
    if (!choose_from_menu(kLogisticsTab, kind, "BeltStraightLevel0")) return {};
    // The release places the drag's path wherever the aim ended; a miss is left for the check below to see.
    for (int i = 0; i < 3; ++i) {
      if (!aim_ghost_at(first, level)) continue;
      if (!xdo("search --name Tarnwright windowfocus --sync") || !xdo("mousedown 1")) return {};
      std::this_thread::sleep_for(2s);
      if (aim_ghost_at(last, first, level)) keep_screenshot(build_shots_ + "placing_belts");
      xdo("mouseup 1");
      wait_for_new_building(kind, before + count - 1, 30s);
      break;
    }
    std::vector<json> all = buildings_of(kind);
    if (all.size() < before + count || !press_until_state("v", kMekframeStatesState, "Moving")) return {};
    return {all.end() - count, all.end()};
  }

  // Reset Grid of the open pole panel, pressed until `done` tells it took (each time waiting as long as it
  // does), at most three times.
  bool press_reset_grid(const std::function<bool()>& done) {
    for (int i = 0; i < 3; ++i) {
      if (!click_marker("PowerPole::ResetGrid")) return false;
      if (done()) return true;
    }
    return false;
  }

  // In a machine's open panel: the Production Mode tab, then the first recipe of its list, pressed again (at most
  // three times) until the choice has reached the server. The chosen recipe's id; null when none came.
  json choose_first_recipe(const json& machine) {
    json recipe;
    for (int i = 0; i < 3 && !recipe.is_string(); ++i) {
      if (!click_marker("Production::ModeTab") || !click_marker("Production::Recipe0")) return json();
      for (auto end = std::chrono::steady_clock::now() + 15s;
           !recipe.is_string() && std::chrono::steady_clock::now() < end;) {
        recipe = component(machine, kMachineProduction)["selected_recipe_id"];
        if (!recipe.is_string()) std::this_thread::sleep_for(500ms);
      }
    }
    return recipe;
  }
};

}  // namespace e2e
