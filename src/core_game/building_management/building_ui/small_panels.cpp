// The panels of the mining machine (status, output buffer, rates, the mekframe's inventory), the gas extractor
// (title and one line), the power pole (grid status, capacity, figures, members, reset) and the splitter and
// merger (their buffer beside the mekframe's inventory, with the gamepad quick transfer).
//
// Sections:
//   shared nodes         the column, the title plate and the mining panel's figure row
//   mining machine       the live rows (MiningRows), the grid's navigation, interact on the output slot
//   power pole           the live rows (PoleRows) with the tripped blink, the members list, the grid reset
//   logistics inventory  the grids' style, navigation and scrolling, the gamepad quick transfer
//   builders             the spawn of each panel (mining machine, gas extractor, power pole, logistics)
//   plug-ins             each panel's registration and systems
#include <map>

#include <fmt/format.h>

#include "core_game/building_management/building_ui/building_ui.hpp"
#include "core_game/building_management/building_ui/live_rows.hpp"
#include "core_game/building_management/building_ui/panel_nodes.hpp"
#include "core_game/building_management/components.hpp"
#include "core_game/building_management/model.hpp"
#include "core_game/extraction_sites/registry.hpp"
#include "core_game/game_modes.hpp"
#include "core_game/item_logistics/components/logistics_components.hpp"
#include "core_game/item_logistics/items/item_registry.hpp"
#include "core_game/panic.hpp"
#include "core_game/power/components.hpp"
#include "core_game/production/recipe_registry.hpp"
#include "core_game/ui/widgets/inventory_grid/buffer_ops.hpp"
#include "core_game/ui/widgets/inventory_grid/gamepad.hpp"
#include "game_state.hpp"
#include "main_menu/focus/menu_focus.hpp"
#include "networking/events.hpp"

namespace tarn {

using namespace tw::ecs;
using namespace tw::app;
using namespace tw::ui;

namespace {

// ---- shared nodes

Node col(Val w, Val h) {
  // Children stack from top to bottom; callers add their own margins, borders and growth to the
  // returned node.
  Node n = panel_node(w, h);
  n.flex_direction = FlexDirection::Column;
  return n;
}
Color label_blue() { return panel_rgba(0.427f, 0.576f, 0.694f); }

// Shared by the mining and pole panels. The 14 px top margin and 28 px height put its lower edge
// at 42 px, which the mining panel's figure block counts on.
Entity title_plate(Commands& cmd, const BaseUiAssets& f, const std::string& s) {
  Node n = panel_node(Val::Px(250), Val::Px(28));
  n.margin = UiRect::px(22, 0, 14, 0);
  n.padding = UiRect::px(0, 0, 4, 0);
  return panel_plate(cmd, n, panel_light_grey(), s, f.oxanium_bold, 26, panel_ink());
}

// BoxM marks the bordered box and ValueM the text inside it, so a live row can recolour the frame
// and rewrite the figure separately. The given colour serves both until then.
template <class BoxM, class ValueM>
Entity mining_figure_row(Commands& cmd, const BaseUiAssets& f, const std::string& label, const std::string& value,
                         Color c) {
  // No glyph box stands over this box's right end (as on the production panel), so the label may use that room.
  Node row = panel_node(Val::Percent(100), Val::Px(22));
  row.padding = UiRect::px(8, 8, 0, 0);
  row.align_items = AlignItems::Center;
  // The label is pushed to the end of its cell, so it sits next to the figure box whatever its
  // length.
  const Entity lc = cmd.spawn(label_cell(JustifyContent::FlexEnd)).id();
  cmd.entity(lc).add_child(panel_label(cmd, label, f.oxanium_regular, 13, label_blue(), 0));
  // The box grows around its figure, as the pole's do: at 14 px high a 13 px text lost the tops and feet of
  // its digits.
  Node bn = panel_node(Val::Auto(), Val::Auto());
  // The minimum keeps the boxes of stacked rows equally wide while their figures are short; a
  // longer figure widens its own box.
  bn.min_width = Val::Px(85);
  bn.min_height = Val::Px(14);
  bn.padding = UiRect::px(4, 4, 0, 0);
  // When the row is tight the figure box keeps its width and the label's side has to give.
  bn.flex_shrink = 0;
  bn.margin = UiRect::px(20, 0, 0, 0);
  bn.border = UiRect::all(Val::Px(1));
  bn.align_items = AlignItems::Center;
  bn.justify_content = JustifyContent::Center;
  const Entity box = cmd.spawn(bn, BorderColor::all(c), BackgroundColor{panel_bg(0.8f)}, BoxM{}).id();
  const Entity t = panel_text(cmd, value, f.oxanium_regular, 13, c);
  cmd.entity(t).insert(ValueM{});
  cmd.entity(box).add_child(t);
  const Entity r = cmd.spawn(row).id();
  cmd.entity(r).add_children({lc, box});
  return r;
}

// ---- mining machine

using MiningMachines = Query<Opt<const BeltOutputBuffer>, Opt<const BuildingCycle>, Opt<const MachineProduction>,
                             Opt<const ProductionTelemetry>, Opt<const ExtractionSiteAssignment>>;

// The panel's live rows, fed by the selected machine; the buffer's and the cycle's keep what they show while the
// machine lacks that part.
using MiningRows = PanelRows<
    TextRow<MiningOutputBufferText, output_buffer_line>, IconRow<MiningOutputIcon, output_buffer_item>,
    TextRow<MiningProgressText, progress_line>,
    OutputRateRows<MiningIdealOutputValue, MiningIdealOutputItem, MiningActualOutputValue, MiningActualOutputItem,
                   MiningActualOutputBox, MiningProductivityValue, MiningProductivityValueBox>>;

// Runs every frame while the panel is open. Without a selection, without rows, or with a selected
// entity that is gone, the panel is left showing what it showed.
void update_mining_production_status(Res<SelectedBuilding> sel, MiningMachines machines,
                                     std::optional<Res<RecipeRegistry>> recipes,
                                     std::optional<Res<LoadedLocalization>> loc, Res<Time<>> time, MiningRows rows) {
  if (!sel->entity || rows.empty()) return;
  const auto machine = machines.get(*sel->entity);
  if (!machine) return;
  // The names follow the query's order, while the braces on the next line follow the order of the
  // machine parts: production, cycle, telemetry, site. A change to either list must keep the two
  // apart.
  const auto [out, cycle, production, telemetry, site] = *machine;
  rows.show(machine_source({production, cycle, telemetry, site}, nullptr, out, get_ptr(recipes), get_ptr(loc),
                           time->elapsed_secs_f64(), "No extraction capability"));
}

// Panels write to one shared navigation map, so the early return comes before the clear: with no
// mining panel open, another panel's edges are left alone.
void rebuild_mining_navigation(Query<const MiningMachineUiNav&, With<ActiveMiningMachineUi>> open,
                               MaterialsCells materials, ResMut<DirectionalNavigationMap> map) {
  if (open.is_empty()) return;
  map->clear();
  // A panel without a mekframe grid has 0 columns and adds no edges, which leaves the output slot
  // as the place the focus stays. With a grid, the slot is wired to it as the extra target.
  for (const MiningMachineUiNav& nav : open)
    if (nav.materials_grid && nav.materials_columns > 0)
      wire_grid(*map, grid_cells(materials, *nav.materials_grid), nav.materials_columns, nav.output_slot);
}

// Every output slot is restyled, not just the focused one, so the slot that lost the focus drops
// its highlight in the same pass. With nothing focused no slot compares equal.
void update_mining_focus_styles(
    Res<InputFocus> focus, Query<Entity, Mut<BackgroundColor>, Mut<BorderColor>, With<BufferOutputDropTarget>> slots) {
  for (auto [e, bg, border] : slots) style_panel_slot(focus->focused == e, *bg, *border);
}

// The focused output slot's stack goes into the mekframe's inventory.
void handle_mining_focus_interact(InteractPress interact, Res<InputFocus> focus, Res<SelectedBuilding> sel,
                                  Query<const MiningMachineUiNav&, With<ActiveMiningMachineUi>> navs, Commands cmd) {
  // Empty unless the press, the focus and the selected building's panel come together. A press on
  // a cell of the materials grid passes the next test by, as only the output slot is handled here.
  const auto at = pressed_in_panel(bool(interact), *focus, *sel, navs);
  // The stack is asked for from slot 0 of the building's buffer. This system only sends the
  // request and leaves the buffer and the inventory untouched.
  if (at && at->focused == at->nav.output_slot)
    send_inventory_transfer_request(belt_buffer_ref<BeltOutputBuffer>(at->building), InventoryRef::active_mekframe(), 0,
                                    cmd);
}

// ---- power pole

using OpenPoles = Query<Entity, const PowerGridNode&, With<ActivePowerPoleUi>>;

// The one open pole and its grid (none when the grid it names is gone).
std::optional<std::pair<Entity, std::optional<Entity>>> open_pole(const OpenPoles& poles,
                                                                  const Query<const PowerGrid&>& grids) {
  // Two levels of optional: the outer one is empty when there is no single open pole, the inner
  // one when that pole has no grid. Callers must test both before using a grid.
  std::optional<std::pair<Entity, std::optional<Entity>>> found;
  std::size_t n = 0;
  // The count goes over all open poles, since with two of them it would be unclear whose grid to
  // show or reset; both zero and several give nothing.
  for (auto [e, node] : poles) {
    found = std::pair{e, node.grid_id};
    ++n;
  }
  if (n != 1) return std::nullopt;
  // A pole can still name a grid entity that no longer exists. Dropping the id here lets callers
  // treat that pole like one that was never connected.
  if (found->second && !grids.contains(*found->second)) found->second.reset();
  return found;
}

// Flips visibility every half second, so a full on and off takes about a second. The timer
// restarts at 0 instead of keeping the overshoot, so a long frame causes one flip and not a burst.
void update_tripped_blink_state(Res<Time<>> time, ResMut<PowerPoleTrippedBlinkState> blink) {
  blink->timer += time->delta_secs();
  if (blink->timer >= 0.5f) {
    blink->timer = 0;
    blink->visible = !blink->visible;
  }
}

// The panel's live rows, fed by the open pole's grid.
using PoleRows =
    PanelRows<WidthRow<GridCapacityBarFill, pole_capacity_fill>, FillRow<GridCapacityBarFill, pole_capacity_colour>,
              TextRow<GridCapacityBarText, pole_capacity_text>, InkRow<GridCapacityBarText, pole_capacity_colour>,
              TextRow<GridProductionText, pole_production_text>, TextRow<GridDemandText, pole_demand_text>,
              TextRow<GridMemberCount, pole_member_count>, TextRow<GridStatusText, pole_status_text>,
              InkRow<GridStatusText, pole_status_colour>, BorderRow<GridStatusBox, pole_status_colour>>;

// Pushes the open pole's figures into the rows each frame; with no single open pole the rows keep
// their last content.
void update_power_pole_grid_stats(Res<LoadedLocalization> loc, OpenPoles poles, Query<const PowerGrid&> grids,
                                  Res<PowerPoleTrippedBlinkState> blink, PoleRows rows) {
  const auto& s = building_panel_texts<PowerGridUiStrings>(*loc, "power_pole");
  const auto pole = open_pole(poles, grids);
  if (!pole) return;
  // A pole without a grid still goes on to show(), with a null grid in the source, so the rows can
  // fall back to their unconnected look instead of keeping old figures.
  const auto grid = pole->second ? grids.get(*pole->second) : Maybe<const PowerGrid&>{};
  rows.show(PoleSource{&s, grid ? &*grid : nullptr, blink->visible});
}

// A header fills the name only, a producer leaves the count empty, and a consumer group fills all
// three texts. spawn_member_row picks its layout by these empty fields. The comparison covers
// every field, so any visible change leads to a rebuild.
struct MemberRow {
  bool header = false;
  std::string name, count, figure;
  friend bool operator==(const MemberRow&, const MemberRow&) = default;
};
// On the list container: the rows it shows.
struct GridMemberRows {
  // Kept as the last drawn state. update_power_pole_member_list compares against it and must
  // replace it whenever it replaces the children.
  std::vector<MemberRow> rows;
};

using GridProducers = Query<const PowerProducer&, const Building&>;
using GridConsumers = Query<const PowerConsumer&, const Building&>;

// Producers get one row each, consumers are gathered by displayed name. Two consumers of 5 MW with
// the same name, one of them drawing, become one row with x2 and 5/10 MW.
std::vector<MemberRow> member_rows(const LoadedLocalization& loc, const GridProducers& producing,
                                   const GridConsumers& consuming, Entity grid, const PowerGridUiStrings& s) {
  // The localized name if the building is listed, else its type id, so a building without texts
  // still gets a readable row.
  const auto name_of = [&](const Building& b) {
    const auto* d = find_building(loc.core.buildings, building_type_id(b.kind));
    return d ? d->name : std::string(building_type_id(b.kind));
  };
  std::vector<MemberRow> producers;
  for (auto [p, b] : producing)
    if (p.grid == grid)
      producers.push_back(
          {false, name_of(b), "",
           fmt::format("{}/{} MW", whole_megawatts(p.current_output_mw), whole_megawatts(p.capacity_mw))});
  // One consumer row in the making: how many share the name, what those now drawing take, and what
  // all of them ask for.
  struct Group {
    std::size_t n = 0;
    float drawing = 0, total = 0;
  };
  // The ordered map sorts the groups by name. That keeps the rows in the same order from frame to
  // frame, whatever order the query visits the consumers in, so an unchanged grid compares equal.
  std::map<std::string, Group> groups;
  for (auto [c, b] : consuming) {
    if (c.grid != grid) continue;
    Group& g = groups[name_of(b)];
    ++g.n;
    // Demand counts toward the total whether or not the consumer is drawing; the next line adds it
    // to the left figure only if it is.
    g.total += c.demand_mw;
    if (c.drawing) g.drawing += c.demand_mw;
  }
  std::vector<MemberRow> rows;
  // Headers appear only above members that exist, so a grid without producers and consumers gives
  // no rows at all.
  if (!producers.empty()) rows.push_back({true, s.producers_header, "", ""});
  rows.insert(rows.end(), producers.begin(), producers.end());
  if (!groups.empty()) rows.push_back({true, s.consumers_header, "", ""});
  for (const auto& [name, g] : groups)
    rows.push_back({false, name, fmt::format("x{}", g.n),
                    fmt::format("{}/{} MW", whole_megawatts(g.drawing), whole_megawatts(g.total))});
  return rows;
}

// Makes one of three layouts and returns its root entity unattached; the caller adds it to the
// list.
Entity spawn_member_row(Commands& cmd, const BaseUiAssets& f, const MemberRow& r) {
  if (r.header) {
    Node n;
    n.margin = UiRect::px(0, 0, 8, 4);
    n.padding = UiRect::px(4, 0, 0, 0);
    // Only the bottom edge has a width, which draws the header as a text with a line under it.
    n.border = UiRect::px(0, 0, 0, 1);
    const Entity h = cmd.spawn(n, BorderColor::all(panel_rgba(0.68f, 0.78f, 0.9f, 0.3f))).id();
    cmd.entity(h).add_child(panel_text(cmd, r.name, f.oxanium_bold, 13, panel_rgba(0.68f, 0.78f, 0.9f)));
    return h;
  }
  Node n = panel_node(Val::Percent(100), Val::Px(20));
  n.padding = UiRect::px(8, 8, 0, 0);
  n.align_items = AlignItems::Center;
  // A producer row has just two texts, so spreading them puts the name at the left edge and the
  // figure at the right.
  if (r.count.empty()) n.justify_content = JustifyContent::SpaceBetween;
  const Entity row = cmd.spawn(n).id();
  const Color ink = panel_rgba(0.85f, 0.85f, 0.9f, 0.95f);
  if (r.count.empty()) {
    cmd.entity(row).add_children({panel_text(cmd, r.name, f.oxanium_regular, 13, ink),
                                  panel_text(cmd, r.figure, f.oxanium_bold, 13, grid_green())});
    return row;
  }
  // The fixed widths of 160 and 40 px make the counts and figures of all consumer rows line up in
  // columns, however long the names are.
  const Entity name = cmd.spawn(panel_node(Val::Px(160), Val::Auto())).id();
  cmd.entity(name).add_child(panel_text(cmd, r.name, f.oxanium_regular, 13, ink));
  const Entity count = cmd.spawn(panel_node(Val::Px(40), Val::Auto())).id();
  cmd.entity(count).add_child(panel_text(cmd, r.count, f.oxanium_regular, 13, panel_rgba(0.6f, 0.65f, 0.7f)));
  cmd.entity(row).add_children({name, count, panel_text(cmd, r.figure, f.oxanium_bold, 13, grid_green())});
  return row;
}

// Rebuilt only when the rows change; the list shows the same either way.
void update_power_pole_member_list(Res<LoadedLocalization> loc, Res<BaseUiAssets> fonts, OpenPoles poles,
                                   Query<const PowerGrid&> grids, GridProducers producing, GridConsumers consuming,
                                   Query<Entity, Opt<const GridMemberRows>, With<GridMemberListContainer>> lists,
                                   Commands cmd) {
  // Runs every frame, yet nodes are touched only past the comparison below. Both a single open
  // pole and a single list container are needed, otherwise the list stays as it is.
  const auto pole = open_pole(poles, grids);
  const auto list = lists.single();
  if (!pole || !list) return;
  const auto& s = building_panel_texts<PowerGridUiStrings>(*loc, "power_pole");
  // A pole that lost its grid gives an empty list here, which differs from the drawn rows and so
  // clears them.
  const auto rows = pole->second ? member_rows(*loc, producing, consuming, *pole->second, s) : std::vector<MemberRow>{};
  const auto [at, shown] = *list;
  // On a fresh container there is no record yet, so the first pass goes on even with no rows and
  // leaves a record to compare with.
  if (shown && shown->rows == rows) return;
  // The old children go before the new ones are added, and the record is replaced in the same
  // batch of commands, so the record and the drawn rows stay in step.
  cmd.entity(at).despawn_children().insert(GridMemberRows{rows});
  for (const auto& r : rows) cmd.entity(at).add_child(spawn_member_row(cmd, *fonts, r));
}

// The reset of the open pole's grid, none without one. The server resets it (this copy may be a client's); the
// panel follows the replicated grid.
std::optional<ResetGridRequest> open_grid_reset(const OpenPoles& poles, const Query<const PowerGrid&>& grids) {
  // Both reset paths, the button and the focused press, come through here and so agree on when a
  // reset is possible.
  const auto pole = open_pole(poles, grids);
  if (!pole || !pole->second) return std::nullopt;
  // The request carries the pole's entity, not the grid's; the grid was looked up only to make
  // sure there is one to reset.
  return ResetGridRequest{pole->first};
}

// The Changed filter makes a held button count once: the interaction turns to Pressed in one frame
// and is not reported again while it stays so.
void handle_grid_reset_button(Query<const Interaction&, Changed<Interaction>, With<GridResetButton>> buttons,
                              OpenPoles poles, Query<const PowerGrid&> grids, Commands cmd) {
  for (const Interaction& i : buttons)
    if (i == Interaction::Pressed)
      if (const auto reset = open_grid_reset(poles, grids)) cmd.write_message(*reset);
}

// The counterpart of the button for focus navigation. A press elsewhere, or with the focus on
// another node than this panel's reset button, is ignored.
void handle_power_pole_focus_interact(InteractPress interact, Res<InputFocus> focus, Res<SelectedBuilding> sel,
                                      Query<const PowerPoleUiNav&, With<ActivePowerPoleUi>> navs, OpenPoles poles,
                                      Query<const PowerGrid&> grids, Commands cmd) {
  const auto at = pressed_in_panel(bool(interact), *focus, *sel, navs);
  if (!at || at->nav.reset_button != at->focused) return;
  if (const auto reset = open_grid_reset(poles, grids)) cmd.write_message(*reset);
}

// This panel wires no edges of its own. Clearing drops those another panel left in the shared map,
// along which the focus could otherwise leave for nodes of that panel.
void rebuild_power_pole_navigation(ResMut<DirectionalNavigationMap> map) { map->clear(); }

// Goes over every reset button and writes both states, so a button losing the focus returns to its
// resting look without being tracked.
void update_power_pole_focus_styles(
    Res<InputFocus> focus, Query<Entity, Mut<BackgroundColor>, Mut<BorderColor>, With<GridResetButton>> buttons) {
  for (auto [e, bg, border] : buttons) {
    const bool f = focus->focused == e;
    // The resting background and border are the ones spawn_power_pole_panel gives the button.
    // Change them in both places, or the button changes its look after its first loss of focus.
    bg->color = f ? panel_focus_bg() : panel_rgba(0.15f, 0.15f, 0.17f);
    *border = BorderColor::all(f ? panel_focus_border() : panel_slot_border());
  }
}

// ---- logistics inventory

InventoryGridStyle logistics_grid_style() {
  // One style for both grids, so the building's and the mekframe's slots match in size and their
  // rows stand at equal heights, which the links between the two grids build on.
  InventoryGridStyle s;
  s.padding = UiRect::all(Val::Px(8));
  // spawn_logistics_inventory_panel caps its navigation columns at the same 5. If the two differ,
  // moving up or down lands in the wrong column and the focus scroll finds the wrong row.
  s.columns = 5;
  s.grid_background = panel_rgba(0.02f, 0.02f, 0.03f, 0.6f);
  s.slot_background = panel_rgba(0.04f, 0.04f, 0.06f, 0.9f);
  s.slot_border = panel_rgba(0.3f, 0.3f, 0.45f, 0.8f);
  s.count_color = panel_rgba(0.85f, 0.85f, 0.92f);
  s.tooltip_background = panel_rgba(0.05f, 0.05f, 0.08f, 0.95f);
  s.tooltip_border = panel_rgba(0.3f, 0.3f, 0.45f, 0.8f);
  s.tooltip_text_color = Color::white();
  // Cell and gap make a row pitch of 64 + 6 = 70 px, which sync_logistics_inventory_focus_scroll
  // uses. Five columns need 5 * 64 + 4 * 6 = 344 px, and 360 with the padding.
  s.cell_size = 64;
  s.icon_size = 48;
  s.gap = 6;
  s.count_font_size = 14;
  s.tooltip_font_size = 16;
  return s;
}

// Returns the column and hands its scroll area back through the reference, because the caller
// fills that area later, with a grid or with a line of text.
Entity logistics_column(Commands& cmd, const BaseUiAssets& f, const std::string& label, Entity& scroll) {
  // Two halves and the gap between them are wider than the row: without a zero minimum the grids keep the
  // columns from shrinking and the right one runs over the panel's padding onto its border.
  Node c = col(Val::Percent(50), Val::Auto());
  c.min_width = Val::Px(0);
  c.min_height = Val::Px(0);
  c.flex_grow = 1;
  c.row_gap = Val::Px(8);
  c.align_items = AlignItems::Stretch;
  const Entity column = cmd.spawn(c).id();
  Node a = panel_node(Val::Percent(100), Val::Auto());
  // With a zero minimum the area may be lower than its content, which is what makes it scroll;
  // otherwise a tall grid would stretch the column instead.
  a.min_height = Val::Px(0);
  a.flex_grow = 1;
  a.overflow = Overflow::scroll_y();
  // The marker lets the wheel system find the area under the pointer, and the scroll position is
  // what both the wheel and the focus scroll write.
  scroll = cmd.spawn(a, ScrollPosition{}, LogisticsInventoryScrollArea{}).id();
  cmd.entity(column).add_children({panel_text(cmd, label, f.oxanium_bold, 20, Color::white()), scroll});
  return column;
}

// Wires each grid within itself, then joins the two side by side, row by row. The shared map is
// cleared only if a logistics panel is open.
void rebuild_logistics_inventory_navigation(Query<const LogisticsInventoryNav&, With<ActiveLogisticsInventoryUi>> open,
                                            MaterialsCells materials, ResMut<DirectionalNavigationMap> navigation) {
  if (open.is_empty()) return;
  DirectionalNavigationMap& map = *navigation;
  map.clear();
  for (const LogisticsInventoryNav& nav : open) {
    // Indexed by slot number, with an empty entry where a slot has no cell entity, hence the tests
    // before each use below.
    const auto cells = grid_cells(materials, nav.building_grid);
    // The close button is tied to the building's grid alone; from the mekframe's grid it is
    // reached by way of the building's cells.
    wire_grid(map, cells, nav.building_columns, nav.close_button);
    if (!nav.mekframe_grid || nav.mekframe_columns == 0) continue;
    const auto mek = grid_cells(materials, *nav.mekframe_grid);
    wire_grid(map, mek, nav.mekframe_columns, std::nullopt);
    // The column counts are divisors from here on. The mekframe's was tested above, and the
    // building's is 0 for a buffer without slots.
    if (nav.building_columns == 0) continue;
    std::map<std::size_t, Entity> rightmost, leftmost;
    // Going upward, a later cell of the same row overwrites an earlier one, so the last stays.
    // With 8 slots in 5 columns row 0 keeps cell 4 and row 1 keeps cell 7, although that row is
    // not full.
    for (std::size_t i = 0; i < cells.size(); ++i)
      if (cells[i]) rightmost[i / nav.building_columns] = *cells[i];
    // Going downward for the same effect on the other side: the lowest index of each row is
    // written last. The test decrements after comparing, so the unsigned index stops at 0 without
    // wrapping into the loop body.
    for (std::size_t i = mek.size(); i-- > 0;)
      if (mek[i]) leftmost[i / nav.mekframe_columns] = *mek[i];
    // Only rows present in both grids are joined; a row that one grid has alone gets no sideways
    // link. The edge is symmetrical, so moving back leads to the same building cell.
    for (const auto& [row, b] : rightmost)
      if (const auto it = leftmost.find(row); it != leftmost.end())
        map.add_symmetrical_edge(b, it->second, CompassOctant::East);
  }
}

// Scrolls the area under the pointer, so the two grids move independently. A wheel message with no
// area beneath it has no effect.
void update_logistics_inventory_scroll(MessageReader<MouseWheelMessage> wheels, Res<UiHoverMap> hovered,
                                       Query<const ChildOf&> parents,
                                       Query<Mut<ScrollPosition>, With<LogisticsInventoryScrollArea>> areas) {
  for (const MouseWheelMessage& m : wheels.read()) {
    // Wheels report either lines or pixels. A line counts as 32 px, and with the doubling below
    // one line moves the content 64 px.
    const float unit = m.unit == WheelUnit::Line ? 32.0f : 1.0f;
    if (const auto at = hovered_scroll_area(*hovered, parents, areas)) {
      auto pos = *areas.get(*at);
      // Subtracted, because a positive wheel delta means going back toward the start, where the
      // offset is smaller.
      pos->x -= 2 * m.delta.x * unit;
      pos->y -= 2 * m.delta.y * unit;
    }
  }
}

// Brings the row of the focused cell to the top of its scroll area, so navigating without a
// pointer doesn't lose the focus outside the visible part.
void sync_logistics_inventory_focus_scroll(Res<InputFocus> focus, Res<SelectedBuilding> sel,
                                           Query<const LogisticsInventoryNav&, With<ActiveLogisticsInventoryUi>> navs,
                                           Query<const AccessibleMaterialsCell&, const ChildOf&> cells,
                                           Query<const InventoryGridStyle&> styles,
                                           Query<Mut<ScrollPosition>> scrolls) {
  const auto focused = focus->focused;
  const auto building = sel->entity;
  if (!focused || !building) return;
  // The panel must belong to the selected building and the focus must be on an inventory cell.
  // Focus on the close button therefore leaves both areas where they are.
  const auto nav = navs.get(*building);
  const auto focused_cell = cells.get(*focused);
  if (!nav || !focused_cell) return;
  const auto& [cell, parent] = *focused_cell;
  // Cells are direct children of their grid, which carries the style; the pitch is read from
  // there, not assumed.
  const auto style = styles.get(parent.parent);
  if (!style) return;
  std::optional<Entity> scroll;
  std::size_t columns = 0;
  // The cell's parent tells which of the two grids it is in. A cell of some other grid matches
  // neither and leaves the columns at 0, which ends the function before the division.
  if (parent.parent == nav->building_grid) {
    scroll = nav->building_scroll;
    columns = nav->building_columns;
  } else if (nav->mekframe_grid && parent.parent == *nav->mekframe_grid) {
    scroll = nav->mekframe_scroll;
    columns = nav->mekframe_columns;
  }
  if (!scroll || columns == 0) return;
  // The integer division gives the row: cell 12 in 5 columns is in row 2, so the offset becomes 2
  // * 70 = 140 px.
  if (auto p = scrolls.get(*scroll))
    (*p)->y = std::max((style->cell_size + style->gap) * float(cell.index / columns), 0.0f);
}

// Notes whether the interact press came while a stack was already being carried. It runs before
// the grid's shortcuts, so it sees the carry as it stood before they handled the same press.
void capture_logistics_auto_transfer_state(InteractPress interact, Query<Entity, With<ActiveLogisticsInventoryUi>> open,
                                           std::optional<Res<UnifiedDragState>> drag,
                                           ResMut<LogisticsAutoTransferTracker> tracker) {
  // Evaluated afresh each time, so a closed panel, a missing drag state or a frame without a press
  // also disarms the tracker.
  const bool armed = !open.is_empty() && interact && drag && (*drag)->carry == CarryState::Carrying;
  // Written only when the value differs, so the resource isn't written to in every frame.
  if (tracker.get().armed != armed) tracker->armed = armed;
}

// Sends a carried stack to the other side when its own slot is pressed again: from the mekframe
// into the splitter or merger, from the building into the mekframe.
void logistics_inventory_auto_transfer(
    ResMut<LogisticsAutoTransferTracker> tracker, Res<SelectedBuilding> sel, Res<InputFocus> focus,
    Query<const LogisticsInventoryNav&, Has<Splitter>, Has<Merger>, With<ActiveLogisticsInventoryUi>> navs,
    ResMut<UnifiedDragState> drag_state, Commands cmd) {
  // Disarmed before any check, so one press leads to at most one attempt, whichever return is
  // taken below.
  tracker->armed = false;
  const auto building = sel->entity;
  if (!building) return;
  const auto hit = navs.get(*building);
  const UnifiedDragState& drag = drag_state.get();
  // The focus must still be on the slot the stack was taken from. A press on another slot is an
  // ordinary drop, and the carry is left as it is.
  if (!hit || !drag.source || focus->focused != drag.source_element) return;
  const auto [nav, splitter, merger] = *hit;
  std::optional<InventoryRef> target;
  // The source decides the direction. A stack from a third inventory, or from the building while
  // the panel has no mekframe grid, finds no target and stays carried.
  if (drag.source->kind == InventoryRef::Kind::ActiveMekframe) {
    if (splitter)
      target = InventoryRef::splitter(*building);
    else if (merger)
      target = InventoryRef::merger(*building);
  } else if (drag.source->building == *building && nav.mekframe_grid) {
    target = InventoryRef::active_mekframe();
  }
  if (!target) return;
  // The request goes out first, since drag refers to the live state and its source and slot are
  // gone once the next line has cleared it.
  send_inventory_transfer_request(*drag.source, *target, drag.source_slot, cmd);
  clear_unified_drag_state(cmd, *drag_state);
}

Condition logistics_open() { return any_with_component<ActiveLogisticsInventoryUi>(); }
// The common gate of the panel systems: inside the game, and in either of the two modes.
Condition shown() { return in_state(GameState::Game) && (in_state(GameMode::Mekframe) || in_state(GameMode::Global)); }

}  // namespace

// ---- builders

void spawn_mining_machine_panel(PanelContext& ctx) {
  // Nodes are built through commands and become usable at the flush near the end; the code in
  // between only passes entity ids on.
  World& w = ctx.world;
  const auto s = building_panel_texts<ProductionUiStrings>(w.resource<LoadedLocalization>(), "mining_machine");
  const BaseUiAssets& f = w.resource<BaseUiAssets>();
  // Dereferenced without a test: the registered builder calls require_panel_building before coming
  // here.
  const Entity building = *ctx.building;
  Commands cmd = w.commands();
  const Entity root = cmd.spawn(col(Val::Percent(100), Val::Px(400)), BackgroundColor{panel_bg(0.8f)}).id();
  // Two rows of 22 px and a 2 px border above and below make exactly the 48 px height, so another
  // row needs a taller box.
  Node fig = col(Val::Px(240), Val::Px(48));
  // The negative top margin lifts the block from the title plate's lower edge at 42 px back to its
  // top at 14. On the left it starts at 270 px, overlapping the plate's end at 272 by the width of
  // its border.
  fig.margin = UiRect::px(270, 0, -28, 0);
  fig.border = UiRect::all(Val::Px(2));
  const Entity figures = cmd.spawn(fig, BorderColor::all(panel_light_grey())).id();
  // The first row's markers are those MiningRows feeds. The power row's are not among them, so
  // update_mining_production_status leaves that figure alone.
  cmd.entity(figures).add_children(
      {mining_figure_row<MiningProductivityValueBox, MiningProductivityValue>(cmd, f, s.productivity, "0%",
                                                                              panel_rgba(0.765f, 0.506f, 0.506f)),
       mining_figure_row<PowerDisplayValueBox, PowerDisplayValue>(cmd, f, s.power_use, "-- MW", grid_green())});
  // Plate and figures end at 62 px, so with 20 px of margin and this height the section ends at
  // 387 of the root's 400 px.
  Node sec = col(Val::Px(488), Val::Px(305));
  sec.margin = UiRect::px(23, 0, 20, 0);
  sec.border = UiRect::all(Val::Px(2));
  const Entity section = cmd.spawn(sec, BorderColor::all(panel_light_grey()), BackgroundColor{panel_bg(0.65f)}).id();
  // The output box of 200 px and the padding of 10 on both sides fill the 220 px; change the three
  // together.
  Node area = panel_node(Val::Percent(100), Val::Px(220));
  area.column_gap = Val::Px(10);
  area.padding = UiRect::all(Val::Px(10));
  area.justify_content = JustifyContent::Center;
  const Entity row_area = cmd.spawn(area, BackgroundColor{panel_rgba(0.1f, 0.1f, 0.12f, 0.2f)}).id();
  Node ob = col(Val::Px(300), Val::Px(200));
  ob.row_gap = Val::Px(8);
  ob.padding = UiRect::all(Val::Px(10));
  ob.border = UiRect::all(Val::Px(2));
  const Entity out_box = cmd.spawn(ob, BorderColor::all(panel_light_grey()), BackgroundColor{panel_bg(0.65f)}).id();
  Node lp = panel_node(Val::Px(80), Val::Px(20));
  // Cancels the output box's 10 px of padding and 2 px of border, so the label sits in the box's
  // outer corner.
  lp.margin = UiRect::px(-12, 0, -12, 0);
  lp.padding = UiRect::px(0, 0, 2, 0);
  // The three markers tie the slot to the focus styles, the item icon and the amount text. The
  // returned entity also becomes the panel's navigation target and first focus.
  const Entity slot = panel_buffer_slot<BufferOutputDropTarget, MiningOutputIcon, MiningOutputBufferText>(
      cmd, f, building, "MiningMachine::OutputBuffer");
  // No box marker here, as MiningRows has a box row for the actual rate only; the ideal row keeps
  // its frame.
  const Entity ideal = panel_rate_row<PanelNoMarker, MiningIdealOutputValue, MiningIdealOutputItem>(
      cmd, f, s.ideal_output_label, s.items_per_min_label, {14, 16, 14});
  const Entity actual = panel_rate_row<MiningActualOutputBox, MiningActualOutputValue, MiningActualOutputItem>(
      cmd, f, s.actual_output_label, s.items_per_min_label, {14, 16, 14});
  cmd.entity(out_box).add_children(
      {panel_plate(cmd, lp, panel_light_grey(), s.output_label, f.oxanium_medium, 16, panel_ink()), slot, ideal,
       actual});
  cmd.entity(row_area).add_child(out_box);
  Node pb = panel_node(Val::Px(300), Val::Px(30));
  pb.margin = UiRect::px(0, 0, 20, 0);
  pb.padding = UiRect::all(Val::Px(5));
  pb.border = UiRect::all(Val::Px(2));
  pb.align_items = AlignItems::Center;
  pb.justify_content = JustifyContent::Center;
  pb.align_self = AlignSelf::Center;
  const Entity progress = cmd.spawn(pb, BorderColor::all(panel_light_grey()), BackgroundColor{panel_bg(0.8f)}).id();
  // Stands until the first update of the live rows, and reads the same as cycle_progress_text for
  // a machine at rest.
  const Entity pt = panel_text(cmd, "Progress: 0%", f.oxanium_regular, 16, panel_rgba(0.85f, 0.85f, 0.9f, 0.95f));
  cmd.entity(pt).insert(MiningProgressText{});
  cmd.entity(progress).add_child(pt);
  cmd.entity(section).add_children({row_area, progress});
  cmd.entity(root).add_children({title_plate(cmd, f, s.header), figures, section});
  const Entity grid = spawn_materials_box(cmd, root, f, s.accessible_materials, ctx.mekframe_slots);
  cmd.entity(root).add_child(panel_close_button(cmd, f, w.resource<LoadedLocalization>(), 2));
  cmd.entity(ctx.content).add_child(root);
  // The box is spawned in either case, but without mekframe slots its grid isn't offered for
  // navigation. The 0 columns say the same to rebuild_mining_navigation, which tests both.
  const bool with_grid = ctx.mekframe_slots > 0;
  // Put on the building, not on the panel: the marker switches the panel's systems on, and the
  // navigation data is found through the selected building.
  cmd.entity(building).insert(
      ActiveMiningMachineUi{},
      MiningMachineUiNav{slot, with_grid ? std::optional(grid) : std::nullopt, std::size_t(with_grid ? 4 : 0)});
  // The spawned slot and the inserted components have to exist before the focus is moved onto the
  // slot. The change of focus then sets off the first wiring and styling.
  w.flush();
  w.resource_mut<InputFocus>().set(slot);
}

void spawn_gas_extractor_panel(PanelContext& ctx) {
  // A static panel: it sets no marker on the building, no navigation and no focus, and so needs no
  // systems of its own.
  World& w = ctx.world;
  const auto& texts = w.resource<LoadedLocalization>();
  const auto s = building_panel_texts<SimpleUiStrings>(texts, "gas_extractor");
  const BaseUiAssets& f = w.resource<BaseUiAssets>();
  Commands cmd = w.commands();
  const Entity root = cmd.spawn(col(Val::Percent(100), Val::Px(400)), BackgroundColor{panel_bg(0.8f)}).id();
  Node hr = panel_node(Val::Percent(100), Val::Px(60));
  hr.padding = UiRect::all(Val::Px(20));
  hr.align_items = AlignItems::Center;
  hr.justify_content = JustifyContent::SpaceBetween;
  const Entity header = cmd.spawn(hr).id();
  Node cb = panel_node(Val::Px(30), Val::Px(30));
  cb.align_items = AlignItems::Center;
  cb.justify_content = JustifyContent::Center;
  // Built by hand, unlike the other panels' close buttons; the marker component is what makes it
  // known as the popup's close button.
  const Entity close =
      cmd.spawn(Button{}, cb, BackgroundColor{panel_rgba(0.7f, 0.2f, 0.2f, 0.8f)}, BuildingPopupCloseButton{}).id();
  cmd.entity(close).add_child(panel_text(cmd, texts.core.buildings.close, f.oxanium_bold, 20, Color::white()));
  cmd.entity(header).add_children({panel_text(cmd, s.header, f.oxanium_bold, 24, Color::white()), close});
  Node bn = col(Val::Percent(100), Val::Auto());
  bn.padding = UiRect::all(Val::Px(20));
  bn.align_items = AlignItems::Center;
  bn.justify_content = JustifyContent::Center;
  // The body takes the height the 60 px header leaves, 340 of 400, so the line of text stands in
  // the middle of it.
  bn.flex_grow = 1;
  const Entity body = cmd.spawn(bn).id();
  cmd.entity(body).add_child(panel_text(cmd, s.placeholder, f.oxanium_regular, 16, panel_rgba(0.8f, 0.8f, 0.8f)));
  cmd.entity(root).add_children({header, body});
  cmd.entity(ctx.content).add_child(root);
  w.flush();
}

void spawn_power_pole_panel(PanelContext& ctx) {
  World& w = ctx.world;
  const auto& texts = w.resource<LoadedLocalization>();
  const auto s = building_panel_texts<PowerGridUiStrings>(texts, "power_pole");
  const BaseUiAssets& f = w.resource<BaseUiAssets>();
  Commands cmd = w.commands();
  const Entity root = cmd.spawn(col(Val::Percent(100), Val::Px(400)), BackgroundColor{panel_bg(0.8f)}).id();
  Node sr;
  sr.margin = UiRect::px(22, 0, 12, 0);
  const Entity status_row = cmd.spawn(sr).id();
  Node sb;
  sb.padding = UiRect::px(12, 12, 4, 4);
  sb.border = UiRect::all(Val::Px(2));
  // The frame and the text inside carry separate markers, since one live row colours the border
  // and others set the text and its ink. Until the first update they show the text for no grid in
  // green.
  const Entity status_box = cmd.spawn(sb, BorderColor::all(grid_green()), GridStatusBox{}).id();
  const Entity status = panel_text(cmd, s.status_no_grid, f.oxanium_bold, 16, grid_green());
  cmd.entity(status).insert(GridStatusText{});
  cmd.entity(status_box).add_child(status);
  cmd.entity(status_row).add_child(status_box);
  // The bar gives way to its label and figures, which broke inside their words when the row was squeezed
  // ("Kapazitat", "10/4000 MW"); the row keeps the members list's margins on both sides.
  Node cr;
  cr.margin = UiRect::px(22, 22, 12, 0);
  cr.column_gap = Val::Px(10);
  cr.align_items = AlignItems::Center;
  const Entity cap_row = cmd.spawn(cr).id();
  // 300 px is the width the bar would like; the zero minimum lets it shrink below that when the
  // row is narrow.
  Node bar = panel_node(Val::Px(300), Val::Px(14));
  bar.min_width = Val::Px(0);
  bar.border = UiRect::all(Val::Px(1));
  const Entity b =
      cmd.spawn(bar, BackgroundColor{panel_rgba(0.1f, 0.1f, 0.12f, 0.6f)}, BorderColor::all(grid_green())).id();
  // The fill is a child measured in percent of the bar, so it stays right when the bar shrinks. It
  // starts empty and the live rows set its width and colour.
  cmd.entity(b).add_child(
      cmd.spawn(panel_node(Val::Percent(0), Val::Percent(100)), BackgroundColor{grid_green()}, GridCapacityBarFill{})
          .id());
  Node whole;
  whole.flex_shrink = 0;
  const Entity cap_text = panel_text(cmd, "--/-- MW", f.oxanium_regular, 13, grid_green());
  cmd.entity(cap_text).insert(GridCapacityBarText{}, whole);
  const Entity cap_label = panel_text(cmd, s.capacity_label, f.oxanium_regular, 13, label_blue());
  cmd.entity(cap_label).insert(whole);
  cmd.entity(cap_row).add_children({cap_label, b, cap_text});
  Node fr;
  fr.margin = UiRect::px(22, 0, 8, 0);
  fr.column_gap = Val::Px(12);
  fr.align_items = AlignItems::Center;
  const Entity figures = cmd.spawn(fr).id();
  // Builds one labelled figure and appends it to the row, so the order of the calls is the order
  // on screen. The marker is a generic parameter because each figure has a component type of its
  // own.
  const auto figure = [&](const std::string& label, Color c, const std::string& initial, auto marker) {
    Node fn;
    fn.align_items = AlignItems::Center;
    const Entity fe = cmd.spawn(fn).id();
    // The box grows around its figure: at 14 px high a 13 px text lost the tops and feet of its digits.
    Node bn = panel_node(Val::Auto(), Val::Auto());
    bn.min_width = Val::Px(65);
    bn.min_height = Val::Px(14);
    bn.padding = UiRect::px(4, 4, 0, 0);
    bn.margin = UiRect::px(6, 0, 0, 0);
    bn.border = UiRect::all(Val::Px(1));
    bn.align_items = AlignItems::Center;
    bn.justify_content = JustifyContent::Center;
    const Entity box = cmd.spawn(bn, BackgroundColor{panel_bg(0.8f)}, BorderColor::all(c)).id();
    const Entity v = panel_text(cmd, initial, f.oxanium_regular, 13, c);
    cmd.entity(v).insert(marker);
    cmd.entity(box).add_child(v);
    cmd.entity(fe).add_children({panel_text(cmd, label, f.oxanium_regular, 13, label_blue()), box});
    cmd.entity(figures).add_child(fe);
  };
  // The dashes are placeholders that the live rows replace through each marker.
  figure(s.production_label, grid_green(), "-- MW", GridProductionText{});
  figure(s.demand_label, panel_rgba(0.765f, 0.506f, 0.506f), "-- MW", GridDemandText{});
  figure(s.members_label, grid_green(), "--", GridMemberCount{});
  // The list takes the height left over and, with a zero minimum and its own scrolling, keeps a
  // long list of members from pushing the footer out of the 400 px panel.
  Node ml = col(Val::Auto(), Val::Auto());
  ml.flex_grow = 1;
  ml.min_height = Val::Px(0);
  ml.margin = UiRect::px(22, 22, 12, 0);
  ml.padding = UiRect::all(Val::Px(10));
  ml.border = UiRect::all(Val::Px(1));
  ml.row_gap = Val::Px(2);
  ml.overflow = Overflow::scroll_y();
  // update_power_pole_member_list asks for a single container with this marker, so a panel must
  // have exactly one. It is spawned empty and filled by that system.
  const Entity members = cmd.spawn(ml, BorderColor::all(panel_rgba(0.45f, 0.45f, 0.62f, 0.9f)), ScrollPosition{},
                                   GridMemberListContainer{})
                             .id();
  Node foot;
  foot.margin = UiRect::px(0, 22, 8, 10);
  // Pushes the reset button to the right, where the 22 px margin lines it up with the members
  // list's edge.
  foot.justify_content = JustifyContent::FlexEnd;
  const Entity footer = cmd.spawn(foot).id();
  Node rb;
  rb.padding = UiRect::px(16, 16, 6, 6);
  rb.border = UiRect::all(Val::Px(2));
  rb.align_items = AlignItems::Center;
  rb.justify_content = JustifyContent::Center;
  // Starts in the resting colours of update_power_pole_focus_styles, which highlights it once the
  // focus set below is noticed.
  const Entity reset =
      cmd.spawn(Button{}, rb, BorderColor::all(panel_slot_border()), BackgroundColor{panel_rgba(0.15f, 0.15f, 0.17f)},
                GridResetButton{}, Name{"PowerPole::ResetGrid"})
          .id();
  cmd.entity(reset).add_child(panel_text(cmd, s.reset_button, f.oxanium_bold, 14, Color::white()));
  cmd.entity(footer).add_child(reset);
  cmd.entity(root).add_children({title_plate(cmd, f, s.header), panel_close_button(cmd, f, texts, 2), status_row,
                                 cap_row, figures, members, footer});
  cmd.entity(ctx.content).add_child(root);
  // The marker goes on the pole itself because open_pole looks for it together with the
  // PowerGridNode on one entity. The reset button is all the navigation data this panel needs.
  cmd.entity(*ctx.building).insert(ActivePowerPoleUi{}, PowerPoleUiNav{reset});
  w.flush();
  // After the flush, so that the focused button exists. With the focus there, a press on opening
  // goes to handle_power_pole_focus_interact.
  w.resource_mut<InputFocus>().set(reset);
}

void spawn_logistics_inventory_panel(PanelContext& ctx, bool splitter) {
  World& w = ctx.world;
  const Entity building = *ctx.building;
  auto& state = w.resource_mut<LogisticsInventoryUiState>();
  // Opening a second building's panel takes the marker off the first, else the navigation would be
  // wired for both. The old building may have been removed meanwhile, hence the contains test; the
  // same building is skipped, as its components are overwritten below.
  if (state.building && state.building != building && w.contains(*state.building))
    w.entity_mut(*state.building).remove<ActiveLogisticsInventoryUi, LogisticsInventoryNav>();
  // The has test comes before the get, so a building without the expected component gives null and
  // ends in the panic with a clear text.
  const LogisticsBuffer* buffer = splitter ? (w.has<Splitter>(building) ? &w.get<Splitter>(building)->buffer : nullptr)
                                           : (w.has<Merger>(building) ? &w.get<Merger>(building)->buffer : nullptr);
  if (!buffer) panic("logistics inventory UI requires splitter or merger reference");
  // Only the slot count is needed later, so it is taken now and the pointer into the building's
  // component isn't used after the world changes.
  const std::size_t buffer_slots = buffer->inventory.slots.size();
  const auto& texts = w.resource<LoadedLocalization>();
  const auto s = building_panel_texts<LogisticsInventoryUiStrings>(texts, splitter ? "splitter" : "merger");
  const BaseUiAssets& f = w.resource<BaseUiAssets>();
  Commands cmd = w.commands();
  Node rn = col(Val::Percent(100), Val::Percent(100));
  rn.min_height = Val::Px(0);
  rn.flex_grow = 1;
  const Entity root = cmd.spawn(rn, BackgroundColor{panel_bg(0.8f)}).id();
  Node hr = panel_node(Val::Percent(100), Val::Px(64));
  hr.padding = UiRect::all(Val::Px(20));
  hr.align_items = AlignItems::Center;
  const Entity header = cmd.spawn(hr).id();
  cmd.entity(header).add_child(panel_text(cmd, s.header, f.oxanium_bold, 24, Color::white()));
  const Entity close = panel_close_button(cmd, f, texts, 4);
  cmd.entity(close).insert(BorderColor::all(panel_light_grey()));
  Node cr = panel_node(Val::Percent(100), Val::Auto());
  cr.min_height = Val::Px(0);
  cr.flex_grow = 1;
  cr.padding = UiRect::px(20, 20, 12, 20);
  cr.column_gap = Val::Px(24);
  cr.align_items = AlignItems::Stretch;
  const Entity columns = cmd.spawn(cr).id();
  // Both are set by logistics_column through its reference parameter and have to be read after
  // that call.
  Entity building_scroll, mekframe_scroll;
  const Entity left = logistics_column(cmd, f, s.building_inventory, building_scroll);
  // The reference names the inventory the grid's cells stand for, so splitter and merger differ
  // here while sharing the rest of the layout.
  const InventoryRef owner = splitter ? InventoryRef::splitter(building) : InventoryRef::merger(building);
  const Entity building_grid =
      spawn_inventory_grid(cmd, f.oxanium_regular, buffer_slots, owner, logistics_grid_style());
  cmd.entity(building_scroll).add_child(building_grid);
  const Entity right = logistics_column(cmd, f, s.mekframe_inventory, mekframe_scroll);
  std::optional<Entity> mekframe_grid;
  // Without mekframe slots the right column stays, with a line of text in place of the grid, and
  // mekframe_grid remains empty. The navigation and the quick transfer both read that as having no
  // second side.
  if (ctx.mekframe_slots > 0) {
    mekframe_grid = spawn_inventory_grid(cmd, f.oxanium_regular, ctx.mekframe_slots, InventoryRef::active_mekframe(),
                                         logistics_grid_style());
    cmd.entity(mekframe_scroll).add_child(*mekframe_grid);
  } else {
    cmd.entity(mekframe_scroll)
        .add_child(panel_text(cmd, s.mekframe_unavailable, f.oxanium_regular, 16, panel_rgba(0.8f, 0.8f, 0.8f)));
  }
  cmd.entity(columns).add_children({left, right});
  cmd.entity(root).add_children({header, close, columns});
  cmd.entity(ctx.content).add_child(root);
  // The column counts are the real widths of the grids: a buffer of 3 slots gives 3, one of 12
  // gives 5. Without a mekframe grid its columns are 0 and its scroll area is empty.
  const LogisticsInventoryNav nav{building_grid,
                                  building_scroll,
                                  close,
                                  std::min<std::size_t>(buffer_slots, 5),
                                  mekframe_grid,
                                  mekframe_grid ? std::min<std::size_t>(ctx.mekframe_slots, 5) : 0,
                                  mekframe_grid ? std::optional(mekframe_scroll) : std::nullopt};
  cmd.entity(building).insert(ActiveLogisticsInventoryUi{}, nav);
  w.flush();
  // Fetched anew after the flush. The write counts as a change of the resource, which sets off the
  // rebuild of the navigation, and the recorded building is what the wheel's condition compares
  // with the selection.
  w.resource_mut<LogisticsInventoryUiState>() = {building,        building_grid,       mekframe_grid,
                                                 building_scroll, nav.mekframe_scroll, close};
  // The close button takes the first focus, not a cell, so an interact press right after opening
  // doesn't pick up a stack.
  w.resource_mut<InputFocus>().set(close);
}

// ---- plug-ins

void MiningMachineUiPlugin::build(App& app) const {
  // The building is checked before the spawn function, which dereferences it.
  register_building_panel(app, {"mining_machine"}, [](PanelContext& ctx, const BuildingDefinition& def) {
    require_panel_building(ctx, def.id);
    spawn_mining_machine_panel(ctx);
  });
  const Condition open = any_with_component<ActiveMiningMachineUi>();
  // Wiring and styles follow changes of the focus, and spawning the panel causes the first one.
  // The interact handler and the live rows have no such condition and run every frame while the
  // panel is open.
  app.add_systems(Update, systems(systems(rebuild_mining_navigation).run_if(resource_changed<InputFocus>()),
                                  systems(update_mining_focus_styles).run_if(resource_changed<InputFocus>()),
                                  systems(navigate_menu_focus).run_if(input_layer_ready()),
                                  handle_mining_focus_interact, update_mining_production_status)
                              .in_set(BuildingUiSystems::Update)
                              .run_if(shown() && open));
}

void GasExtractorUiPlugin::build(App& app) const {
  // The building isn't checked here because spawn_gas_extractor_panel doesn't use it.
  register_building_panel(app, {"gas_extractor"},
                          [](PanelContext& ctx, const BuildingDefinition&) { spawn_gas_extractor_panel(ctx); });
}

void PowerPoleUiPlugin::build(App& app) const {
  register_building_panel(app, {"power_pole"}, [](PanelContext& ctx, const BuildingDefinition& def) {
    require_panel_building(ctx, def.id);
    spawn_power_pole_panel(ctx);
  });
  // The blink and figure systems take this resource unconditionally, so it has to exist before
  // they run.
  app.init_resource<PowerPoleTrippedBlinkState>();
  const Condition open = any_with_component<ActivePowerPoleUi>();
  // All of these stop when the panel closes, the blink timer included; it goes on from where it
  // stood when a pole is opened again.
  app.add_systems(
      Update,
      systems(update_tripped_blink_state, update_power_pole_grid_stats, update_power_pole_member_list,
              handle_grid_reset_button, systems(rebuild_power_pole_navigation).run_if(resource_changed<InputFocus>()),
              systems(update_power_pole_focus_styles).run_if(resource_changed<InputFocus>()),
              systems(navigate_menu_focus).run_if(input_layer_ready()), handle_power_pole_focus_interact)
          .in_set(BuildingUiSystems::Update)
          .run_if(shown() && open));
}

void LogisticsInventoryUiPlugin::build(App& app) const {
  // Two ids share one builder, and the definition's id decides which of them is meant.
  register_building_panel(app, {"merger", "splitter"}, [](PanelContext& ctx, const BuildingDefinition& def) {
    const Entity building = require_panel_building(ctx, def.id);
    const bool splitter = def.id == "splitter";
    // Checked here too, ahead of the test in the spawn function, so the panic can name the
    // building's id.
    if (!(splitter ? ctx.world.has<Splitter>(building) : ctx.world.has<Merger>(building)))
      panic(fmt::format("{}: missing component", def.id));
    spawn_logistics_inventory_panel(ctx, splitter);
  });
  app.init_resource<LogisticsInventoryUiState>().init_resource<LogisticsAutoTransferTracker>();
  const Condition open = logistics_open();
  // The selection is tested first because two empty values would compare equal and let the
  // condition hold with nothing selected.
  const Condition scroll_active = Condition([](Res<SelectedBuilding> sel, Res<LogisticsInventoryUiState> s) {
    return sel->entity && s->building == sel->entity;
  });
  // Not tied to an open panel: the system must also run without one, to take back an armed state.
  app.add_systems(Update, systems(capture_logistics_auto_transfer_state)
                              .in_set(BuildingUiSystems::Update)
                              .before(InventoryGridSystems::Shortcuts)
                              .run_if(shown()));
  // Armed only by a carry's press with a panel open, so the selection, focus and carry are there.
  app.add_systems(Update,
                  systems(logistics_inventory_auto_transfer)
                      .in_set(BuildingUiSystems::Update)
                      .after(InventoryGridSystems::Shortcuts)
                      .run_if(shown() && Condition([](Res<LogisticsAutoTransferTracker> t) { return t->armed; })));
  // The navigation is also rebuilt when the panel state is written, so opening another building's
  // panel rewires the map for its grids. The focus scroll needs a change of focus only, so it
  // doesn't undo wheel scrolling in between.
  app.add_systems(Update,
                  systems(systems(rebuild_logistics_inventory_navigation)
                              .run_if(resource_changed<LogisticsInventoryUiState>() || resource_changed<InputFocus>()),
                          systems(navigate_menu_focus).run_if(input_layer_ready()),
                          systems(sync_logistics_inventory_focus_scroll).run_if(resource_changed<InputFocus>()))
                      .in_set(BuildingUiSystems::Update)
                      .run_if(shown() && open));
  // Depends on the game state and on the panel belonging to the selected building, not on the
  // modes that shown() asks for.
  app.add_systems(Update, systems(update_logistics_inventory_scroll)
                              .in_set(BuildingUiSystems::Update)
                              .run_if(in_state(GameState::Game) && open && scroll_active));
}

}  // namespace tarn
