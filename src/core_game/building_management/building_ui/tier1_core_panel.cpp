// The tier-1 core panel: the handcraft recipe list (pressing one starts the local player's handcraft, the stop
// entry stops it), the crafting column with progress and the crafted recipe's inputs and outputs, and the core's
// and the mekframe's inventories. The server runs the session; the panel follows the replicated crafters.
//
// Sections:
//   builder   the recipe list, the crafting column (progress, close notice, inputs and outputs), the inventories
//   systems   the recipe choice and focus, the list rebuilt on a permission change, the recipe styles, the
//             crafting column's live rows (CoreCraftRows), the input entries against the core's stock, the
//             navigation, interact, scrolling, and the frame fitted around the panel
//   plug-in   spawn_tier1_core_panel and the systems' schedule
#include <fmt/format.h>

#include "core_game/base_ui/screen_frame.hpp"
#include "core_game/building_management/building_ui/building_ui.hpp"
#include "core_game/building_management/building_ui/live_rows.hpp"
#include "core_game/building_management/building_ui/panel_nodes.hpp"
#include "core_game/building_management/model.hpp"
#include "core_game/building_management/tier1_core.hpp"
#include "core_game/game_modes.hpp"
#include "core_game/item_logistics/items/item_registry.hpp"
#include "core_game/mekframes/mekframe_assets.hpp"
#include "core_game/panic.hpp"
#include "core_game/production/recipe_registry.hpp"
#include "core_game/ui/widgets/inventory_grid/gamepad.hpp"
#include "core_game/ui/widgets/tooltips.hpp"
#include "game_state.hpp"
#include "main_menu/focus/menu_focus.hpp"
#include "networking/hosting.hpp"
#include "serial/enum_ids.hpp"

namespace tarn {

using namespace tw::ecs;
using namespace tw::app;
using namespace tw::ui;

namespace {

// ---- builder

constexpr float kRecipePitch = 76, kInventoryRowPitch = 83;

// Carried by each input or output entry, so the hover system can reach the entry's tooltip node
// and text by id instead of searching its children. quantity is the recipe's own amount, not the
// stock held.
struct Tier1CoreRecipeIoEntry {
  Entity tooltip, tooltip_text;
  std::uint32_t quantity = 0;
  ItemType item{};
};
// Marks the amount text among an entry's children, so the stock update recolours that text and
// leaves the icon and the tooltip alone.
struct Tier1CoreIoQuantityText {};

// Also the colour an input entry returns to once its stock suffices, so a refilled entry looks
// just as it did when spawned.
Color entry_border() { return panel_rgba(0.45f, 0.45f, 0.62f, 0.9f); }
Color entry_ink() { return panel_rgba(0.88f, 0.88f, 0.94f, 0.95f); }

// With the main axis vertical, justify_content places children up and down and align_items places
// them left and right; the callers set both with that in mind.
Node column_node(Val w, Val h) {
  Node n = panel_node(w, h);
  n.flex_direction = FlexDirection::Column;
  return n;
}

// Sessions are keyed by client id, so each player sees their own craft even when several use one
// core. Null stands for no crafters component, no local id or no running craft alike. The result
// points into the sessions map, so use it before anything changes that map.
const CraftingSession* local_session(const Tier1CoreCrafters* crafters, const LocalClientId* local) {
  if (!crafters || !local) return nullptr;
  const auto it = crafters->sessions.find(local->id);
  return it == crafters->sessions.end() ? nullptr : &it->second;
}

// The same lookup for code that holds the World; a missing component or resource arrives as a null
// pointer and ends as a null session.
const CraftingSession* local_session(const World& w, Entity core) {
  return local_session(w.get<Tier1CoreCrafters>(core), w.get_resource<LocalClientId>());
}

// Adds up all stacks of the item, skipping empty slots. The sum is kept in 64 bits and clamped at
// the end: two stacks of 3,000,000,000 give 4,294,967,295, where a 32-bit sum would wrap to
// 1,705,032,704 and could make a full stock look short.
std::uint32_t held_amount(const Inventory& inv, ItemType item) {
  std::uint64_t sum = 0;
  for (const auto& s : inv.slots)
    if (s && s->item == item) sum += s->quantity;
  return std::uint32_t(std::min<std::uint64_t>(sum, UINT32_MAX));
}

// An empty recipe makes this the stop entry; both the pointer and the focus handler decide between
// start and stop by that optional alone.
Entity recipe_button(Commands& cmd, const BaseUiAssets& f, std::optional<GivenRecipe> recipe,
                     tw::asset::Handle<tw::asset::Image> icon, const std::string& title, const std::string& desc) {
  // The 68 px height and the list's 8 px gap add up to kRecipePitch, 76. Change one and the pitch
  // must follow, or the focus scroll drifts further off with each button down the list.
  Node n = panel_node(Val::Percent(100), Val::Px(68));
  n.padding = UiRect::all(Val::Px(8));
  n.border = UiRect::all(Val::Px(2));
  n.column_gap = Val::Px(12);
  n.align_items = AlignItems::Center;
  const Entity b =
      cmd.spawn(Button{}, n, BackgroundColor{panel_rgba(0.1f, 0.1f, 0.14f, 0.85f)},
                BorderColor::all(panel_rgba(0.35f, 0.35f, 0.4f, 0.7f)), Tier1CoreRecipeButton{recipe},
                Name{"Tier1Core::Recipe::" + std::string(recipe ? tw::serial::enum_name(*recipe, "?") : "Stop")})
          .id();
  Node texts = column_node(Val::Auto(), Val::Auto());
  texts.row_gap = Val::Px(4);
  // Lets the text column narrow with the button, so a long description wraps beside the icon.
  texts.flex_shrink = 1;
  const Entity t = cmd.spawn(texts).id();
  cmd.entity(t).add_children({panel_text(cmd, title, f.oxanium_regular, 16, panel_rgba(0.86f, 0.86f, 0.92f)),
                              panel_text(cmd, desc, f.oxanium_regular, 12, panel_rgba(0.7f, 0.7f, 0.75f))});
  // The stop entry has no icon: an empty image would draw as a white square, so it keeps only the room.
  auto image = cmd.spawn(panel_node(Val::Px(48), Val::Px(48)));
  if (icon) image.insert(ImageNode{icon});
  cmd.entity(b).add_children({image.id(), t});
  return b;
}

// Fills the scroll area with the stop entry and the permitted handcrafts; returns the buttons in order.
std::vector<Entity> fill_recipe_list(World& w, Commands& cmd, Entity area, const Tier1CoreUiStrings& s) {
  // The stop entry goes in before any recipe, so the result has at least one button even when no
  // handcraft is permitted. Callers rely on this when they take buttons.front() as the default
  // focus.
  const BaseUiAssets& f = w.resource<BaseUiAssets>();
  const auto& texts = w.resource<LoadedLocalization>();
  std::vector<Entity> out{recipe_button(cmd, f, std::nullopt, {}, s.stop_recipe_name, s.stop_recipe_description)};
  for (GivenRecipe r : tier1_core_recipe_list(w)) {
    // The mekframe recipe takes its icon and texts from other places than an item, so it is
    // handled before the output lookup below. Without loaded mekframe assets the handle is empty
    // and the button shows a blank space for the icon.
    if (r == GivenRecipe::HandcraftMekframe) {
      const auto* mek = w.get_resource<MekframeAssets>();
      out.push_back(recipe_button(cmd, f, r, mek ? mek->icon : tw::asset::Handle<tw::asset::Image>{},
                                  s.mekframe_recipe_name, s.mekframe_recipe_description));
      continue;
    }
    const ResolvedRecipe* rec = w.resource<RecipeRegistry>().recipe(r);
    // The first output supplies the button's icon, name and description, so a recipe without one
    // can't be listed.
    if (rec->outputs.empty())
      panic(fmt::format("{}: handcrafted recipe missing outputs", tw::serial::enum_name(r, "?")));
    const ItemType item = rec->outputs.front().item;
    const auto* icon = w.resource<ItemRegistry>().item_icon(item);
    if (!icon) panic(fmt::format("tier1_core: missing icon for {}", item_type_id(item)));
    // A missing text is tolerated, with a dash for the name and an empty description, whereas a
    // missing icon above stops the game.
    const auto* d = item_by_kind(texts.core.items, std::size_t(item));
    out.push_back(recipe_button(cmd, f, r, *icon, d ? d->name : "-", d ? d->short_description : ""));
  }
  // Children are attached in the order of the returned vector. The focus scroll turns a button's
  // index in that vector into a pixel offset, so the two orders must stay the same.
  cmd.entity(area).add_children(out);
  return out;
}

// Returns the whole section and the scroll area inside it, and hands the buttons back through the
// last parameter for the navigation and the default focus.
std::pair<Entity, Entity> spawn_recipe_section(World& w, Commands& cmd, const Tier1CoreUiStrings& s,
                                               std::vector<Entity>& buttons) {
  const BaseUiAssets& f = w.resource<BaseUiAssets>();
  Node sec = column_node(Val::Px(360), Val::Percent(100));
  // The three columns and their gaps are 36 px wider than the panel's inside; the recipe texts wrap, so this
  // column gives up the difference rather than the inventory grids running over the panel's edge.
  sec.min_width = Val::Px(0);
  sec.row_gap = Val::Px(12);
  sec.overflow.y = OverflowAxis::Clip;
  const Entity section = cmd.spawn(sec).id();
  Node an = column_node(Val::Percent(100), Val::Auto());
  // Growing takes all the height left under the heading, and the zero minimum lets the area become
  // shorter than its content. Without the zero minimum the list could stretch to fit its buttons
  // and have nothing to scroll.
  an.flex_grow = 1;
  an.min_height = Val::Px(0);
  an.padding = UiRect::all(Val::Px(4));
  an.row_gap = Val::Px(8);
  an.overflow = Overflow::scroll_y();
  // The marker is how the rebuild after a permission change finds this area again, and how the
  // wheel and focus scrolling pick it out.
  const Entity area = cmd.spawn(an, ScrollPosition{}, Tier1CoreRecipeScrollArea{}).id();
  buttons = fill_recipe_list(w, cmd, area, s);
  cmd.entity(section).add_children(
      {panel_text(cmd, s.recipe_list, f.oxanium_regular, 18, panel_rgba(0.8f, 0.8f, 0.86f)), area});
  return {section, area};
}

// Returns the captioned column and writes the row inside it to the last parameter. The row
// outlives the entries: a recipe change empties and refills it while the caption stays.
Entity io_column(Commands& cmd, const BaseUiAssets& f, const char* caption, Entity& row) {
  Node c = column_node(Val::Auto(), Val::Auto());
  // A 50% basis with equal growth gives inputs and outputs the same width however many entries
  // each has; the zero minimum lets a column narrow so that its entries wrap.
  c.min_width = Val::Px(0);
  c.flex_basis = Val::Percent(50);
  c.flex_grow = 1;
  c.row_gap = Val::Px(8);
  c.align_items = AlignItems::Stretch;
  const Entity col = cmd.spawn(c).id();
  Node cap = panel_node(Val::Percent(100), Val::Auto());
  cap.justify_content = JustifyContent::Center;
  const Entity capr = cmd.spawn(cap).id();
  cmd.entity(capr).add_child(panel_text(cmd, caption, f.oxanium_medium, 14, panel_rgba(0.82f, 0.83f, 0.9f)));
  Node rn = panel_node(Val::Percent(100), Val::Auto());
  // Keeps the frame from collapsing to the captions while the row has no children.
  rn.min_height = Val::Px(68);
  rn.row_gap = rn.column_gap = Val::Px(12);
  rn.flex_wrap = FlexWrap::Wrap;
  row = cmd.spawn(rn).id();
  cmd.entity(col).add_children({capr, row});
  return col;
}

// Builds the column once, in its idle state. Later the live rows change the bar, the progress text
// and the notice, while the input and output rows handed back here are refilled on each recipe
// change.
Entity spawn_crafting_section(World& w, Commands& cmd, const Tier1CoreUiStrings& s, Entity& in_row, Entity& out_row) {
  const BaseUiAssets& f = w.resource<BaseUiAssets>();
  Node cn = column_node(Val::Px(320), Val::Percent(100));
  cn.align_items = AlignItems::Stretch;
  cn.justify_content = JustifyContent::Center;
  const Entity col = cmd.spawn(cn).id();
  Node inner = column_node(Val::Percent(100), Val::Auto());
  inner.row_gap = Val::Px(16);
  inner.align_items = AlignItems::Stretch;
  const Entity in = cmd.spawn(inner).id();
  Node bar = panel_node(Val::Percent(100), Val::Px(22));
  bar.padding = UiRect::all(Val::Px(2));
  bar.border = UiRect::all(Val::Px(2));
  bar.align_items = AlignItems::Center;
  const Entity b = cmd.spawn(bar, BorderColor::all(panel_rgba(0.65f, 0.65f, 0.85f)),
                             BackgroundColor{panel_rgba(0.12f, 0.12f, 0.18f, 0.9f)})
                       .id();
  // Starts empty; the fill's width is a percentage of the bar's inner room, which the live width
  // row sets from the craft's progress.
  cmd.entity(b).add_child(cmd.spawn(panel_node(Val::Percent(0), Val::Percent(100)),
                                    BackgroundColor{panel_rgba(0.35f, 0.58f, 0.78f, 0.95f)}, Tier1CoreProgressFill{})
                              .id());
  Node tr = panel_node(Val::Percent(100), Val::Auto());
  tr.justify_content = JustifyContent::Center;
  const Entity trow = cmd.spawn(tr).id();
  const Entity pt =
      panel_text(cmd, fmt::format("{}: 0%", s.progress_label), f.oxanium_regular, 14, panel_rgba(0.9f, 0.92f, 0.96f));
  // The text is spawned as a plain panel text first and marked afterwards, so that the live text
  // row can find it.
  cmd.entity(pt).insert(Tier1CoreProgressText{});
  cmd.entity(trow).add_child(pt);
  Node nr = panel_node(Val::Percent(100), Val::Auto());
  nr.justify_content = JustifyContent::Center;
  // Hidden by display, so it takes no room in the column until the live display row turns it on.
  nr.display = Display::None;
  const Entity notice = cmd.spawn(nr, Tier1CoreCloseNotice{}).id();
  const Entity nt = panel_text(cmd, w.resource<LoadedLocalization>().core.buildings.tier1_core_close_notice,
                               f.oxanium_regular, 12, panel_rgba(0.7f, 0.7f, 0.75f));
  cmd.entity(nt).insert(TextLayout{Justify::Center, LineBreak::WordBoundary});
  cmd.entity(notice).add_child(nt);
  Node io = panel_node(Val::Percent(100), Val::Auto());
  io.column_gap = Val::Px(24);
  io.padding = UiRect::all(Val::Px(12));
  io.border = UiRect::all(Val::Px(2));
  io.align_items = AlignItems::FlexStart;
  const Entity iop =
      cmd.spawn(io, BorderColor::all(entry_border()), BackgroundColor{panel_rgba(0.1f, 0.11f, 0.15f, 0.85f)}).id();
  Node arrow = panel_node(Val::Px(32), Val::Auto());
  arrow.align_items = AlignItems::Center;
  // The frame aligns its children to the top; this overrides that for the arrow alone, which stays
  // halfway down when entries wrap onto further lines.
  arrow.align_self = AlignSelf::Center;
  arrow.justify_content = JustifyContent::Center;
  const Entity ar = cmd.spawn(arrow).id();
  cmd.entity(ar).add_child(panel_text(cmd, ">", f.oxanium_bold, 24, panel_rgba(0.75f, 0.76f, 0.85f)));
  // The elements of a braced list are evaluated left to right, so both row ids have been written
  // by the time the function returns them.
  cmd.entity(iop).add_children({io_column(cmd, f, "Inputs", in_row), ar, io_column(cmd, f, "Outputs", out_row)});
  cmd.entity(in).add_children({b, trow, notice, iop});
  cmd.entity(col).add_child(in);
  return col;
}

// Shared by the core's and the mekframe's grid, which lets the focus scroll use one row pitch for
// both.
InventoryGridStyle core_grid_style() {
  InventoryGridStyle s = materials_grid_style();
  s.padding = UiRect::all(Val::Px(10));
  s.grid_background = panel_rgba(0.12f, 0.12f, 0.18f, 0.85f);
  s.slot_background = panel_rgba(0.08f, 0.08f, 0.12f, 0.6f);
  s.count_color = panel_rgba(0.88f, 0.88f, 0.94f, 0.95f);
  s.cell_size = 75;  // with the gap, the 83 px row pitch the focus scroll steps by
  s.icon_size = 68;
  s.gap = 8;
  return s;
}

// Writes the grid's id to the last parameter, since navigation and focus scrolling need the grid
// itself and not the section around it. The owner names the inventory the grid shows, and a press
// on a cell reads it back to choose the transfer's direction.
Entity inventory_section(Commands& cmd, const BaseUiAssets& f, const std::string& label, std::size_t slots,
                         const InventoryRef& owner, Entity& grid) {
  Node n = column_node(Val::Percent(100), Val::Auto());
  n.row_gap = Val::Px(8);
  const Entity sec = cmd.spawn(n).id();
  grid = spawn_inventory_grid(cmd, f.oxanium_regular, slots, owner, core_grid_style());
  cmd.entity(sec).add_children({panel_text(cmd, label, f.oxanium_medium, 16, panel_rgba(0.78f, 0.78f, 0.84f)), grid});
  return sec;
}

// Works on the world at once rather than through queued commands, so the old children are gone
// before a builder adds new ones. A row or area that no longer exists is passed over.
void despawn_children_of(World& w, Entity e) {
  if (w.contains(e)) w.entity_mut(e).despawn_children();
}

// Inputs read "have / need" and outputs just the amount, so have is ignored when input is false.
// For a recipe needing 5 with 3 in stock, an input shows "3 / 5" and an output of 5 shows "5".
std::pair<Entity, Entity> io_entry(World& w, Commands& cmd, Entity row, ItemType item, std::uint32_t qty,
                                   std::uint32_t have, bool input) {
  const BaseUiAssets& f = w.resource<BaseUiAssets>();
  const auto* icon = w.resource<ItemRegistry>().item_icon(item);
  if (!icon) panic(fmt::format("tier1_core: missing icon for {}", item_type_id(item)));
  TooltipLayout layout;
  // The negative top lifts the tooltip above the entry, clear of the icon it names.
  layout.top = Val::Px(-42);
  layout.padding = UiRect::all(Val::Px(8));
  layout.border = UiRect::all(Val::Px(2));
  const auto [tip, tip_text] = spawn_tooltip_node(
      cmd, f.oxanium_regular, layout, {panel_rgba(0.08f, 0.08f, 0.12f, 0.95f), entry_border(), entry_ink(), 14});
  Node n = column_node(Val::Px(80), Val::Auto());
  n.row_gap = Val::Px(8);
  n.padding = UiRect::px(8, 8, 6, 6);
  n.border = UiRect::all(Val::Px(2));
  n.align_items = AlignItems::Center;
  // Button is there for its Interaction, which the tooltip system reads; pressing an entry does
  // nothing in this panel.
  const Entity e =
      cmd.spawn(Button{}, n, BorderColor::all(entry_border()), BackgroundColor{panel_rgba(0.08f, 0.08f, 0.12f, 0.85f)},
                Tier1CoreRecipeIoEntry{tip, tip_text, qty, item})
          .id();
  const Entity q = panel_text(cmd, input ? fmt::format("{} / {}", have, qty) : fmt::format("{}", qty),
                              f.oxanium_regular, 14, entry_ink());
  cmd.entity(q).insert(Tier1CoreIoQuantityText{});
  // The tooltip is a child of its entry, so clearing the row removes it too and none is left
  // behind after a recipe change.
  cmd.entity(e).add_children({cmd.spawn(panel_node(Val::Px(56), Val::Px(56)), ImageNode{*icon}).id(), q, tip});
  // Entries must be added in the recipe's input order with nothing else between them: the stock
  // update pairs the row's children with the recipe's inputs by index.
  cmd.entity(row).add_child(e);
  return {e, q};
}

// Uses the width, padding, gap, border and icon room of a real entry, so the frame barely changes
// shape when a craft starts. It has no entry component, so the tooltip system passes it by.
void io_placeholder(Commands& cmd, Entity row) {
  Node n = column_node(Val::Px(80), Val::Auto());
  n.row_gap = Val::Px(8);
  n.padding = UiRect::px(8, 8, 6, 6);
  n.border = UiRect::all(Val::Px(2));
  n.align_items = AlignItems::Center;
  n.justify_content = JustifyContent::Center;
  const Entity p = cmd.spawn(n, BackgroundColor{panel_rgba(0.08f, 0.08f, 0.12f, 0.45f)},
                             BorderColor::all(panel_rgba(0.38f, 0.38f, 0.46f, 0.6f)))
                       .id();
  Node icon = panel_node(Val::Px(56), Val::Px(56));
  icon.border = UiRect::all(Val::Px(1));
  cmd.entity(p).add_child(cmd.spawn(icon, BackgroundColor{panel_rgba(0.05f, 0.05f, 0.08f, 0.25f)},
                                    BorderColor::all(panel_rgba(0.32f, 0.32f, 0.4f, 0.45f)))
                              .id());
  cmd.entity(row).add_child(p);
}

// ---- systems

bool bound_to_selection(const World& w) {
  // The first test matters: with no panel bound and nothing selected, two empty values would
  // compare equal and count as a match.
  const auto& s = w.resource<Tier1CoreUiState>();
  return s.building && s.building == w.resource<SelectedBuilding>().entity;
}

// A state with no building is left alone, so the reset is queued just for a panel whose core has
// lost the selection, be it to another building or to none.
void reset_tier1_core_when_unselected(Res<Tier1CoreUiState> s, Res<SelectedBuilding> sel, Commands cmd) {
  // Queued: the reset is the panel's close's own (markers off, handcraft stopped), which takes the World.
  if (s->building && s->building != sel->entity) cmd.queue([](World& w) { reset_tier1_core_ui_state(w); });
}

// Sees a button only when its interaction has changed, so holding it down sends one request and
// not one per frame.
void handle_tier1_core_recipe_selection(
    Query<const Interaction&, const Tier1CoreRecipeButton&, Changed<Interaction>> buttons, Res<SelectedBuilding> sel,
    Res<Tier1CoreUiState> state, Commands cmd) {
  // Drops presses that arrive after the selection has left the panel's core but before the panel
  // is gone.
  if (!sel->entity || state->building != sel->entity) return;
  for (auto [i, b] : buttons) {
    if (i != Interaction::Pressed) continue;
    if (b.recipe)
      cmd.write_message(StartTier1CoreCraftRequest{*b.recipe});
    else
      cmd.write_message(StopTier1CoreCraftRequest{});
  }
}

// Makes the focus follow the pointer over the recipe buttons without undoing a move made by keys
// or gamepad. The local value remembers the focus as this system last left it.
void handle_tier1_core_recipe_focus(
    Query<Entity, const Interaction&, Changed<Interaction>, With<Tier1CoreRecipeButton>> buttons,
    ResMut<InputFocus> focus, ResMut<Tier1CoreUiState> state, Res<SelectedBuilding> sel,
    Local<std::optional<Entity>> last_seen) {
  // With no core bound or another building selected, the focus and the scroll hold are dropped, so
  // neither carries over.
  if (state->building != sel->entity || !sel->entity) {
    if (state.get().mouse_scrolled) state->mouse_scrolled = false;
    if (focus.get().focused) focus->clear();
    return;
  }
  // If something else moved the focus since the last run, a button reporting that the pointer left
  // must not clear it. Example: keys move the focus from B to A just as the pointer leaves A; the
  // focus differs from the remembered B, so A keeps it.
  const bool moved_elsewhere = focus.get().focused != *last_seen;
  for (auto [e, i] : buttons) {
    if (i == Interaction::Hovered) {
      focus->set(e);
      // Holds back the focus scroll. Otherwise hovering a half-visible button would jump the list
      // under the pointer and bring a different button beneath it.
      state->mouse_scrolled = true;
    } else if (i == Interaction::None && focus.get().focused == e && !moved_elsewhere) {
      // The order of the loop does not matter when the pointer goes from A to B: either A is
      // cleared and B then set, or B is set first and A no longer matches the focus.
      focus->clear();
    }
  }
  *last_seen = focus.get().focused;
}

// Exclusive: the list is rebuilt with the builders the panel's spawn uses, which read the world.
void refresh_tier1_core_recipes(World& w) {
  // Runs when the recipe permissions change, so newly permitted handcrafts appear and withdrawn
  // ones vanish while the panel stays open.
  if (!bound_to_selection(w)) return;
  const auto& state = w.resource<Tier1CoreUiState>();
  if (!state.strings) panic("tier1_core: UI strings missing in state");
  std::vector<Entity> areas;
  for (Entity e : w.query<Entity, With<Tier1CoreRecipeScrollArea>>()) areas.push_back(e);
  // With no list, or more than one, there is no telling which one the state's buttons belong to,
  // so nothing is touched.
  if (areas.size() != 1) return;
  // A copy, because the world is changed below; the state is fetched again after the flush for the
  // same reason.
  const Tier1CoreUiStrings strings = *state.strings;
  despawn_children_of(w, areas.front());
  Commands cmd = w.commands();
  const auto buttons = fill_recipe_list(w, cmd, areas.front(), strings);
  // The new buttons must exist before the state, the navigation and the focus refer to them, and
  // before the check whether the focused entity is still there.
  w.flush();
  auto& s = w.resource_mut<Tier1CoreUiState>();
  // The button list is held twice, in the state and in the core's navigation component. Both must
  // be replaced together, or the key navigation would lead to despawned buttons.
  s.recipe_buttons = buttons;
  s.default_focus = buttons.front();
  if (auto* nav = w.get_mut<Tier1CoreUiNav>(*s.building)) {
    nav->recipe_buttons = buttons;
    nav->default_focus = buttons.front();
  }
  auto& focus = w.resource_mut<InputFocus>();
  // The focus moves just when its entity went with the old list; a focused inventory cell keeps
  // it. Releasing the scroll hold lets the list scroll back up to the stop entry, which now has
  // the focus.
  if (focus.focused && !w.contains(*focus.focused)) {
    focus.set(buttons.front());
    w.resource_mut<Tier1CoreUiState>().mouse_scrolled = false;
  }
}

// Focus outranks the running craft: a focused button shows the focus colours even if it is also
// the active one.
void apply_tier1_core_recipe_visuals(
    Res<Tier1CoreUiState> s, Query<Opt<const Tier1CoreCrafters>> cores, std::optional<Res<LocalClientId>> local,
    Res<InputFocus> focus,
    Query<Entity, const Tier1CoreRecipeButton&, Mut<BackgroundColor>, Mut<BorderColor>> buttons) {
  // The crafters are optional here, so a core without them still gets its buttons styled, as if
  // idle. A core that no longer exists ends the system.
  const auto core = s->building ? cores.get(*s->building) : Maybe<const Tier1CoreCrafters*>{};
  if (!core) return;
  const CraftingSession* session = local_session(*core, get_ptr(local));
  const std::optional<GivenRecipe> crafting = session ? std::optional(session->recipe_id) : std::nullopt;
  const auto focused = focus->focused;
  for (auto [e, b, bg, border] : buttons) {
    // With a craft running, the button of that recipe is active and the stop entry is not. With
    // none running, crafting is empty and matches no recipe, so the stop entry is the active one.
    const bool active = b.recipe ? crafting == b.recipe : !session;
    if (focused == e) {
      // This runs every frame while the panel is open, so colours are written only when they
      // differ.
      bg.set_if_neq(BackgroundColor{panel_rgba(1.0f, 0.75f, 0.35f, 0.2f)});
      set_border(border, BorderColor::all(panel_focus_border()));
    } else if (active) {
      bg.set_if_neq(BackgroundColor{panel_rgba(0.18f, 0.24f, 0.32f, 0.95f)});
      set_border(border, BorderColor::all(panel_rgba(0.42f, 0.57f, 0.78f)));
    } else {
      bg.set_if_neq(BackgroundColor{panel_rgba(0.1f, 0.1f, 0.14f, 0.85f)});
      set_border(border, BorderColor::all(panel_rgba(0.35f, 0.35f, 0.4f, 0.7f)));
    }
  }
}

// The crafting column's live rows, fed by the local player's handcraft at the bound core.
using CoreCraftRows = PanelRows<WidthRow<Tier1CoreProgressFill, core_progress_percent>,
                                TextRow<Tier1CoreProgressText, core_progress_line>,
                                DisplayRow<Tier1CoreCloseNotice, core_close_notice_shown>>;

// Passes a null session on when the player crafts nothing, so the rows also fall back to their
// idle display. The source points at the state's strings and at the session, and is used for this
// one call.
void apply_tier1_core_crafting_ui(Res<Tier1CoreUiState> s, Query<const Tier1CoreCrafters&> cores,
                                  std::optional<Res<LocalClientId>> local, CoreCraftRows rows) {
  const auto core = s->building ? cores.get(*s->building) : Maybe<const Tier1CoreCrafters&>{};
  if (!core) return;
  if (!s->strings) panic("tier1_core: strings missing from ui_state");
  rows.show(CoreCraftSource{&*s->strings, local_session(&*core, get_ptr(local))});
}

// Exclusive: the rows are rebuilt with the builders the panel's spawn uses, which read the world.
void reconcile_tier1_core_io_entries(World& w) {
  auto& s = w.resource_mut<Tier1CoreUiState>();
  // Gives up before shown_recipe is touched, so a run that comes too early does not mark the
  // recipe as shown and a later one can still build it.
  if (!s.building || !s.io_input_row || !s.io_output_row || !w.contains(*s.building)) return;
  const auto* inv = w.get<Tier1CoreInventory>(*s.building);
  if (!inv || !w.has<Tier1CoreCrafters>(*s.building)) return;
  const CraftingSession* session = local_session(w, *s.building);
  const std::optional<GivenRecipe> r = session ? std::optional(session->recipe_id) : std::nullopt;
  // The crafters can change without the recipe changing. Rebuilding then would despawn entries
  // under the pointer for nothing, so the rows are replaced only for a different recipe; the
  // amounts are updated elsewhere.
  if (r == s.shown_recipe) return;
  s.shown_recipe = r;
  const Entity in_row = *s.io_input_row, out_row = *s.io_output_row;
  despawn_children_of(w, in_row);
  despawn_children_of(w, out_row);
  const ResolvedRecipe* rec = r ? w.resource<RecipeRegistry>().recipe(*r) : nullptr;
  Commands cmd = w.commands();
  // Each row is judged by itself: with no craft both get a placeholder, and a recipe without
  // inputs gets one on the input side next to its real outputs.
  if (!rec || rec->inputs.empty()) io_placeholder(cmd, in_row);
  if (!rec || rec->outputs.empty()) io_placeholder(cmd, out_row);
  if (rec) {
    for (const ItemStack& i : rec->inputs)
      io_entry(w, cmd, in_row, i.item, i.quantity, held_amount(inv->inner, i.item), true);
    // Outputs pass their own amount as the stock too, which goes unused because the last argument
    // is false.
    for (const ItemStack& o : rec->outputs) io_entry(w, cmd, out_row, o.item, o.quantity, o.quantity, false);
  }
  w.flush();
}

// Each input entry's border and "have / need" text follow the core's stock: red while it is short.
void apply_tier1_core_io_visuals(Res<Tier1CoreUiState> s, Query<const Tier1CoreInventory&> inventories,
                                 Query<const Tier1CoreCrafters&> crafters, std::optional<Res<LocalClientId>> local,
                                 Res<RecipeRegistry> recipes, Query<const Children&> children,
                                 Query<Mut<BorderColor>> borders,
                                 Query<Mut<Text>, Mut<TextColor>, With<Tier1CoreIoQuantityText>> quantities) {
  // Changes amounts and colours in place and spawns nothing, so it can follow each stock change
  // without disturbing the entries.
  if (!s->building || !s->io_input_row) return;
  const auto inv = inventories.get(*s->building);
  const auto core = crafters.get(*s->building);
  if (!inv || !core) return;
  const CraftingSession* session = local_session(&*core, get_ptr(local));
  const ResolvedRecipe* rec = session ? recipes->recipe(session->recipe_id) : nullptr;
  const auto kids = children.get(*s->io_input_row);
  if (!rec || !kids) return;
  const std::vector<Entity> entries(kids->list().begin(), kids->list().end());
  // The smaller count keeps the index in range while the row still holds a placeholder or another
  // recipe's entries: one child against three inputs touches the first alone.
  for (std::size_t i = 0; i < std::min(entries.size(), rec->inputs.size()); ++i) {
    const auto& need = rec->inputs[i];
    const std::uint32_t have = held_amount(inv->inner, need.item);
    // Having exactly enough is not short: 5 of 5 keeps the normal colours, 4 of 5 turns red.
    const bool short_of = have < need.quantity;
    if (auto b = borders.get(entries[i]))
      set_border(*b, BorderColor::all(short_of ? panel_rgba(0.82f, 0.2f, 0.2f) : entry_border()));
    const auto parts = children.get(entries[i]);
    if (!parts) continue;
    const std::string text = fmt::format("{} / {}", have, need.quantity);
    const Color ink = short_of ? panel_rgba(0.86f, 0.19f, 0.19f) : entry_ink();
    for (Entity c : parts->list())
      if (auto q = quantities.get(c)) {
        auto [t, colour] = *q;
        // Compared first, so an unchanged amount does not mark the text as changed.
        if (t.get().value != text) t->value = text;
        colour.set_if_neq(TextColor{ink});
      }
  }
}

void update_tier1_core_io_tooltips(Query<const Tier1CoreRecipeIoEntry&, const Interaction&> entries,
                                   Query<Mut<Node>> nodes, Query<Mut<Text>> texts,
                                   std::optional<Res<LoadedLocalization>> localization) {
  // Goes through all entries, not just changed ones, so a tooltip also closes on the run after its
  // entry stops being hovered.
  for (auto [entry, i] : entries) {
    const bool hovered = i == Interaction::Hovered;
    auto n = nodes.get(entry.tooltip);
    if (!n) panic(fmt::format("tier1_core: tooltip node missing for item {}", tw::serial::enum_name(entry.item, "?")));
    // A pressed entry is not a hovered one, so its tooltip hides while the button is held down.
    const Display shown = hovered ? Display::Flex : Display::None;
    if (n->get().display != shown) (*n)->display = shown;
    // The name is filled in on hover, so closed tooltips cost no lookup and a later hover picks up
    // the texts loaded by then.
    if (!hovered) continue;
    auto t = texts.get(entry.tooltip_text);
    if (!t) panic(fmt::format("tier1_core: tooltip text missing for item {}", tw::serial::enum_name(entry.item, "?")));
    const std::string name = item_display_name(get_ptr(localization), entry.item);
    if (t->get().value != name) (*t)->value = name;
  }
}

// Rebuilds the whole focus map from the cells that exist now, since the recipe buttons and the
// grid cells can be replaced while the panel is open.
void rebuild_tier1_core_navigation(Query<const Tier1CoreUiNav&, With<ActiveTier1CoreUi>> open, MaterialsCells materials,
                                   ResMut<DirectionalNavigationMap> navigation) {
  std::optional<Tier1CoreUiNav> nav;
  for (const Tier1CoreUiNav& n : open) nav = n;
  // With no open core panel the map is left as it is, so this does not wipe the links of another
  // panel.
  if (!nav) return;
  DirectionalNavigationMap& map = *navigation;
  map.clear();
  // Joins neighbours in list order, up and down. The last button is not joined back to the first,
  // and the stop entry alone gets no link.
  for (std::size_t k = 1; k < nav->recipe_buttons.size(); ++k)
    map.add_symmetrical_edge(nav->recipe_buttons[k - 1], nav->recipe_buttons[k], CompassOctant::South);
  // Takes the first cell that exists, passing over missing ones, and links every recipe button to
  // it, so the way from the list into a grid is open from any row. With no cell at all it adds
  // nothing.
  const auto link_buttons = [&](const std::vector<std::optional<Entity>>& cells) {
    for (const auto& c : cells)
      if (c) {
        for (Entity b : nav->recipe_buttons) map.add_symmetrical_edge(b, *c, CompassOctant::East);
        return;
      }
  };
  const auto core = grid_cells(materials, nav->core_grid);
  wire_grid(map, core, nav->core_columns, nav->default_focus, false);
  link_buttons(core);
  // Without a mekframe grid there is nothing below the core's, and the zero column count must not
  // reach the arithmetic further down.
  if (!nav->mekframe_grid || nav->mekframe_columns == 0) return;
  const auto mek = grid_cells(materials, *nav->mekframe_grid);
  wire_grid(map, mek, nav->mekframe_columns, nav->default_focus, false);
  link_buttons(mek);
  // The core grid's last row leads down into the mekframe grid's first row, column by column.
  if (core.empty() || nav->core_columns == 0) return;
  // Example: 10 core cells in 4 columns give last row (10 - 1) / 4 = 2, so j runs over 8 and 9 and
  // k over 0 and 1. Those two cells lead down; columns 2 and 3 have no cell in that row and get no
  // link. The empty check above keeps size() - 1 from wrapping round.
  const std::size_t last_row = (core.size() - 1) / nav->core_columns;
  for (std::size_t j = last_row * nav->core_columns; j < core.size(); ++j) {
    const std::size_t k = j % nav->core_columns;
    // Column k must exist in the mekframe grid as well, which may be narrower or hold fewer cells
    // than one full row.
    if (core[j] && k < nav->mekframe_columns && k < mek.size() && mek[k])
      map.add_symmetrical_edge(*core[j], *mek[k], CompassOctant::South);
  }
}

void tier1_core_directional_navigation(Res<ActiveActionBindings> bindings,
                                       Res<tw::input::ButtonInput<tw::input::KeyCode>> keys,
                                       Res<tw::input::ButtonInput<tw::input::MouseButton>> mouse,
                                       Query<const tw::input::Gamepad&> pads, Res<Time<>> time,
                                       ResMut<UiNavRepeatState> repeat, ResMut<InputFocus> focus,
                                       Res<DirectionalNavigationMap> map, ResMut<Tier1CoreUiState> state) {
  // The repeat state keeps the timing between runs, which is how a held direction steps on at
  // intervals instead of once per frame.
  const auto d = move_focus_in_direction(action_input(*bindings, *keys, *mouse, pads), *bindings,
                                         time->elapsed_secs_f64(), *repeat);
  if (!d) return;
  // A key or gamepad step ends the hold set by the wheel or by hovering, so the scroll areas
  // follow the focus again.
  state->mouse_scrolled = false;
  navigate_focus(focus, *map, *d);
}

// The key and gamepad counterpart of clicking: on a recipe button it sends the same requests as
// the pointer, on an inventory cell it asks for a transfer.
void handle_tier1_core_focus_interact(InteractPress interact, Res<InputFocus> focus, Res<SelectedBuilding> sel,
                                      Query<const Tier1CoreUiNav&, With<ActiveTier1CoreUi>> navs,
                                      Query<const Tier1CoreRecipeButton&> recipe_buttons, GridCells cells,
                                      GridOwners owners, MessageWriter<StartTier1CoreCraftRequest> starts,
                                      MessageWriter<StopTier1CoreCraftRequest> stops, Commands cmd) {
  // Yields nothing unless interact was pressed with a focus inside the open panel of the selected
  // building, so the rest can take all of these as given.
  const auto at = pressed_in_panel(bool(interact), *focus, *sel, navs);
  if (!at) return;
  const Entity focused = at->focused, building = at->building;
  const auto& recipes = at->nav.recipe_buttons;
  if (std::find(recipes.begin(), recipes.end(), focused) != recipes.end()) {
    // A listed button may already be despawned while the list is being replaced; then neither
    // request is sent.
    const auto b = recipe_buttons.get(focused);
    if (b && b->recipe)
      starts.write(StartTier1CoreCraftRequest{*b->recipe});
    else if (b)
      stops.write(StopTier1CoreCraftRequest{});
    return;
  }
  // Anything focused that is neither a recipe button nor an inventory cell is ignored.
  const auto cell = grid_slot(cells, owners, focused);
  if (!cell) return;
  // The owner of the pressed cell decides the direction: core slots go to the mekframe, and only
  // if its grid is shown; mekframe slots go to this core.
  const auto& [slot, owner] = *cell;
  if (owner.kind == InventoryRef::Kind::Tier1Core && at->nav.mekframe_grid)
    send_inventory_transfer_request(owner, InventoryRef::active_mekframe(), slot, cmd);
  else if (owner.kind == InventoryRef::Kind::ActiveMekframe)
    send_inventory_transfer_request(owner, InventoryRef::tier1_core(building), slot, cmd);
}

void update_tier1_core_recipe_scroll(
    MessageReader<MouseWheelMessage> wheels, Res<UiHoverMap> hovered, Query<const ChildOf&> parents,
    Query<Mut<ScrollPosition>, Or<With<Tier1CoreRecipeScrollArea>, With<Tier1CoreInventoryScrollArea>>> areas,
    ResMut<Tier1CoreUiState> state) {
  bool scrolled = false;
  for (const MouseWheelMessage& m : wheels.read()) {
    // Wheels report in lines or in pixels. A line counts as 24 px and the result is doubled below,
    // so one notch with delta -1 moves the content on by 48 px.
    const float unit = m.unit == WheelUnit::Line ? 24.0f : 1.0f;
    // The area under the pointer scrolls, recipe list or inventories, whatever has the focus. A
    // wheel message elsewhere is read and dropped.
    if (const auto at = hovered_scroll_area(*hovered, parents, areas)) {
      auto pos = *areas.get(*at);
      pos->x -= 2 * m.delta.x * unit;
      pos->y -= 2 * m.delta.y * unit;
      scrolled = true;
    }
  }
  // From now on the focus scroll keeps still, or it would pull the list back to the focused entry;
  // the next key or gamepad step releases it.
  if (scrolled) state->mouse_scrolled = true;
}

// Brings the focused button or cell to the top of its scroll area by computing the offset from its
// index. Because it does not measure the layout, the pitches must match the sizes the builders
// use.
void sync_tier1_core_focus_scroll(Res<Tier1CoreUiState> s, Res<SelectedBuilding> sel, Res<InputFocus> focus,
                                  Query<const Tier1CoreUiNav&, Opt<const Tier1CoreInventory>> cores,
                                  Query<const AccessibleMaterialsCell&, const ChildOf&> cells,
                                  Query<Mut<ScrollPosition>, With<Tier1CoreRecipeScrollArea>> recipe_areas,
                                  Query<Mut<ScrollPosition>, With<Tier1CoreInventoryScrollArea>> inventory_areas) {
  const auto focused = focus->focused;
  if (!s->building || s->building != sel->entity || s->mouse_scrolled || !focused) return;
  const auto core = cores.get(*s->building);
  if (!core) return;
  const auto& [nav, inv] = *core;
  const auto& buttons = nav.recipe_buttons;
  if (const auto it = std::find(buttons.begin(), buttons.end(), *focused); it != buttons.end()) {
    // The third button has index 2, so the list scrolls to 2 * 76 = 152 px.
    for (auto p : recipe_areas) p->y = float(it - buttons.begin()) * kRecipePitch;
    return;
  }
  const auto focused_cell = cells.get(*focused);
  if (!focused_cell) return;
  const auto& [cell, parent] = *focused_cell;
  // Whole division gives the row: cell 9 in 4 columns is in row 2. A column count of zero yields
  // row 0 instead of dividing by it.
  const auto row = [](std::size_t i, std::size_t cols) { return cols == 0 ? 0.0f : float(i / cols); };
  float offset = 0;
  if (parent.parent == nav.core_grid) {
    offset = row(cell.index, nav.core_columns) * kInventoryRowPitch;
  } else if (nav.mekframe_grid && parent.parent == *nav.mekframe_grid) {
    // The mekframe grid starts below the core's, whose rows are counted rounding up. With 10 core
    // slots in 4 columns that is 3 rows, 249 px, plus a fixed 44 px; mekframe cell 5 in row 1 adds
    // 83 px, 376 px in all. Without core rows the start is 0.
    const std::size_t slots = inv ? inv->inner.slots.size() : 0;
    const std::size_t rows = nav.core_columns == 0 ? 0 : (slots + nav.core_columns - 1) / nav.core_columns;
    offset = (rows == 0 ? 0.0f : float(rows) * kInventoryRowPitch + 28 + 16) +
             row(cell.index, nav.mekframe_columns) * kInventoryRowPitch;
  } else {
    return;
  }
  // The core and the mekframe grid share this one scroll area, which is why their offsets lie on a
  // single scale.
  for (auto p : inventory_areas) p->y = std::max(offset, 0.0f);
}

// The marker is put on the core when its panel is spawned, so this asks whether any core panel is
// open, whatever is selected.
Condition core_panel_open() { return any_with_component<ActiveTier1CoreUi>(); }
// Stricter than an open panel: the core the state is bound to must also be the selected building,
// so the wheel does nothing for a panel about to close.
Condition tier1_core_scroll_active() {
  return Condition(
      [](Res<Tier1CoreUiState> s, Res<SelectedBuilding> sel) { return s->building && s->building == sel->entity; });
}
// For the amounts, which depend on the recipe as well as on the stock.
Condition core_component_changed() {
  return Condition(
      [](Query<Entity, With<ActiveTier1CoreUi>, Or<Changed<Tier1CoreCrafters>, Changed<Tier1CoreInventory>>> q) {
        return !q.is_empty();
      });
}
// For the entries themselves, which depend on the recipe alone; a stock change must not wake their
// rebuild.
Condition crafters_changed() {
  return Condition([](Query<Entity, With<ActiveTier1CoreUi>, Changed<Tier1CoreCrafters>> q) { return !q.is_empty(); });
}
// The 1100 x 720 box keeps clear of the top bar and of the control guide at the left edge: the root spans the
// room below the bar and the box shrinks to it. Spacers as wide as the guide's room stand either side, so the
// box is centred in the window when it fits beside the guide; in a narrower window the right spacer gives way
// first, down to the gap, and only then the box.
void fit_core_panel_frame(World& w, PanelContext& ctx) {
  Node* root = w.get_mut<Node>(ctx.root);
  // Copied before the root is overwritten, because the border width cleared below is handed to the
  // content box.
  const Node frame = *root;
  root->position_type = PositionType::Absolute;
  root->width = root->height = Val::Auto();
  root->left = root->right = Val::Px(0);
  root->top = Val::Px(kTopBarBottomPx + kFrameGapPx);
  root->bottom = Val::Px(kFrameGapPx);
  root->margin = UiRect::all(Val::Px(0));
  root->border = UiRect::all(Val::Px(0));
  root->flex_direction = FlexDirection::Row;
  root->align_items = AlignItems::Center;
  // The root now spans the whole room under the top bar, so it must not catch the pointer outside
  // the box.
  w.entity_mut(ctx.root).insert(Pickable::ignore());
  Node* box = w.get_mut<Node>(ctx.content);
  box->width = Val::Px(1100);
  box->height = Val::Px(720);
  box->min_width = Val::Px(0);
  box->max_height = Val::Percent(100);
  box->flex_grow = 0;
  box->flex_shrink = 1;
  // The automatic side margins share out any width left over once the spacers have theirs, which
  // keeps the box in the middle of a wide window.
  box->margin = UiRect{Val::Auto(), Val::Auto(), Val::Px(0), Val::Px(0)};
  box->border = frame.border;
  // The colour moves with the width: the box now draws the frame that the root used to.
  w.entity_mut(ctx.content).insert(*w.get<BorderColor>(ctx.root));
  // The left spacer's shrink of 0 preserves the guide's room at any width. The right one's 1000
  // against the box's 1 makes it take nearly all of a shortage until its minimum width stops it,
  // and after that the box narrows.
  auto spacer = [&](float shrink) {
    Node n;
    n.flex_basis = Val::Px(kGuideRightPx + kFrameGapPx);
    n.min_width = Val::Px(kFrameGapPx);
    n.flex_shrink = shrink;
    return w.spawn(n, Pickable::ignore()).id();
  };
  const Entity left = spacer(0), right = spacer(1000);
  // The order of children is the order on screen, so the left spacer is inserted before the
  // content and the right one is appended after it.
  w.entity_mut(ctx.root).insert_children(0, std::span(&left, 1)).add_children(std::span(&right, 1));
}

}  // namespace

// ---- plug-in

void spawn_tier1_core_panel(PanelContext& ctx) {
  // Builds the panel for the context's building: the state is reset and bound first, then the node
  // tree is queued, and after the flush the state and the focus receive the new entities.
  World& w = ctx.world;
  const Entity core = *ctx.building;
  auto& state = w.resource_mut<Tier1CoreUiState>();
  // Clears everything from an earlier panel, row ids and the recipe last shown included, so no
  // system works on entities that are gone.
  state = {};
  state.building = core;
  fit_core_panel_frame(w, ctx);
  const Tier1CoreUiStrings s = building_panel_texts<Tier1CoreUiStrings>(w.resource<LoadedLocalization>(), "tier1_core");
  // Kept in the state because the recipe rebuild and the crafting column need the texts long after
  // this call, and panic without them.
  w.resource_mut<Tier1CoreUiState>().strings = s;
  const BaseUiAssets& f = w.resource<BaseUiAssets>();
  Commands cmd = w.commands();
  const Entity panel =
      cmd.spawn(column_node(Val::Percent(100), Val::Percent(100)), BackgroundColor{panel_bg(0.85f)}).id();
  Node body = column_node(Val::Percent(100), Val::Auto());
  body.min_height = Val::Px(0);
  body.padding = UiRect::all(Val::Px(24));
  body.row_gap = Val::Px(20);
  body.flex_grow = 1;
  const Entity b = cmd.spawn(body).id();
  Node header = panel_node(Val::Percent(100), Val::Px(48));
  header.align_items = AlignItems::Center;
  header.justify_content = JustifyContent::FlexStart;
  const Entity h = cmd.spawn(header).id();
  cmd.entity(h).add_child(panel_text(cmd, s.header, f.oxanium_bold, 28, panel_rgba(0.92f, 0.92f, 0.96f)));
  Node cols = panel_node(Val::Percent(100), Val::Auto());
  cols.min_height = Val::Px(0);
  cols.column_gap = Val::Px(24);
  cols.flex_grow = 1;
  cols.align_items = AlignItems::Stretch;
  const Entity c = cmd.spawn(cols).id();
  std::vector<Entity> buttons;
  const auto [recipes, recipe_area] = spawn_recipe_section(w, cmd, s, buttons);
  (void)recipe_area;
  // Both are written by the crafting section and stored in the state at the end; the entry rebuild
  // does nothing until they are there.
  Entity in_row, out_row;
  const Entity crafting = spawn_crafting_section(w, cmd, s, in_row, out_row);
  Node inv = column_node(Val::Px(360), Val::Percent(100));
  inv.min_height = Val::Px(0);
  inv.row_gap = Val::Px(16);
  inv.flex_grow = 1;
  inv.overflow = Overflow::scroll_y();
  const Entity inv_col = cmd.spawn(inv, ScrollPosition{}, Tier1CoreInventoryScrollArea{}).id();
  Entity core_grid, mek_grid;
  // The grid gets as many cells as the core has slots at this moment.
  const auto& core_inv = w.get<Tier1CoreInventory>(core)->inner;
  cmd.entity(inv_col).add_child(
      inventory_section(cmd, f, s.inventory_core, core_inv.slots.size(), InventoryRef::tier1_core(core), core_grid));
  // The mekframe's grid needs both the mode and at least one slot. mek_grid is set just in that
  // case, so each later use has to repeat this test.
  const bool with_mekframe = ctx.mekframe_mode && ctx.mekframe_slots > 0;
  if (with_mekframe)
    cmd.entity(inv_col).add_child(
        inventory_section(cmd, f, s.inventory_mekframe, ctx.mekframe_slots, InventoryRef::active_mekframe(), mek_grid));
  cmd.entity(c).add_children({recipes, crafting, inv_col});
  cmd.entity(b).add_children({h, c});
  cmd.entity(panel).add_children({b, panel_close_button(cmd, f, w.resource<LoadedLocalization>(), 4)});
  cmd.entity(ctx.content).add_child(panel);
  // The 4 is the column count used by navigation and focus scrolling and has to agree with the
  // grids as laid out. Four 75 px cells, three 8 px gaps and 10 px of padding on both sides make
  // 344 px, which fits the 360 px column.
  cmd.entity(core).insert(ActiveTier1CoreUi{}, Tier1CoreUiNav{buttons, buttons.front(), core_grid, 4,
                                                              with_mekframe ? std::optional(mek_grid) : std::nullopt,
                                                              std::size_t(with_mekframe ? 4 : 0)});
  // Applies the queued spawns, so the state and the focus below refer to entities that exist.
  w.flush();
  auto& st = w.resource_mut<Tier1CoreUiState>();
  st.recipe_buttons = buttons;
  st.default_focus = buttons.front();
  st.io_input_row = in_row;
  st.io_output_row = out_row;
  // Opening puts the focus on the stop entry, so an interact press straight away sends a stop
  // request and starts no craft by accident.
  w.resource_mut<InputFocus>().set(buttons.front());
}

void Tier1CoreUiPlugin::build(App& app) const {
  // The recipe rows send these; the networking carries them to the authority.
  app.add_message<StartTier1CoreCraftRequest>().add_message<StopTier1CoreCraftRequest>();
  register_building_panel(app, {"tier1_core"}, [](PanelContext& ctx, const BuildingDefinition& def) {
    // Checked before anything is built, because the builder reads the core's inventory without a
    // test of its own.
    if (!ctx.world.has<Tier1CoreInventory>(require_panel_building(ctx, def.id)))
      panic("tier1_core: missing inventory component");
    spawn_tier1_core_panel(ctx);
  });
  app.init_resource<Tier1CoreUiState>();
  const Condition shown = in_state(GameState::Game) && (in_state(GameMode::Mekframe) || in_state(GameMode::Global));
  const Condition open = core_panel_open();
  // Gates just the directional navigation; the interact handler decides for itself through its
  // press parameter.
  const Condition input = input_layer_ready();
  // Rebuilding systems wait for the change they depend on, while the styles, the progress and the
  // tooltips run on each update with an open panel. The reset has no such condition beyond the
  // game being shown, so it can still act when the open marker is gone but the state is bound.
  app.add_systems(Update, systems(systems(refresh_tier1_core_recipes).run_if(recipe_permissions_changed() && open),
                                  systems(handle_tier1_core_recipe_selection).run_if(open),
                                  systems(handle_tier1_core_recipe_focus).run_if(open),
                                  systems(reconcile_tier1_core_io_entries).run_if(open && crafters_changed()),
                                  systems(apply_tier1_core_io_visuals).run_if(open && core_component_changed()),
                                  systems(apply_tier1_core_recipe_visuals).run_if(open),
                                  systems(apply_tier1_core_crafting_ui).run_if(open),
                                  systems(rebuild_tier1_core_navigation)
                                      .run_if(resource_changed<Tier1CoreUiState>() || resource_changed<InputFocus>()),
                                  systems(update_tier1_core_io_tooltips).run_if(open),
                                  systems(tier1_core_directional_navigation).run_if(open && input),
                                  systems(handle_tier1_core_focus_interact).run_if(open),
                                  systems(update_tier1_core_recipe_scroll).run_if(tier1_core_scroll_active()),
                                  systems(sync_tier1_core_focus_scroll).run_if(resource_changed<InputFocus>()),
                                  systems(reset_tier1_core_when_unselected))
                              .in_set(BuildingUiSystems::Update)
                              .run_if(shown));
}

}  // namespace tarn
