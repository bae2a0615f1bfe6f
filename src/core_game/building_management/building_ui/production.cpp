// The production panel of fabricators and furnaces: the builder, the two tabs, the live status, the recipe
// choice (a SelectRecipeRequest to the server; the panel follows the replicated MachineProduction) and the
// keyboard and gamepad navigation with the recipe list's scrolling.
//
// Sections:
//   builder      the status box, the production tab with its buffers and rates, the recipe list
//   tabs         the tab buttons and the page each shows
//   navigation   the focus map, the recipe list rebuilt on a permission change, interact on the focused node,
//                the list's scrolling
//   status       the live rows (ProductionRows) and the recipe choice with its header and row styles
//   plug-in      spawn_production_panel and the systems' schedule
#include <fmt/format.h>

#include "core_game/building_management/building_ui/building_ui.hpp"
#include "core_game/building_management/building_ui/live_rows.hpp"
#include "core_game/building_management/building_ui/panel_nodes.hpp"
#include "core_game/building_management/components.hpp"
#include "core_game/building_management/model.hpp"
#include "core_game/game_modes.hpp"
#include "core_game/item_logistics/items/item_registry.hpp"
#include "core_game/panic.hpp"
#include "core_game/production/recipe_registry.hpp"
#include "core_game/ui/widgets/inventory_grid/buffer_ops.hpp"
#include "core_game/ui/widgets/inventory_grid/gamepad.hpp"
#include "game_state.hpp"
#include "main_menu/focus/menu_focus.hpp"
#include "networking/events.hpp"
#include "serial/enum_ids.hpp"

namespace tarn {

using namespace tw::ecs;
using namespace tw::app;
using namespace tw::ui;

namespace {

// ---- builder

constexpr float kRecipeRowPitch = 73;

// The idle tab's fill is the tone an active tab uses for its text, so style_tab swaps the two
// roles when a tab opens.
Color inactive_tab() { return panel_ink(); }
Color label_blue() { return panel_rgba(0.427f, 0.576f, 0.694f); }

// Takes and returns the node by value, so it can wrap a panel_node call in one expression and
// leave a node passed by name unchanged.
Node column(Node n) {
  n.flex_direction = FlexDirection::Column;
  return n;
}

// A labelled value box of the status area (productivity or power).
template <class BoxM, class ValueM>
Entity status_box(Commands& cmd, const BaseUiAssets& f, const std::string& placeholder, Color c, float width) {
  Node n = panel_node(Val::Px(width), Val::Px(18));
  // The value box keeps its full width when the row gets tight. The label cell beside it gives way
  // instead, and panel_label shrinks its text to that cell.
  n.flex_shrink = 0;
  n.border = UiRect::all(Val::Px(1));
  n.align_items = AlignItems::Center;
  n.justify_content = JustifyContent::Center;
  const Entity b = cmd.spawn(n, BackgroundColor{panel_bg(0.8f)}, BorderColor::all(c), BoxM{}).id();
  // The placeholder stands until a live row writes the node marked ValueM. ProductionRows lists
  // the productivity markers but none for power.
  const Entity t = panel_text(cmd, placeholder, f.oxanium_regular, 13, c);
  cmd.entity(t).insert(ValueM{});
  cmd.entity(b).add_child(t);
  return b;
}

// Builds one row of the fabricator's status box. Two of these at 22 px plus the box's two 2 px
// borders fill its 48 px height exactly, so a taller row needs a taller box. The furnace lays out
// its own rows in spawn_status_box.
Entity status_row(Commands& cmd, const BaseUiAssets& f, const std::string& label, Entity box) {
  Node row = panel_node(Val::Percent(100), Val::Px(22));
  // The wide right padding keeps the value box clear of the glyph box that is laid over this
  // corner. The status box spans 270 to 510 across and the glyph starts at 466, so the value box
  // ends at 510 - 2 - 50 = 458, 8 px short of it.
  row.padding = UiRect::px(8, 50, 0, 0);
  row.column_gap = Val::Px(4);  // a right-aligned label would touch its value box
  row.align_items = AlignItems::Center;
  const Entity c = cmd.spawn(label_cell(JustifyContent::FlexEnd)).id();
  cmd.entity(c).add_child(panel_label(cmd, label, f.oxanium_regular, 13, label_blue(), 0));
  const Entity r = cmd.spawn(row).id();
  cmd.entity(r).add_children({c, box});
  return r;
}

// The caller gives the margin because the two machines place the glyph differently: the fabricator
// pulls it up over the finished status box, while the furnace makes it an ordinary item of the
// box's row and passes an empty margin.
Entity glyph_box(Commands& cmd, const BaseUiAssets& f, UiRect margin) {
  Node n = panel_node(Val::Px(35), Val::Px(35));
  n.margin = margin;
  n.border = UiRect::all(Val::Px(1));
  n.align_items = AlignItems::Center;
  n.justify_content = JustifyContent::Center;
  const Color c = panel_rgba(0.6f, 0.718f, 0.51f);
  const Entity b = cmd.spawn(n, BackgroundColor{panel_bg(0.8f)}, BorderColor::all(c)).id();
  cmd.entity(b).add_child(panel_text(cmd, "/", f.oxanium_regular, 32, c));
  return b;
}

Entity label_box(Commands& cmd, const BaseUiAssets& f, float width, const std::string& s) {
  Node n = panel_node(Val::Px(width), Val::Px(20));
  // The negative margins undo the parent's 10 px padding and 2 px border, so the plate sits on the
  // box's outer top left corner. They must change together with the padding of the input and
  // output boxes and the border of bordered_box.
  n.margin = UiRect::px(-12, 0, -12, 0);
  n.padding = UiRect::px(0, 0, 2, 0);
  return panel_plate(cmd, n, panel_light_grey(), s, f.oxanium_medium, 16, panel_ink());
}

// Overwrites any border the node already has. The node is a copy, so one prepared node can be
// handed in for several boxes.
Entity bordered_box(Commands& cmd, Node n, float alpha) {
  n.border = UiRect::all(Val::Px(2));
  return cmd.spawn(n, BorderColor::all(panel_light_grey()), BackgroundColor{panel_bg(alpha)}).id();
}

// The recipe buttons stand here in display order. That order is relied on later: navigation links
// neighbours by index, and focus scrolling turns the index into a pixel offset.
struct ModeList {
  std::vector<Entity> buttons;
  Entity scroll_area;
};

// Declared ahead because the panel's first build calls it here and refresh_production_recipes
// calls it again for an open panel. Both hand it a list node without children, and its result
// becomes the item_buttons of ProductionUiNav.
std::vector<Entity> fill_production_recipe_list(World& w, Commands& cmd, Entity l, const BaseUiAssets& f,
                                                BuildingType kind);

// Builds the selection header and, under it, a scroll area holding a single list node. The extra
// node lets the rows be thrown away and rebuilt while the scroll area, its position and its entity
// stay.
ModeList spawn_production_mode_list(World& w, Commands& cmd, Entity parent, const BaseUiAssets& f, BuildingType kind) {
  Node header = column(panel_node(Val::Percent(100), Val::Px(50)));
  header.margin = UiRect::px(0, 0, 0, 10);
  header.align_items = AlignItems::Center;
  header.justify_content = JustifyContent::Center;
  const Entity h = cmd.spawn(header).id();
  const Entity sel = panel_text(cmd, "Current Selection: None", f.oxanium_medium, 16, panel_rgba(0.8f, 0.8f, 0.85f));
  // The marker lets update_production_selection_display replace this text once the machine's
  // MachineProduction is there; until then it reads "None".
  cmd.entity(sel).insert(ProductionSelectionHeader{});
  Node divider = panel_node(Val::Percent(80), Val::Px(1));
  divider.margin = UiRect::px(0, 0, 5, 5);
  cmd.entity(h).add_children({sel, cmd.spawn(divider, BackgroundColor{panel_rgba(0.4f, 0.4f, 0.45f, 0.6f)}).id()});
  Node area = column(panel_node(Val::Percent(100), Val::Px(235)));
  // Without a minimum the layout may shrink the area to the room it has. The page offers 280 - 20
  // = 260 px inside its padding, while the header, its margin and the area together ask for 50 +
  // 10 + 235 = 295.
  area.min_height = Val::Px(0);
  area.overflow = Overflow::scroll_y();
  const Entity sa = cmd.spawn(area, ScrollPosition{}, ProductionScrollArea{}).id();
  Node list = column(panel_node(Val::Percent(100), Val::Auto()));
  // This gap and the 65 px row height add up to the 73 px of kRecipeRowPitch, which
  // sync_production_focus_scroll uses to find a row. Change one and the other must follow.
  list.row_gap = Val::Px(8);
  const Entity l = cmd.spawn(list).id();
  // The list must stay the scroll area's first child, as refresh_production_recipes finds it by
  // that position.
  cmd.entity(sa).add_child(l);
  cmd.entity(parent).add_children({h, sa});

  return ModeList{fill_production_recipe_list(w, cmd, l, f, kind), sa};
}

// The permitted recipes' buttons under the list node, in display order.
std::vector<Entity> fill_production_recipe_list(World& w, Commands& cmd, Entity l, const BaseUiAssets& f,
                                                BuildingType kind) {
  const std::string id{building_type_id(kind)};
  const auto& texts = w.resource<LoadedLocalization>();
  std::vector<Entity> buttons;
  for (GivenRecipe r : production_recipe_list(w, kind)) {
    const ResolvedRecipe* rec = w.resource<RecipeRegistry>().recipe(r);
    // A recipe that is offered but not registered, has no output or has no icon for its output
    // stops the program with the machine or recipe named, instead of leaving a row that cannot be
    // drawn or chosen properly.
    if (!rec) panic(fmt::format("{}: unknown recipe id {}", id, tw::serial::enum_name(r, "?")));
    if (rec->outputs.empty()) panic(fmt::format("{}: recipe {} has no outputs", id, tw::serial::enum_name(r, "?")));
    // The first output stands for the whole recipe: it gives the row its icon, name and
    // description, and later the name in the selection header. A recipe giving A and B is
    // therefore listed as A.
    const ItemType o = rec->outputs.front().item;
    const auto* icon = w.resource<ItemRegistry>().item_icon(o);
    if (!icon) panic(fmt::format("Missing icon for recipe output: {}", tw::serial::enum_name(r, "?")));
    Node bn = panel_node(Val::Percent(100), Val::Px(65));
    bn.padding = UiRect::all(Val::Px(8));
    bn.border = UiRect::all(Val::Px(1));
    bn.align_items = AlignItems::Center;
    // The button carries both ids: the recipe is what a press requests and what the selection is
    // compared with, the item only serves for the shown name. The node's name counts positions
    // from 0, so after a rebuild "Production::Recipe0" may be a different recipe.
    const Entity b = cmd.spawn(Button{}, bn, BorderColor::all(panel_rgba(0.3f, 0.3f, 0.35f, 0.6f)),
                               BackgroundColor{panel_rgba(0.1f, 0.1f, 0.12f, 0.8f)}, ProductionItemButton{o, r},
                               Name{"Production::Recipe" + std::to_string(buttons.size())})
                         .id();
    Node frame = panel_node(Val::Px(50), Val::Px(50));
    frame.margin = UiRect::px(0, 12, 0, 0);
    frame.border = UiRect::all(Val::Px(1));
    frame.align_items = AlignItems::Center;
    frame.justify_content = JustifyContent::Center;
    const Entity fr =
        cmd.spawn(frame, BorderColor::all(panel_slot_border()), BackgroundColor{panel_rgba(0.15f, 0.15f, 0.18f, 0.9f)})
            .id();
    cmd.entity(fr).add_child(cmd.spawn(panel_node(Val::Px(48), Val::Px(48)), ImageNode{*icon}).id());
    Node col = column(Node{});
    col.flex_grow = 1;
    col.justify_content = JustifyContent::Center;
    const Entity c = cmd.spawn(col).id();
    // Missing item texts are tolerated, unlike a missing icon: the row then shows "-" and no
    // description.
    const auto* details = item_by_kind(texts.core.items, std::size_t(o));
    cmd.entity(c).add_children(
        {panel_text(cmd, details ? details->name : "-", f.oxanium_medium, 16, panel_rgba(0.8f, 0.8f, 0.85f)),
         panel_text(cmd, details ? details->short_description : "", f.oxanium_regular, 11,
                    panel_rgba(0.6f, 0.6f, 0.65f))});
    cmd.entity(b).add_children({fr, c});
    cmd.entity(l).add_child(b);
    // Pushed in the same order as the rows are added under the list, so an index in this vector is
    // also the row's place on screen.
    buttons.push_back(b);
  }
  return buttons;
}

// Collects the entities spawn_production_panel needs after the build, to attach the box to the
// root and to fill ProductionUiNav.
struct ProductionTab {
  ModeList list;
  Entity box, production_tab, mode_tab, input_slot, output_slot;
};

template <class ButtonM, class TextM>
Entity tab_button(Commands& cmd, const BaseUiAssets& f, Node n, Color bg, const std::string& s, Color ink,
                  const char* name) {
  // The border starts in the colour of the fill and so does not show. It still takes its 2 px from
  // the start, and style_tab recolours it when the tab gains the focus.
  n.border = UiRect::all(Val::Px(2));
  n.align_items = AlignItems::Center;
  n.justify_content = JustifyContent::Center;
  const Entity b = cmd.spawn(Button{}, n, BackgroundColor{bg}, BorderColor::all(bg), ButtonM{}, Name{name}).id();
  constexpr float kBordersAndRoom = 8;
  // The label may use the button's width less these 8 px, which cover the two 2 px borders and 4
  // px of room: 89 px in the 97 px tab and 134 px in the 142 px one. Longer words shrink.
  const Entity t = panel_label(cmd, s, f.oxanium_regular, 16, ink, kBordersAndRoom);
  cmd.entity(t).insert(TextM{});
  // The text has to be a direct child of the button, because style_tab looks for the ink to change
  // among the button's own children only.
  cmd.entity(b).add_child(t);
  return b;
}

// Builds both pages at once and leaves switching to their display value, so entities such as the
// buffer slots and recipe buttons survive a tab change and the navigation can keep referring to
// them.
ProductionTab spawn_production_tab(World& w, Commands& cmd, Entity building, const BaseUiAssets& f,
                                   const ProductionUiStrings& s, BuildingType kind) {
  const bool furnace = kind == BuildingType::Furnace;
  Node pn = column(panel_node(Val::Px(488), Val::Px(305)));
  pn.margin = UiRect::px(23, 0, furnace ? 8 : 20, 0);
  ProductionTab out{};
  out.box = bordered_box(cmd, pn, 0.65f);
  Node bar = panel_node(Val::Percent(100), Val::Px(20));
  // Lifts the bar out of the box. The content starts 2 px inside the border, so a margin of -22
  // puts the 20 px bar from -20 to 0, standing exactly on the box's outer top edge.
  bar.margin = UiRect::px(0, 0, -22, 0);
  const Entity p1 = cmd.spawn(bar).id();
  Node tb1 = panel_node(Val::Px(97), Val::Px(20));
  // Cancels the box's 2 px left border, so the first tab lines up with the outer edge.
  tb1.margin = UiRect::px(-2, 0, 0, 0);
  out.production_tab = tab_button<ProductionTabButton, ProductionTabText>(
      cmd, f, tb1, panel_light_grey(), s.production_tab, panel_ink(), "Production::ProductionTab");
  // The idle measures of the mode tab, 18 px high and 4 px from its neighbour. style_tab repeats
  // these numbers and must be kept in step.
  Node tb2 = panel_node(Val::Px(142), Val::Px(18));
  tb2.margin = UiRect::px(4, 0, 0, 0);
  out.mode_tab = tab_button<ProductionModeTabButton, ProductionModeTabText>(
      cmd, f, tb2, inactive_tab(), s.production_mode_tab, panel_rgba(0.682f, 0.682f, 0.682f, 0.96f),
      "Production::ModeTab");
  cmd.entity(p1).add_children({out.production_tab, out.mode_tab});

  Node p2n = column(panel_node(Val::Percent(100), Val::Px(280)));
  p2n.padding = UiRect::px(furnace ? 12 : 10, furnace ? 12 : 10, 10, 10);
  p2n.row_gap = Val::Px(furnace ? 12 : 0);
  const Entity p2 = cmd.spawn(p2n, ProductionTabContent{}).id();
  // The boxes grow past their heights when their rate rows take two lines.
  Node p2an = panel_node(Val::Percent(100), Val::Auto());
  p2an.min_height = Val::Px(furnace ? 180 : 190);
  p2an.column_gap = Val::Px(12);
  const Entity p2a = cmd.spawn(p2an).id();
  // One node describes both the input and the output box; bordered_box takes a copy each time, so
  // the second box starts from the same values.
  Node io = column(panel_node(Val::Px(230), Val::Auto()));
  io.min_height = Val::Px(furnace ? 210 : 160);
  io.padding = UiRect::all(Val::Px(10));
  io.row_gap = Val::Px(8);
  const Entity in = bordered_box(cmd, io, 0.65f);
  // The slot stores the building's entity in its drop target. The entity is also kept in the
  // result, since navigation and the interact key compare the focus with it.
  out.input_slot = panel_buffer_slot<BufferInputDropTarget, ProductionInputIcon, ProductionInputBufferText>(
      cmd, f, building, "Production::InputBuffer");
  cmd.entity(in).add_children(
      {label_box(cmd, f, furnace ? 80 : 70, s.input_label), out.input_slot,
       panel_rate_row<ProductionIdealInputBox, ProductionIdealInputValue, ProductionIdealInputItem>(
           cmd, f, s.ideal_input_label, s.items_per_min_label, {13, 15, 12})});
  const Entity outb = bordered_box(cmd, io, 0.65f);
  out.output_slot = panel_buffer_slot<BufferOutputDropTarget, ProductionOutputIcon, ProductionOutputBufferText>(
      cmd, f, building, "Production::OutputBuffer");
  // The output box has a second rate row for the actual rate next to the ideal one; the input box
  // shows the ideal rate alone.
  cmd.entity(outb).add_children(
      {label_box(cmd, f, 80, s.output_label), out.output_slot,
       panel_rate_row<ProductionIdealOutputBox, ProductionIdealOutputValue, ProductionIdealOutputItem>(
           cmd, f, s.ideal_output_label, s.items_per_min_label, {13, 15, 12}),
       panel_rate_row<ProductionActualOutputBox, ProductionActualOutputValue, ProductionActualOutputItem>(
           cmd, f, s.actual_output_label, s.items_per_min_label, {13, 15, 12})});
  cmd.entity(p2a).add_children({in, outb});
  Node p2bn = panel_node(Val::Px(300), Val::Px(30));
  p2bn.margin = UiRect::px(0, 0, furnace ? 32 : 20, 0);
  p2bn.padding = UiRect::all(Val::Px(5));
  p2bn.align_items = AlignItems::Center;
  p2bn.justify_content = JustifyContent::Center;
  p2bn.align_self = AlignSelf::Center;
  const Entity p2b = bordered_box(cmd, p2bn, 0.8f);
  const Entity progress = panel_text(cmd, "Progress: 0%", f.oxanium_regular, 16, label_blue());
  cmd.entity(progress).insert(ProductionProgressText{});
  cmd.entity(p2b).add_child(progress);
  cmd.entity(p2).add_children({p2a, p2b});

  Node p3n = column(panel_node(Val::Percent(100), Val::Px(280)));
  p3n.padding = UiRect::all(Val::Px(10));
  // The recipe page starts out of the layout, matching the focus that spawn_production_panel puts
  // on the production tab.
  p3n.display = Display::None;
  const Entity p3 = cmd.spawn(p3n, ProductionModeTabContent{}).id();
  out.list = spawn_production_mode_list(w, cmd, p3, f, kind);
  cmd.entity(out.box).add_children({p1, p2, p3});
  return out;
}

// The title, the status box (with the glyph box placed per machine) and the materials box.
void spawn_status_box(Commands& cmd, Entity root, const BaseUiAssets& f, const ProductionUiStrings& s, bool furnace) {
  // Value boxes narrower than 85 leave the labels room (a long German label in a wide fallback font): the
  // whole megawatts and percentages they show need less than 70.
  const float value_width = furnace ? 70 : 75;
  const Entity prod = status_box<ProductionProductivityValueBox, ProductionProductivityValue>(
      cmd, f, "85%", panel_rgba(0.765f, 0.506f, 0.506f), value_width);
  const Entity power = status_box<PowerDisplayValueBox, PowerDisplayValue>(
      cmd, f, "-- MW", panel_rgba(0.498f, 0.651f, 0.388f), value_width);
  if (!furnace) {
    Node sn = column(panel_node(Val::Px(240), Val::Px(48)));
    // The top margin takes back the 28 px height of the title above, so the status box starts
    // level with the title, to its right. It relies on the title having been added to the root
    // first.
    sn.margin = UiRect::px(270, 0, -28, 0);
    sn.border = UiRect::all(Val::Px(2));
    const Entity box = cmd.spawn(sn, BorderColor::all(panel_light_grey())).id();
    cmd.entity(box).add_children({status_row(cmd, f, s.productivity, prod), status_row(cmd, f, s.power_use, power)});
    // The glyph box follows the status box in the column and is pulled back over it. Measured from
    // the root's top, the status box runs from 14 to 62, so with -42 the glyph starts at 20 and
    // its 35 px end at 55, about centred.
    cmd.entity(root).add_children({box, glyph_box(cmd, f, UiRect::px(466, 0, -42, 0))});
    return;
  }
  Node sn = panel_node(Val::Px(239), Val::Px(60));
  sn.margin = UiRect::px(272, 0, -28, 0);
  sn.padding = UiRect::px(12, 12, 6, 6);
  sn.border = UiRect::all(Val::Px(2));
  sn.align_items = AlignItems::Center;
  sn.justify_content = JustifyContent::SpaceBetween;
  const Entity box = cmd.spawn(sn, BorderColor::all(panel_light_grey())).id();
  Node s0n = column(panel_node(Val::Px(170), Val::Auto()));
  // The 170 px are only the starting width. The column grows into what the borders, padding and
  // glyph leave: 239 - 4 - 24 - 35 = 176.
  s0n.flex_grow = 1;
  s0n.row_gap = Val::Px(6);
  s0n.justify_content = JustifyContent::SpaceEvenly;
  const Entity s0 = cmd.spawn(s0n).id();
  // The pairs hold pointers to the label strings, which live in the caller's texts for the whole
  // loop, and the value boxes already spawned above. Their order here is the order of the rows.
  for (auto [label, value] : {std::pair{&s.productivity, prod}, std::pair{&s.power_use, power}}) {
    Node rn = panel_node(Val::Percent(100), Val::Px(18));
    rn.column_gap = Val::Px(6);
    rn.align_items = AlignItems::Center;
    rn.justify_content = JustifyContent::SpaceBetween;
    const Entity r = cmd.spawn(rn).id();
    const Entity c = cmd.spawn(label_cell(JustifyContent::FlexStart)).id();
    cmd.entity(c).add_child(panel_label(cmd, *label, f.oxanium_regular, 13, label_blue(), 0));
    cmd.entity(r).add_children({c, value});
    cmd.entity(s0).add_child(r);
  }
  cmd.entity(box).add_children({s0, glyph_box(cmd, f, UiRect{})});
  cmd.entity(root).add_child(box);
}

// Finds the selected building with its open production panel, for code that works on the world
// directly. The returned pointer refers to a component in the world, so it should not be held
// across changes to the building's components.
std::optional<std::pair<Entity, const ProductionUiNav*>> open_panel(World& w) {
  const auto& sel = w.resource<SelectedBuilding>();
  // The selection can still name an entity that is gone, so its existence is checked before its
  // components are read.
  if (!sel.entity || !w.contains(*sel.entity) || !w.has<ActiveProductionUi>(*sel.entity)) return std::nullopt;
  const auto* nav = w.get<ProductionUiNav>(*sel.entity);
  if (!nav) return std::nullopt;
  return std::pair{*sel.entity, nav};
}

// ---- tabs

void handle_production_tab_clicks(
    Query<Entity, const Interaction&, Opt<const ProductionTabButton>, Changed<Interaction>,
          Or<With<ProductionTabButton>, With<ProductionModeTabButton>>>
        buttons,
    ResMut<ProductionTabState> tab, ResMut<InputFocus> focus) {
  // Only buttons whose interaction just changed are visited, so holding the pointer down switches
  // once. A button without ProductionTabButton must be the mode tab, as the filter admits no other
  // kind.
  for (auto [e, i, production] : buttons) {
    if (i != Interaction::Pressed) continue;
    *tab = production ? ProductionTabState::Production : ProductionTabState::ProductionMode;
    // The focus moves to the clicked tab as well. sync_production_tab_focus derives the open tab
    // from a focused tab button, so both ways of switching agree on the same page.
    focus->set(e);
  }
}

// Moving the focus onto a tab button opens its page without a press. Focus on any other node, such
// as a slot or a recipe, leaves the tab as it is.
void sync_production_tab_focus(Res<InputFocus> focus, Query<const ProductionUiNav&, With<ActiveProductionUi>> navs,
                               ResMut<ProductionTabState> tab) {
  if (!focus->focused) return;
  for (const ProductionUiNav& nav : navs) {
    // The tab is assigned only when it differs, because a write would count as a change and set
    // off the systems that wait for one.
    if (*focus->focused == nav.production_tab_button && tab.get() == ProductionTabState::ProductionMode)
      *tab = ProductionTabState::Production;
    else if (*focus->focused == nav.mode_tab_button && tab.get() == ProductionTabState::Production)
      *tab = ProductionTabState::ProductionMode;
  }
}

using TabButtons = Query<Entity, Mut<BackgroundColor>, Mut<BorderColor>, Mut<Node>, Opt<const Children>,
                         Has<ProductionModeTabButton>, Or<With<ProductionTabButton>, With<ProductionModeTabButton>>>;

// Styles one tab from two facts, whether its page is open and whether it has the focus. The focus
// wins in fill, border and ink; size and border widths depend on the open page alone.
void style_tab(TabButtons::Item button, bool active, bool focused, Query<Mut<TextColor>>& inks) {
  auto [e, bg, border, node, kids, mode_tab] = button;
  (void)e;
  const Color back = focused ? panel_rgba(1.0f, 0.75f, 0.35f, 0.25f) : active ? panel_light_grey() : inactive_tab();
  const Color edge = focused ? panel_rgba(1.0f, 0.75f, 0.35f) : active ? panel_light_grey() : inactive_tab();
  bg.set_if_neq(BackgroundColor{back});
  set_border(border, BorderColor::all(edge));
  // Layout changes are collected in a copy and written back once, and only if something differs,
  // so an unchanged tab does not count as a changed node each frame.
  Node n = node.get();
  // The open tab has no bottom border and so runs into the page below it.
  n.border = active ? UiRect::px(2, 2, 2, 0) : UiRect::all(Val::Px(2));
  // Only the mode tab changes size. Open, it is 20 px high with a gap of 2; idle, 18 px with a gap
  // of 4. The production tab keeps its 20 px.
  if (mode_tab) {
    n.height = Val::Px(active ? 20 : 18);
    n.margin = UiRect::px(active ? 2 : 4, 0, 0, 0);
  }
  node.set_if_neq(n);
  const Color ink = focused ? Color::white() : active ? panel_ink() : panel_rgba(0.682f, 0.682f, 0.682f, 0.96f);
  if (kids)
    for (Entity c : kids->list())
      if (auto t = inks.get(c)) t->set_if_neq(TextColor{ink});
}

void update_production_tab_content(Res<ProductionTabState> tab, Res<InputFocus> focus,
                                   Query<Mut<Node>, With<ProductionTabContent>> production_pages,
                                   Query<Mut<Node>, With<ProductionModeTabContent>> mode_pages, TabButtons buttons,
                                   Query<Mut<TextColor>> inks) {
  // This runs on every frame with an open panel rather than on a change, so the pages and tabs
  // also settle right after the panel is spawned. Each write below is therefore guarded by a
  // comparison.
  const bool production = *tab == ProductionTabState::Production;
  for (auto n : production_pages) {
    Node next = n.get();
    next.display = production ? Display::Flex : Display::None;
    n.set_if_neq(next);
  }
  for (auto n : mode_pages) {
    Node next = n.get();
    next.display = production ? Display::None : Display::Flex;
    n.set_if_neq(next);
  }
  for (auto button : buttons) {
    // The positions 0 and 5 follow the order of types in TabButtons, as do the names unpacked in
    // style_tab. Reordering that query means changing both places.
    const Entity e = std::get<0>(button);
    const bool mode_tab = std::get<5>(button);
    style_tab(button, mode_tab ? !production : production, focus->focused == e, inks);
  }
}

// ---- navigation

using OpenProductionPanels = Query<const ProductionUiNav&, With<ActiveProductionUi>>;

void wire_production_panels(const OpenProductionPanels& open, bool production, const MaterialsCells& materials,
                            DirectionalNavigationMap& map) {
  // The map is rebuilt from nothing, so no edge to a despawned button or cell remains. Everything
  // the open panel needs has to be added again below.
  map.clear();
  for (const ProductionUiNav& nav : open) {
    const Entity p = nav.production_tab_button, m = nav.mode_tab_button, i = nav.input_slot, o = nav.output_slot;
    map.add_edge(m, p, CompassOctant::West);
    map.add_edge(p, i, CompassOctant::South);
    map.add_edge(i, p, CompassOctant::North);
    map.add_symmetrical_edge(i, o, CompassOctant::East);
    // The mode tab is given more than one South neighbour in the course of this function: the
    // output slot here, then the first recipe, then on the production page the input slot. The
    // order of the calls therefore matters.
    map.add_edge(m, o, CompassOctant::South);
    map.add_edge(o, m, CompassOctant::North);
    // The check protects front() when no recipe is permitted; the tab then keeps its way to the
    // output slot. With three recipes the chain is tab to 0, 0 to 1 and 1 to 2, each with its way
    // back.
    if (!nav.item_buttons.empty()) {
      map.add_symmetrical_edge(m, nav.item_buttons.front(), CompassOctant::South);
      for (std::size_t k = 1; k < nav.item_buttons.size(); ++k)
        map.add_symmetrical_edge(nav.item_buttons[k - 1], nav.item_buttons[k], CompassOctant::South);
    }
    map.add_edge(p, m, CompassOctant::East);
    // The grid is none when the mekframe has no slots. The column count must also be above zero
    // because the loop below advances by it and would otherwise never end.
    if (nav.materials_grid && nav.materials_columns > 0) {
      const auto cells = grid_cells(materials, *nav.materials_grid);
      wire_grid(map, cells, nav.materials_columns, m);
      // Walks down the first column and joins the output slot to the first cell that exists. With
      // 4 columns it tries slots 0, 4 and 8; a missing cell is an empty entry and is passed over.
      for (std::size_t k = 0; k < cells.size(); k += nav.materials_columns)
        if (cells[k]) {
          map.add_symmetrical_edge(o, *cells[k], CompassOctant::East);
          break;
        }
      map.add_edge(p, m, CompassOctant::East);
      // Joins the mode tab to the first existing cell in slot order, whatever its column. If slot
      // 0 exists, both loops pick it: the output slot and the tab each lead East to it, and the
      // way West is set last towards the tab.
      for (const auto& c : cells)
        if (c) {
          map.add_symmetrical_edge(m, *c, CompassOctant::East);
          break;
        }
    }
    // On the production page the recipe list is hidden, so South from the mode tab has to lead to
    // the input slot instead. The edge is symmetrical and also leads North from the slot to this
    // tab.
    if (production) map.add_symmetrical_edge(m, i, CompassOctant::South);
  }
}

void rebuild_production_navigation(OpenProductionPanels open, Res<ProductionTabState> tab, MaterialsCells materials,
                                   ResMut<DirectionalNavigationMap> map) {
  // With no production panel open the map is left alone, because wiring starts by clearing it and
  // would wipe the links of whatever else uses it.
  if (open.is_empty()) return;
  wire_production_panels(open, *tab == ProductionTabState::Production, materials, *map);
}

// A recipe granted or taken while the panel is open: the list is built again under its scroll area. A focused
// recipe keeps the focus on its new button; the focus of one that went falls back to the tab above the list.
// Exclusive: the list is rebuilt with the builders the panel's spawn uses, which read the world.
void refresh_production_recipes(World& w) {
  const auto open = open_panel(w);
  if (!open) return;
  const auto [building, nav] = *open;
  const auto* kids = w.get<Children>(nav->scroll_area);
  if (!kids || kids->list().empty()) return;
  const Entity list = kids->list().front();
  // Copied out before the world is changed, so nothing below reads through the nav pointer
  // obtained above; the component is looked up afresh when it is updated.
  const Entity mode_tab = nav->mode_tab_button;
  const auto focused = w.resource<InputFocus>().focused;
  // The focus may point to an entity that is gone or is no recipe button. In both cases no recipe
  // is remembered and the focus is left untouched further down.
  const auto* was = focused && w.contains(*focused) ? w.get<ProductionItemButton>(*focused) : nullptr;
  // The recipe is remembered rather than the button, since the button is about to be despawned and
  // only the recipe can be found again among the new ones.
  const std::optional<GivenRecipe> focused_recipe = was ? std::optional(was->recipe) : std::nullopt;
  // Removes the old rows but keeps the list node itself. This must come before the refill, or old
  // and new rows would stand together.
  w.entity_mut(list).despawn_children();
  Commands cmd = w.commands();
  auto buttons = fill_production_recipe_list(w, cmd, list, w.resource<BaseUiAssets>(), w.get<Building>(building)->kind);
  // The new buttons are only queued until this point. The flush has to come before the loop below,
  // which reads their ProductionItemButton from the world.
  w.flush();
  if (focused_recipe) {
    auto& focus = w.resource_mut<InputFocus>();
    // The fallback is set first and replaced if the recipe is still listed. That way the focus
    // never stays on a despawned button.
    focus.set(mode_tab);
    for (Entity b : buttons)
      if (w.get<ProductionItemButton>(b)->recipe == *focused_recipe) focus.set(b);
  }
  // The new buttons must be stored before the wiring, which reads item_buttons from this
  // component.
  w.get_mut<ProductionUiNav>(building)->item_buttons = std::move(buttons);
  // Wired here directly because rebuild_production_navigation waits for a change of tab or focus.
  // If the focus was elsewhere, neither changes, and the map would keep pointing to the old rows.
  wire_production_panels(w.query<const ProductionUiNav&, With<ActiveProductionUi>>(),
                         w.resource<ProductionTabState>() == ProductionTabState::Production,
                         w.query<Entity, const AccessibleMaterialsCell&, const ChildOf&>(),
                         w.resource_mut<DirectionalNavigationMap>());
}

void update_production_focus_styles(
    Res<InputFocus> focus,
    Query<Entity, Mut<BackgroundColor>, Mut<BorderColor>, Or<With<BufferInputDropTarget>, With<BufferOutputDropTarget>>>
        slots) {
  // Every slot is restyled, not just the focused one, so the slot that lost the focus returns to
  // its plain look in the same pass.
  for (auto [e, bg, border] : slots) style_panel_slot(focus->focused == e, *bg, *border);
}

// A focused buffer slot's stack goes into the mekframe's inventory; a focused recipe row is chosen.
void handle_production_focus_interact(InteractPress interact, Res<InputFocus> focus, Res<SelectedBuilding> sel,
                                      Query<const ProductionUiNav&, With<ActiveProductionUi>> navs,
                                      Query<const ProductionItemButton&> buttons,
                                      MessageWriter<SelectRecipeRequest> requests, Commands cmd) {
  // Gives nothing unless interact was pressed, something has the focus and the selected building
  // has an open production panel, so the branches below can use all three without checks.
  const auto at = pressed_in_panel(bool(interact), *focus, *sel, navs);
  if (!at) return;
  const Entity building = at->building;
  if (at->focused == at->nav.input_slot) {
    // The 0 is the slot to take from in the source inventory, in the place where
    // handle_accessible_focus_interact passes the index of the focused cell.
    send_inventory_transfer_request(belt_buffer_ref<BeltInputBuffer>(building), InventoryRef::active_mekframe(), 0,
                                    cmd);
  } else if (at->focused == at->nav.output_slot) {
    send_inventory_transfer_request(belt_buffer_ref<BeltOutputBuffer>(building), InventoryRef::active_mekframe(), 0,
                                    cmd);
  } else if (const auto b = buttons.get(at->focused)) {
    const auto& rows = at->nav.item_buttons;
    // The focused button must belong to this panel's current list before its recipe is requested
    // for the selected building; a recipe button from anywhere else is ignored.
    if (std::find(rows.begin(), rows.end(), at->focused) != rows.end())
      requests.write(SelectRecipeRequest{building, b->recipe});
  }
}

// A mekframe cell focused in the materials grid goes into the machine's input buffer.
void handle_accessible_focus_interact(InteractPress interact, Res<InputFocus> focus, Res<SelectedBuilding> sel,
                                      GridCells cells, GridOwners owners, Commands cmd) {
  const auto focused = focus->focused;
  const auto building = sel->entity;
  // There is no test for an open production panel here, as the schedule runs this system only
  // while one is open.
  if (!interact || !focused || !building) return;
  const auto cell = grid_slot(cells, owners, *focused);
  // Only cells showing the active mekframe's inventory are sent. A focused cell of another
  // inventory, or a node that is no grid cell, does nothing.
  if (!cell || cell->second.kind != InventoryRef::Kind::ActiveMekframe) return;
  send_inventory_transfer_request(InventoryRef::active_mekframe(), belt_buffer_ref<BeltInputBuffer>(*building),
                                  cell->first, cmd);
}

void update_production_scroll(
    MessageReader<MouseWheelMessage> wheels, Res<tw::input::ButtonInput<tw::input::KeyCode>> keys,
    Query<Mut<ScrollPosition>, const Node&, const ComputedNode&, With<ProductionScrollArea>> areas) {
  using tw::input::KeyCode;
  const bool ctrl = keys->pressed(KeyCode::ControlLeft) || keys->pressed(KeyCode::ControlRight);
  for (const MouseWheelMessage& m : wheels.read()) {
    // A line step counts as 24 px, while pixel deltas are used as they come. The factor -2 turns
    // and doubles the motion: a delta of -1 line moves the position by -2 * -1 * 24 = 48 px
    // further down the list.
    const float unit = m.unit == WheelUnit::Line ? 24.0f : 1.0f;
    float dx = -2 * m.delta.x * unit, dy = -2 * m.delta.y * unit;
    // With either Ctrl key held the two axes change places, so a vertical wheel scrolls sideways
    // where the node allows it. The recipe area scrolls in y only, so there such a motion has no
    // effect.
    if (ctrl) std::swap(dx, dy);
    for (auto [pos, node, computed] : areas) {
      // The furthest scroll is the content beyond the visible size, converted by the inverse scale
      // factor. Content of 600 in a size of 400 at a factor of 0.5 gives 100. Content that fits
      // gives a negative difference, raised to 0, which pins the list at its top.
      const float max_y = std::max(0.0f, (computed.content_size.y - computed.size.y) * computed.inverse_scale_factor);
      const float max_x = std::max(0.0f, (computed.content_size.x - computed.size.x) * computed.inverse_scale_factor);
      if (node.overflow.y == OverflowAxis::Scroll && dy != 0) pos->y = std::clamp(pos.get().y + dy, 0.0f, max_y);
      if (node.overflow.x == OverflowAxis::Scroll && dx != 0) pos->x = std::clamp(pos.get().x + dx, 0.0f, max_x);
    }
  }
}

// Brings the focused recipe to the top of the list when the focus moves, for instance by keyboard
// or gamepad. A focus outside the recipe list leaves the scroll position alone.
void sync_production_focus_scroll(Res<InputFocus> focus, Res<SelectedBuilding> sel,
                                  Query<const ProductionUiNav&, With<ActiveProductionUi>> navs,
                                  Query<Mut<ScrollPosition>> scrolls) {
  const auto focused = focus->focused;
  const auto nav = sel->entity ? navs.get(*sel->entity) : Maybe<const ProductionUiNav&>{};
  if (!focused || !nav) return;
  const auto& buttons = nav->item_buttons;
  const auto it = std::find(buttons.begin(), buttons.end(), *focused);
  if (it == buttons.end()) return;
  // Rows have equal pitch, so the position follows from the index alone: the first row gives 0 and
  // the third 2 * 73 = 146.
  const float target = std::max(float(it - buttons.begin()) * kRecipeRowPitch, 0.0f);
  auto pos = scrolls.get(nav->scroll_area);
  // Differences of up to one pixel are ignored, so a position that already matches is not written
  // again.
  if (pos && std::abs(pos->get().y - target) > 1) (*pos)->y = target;
}

// ---- status

using ProductionMachines = Query<Opt<const BeltInputBuffer>, Opt<const BeltOutputBuffer>, Opt<const BuildingCycle>,
                                 Opt<const MachineProduction>, Opt<const ProductionTelemetry>>;

// The panel's live rows, fed by the selected machine.
using ProductionRows =
    PanelRows<TextRow<ProductionInputBufferText, input_buffer_line>,
              TextRow<ProductionOutputBufferText, output_buffer_line>, IconRow<ProductionInputIcon, input_buffer_item>,
              IconRow<ProductionOutputIcon, output_buffer_item>, TextRow<ProductionProgressText, progress_line>,
              TextRow<ProductionIdealInputValue, ideal_input_figure>,
              TextRow<ProductionIdealInputItem, ideal_input_item>,
              OutputRateRows<ProductionIdealOutputValue, ProductionIdealOutputItem, ProductionActualOutputValue,
                             ProductionActualOutputItem, ProductionActualOutputBox, ProductionProductivityValue,
                             ProductionProductivityValueBox>>;

void update_production_status(Res<SelectedBuilding> sel, ProductionMachines machines,
                              std::optional<Res<RecipeRegistry>> recipes, std::optional<Res<LoadedLocalization>> loc,
                              Res<Time<>> time, ProductionRows rows) {
  // While none of the rows' nodes exist there is nothing to show, and returning here also skips
  // the component checks below.
  if (!sel->entity || rows.empty()) return;
  const auto machine = machines.get(*sel->entity);
  // All components in the query are optional, so an existing entity is found whatever it has.
  // Nothing is returned only when the selected entity itself is gone.
  if (!machine) return;
  const auto [in, out, cycle, production, telemetry] = *machine;
  // Both belt buffers and the cycle are required of a machine with this panel, and their absence
  // stops the program. MachineProduction and ProductionTelemetry may be missing and are passed on
  // as they are.
  if (!in) panic("production_ui: selected entity missing BeltInputBuffer");
  if (!out) panic("production_ui: selected entity missing BeltOutputBuffer");
  if (!cycle) panic("production_ui: selected entity missing BuildingCycle");
  rows.show(machine_source({production, cycle, telemetry, nullptr}, in, out, get_ptr(recipes), get_ptr(loc),
                           time->elapsed_secs_f64(), "No manufacturing capability"));
}

// The pointer leaving a recipe takes its focus along; a button the list rebuild just made was never under it.
void handle_production_item_focus(
    Query<Entity, Ref<Interaction>, Changed<Interaction>, With<ProductionItemButton>> buttons,
    ResMut<InputFocus> focus) {
  // Hovering moves the focus, and leaving clears it only if the button still has it. When the
  // pointer goes from one row to the next and the new row is visited first, the old row finds the
  // focus elsewhere and leaves it there.
  for (auto [e, i] : buttons) {
    if (*i == Interaction::Hovered)
      focus->set(e);
    else if (*i == Interaction::None && !i.is_added() && focus.get().focused == e)
      focus->clear();
  }
}

void handle_production_item_selection(
    Query<const Interaction&, const ProductionItemButton&, Changed<Interaction>> buttons, Res<SelectedBuilding> sel,
    Commands cmd) {
  // The press only sends a request. The row does not light up as selected until the machine's
  // MachineProduction carries the recipe, so the panel shows what was accepted, not what was
  // clicked.
  if (!sel->entity) return;
  for (auto [i, b] : buttons)
    if (i == Interaction::Pressed) cmd.write_message(SelectRecipeRequest{*sel->entity, b.recipe});
}

using RecipeButtons =
    Query<Entity, const ProductionItemButton&, const Interaction&, Mut<BackgroundColor>, Mut<BorderColor>>;

void update_production_selection_display(Res<SelectedBuilding> sel, Query<const MachineProduction&> machines,
                                         std::optional<Res<LoadedLocalization>> texts, Res<InputFocus> focus,
                                         RecipeButtons buttons,
                                         Query<Mut<Text>, With<ProductionSelectionHeader>> headers) {
  const auto prod = sel->entity ? machines.get(*sel->entity) : Maybe<const MachineProduction&>{};
  if (!prod) return;
  const auto selected = prod->selected_recipe_id;
  std::string header = "Current Selection: None";
  if (selected) {
    // The enum name is the fallback when the selected recipe has no button, for example because
    // its permission was taken away while the machine kept it. Otherwise the loop replaces it with
    // the display name of the button's output item.
    std::string name{tw::serial::enum_name(*selected, "?")};
    for (auto [e, b, i, bg, border] : buttons)
      if (b.recipe == *selected) {
        name = item_display_name(get_ptr(texts), b.output_item);
        break;
      }
    header = fmt::format("Current Selection: {}", name);
  }
  set_texts(headers, header);
  const auto focused = focus->focused;
  for (auto [e, b, i, bg, border] : buttons) {
    // Selection outranks the highlight: a selected row looks the same with or without the pointer.
    // The pointer and the focus count equally for the highlight, so either input method lights a
    // row.
    const bool is_selected = selected && *selected == b.recipe;
    const bool lit = i != Interaction::None || focused == e;
    bg.set_if_neq(BackgroundColor{is_selected ? panel_rgba(0.2f, 0.25f, 0.35f, 0.9f)
                                  : lit       ? panel_rgba(0.15f, 0.15f, 0.18f, 0.9f)
                                              : panel_rgba(0.1f, 0.1f, 0.12f, 0.8f)});
    set_border(border, BorderColor::all(is_selected ? panel_rgba(0.427f, 0.576f, 0.694f, 1.0f)
                                        : lit       ? panel_rgba(0.427f, 0.576f, 0.694f, 0.8f)
                                                    : panel_rgba(0.3f, 0.3f, 0.35f, 0.6f)));
  }
}

// Tests the selected building's definition id rather than the open panel. The pointer is checked
// first because there may be no definition selected.
Condition production_scroll_active() {
  return Condition([](Res<SelectedBuilding> s) {
    return s->definition && (s->definition->id == "fabricator" || s->definition->id == "furnace");
  });
}

Condition focus_changed() { return resource_changed<InputFocus>(); }

}  // namespace

// ---- plug-in

void spawn_production_panel(PanelContext& ctx, BuildingType kind) {
  World& w = ctx.world;
  // Only these two kinds have the layout and texts used below; any other stops the program before
  // anything is spawned.
  if (kind != BuildingType::Fabricator && kind != BuildingType::Furnace)
    panic(fmt::format("{}: not a production building", building_type_id(kind)));
  const std::string id{building_type_id(kind)};
  const auto& texts = w.resource<LoadedLocalization>();
  const ProductionUiStrings s = building_panel_texts<ProductionUiStrings>(texts, id);
  // The references to texts and assets are held across the whole build. That works because the
  // builders only queue commands, and the world is not changed until the flush at the end.
  const BaseUiAssets& f = w.resource<BaseUiAssets>();
  const Entity building = *ctx.building;
  Commands cmd = w.commands();
  const Entity root =
      cmd.spawn(column(panel_node(Val::Percent(100), Val::Px(400))), BackgroundColor{panel_bg(0.8f)}).id();
  Node tn = panel_node(Val::Px(250), Val::Px(28));
  tn.margin = UiRect::px(22, 0, 14, 0);
  tn.padding = UiRect::px(0, 0, 4, 0);
  // The title goes in first, since the status box added next places itself beside it with a
  // negative top margin. Reordering the root's children would shift the whole column.
  cmd.entity(root).add_child(panel_plate(cmd, tn, panel_light_grey(), s.header, f.oxanium_bold, 26, panel_ink()));
  spawn_status_box(cmd, root, f, s, kind == BuildingType::Furnace);
  const ProductionTab tab = spawn_production_tab(w, cmd, building, f, s, kind);
  cmd.entity(root).add_child(tab.box);
  const Entity grid = spawn_materials_box(cmd, root, f, s.accessible_materials, ctx.mekframe_slots);
  cmd.entity(root).add_child(panel_close_button(cmd, f, texts, 2));
  cmd.entity(ctx.content).add_child(root);
  // The marker and the navigation data go on the building, not on the panel's root. The systems
  // here therefore find an open panel through the selected building, and the queries for
  // ActiveProductionUi return buildings.
  cmd.entity(building).insert(
      ActiveProductionUi{},
      ProductionUiNav{tab.list.buttons, tab.production_tab, tab.mode_tab, tab.input_slot, tab.output_slot,
                      tab.list.scroll_area, ctx.mekframe_slots > 0 ? std::optional(grid) : std::nullopt, 4});
  // Spawns everything queued so far, so the tab button exists and the building carries its
  // navigation data before the focus is set.
  w.flush();
  // Starts the navigation at the production tab. As a focus change it also makes
  // sync_production_tab_focus return the shared tab state to the production page, so a panel last
  // left on the recipe page does not open there.
  w.resource_mut<InputFocus>().set(tab.production_tab);
}

void ProductionBuildingUiPlugin::build(App& app) const {
  app.add_message<SelectRecipeRequest>();  // the recipe rows send it; the networking carries it to the authority
  register_building_panel(app, {"fabricator", "furnace"}, [](PanelContext& ctx, const BuildingDefinition& def) {
    require_panel_building(ctx, def.id);
    spawn_production_panel(ctx, building_type_from_id(def.id));
  });
  app.insert_resource(ProductionTabState::Production);
  // True while any building carries the marker, which makes it the gate for most systems below.
  // Mouse wheel scrolling is gated by the selected definition instead.
  const Condition open = any_with_component<ActiveProductionUi>();
  const Condition shown = in_state(GameState::Game) && (in_state(GameMode::Mekframe) || in_state(GameMode::Global));
  const Condition scroll = production_scroll_active();
  const Condition bound = resource_exists<ActiveActionBindings>();
  // Systems that react to an event of the panel wait for a change of focus, tab or permissions,
  // while those showing live figures, styles or pointer input run each frame with an open panel.
  // The outer condition stops them all outside the game state and its two listed modes.
  app.add_systems(
      Update,
      systems(systems(refresh_production_recipes).run_if(recipe_permissions_changed() && open),
              systems(handle_production_tab_clicks).run_if(open),
              systems(sync_production_tab_focus).run_if(focus_changed() && open),
              systems(update_production_tab_content).run_if(open),
              systems(rebuild_production_navigation)
                  .run_if((resource_changed<ProductionTabState>() || focus_changed()) && open),
              systems(update_production_focus_styles).run_if(focus_changed() && open),
              systems(navigate_menu_focus).run_if(open && bound && input_layer_ready()),
              systems(sync_production_focus_scroll).run_if(focus_changed() && open && scroll),
              systems(handle_production_focus_interact).run_if(open), systems(update_production_scroll).run_if(scroll),
              systems(update_production_status).run_if(open), systems(handle_production_item_selection).run_if(open),
              systems(handle_production_item_focus).run_if(open),
              systems(update_production_selection_display).run_if(open),
              systems(handle_accessible_focus_interact).run_if(open))
          .in_set(BuildingUiSystems::Update)
          .run_if(shown));
}

}  // namespace tarn
