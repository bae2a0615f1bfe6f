// The build menu: the panel and its layout, the grid of a category, navigation, focus, scrolling, the cost
// preview and closing. Every system runs only while the menu exists (the plug-in's run conditions).
#include "core_game/mekframes/building_placement/menu.hpp"

#include <cmath>

#include <fmt/format.h>

#include "core_game/building_management/neighbour_services.hpp"
#include "core_game/building_management/permissions.hpp"
#include "core_game/building_management/placement.hpp"
#include "core_game/mekframes/building_placement/evaluation.hpp"
#include "core_game/mekframes/hud/hud.hpp"
#include "core_game/mekframes/input_actions.hpp"
#include "core_game/mekframes/mekframe.hpp"
#include "core_game/mekframes/panel_style.hpp"
#include "core_game/panic.hpp"
#include "game_state.hpp"
#include "localization/runtime/runtime.hpp"
#include "main_menu/focus/menu_focus.hpp"
#include "ui/text_fit.hpp"

namespace tarn {

using namespace tw::ecs;
using tw::ui::CompassOctant;
using tw::ui::Interaction;
using tw::ui::Val;

namespace {

// A tab label's room: the left column (15 % of the row inside the 4 px frame) less its 8 px left padding, the
// tab's 8 px padding and its 4 px borders on both sides (the inactive tab, whose right border is drawn). A
// longer label shrinks to fit rather than breaking inside the word.
constexpr float kTabLabelWidth = (700.0f - 2 * 4.0f) * 0.15f - 8.0f - 2 * 8.0f - 2 * 4.0f;
// fit_build_menu_labels starts from this size and goes no lower than the minimum below. The room
// for a tab label works out as 692 * 0.15 = 103.8, less 8, 16 and 8, which is 71.8 px.
constexpr float kTabLabelSize = 16.0f;
constexpr float kTabLabelMinSize = 10.0f;
// A building button's label room: 118 px less its 6 px padding and 2 px border on both sides. A name too long
// for one line even at the smallest size wraps at its spaces, in two lines that fit under the icon.
constexpr float kButtonLabelWidth = 118.0f - 2 * 6.0f - 2 * 2.0f;
// The room for a building label is 118 - 12 - 4 = 102 px.
constexpr float kButtonLabelSize = 16.0f;
constexpr float kButtonLabelMinSize = 10.0f;

// Tabs are spawned in this order and stored at the same positions in category_buttons. Other code
// indexes that array with the enumerator's numeric value, so the order here has to follow those
// values; otherwise focus and navigation would pick the wrong tab.
constexpr std::array<MekframeBuildMenuState, 4> kCategories{
    MekframeBuildMenuState::Production, MekframeBuildMenuState::Extraction, MekframeBuildMenuState::Special,
    MekframeBuildMenuState::Logistics};

BuildingCategory category_of(MekframeBuildMenuState s) {
  switch (s) {
    case MekframeBuildMenuState::Production:
      return BuildingCategory::Production;
    case MekframeBuildMenuState::Extraction:
      return BuildingCategory::Extraction;
    case MekframeBuildMenuState::Special:
      return BuildingCategory::Special;
    default:
      return BuildingCategory::Logistics;
  }
}

std::string category_label(const LoadedLocalization* loc, MekframeBuildMenuState s) {
  // Without a loaded locale the label starts empty, and update_build_menu_localized_labels fills
  // it in once the table is there.
  if (!loc) return "";
  const auto& t = loc->core.mekframe.build_menu;
  switch (s) {
    case MekframeBuildMenuState::Production:
      return t.category_production;
    case MekframeBuildMenuState::Extraction:
      return t.category_extraction;
    case MekframeBuildMenuState::Special:
      return t.category_special;
    default:
      return t.category_logistics;
  }
}

const BuildMenuTexts* menu_texts(const LoadedLocalization* loc) {
  return loc ? &loc->core.mekframe.build_menu : nullptr;
}

// Reports a press once, on the change into Pressed: None then Pressed gives true, and a further
// Pressed gives false until another state has been seen in between. The call also records the
// current interaction, so callers must make it for a button even when they will ignore the result.
bool became_pressed(Interaction now, Mut<SeenInteraction>& seen) {
  const bool pressed = now == Interaction::Pressed && seen.get().last != Interaction::Pressed;
  // Written only when it differs, so a button at rest is not marked as changed in each run.
  seen.set_if_neq(SeenInteraction{now});
  return pressed;
}

MekframeBuildMenuState current_category(World& world) {
  return world.resource<tw::app::State<MekframeBuildMenuState>>().get();
}

// Queues one button with its icon box and label and returns its id, which is usable as a parent
// before the queue is applied. With its margins a button takes 130 by 157 px. The grid has about
// 588.2 - 38 - 12 = 538 px of width, so four fit in a row; kBuildMenuColumns and
// kBuildMenuRowPixels have to agree with this layout for navigation and scrolling to match what is
// drawn.
Entity spawn_building_button(World& world, Commands& cmd, Entity grid, BuildingType building) {
  const auto& registry = world.resource<BuildingRegistry>();
  const auto* icon = registry.assets.icons.find(building) != registry.assets.icons.end()
                         ? &registry.assets.icons.find(building)->second
                         : nullptr;
  // The panic needs both lookups to fail. If only registry.icon answers, the button is made with
  // an empty icon box.
  if (!icon && !registry.icon(building))
    panic(fmt::format("Icon handle not found for building: {}", building_type_id(building)));
  tw::ui::Node n;
  n.width = Val::Px(118);
  n.height = Val::Px(145);
  n.margin = tw::ui::UiRect::all(Val::Px(6));
  n.padding = tw::ui::UiRect::all(Val::Px(6));
  n.border = tw::ui::UiRect::all(Val::Px(2));
  n.flex_direction = tw::ui::FlexDirection::Column;
  n.align_items = tw::ui::AlignItems::Center;
  n.justify_content = tw::ui::JustifyContent::Center;
  const Entity b = cmd.spawn(n, tw::ui::Button{}, SeenInteraction{}, BuildingButton{building},
                             Name{"BuildMenu::" + std::string(building_type_id(building))},
                             tw::ui::BackgroundColor{panel_background(0.9f)},
                             tw::ui::BorderColor::all(panel_rgba(0.804f, 0.804f, 0.804f, 0.8f)), ChildOf{grid})
                       .id();
  tw::ui::Node box;
  box.width = box.height = Val::Px(100);
  const Entity icon_box = cmd.spawn(box, ChildOf{b}).id();
  tw::ui::Node image;
  image.width = image.height = Val::Percent(100);
  if (icon) cmd.spawn(image, tw::ui::ImageNode{*icon}, ChildOf{icon_box});
  // The label tag lets the localization and fitting systems find this text again later.
  spawn_panel_text(cmd, b, building_display_name(world, building), panel_font(world, 16.0f), panel_frame())
      .insert(BuildingButtonLabel{building});
  return b;
}

// The grid of the current category (or the no-buildings text) under the right column.
void fill_grid(World& world, Entity column) {
  auto& menu = world.resource_mut<MekframeBuildMenuResource>();
  // Emptied before anything else, so the early return for an empty category leaves no ids of
  // removed buttons behind.
  menu.building_buttons.clear();
  const auto* permissions = find_build_permissions(world);
  const BuildPermissions none;
  const auto* registry = world.get_resource<BuildingRegistry>();
  const std::vector<BuildingType> kinds =
      registry ? build_menu_buildings(*registry, permissions ? *permissions : none, current_category(world))
               : std::vector<BuildingType>{};
  Commands cmd = world.commands();
  // An empty list comes from a missing registry as well as from a category with no permitted kind,
  // and both show the same centred text.
  if (kinds.empty()) {
    tw::ui::Node n;
    n.width = n.height = Val::Percent(100);
    n.align_items = tw::ui::AlignItems::Center;
    n.justify_content = tw::ui::JustifyContent::Center;
    const Entity holder = cmd.spawn(n, ChildOf{column}).id();
    const auto* t = menu_texts(world.get_resource<LoadedLocalization>());
    spawn_panel_text(cmd, holder, t ? t->no_buildings_available : "", panel_font(world, 16.0f), panel_muted_text())
        .insert(BuildMenuNoBuildingsText{});
    // Applied here so that the column already has a child when update_right_column_content next
    // looks; that child is how it knows the text is up.
    world.flush();
    return;
  }
  tw::ui::Node g;
  g.width = Val::Percent(100);
  g.padding = tw::ui::UiRect::all(Val::Px(6));
  g.flex_direction = tw::ui::FlexDirection::Row;
  g.flex_wrap = tw::ui::FlexWrap::Wrap;
  g.align_items = tw::ui::AlignItems::FlexStart;
  g.align_content = tw::ui::AlignContent::FlexStart;
  g.justify_content = tw::ui::JustifyContent::FlexStart;
  const Entity grid = cmd.spawn(g, ChildOf{column}).id();
  std::vector<Entity> buttons;
  for (BuildingType k : kinds) buttons.push_back(spawn_building_button(world, cmd, grid, k));
  world.flush();
  // The ids are stored after the flush, when the buttons exist, and the resource is fetched again
  // instead of keeping the earlier reference across the structural changes. The order equals the
  // order on screen, which the row and column arithmetic elsewhere relies on.
  world.resource_mut<MekframeBuildMenuResource>().building_buttons = std::move(buttons);
}

void rebuild_navigation(World& world) {
  rebuild_build_menu_navigation(world.resource<MekframeBuildMenuResource>(),
                                world.resource_mut<tw::ui::DirectionalNavigationMap>());
}

// The tab's Name: how a driver of the game (the end-to-end games) finds it wherever the layout puts it.
const char* tab_name(MekframeBuildMenuState c) {
  switch (c) {
    case MekframeBuildMenuState::Production:
      return "BuildMenu::Production";
    case MekframeBuildMenuState::Extraction:
      return "BuildMenu::Extraction";
    case MekframeBuildMenuState::Special:
      return "BuildMenu::Special";
    case MekframeBuildMenuState::Logistics:
      return "BuildMenu::Logistics";
  }
  return "BuildMenu::Tab";
}

Entity spawn_tab(World& world, Commands& cmd, Entity column, MekframeBuildMenuState c) {
  tw::ui::Node n;
  n.width = Val::Percent(100);
  n.height = Val::Percent(22);
  n.min_height = Val::Px(60);
  n.margin.bottom = Val::Px(2);
  n.padding = tw::ui::UiRect::all(Val::Px(8));
  n.border = tw::ui::UiRect::all(Val::Px(4));
  n.align_items = tw::ui::AlignItems::Center;
  const bool active = c == current_category(world);
  // Background and border start at their defaults because update_category_buttons colours them for
  // the active, hovered and pressed cases.
  const Entity tab = cmd.spawn(n, tw::ui::Button{}, SeenInteraction{}, BuildMenuButton{}, BuildMenuCategory{c},
                               Name{tab_name(c)}, tw::ui::BackgroundColor{}, tw::ui::BorderColor{}, ChildOf{column})
                         .id();
  spawn_panel_text(cmd, tab, category_label(world.get_resource<LoadedLocalization>(), c), panel_font(world, 16.0f),
                   active ? panel_dark_accent() : panel_muted_text())
      .insert(BuildMenuCategoryLabel{c});
  return tab;
}

// Builds the panel from the outside in: frame, title, close button, then a row with the tabs on
// the left and the scrolling column on the right. It fills category_buttons and scroll_area in the
// shared resource, so open_build_menu has to clear that resource before and build the navigation
// after.
void spawn_menu(World& world) {
  Commands cmd = world.commands();
  const auto* t = menu_texts(world.get_resource<LoadedLocalization>());
  tw::ui::Node root;
  root.width = Val::Px(700);
  root.height = root.min_height = Val::Px(400);
  root.margin.top = Val::Percent(15);
  root.margin.left = root.margin.right = Val::Auto();
  root.flex_direction = tw::ui::FlexDirection::Column;
  root.border = tw::ui::UiRect::all(Val::Px(4));
  const Entity menu = cmd.spawn(root, BuildMenu{}, tw::ui::BackgroundColor{panel_background(0.8f)},
                                tw::ui::BorderColor::all(panel_frame()), tw::app::DespawnOnExit(GameState::Game))
                          .id();
  tw::ui::Node title;
  title.width = Val::Px(250);
  title.height = Val::Px(28);
  title.margin.left = title.margin.top = Val::Px(10);
  title.padding = tw::ui::UiRect::all(Val::Px(4));
  title.align_items = tw::ui::AlignItems::Center;
  title.justify_content = tw::ui::JustifyContent::Center;
  const Entity title_box = cmd.spawn(title, tw::ui::BackgroundColor{panel_frame()}, ChildOf{menu}).id();
  spawn_panel_text(cmd, title_box, t ? t->title : "", panel_font(world, 26.0f), panel_dark_accent())
      .insert(BuildMenuTitleText{});
  tw::ui::Node close;
  close.position_type = tw::ui::PositionType::Absolute;
  // The negative offset puts the button over the panel's own 4 px border, so its frame joins the
  // panel's at the corner.
  close.right = close.top = Val::Px(-4);
  close.width = close.height = Val::Px(25);
  close.border = tw::ui::UiRect::all(Val::Px(4));
  close.padding.top = Val::Px(3);
  close.align_items = tw::ui::AlignItems::Center;
  close.justify_content = tw::ui::JustifyContent::Center;
  const Entity close_button = cmd.spawn(close, tw::ui::Button{}, SeenInteraction{}, BuildMenuCloseButton{},
                                        tw::ui::BorderColor::all(panel_frame()), ChildOf{menu})
                                  .id();
  const auto* loc = world.get_resource<LoadedLocalization>();
  spawn_panel_text(cmd, close_button, loc ? loc->core.buildings.close : "X", panel_font(world, 16.0f),
                   panel_muted_text())
      .insert(BuildMenuCloseText{});
  tw::ui::Node row;
  row.width = Val::Percent(100);
  row.flex_grow = 1.0f;
  row.min_height = Val::Px(0);  // the grid scrolls inside the fixed panel instead of growing it
  row.flex_direction = tw::ui::FlexDirection::Row;
  row.margin.top = Val::Px(10);
  const Entity content = cmd.spawn(row, ChildOf{menu}).id();
  tw::ui::Node left;
  left.width = Val::Percent(15);
  left.height = Val::Percent(100);
  left.flex_direction = tw::ui::FlexDirection::Column;
  left.align_items = tw::ui::AlignItems::Stretch;
  left.justify_content = tw::ui::JustifyContent::FlexStart;
  left.padding.left = left.padding.bottom = Val::Px(8);
  const Entity tabs = cmd.spawn(left, ChildOf{content}).id();
  // The ids returned by the queued spawns are stored at once, although the tabs become live only
  // at the flush below.
  auto& res = world.resource_mut<MekframeBuildMenuResource>();
  for (std::size_t i = 0; i < kCategories.size(); ++i)
    res.category_buttons[i] = spawn_tab(world, cmd, tabs, kCategories[i]);
  tw::ui::Node right;
  right.width = Val::Percent(85);
  right.height = Val::Percent(100);
  right.padding = tw::ui::UiRect::all(Val::Px(15));
  right.border = tw::ui::UiRect::all(Val::Px(4));
  // Lets the column be lower than its content, without which the vertical scroll setting would
  // have nothing to scroll.
  right.min_height = Val::Px(0);
  right.overflow.y = tw::ui::OverflowAxis::Scroll;
  right.flex_direction = tw::ui::FlexDirection::Column;
  const Entity column = cmd.spawn(right, BuildMenuScrollArea{}, RightColumnContent{}, tw::ui::ScrollPosition{},
                                  tw::ui::BackgroundColor{panel_background(0.4f)},
                                  tw::ui::BorderColor::all(panel_frame()), ChildOf{content})
                            .id();
  // Remembered so that sync_build_menu_focus_scroll can reach the scroll position without
  // searching for the column.
  world.resource_mut<MekframeBuildMenuResource>().scroll_area = column;
  // The column must exist before fill_grid hangs the grid or the text beneath it.
  world.flush();
  fill_grid(world, column);
}

bool popup_shown(World& world) {
  // A world without the override state counts as having no popup open.
  const auto* o = world.get_resource<InputOverrideState>();
  return o && o->popup_open;
}

void despawn_menus(World& world) {
  // Collected first, since despawning inside the query loop would change what the loop walks.
  std::vector<Entity> menus;
  for (Entity e : world.query<Entity, With<BuildMenu>>()) menus.push_back(e);
  for (Entity e : menus) world.despawn(e);
}

// Colours one tab from its active flag and its interaction, then its label among its direct
// children. Values are compared through get() and written only when they differ, because mutable
// access marks a component as changed and would make resting tabs look modified in each run.
void apply_category_style(CategoryTabs::Item tab, Query<Mut<tw::ui::TextColor>>& texts, bool active) {
  auto [category, interaction, background, edge, node, children] = tab;
  const Interaction i = interaction ? *interaction : Interaction::None;
  // Index into the colour tables: 0 at rest, 1 hovered, 2 pressed. An active tab that is hovered
  // therefore takes active_bg[1]. A tab without an Interaction is treated as at rest.
  const int k = i == Interaction::Hovered ? 1 : i == Interaction::Pressed ? 2 : 0;
  static const std::array<tw::ui::Color, 3> active_bg{
      panel_rgba(0.804f, 0.804f, 0.804f, 1), panel_rgba(0.86f, 0.86f, 0.86f, 1), panel_rgba(0.72f, 0.72f, 0.72f, 1)};
  static const std::array<tw::ui::Color, 3> active_border{
      panel_rgba(0.804f, 0.804f, 0.804f, 1), panel_rgba(0.9f, 0.9f, 0.9f, 1), panel_rgba(0.68f, 0.68f, 0.68f, 1)};
  static const std::array<tw::ui::Color, 3> inactive_bg{
      panel_rgba(0.373f, 0.373f, 0.471f, 1), panel_rgba(0.45f, 0.45f, 0.58f, 1), panel_rgba(0.32f, 0.32f, 0.42f, 1)};
  static const std::array<tw::ui::Color, 3> inactive_border{
      panel_rgba(0, 0, 0, 0), panel_rgba(0.45f, 0.45f, 0.58f, 0.6f), panel_rgba(0.32f, 0.32f, 0.42f, 0.6f)};
  const tw::ui::Color bg = active ? active_bg[k] : inactive_bg[k];
  const tw::ui::Color border = active ? active_border[k] : inactive_border[k];
  if (background.get().color != bg) background->color = bg;
  // Comparing the left side is enough, because the border colour is set here for all four sides
  // alike.
  if (edge.get().left != border) *edge = tw::ui::BorderColor::all(border);
  // The active tab loses its right border and so opens towards the content column, while an
  // inactive one keeps 4 px. The label width above is reckoned for the inactive, narrower case.
  const Val right = Val::Px(active ? 0.0f : 4.0f);
  if (node.get().border.right != right) node->border.right = right;
  const tw::ui::Color text = active ? panel_dark_accent() : panel_muted_text();
  if (children)
    for (Entity c : *children)
      if (auto tc = texts.get(c); tc && tc->get().color != text) (*tc)->color = text;
}

// The scroll area at or above a hovered node.
std::optional<Entity> scroll_area_at(const Query<Has<BuildMenuScrollArea>, Opt<const ChildOf>>& nodes, Entity e) {
  // Climbs from the hovered node through its parents, for example from a label to its button, the
  // grid and then the column. The climb ends without a result at a node that has no parent or that
  // the query no longer finds.
  std::optional<Entity> at = e;
  while (at) {
    const auto node = nodes.get(*at);
    if (!node) return std::nullopt;
    const auto [area, parent] = *node;
    if (area) return at;
    at = parent ? std::optional<Entity>(parent->parent) : std::nullopt;
  }
  return std::nullopt;
}

void set_text(Mut<tw::ui::Text>& text, const std::string& value) {
  if (text.get().value != value) text->value = value;
}

}  // namespace

std::vector<BuildingType> build_menu_buildings(const BuildingRegistry& registry, const BuildPermissions& permissions,
                                               MekframeBuildMenuState category) {
  std::vector<BuildingType> out;
  // A category the index does not know yields an empty list. Kinds keep the order of the registry,
  // and update_right_column_content compares lists in order, so a change of order there also
  // rebuilds the grid.
  if (const auto* kinds = registry.index.kinds_of(category_of(category)))
    for (BuildingType k : *kinds)
      if (permissions.kinds.contains(k)) out.push_back(k);
  return out;
}

// Derives the whole focus map from the ids in the menu resource, so it must run after the buttons
// were spawned and stored, and after active_category was set. Taking four columns and six buttons,
// the rows are 0 to 3 and 4 to 5, and the columns are 0-4, 1-5, 2 and 3.
void rebuild_build_menu_navigation(const MekframeBuildMenuResource& menu, tw::ui::DirectionalNavigationMap& map) {
  // Edges of an earlier grid name entities that may be gone, so none are carried over.
  map.clear();
  std::vector<Entity> tabs;
  for (const auto& t : menu.category_buttons)
    if (t) tabs.push_back(*t);
  // The tabs form a ring: moving down from the last one comes back to the first.
  map.add_looping_edges(tabs, CompassOctant::South);
  const auto& buttons = menu.building_buttons;
  const auto& active_tab = menu.category_buttons[std::size_t(menu.active_category)];
  if (!buttons.empty() && active_tab) {
    // From the active tab the focus goes right to the first button, and each button gets a way
    // back to that tab. The row edges are added after these and concern the same buttons, so the
    // order of the two steps matters.
    map.add_edge(*active_tab, buttons.front(), CompassOctant::East);
    for (Entity b : buttons) map.add_edge(b, *active_tab, CompassOctant::West);
  }
  for (std::size_t row = 0; row * kBuildMenuColumns < buttons.size(); ++row) {
    const auto first = buttons.begin() + std::ptrdiff_t(row * kBuildMenuColumns);
    // The end is capped at the number of buttons, since the last row may be short. With six
    // buttons and four columns the second row would otherwise end at 8 instead of 6.
    const auto last = buttons.begin() + std::ptrdiff_t(std::min(buttons.size(), (row + 1) * kBuildMenuColumns));
    map.add_edges(std::vector<Entity>(first, last), CompassOctant::East);
  }
  for (std::size_t col = 0; col < kBuildMenuColumns; ++col) {
    std::vector<Entity> column;
    // Steps one row at a time down the column. A column past the last button stays empty.
    for (std::size_t i = col; i < buttons.size(); i += kBuildMenuColumns) column.push_back(buttons[i]);
    map.add_edges(column, CompassOctant::South);
  }
}

std::string building_display_name(World& world, BuildingType building) {
  return building_display_name(world.get_resource<LoadedLocalization>(), building);
}

std::string building_display_name(const LoadedLocalization* loc, BuildingType building) {
  if (loc)
    if (const auto* d = find_building(loc->core.buildings, building_type_id(building))) return d->name;
  // A locale table without the kind's entry (a modified file): its id stands in.
  return std::string(building_type_id(building));
}

// Opens the menu on the category the state currently holds and puts the focus on its tab. The
// order is fixed: stale ids are cleared, the panel is spawned and filled, and only then can the
// navigation map be built from the new ids.
void open_build_menu(World& world) {
  // With another popup open nothing happens, neither a message nor a panel. The ShowPopup message
  // below is matched by a HidePopup from cleanup_build_menu, BuildingChoice::choose or the close
  // button.
  if (popup_shown(world)) return;
  world.write_message(InputRestrictionEvent{InputRestrictionEvent::Kind::ShowPopup, std::nullopt});
  auto& res = world.resource_mut<MekframeBuildMenuResource>();
  res.category_buttons = {};
  res.building_buttons.clear();
  // Set before the panel is spawned because the navigation takes its active tab from this field,
  // not from the state.
  res.active_category = current_category(world);
  spawn_menu(world);
  rebuild_navigation(world);
  const auto& tab = world.resource<MekframeBuildMenuResource>().category_buttons[std::size_t(current_category(world))];
  if (tab) world.resource_mut<tw::ui::InputFocus>().set(*tab);
}

// Exclusive: as open_build_menu, which spawns the panel in bulk and reads its new buttons back.
void setup_build_menu_system(World& world) {
  // Entering Building from the build-mode action also enters MekframeBase; one menu serves both steps.
  if (!world.query<Entity, With<BuildMenu>>().is_empty()) return;
  open_build_menu(world);
}

// Removes the panel and whatever refers to it: stored ids, navigation edges and the cost preview.
void cleanup_build_menu(World& world) {
  despawn_menus(world);
  world.write_message(InputRestrictionEvent{InputRestrictionEvent::Kind::HidePopup, std::nullopt});
  auto& res = world.resource_mut<MekframeBuildMenuResource>();
  // The resource is reset as a whole to drop the ids of despawned tabs, buttons and scroll area,
  // and the category is the one value carried across.
  const MekframeBuildMenuState keep = res.active_category;
  res = MekframeBuildMenuResource{};
  res.active_category = keep;
  world.resource_mut<tw::ui::DirectionalNavigationMap>().clear();
  if (auto* o = world.get_resource_mut<BuildStatusOverrideState>()) o->menu_preview.reset();
}

// The one path for a chosen building, shared by the mouse and by focus activation, so both leave
// the same state behind. It requests placement, clears the mirror flag for the new kind, releases
// the popup restriction, and removes the menus and the preview. The tests before the writes avoid
// marking unchanged resources as modified.
void BuildingChoice::choose(BuildingType building) {
  mode->set(BuildingPlacementMode::place(building));
  if (rotation.get().mirrored) rotation->mirrored = false;
  popups.write(InputRestrictionEvent{InputRestrictionEvent::Kind::HidePopup, std::nullopt});
  for (Entity e : menus) cmd.entity(e).despawn();
  if (menu.get().previewed_building) menu->previewed_building.reset();
  if (overrides && overrides->get().menu_preview) (*overrides)->menu_preview.reset();
}

// Exclusive: rebuilds the grid in bulk (despawn, spawn) and reads the new buttons back for the navigation map.
void update_right_column_content(World& world) {
  const MekframeBuildMenuState c = current_category(world);
  const auto* permissions = find_build_permissions(world);
  const auto* registry = world.get_resource<BuildingRegistry>();
  const std::vector<BuildingType> wanted =
      registry ? build_menu_buildings(*registry, permissions ? *permissions : BuildPermissions{}, c)
               : std::vector<BuildingType>{};
  // The shown kinds are read back from the buttons themselves. An id that is no longer live is
  // skipped, which makes the lists differ and so leads to a rebuild.
  std::vector<BuildingType> shown;
  for (Entity e : world.resource<MekframeBuildMenuResource>().building_buttons)
    if (const auto* b = world.contains(e) ? world.get<BuildingButton>(e) : nullptr) shown.push_back(b->building);
  auto& res = world.resource_mut<MekframeBuildMenuResource>();
  // Rebuilt when the category or the permitted kinds changed.
  if (res.active_category == c && shown == wanted && !res.building_buttons.empty()) return;
  // An empty category has no buttons to compare, so the test above cannot settle it. A child in
  // the scroll area means the no-buildings text is already up; without this step that text would
  // be despawned and spawned again in each run.
  if (res.active_category == c && wanted.empty() && res.building_buttons.empty() && res.scroll_area) {
    const auto* children = world.get<Children>(*res.scroll_area);
    if (children && !children->empty()) return;
  }
  // Brought in line with the state before the rebuild, since rebuild_navigation links the new
  // buttons to the tab named here.
  res.active_category = c;
  std::optional<Entity> column;
  for (Entity e : world.query<Entity, With<RightColumnContent>>()) column = e;
  if (!column) return;
  // The children are copied first, because despawning them alters the list being read.
  std::vector<Entity> old;
  if (const auto* children = world.get<Children>(*column)) old.assign(children->begin(), children->end());
  for (Entity e : old) world.despawn(e);
  fill_grid(world, *column);
  rebuild_navigation(world);
}

void handle_category_buttons(Query<const BuildMenuCategory&, const Interaction&, Mut<SeenInteraction>> tabs,
                             Res<tw::app::State<MekframeBuildMenuState>> current,
                             ResMut<tw::app::NextState<MekframeBuildMenuState>> next,
                             ResMut<MekframeBuildMenuResource> menu) {
  for (auto [tab, i, seen] : tabs) {
    // became_pressed stands first so that it also records presses on the tab already active. Were
    // the category compared first, a press held there would go unrecorded and could count as new
    // once the category changed.
    if (!became_pressed(i, seen) || tab.category == current->get()) continue;
    next->set(tab.category);
    // Set ahead of the state, which changes only at its transition. update_right_column_content
    // works from the state and corrects this field if it runs before then.
    menu->active_category = tab.category;
  }
}

void update_category_buttons(CategoryTabs tabs, Query<Mut<tw::ui::TextColor>> texts,
                             Res<tw::app::State<MekframeBuildMenuState>> current) {
  // Activity is judged by the state and not by active_category, so the colours change together
  // with the transition.
  for (auto tab : tabs) apply_category_style(tab, texts, std::get<0>(tab).category == current->get());
}

void handle_building_buttons(Query<const BuildingButton&, const Interaction&, Mut<SeenInteraction>> buttons,
                             std::optional<Res<BuildingRegistry>> registry,
                             ResMut<tw::app::NextState<BuildingPlacementMode>> mode,
                             ResMut<BuildingRotationState> rotation, MessageWriter<InputRestrictionEvent> popups,
                             ResMut<MekframeBuildMenuResource> menu,
                             std::optional<ResMut<BuildStatusOverrideState>> overrides, Menus menus, Commands cmd) {
  for (auto [b, i, seen] : buttons) {
    // The registry is needed only once a press was found, so a world without one runs this system
    // as long as no button is pressed. A kind without a definition is passed over.
    if (!became_pressed(i, seen) || !registry.value()->definition(b.building)) continue;
    BuildingChoice{mode, rotation, popups, menu, overrides, menus, cmd}.choose(b.building);
    // One choice ends the run, because the menu that holds the remaining buttons is already queued
    // for removal.
    return;
  }
}

void build_menu_directional_navigation(MekframeActions in, Res<ActiveActionBindings> bindings,
                                       std::optional<Res<tw::app::Time<>>> time, ResMut<UiNavRepeatState> repeat,
                                       Res<tw::ui::DirectionalNavigationMap> map, ResMut<tw::ui::InputFocus> focus) {
  // Without a clock the time stays at 0.0. The repeat state is kept between runs, and the focus
  // moves only when a direction comes back.
  const double now = time ? (*time)->elapsed_secs_f64() : 0.0;
  if (const auto d = move_focus_in_direction(in.action_input(), *bindings, now, *repeat))
    tw::ui::navigate_focus(focus, *map, *d);
}

void build_menu_focus_activation(MekframeActions in, Res<tw::ui::InputFocus> focus,
                                 Query<Opt<const BuildMenuCategory>, Opt<const BuildingButton>> focusable,
                                 std::optional<Res<BuildingRegistry>> registry,
                                 ResMut<tw::app::NextState<MekframeBuildMenuState>> tab,
                                 ResMut<tw::app::NextState<BuildingPlacementMode>> mode,
                                 ResMut<BuildingRotationState> rotation, MessageWriter<InputRestrictionEvent> popups,
                                 ResMut<MekframeBuildMenuResource> menu,
                                 std::optional<ResMut<BuildStatusOverrideState>> overrides, Menus menus, Commands cmd) {
  // A press that came from the mouse is left to the button handlers, which act on what lies under
  // the pointer. Handled here too, a click could activate a different, merely focused element.
  if (!in.just_pressed(MekframeAction::Interact) || in.mouse_just_pressed(MekframeAction::Interact)) return;
  const auto focused = focus->focused;
  // The decltype arm gives an empty result of the query's own type, so both arms of the
  // conditional agree; the call inside decltype is not executed.
  const auto target = focused ? focusable.get(*focused) : decltype(focusable.get(Entity{})){};
  if (!target) return;
  const auto [category, button] = *target;
  if (category) {
    // Compared with active_category, which changes at once, so a second activation before the
    // state transition requests nothing more.
    if (category->category != menu.get().active_category) {
      tab->set(category->category);
      menu->active_category = category->category;
    }
    return;
  }
  if (button && registry.value()->definition(button->building))
    BuildingChoice{mode, rotation, popups, menu, overrides, menus, cmd}.choose(button->building);
}

// Moving the focus onto a tab is enough to switch the category, with no press. active_category is
// left as it is, and the difference makes update_right_column_content rebuild the grid after the
// transition. Focus on a building button matches no tab and keeps the category.
void sync_category_focus_navigation(Res<tw::ui::InputFocus> focus, Query<const BuildMenuCategory&> tabs,
                                    Res<tw::app::State<MekframeBuildMenuState>> current,
                                    ResMut<tw::app::NextState<MekframeBuildMenuState>> next) {
  const auto tab = tabs.get(focus->focused.value_or(Entity{}));
  if (tab && tab->category != current->get()) next->set(tab->category);
}

void update_building_button_focus_visuals(
    Res<tw::ui::InputFocus> focus,
    Query<Entity, Mut<tw::ui::BackgroundColor>, Mut<tw::ui::BorderColor>, With<BuildingButton>> buttons) {
  for (auto [e, background, edge] : buttons) {
    // An empty focus equals no entity, so without one the buttons take the resting colours, the
    // same ones they were spawned with.
    const bool f = focus->focused == e;
    const tw::ui::Color bg = f ? panel_focus_background() : panel_background(0.9f);
    const tw::ui::Color border = f ? panel_focus_border() : panel_rgba(0.804f, 0.804f, 0.804f, 0.8f);
    if (background.get().color != bg) background->color = bg;
    if (edge.get().left != border) *edge = tw::ui::BorderColor::all(border);
  }
}

void sync_build_menu_focus_scroll(Res<MekframeBuildMenuResource> res, Res<tw::ui::InputFocus> focus,
                                  Query<Mut<tw::ui::ScrollPosition>> scrolls) {
  if (!res->scroll_area || !focus->focused) return;
  auto scroll = scrolls.get(*res->scroll_area);
  const auto it = std::find(res->building_buttons.begin(), res->building_buttons.end(), *focus->focused);
  // A focused tab or close button is not in the list and leaves the scroll position alone.
  if (!scroll || it == res->building_buttons.end()) return;
  // The button's index gives its row, and the row gives the offset. With four columns, index 6
  // gives floor(1.5) = 1, so the second row is brought to the top. The index is cast to float
  // first, and floor then drops the fraction.
  const float target = std::floor(float(it - res->building_buttons.begin()) / kBuildMenuColumns) * kBuildMenuRowPixels;
  // A tolerance of one pixel avoids writes for differences that would not be seen.
  if (std::fabs(scroll->get().y - target) > 1.0f) (*scroll)->y = target;
}

void update_build_menu_scroll(std::optional<Res<Messages<tw::ui::MouseWheelMessage>>> wheel,
                              std::optional<Res<tw::ui::UiHoverMap>> hover, Local<MessageCursor> read,
                              Query<Has<BuildMenuScrollArea>, Opt<const ChildOf>> nodes,
                              Query<Mut<tw::ui::ScrollPosition>> scrolls) {
  if (!wheel || !hover) return;
  glm::vec2 delta{0.0f};
  // The cursor advances over the messages even if the pointer is outside the menu, so old wheel
  // turns are not replayed when it comes back.
  for (const auto& m : read_messages(wheel->get(), *read)) {
    // Wheel steps counted in lines become 24 px each, while pixel deltas pass unchanged. One line
    // down, a delta of -1, moves the position by 2 * 24 = 48 px. One line up from 30 would give
    // -18 and is held at 0.
    const float k = m.unit == tw::ui::WheelUnit::Line ? 24.0f : 1.0f;
    delta += glm::vec2(m.delta.x * k, m.delta.y * k);
  }
  if (delta == glm::vec2(0.0f)) return;
  for (const auto& [pointer, entities] : (*hover)->map)
    for (Entity e : entities) {
      const auto area = scroll_area_at(nodes, e);
      if (!area) continue;
      auto s = scrolls.get(*area);
      if (!s) continue;
      (*s)->x = std::max(0.0f, s->get().x - 2.0f * delta.x);
      (*s)->y = std::max(0.0f, s->get().y - 2.0f * delta.y);
      // Label, button and grid under one pointer can lead to the same area, so the run ends after
      // the first scroll instead of adding the delta several times.
      return;
    }
}

void update_build_menu_cost_preview(Query<const BuildingButton&, Opt<const Interaction>> buttons,
                                    Res<tw::ui::InputFocus> focus, PlacementView view,
                                    std::optional<Res<LoadedLocalization>> loc, ResMut<MekframeBuildMenuResource> menu,
                                    ResMut<BuildStatusOverrideState> overrides) {
  std::optional<BuildingType> hovered, focused_building;
  for (auto [b, i] : buttons)
    if (i && *i == Interaction::Hovered && !hovered) hovered = b.building;
  if (const auto f = focus->focused)
    if (const auto b = buttons.get(*f)) focused_building = std::get<0>(*b).building;
  // Hover takes precedence over focus, so the pointer can show another building's cost while the
  // focus rests elsewhere.
  const auto previewed = hovered ? hovered : focused_building;
  if (menu.get().previewed_building != previewed) menu->previewed_building = previewed;
  const Inventory* inventory = view.inventory();
  // The definition is looked up only with both a previewed kind and an inventory. Without an
  // inventory the cost stays empty and the preview is cleared; with one, a missing definition is a
  // panic.
  const BuildingDefinition* def = previewed && inventory ? view.registry().definition(*previewed) : nullptr;
  if (previewed && inventory && !def)
    panic(fmt::format("Building definition not found for id: {}", building_type_id(*previewed)));
  CostCheck cost = def ? check_placement_cost(def->cost, *inventory) : CostCheck{};
  // Also taken by a building that costs nothing. Past this point the lines came from a definition,
  // so previewed is known to hold a value and may be dereferenced.
  if (cost.lines.empty()) {
    if (overrides.get().menu_preview) overrides->menu_preview.reset();
    return;
  }
  const auto* t = menu_texts(get_ptr(loc));
  BuildStatusOverride o;
  o.text = fmt::format("{} \u2014 {}", building_display_name(get_ptr(loc), *previewed), t ? t->cost_label : "");
  // Only the lines are moved out of cost; short_of_something is a separate member and can still be
  // read afterwards.
  o.cost_lines = std::move(cost.lines);
  o.insufficient = cost.short_of_something;
  o.compact = true;
  overrides->menu_preview = std::move(o);
}

void handle_build_menu_close(Query<const Interaction&, Mut<SeenInteraction>, With<BuildMenuCloseButton>> close,
                             MessageWriter<InputRestrictionEvent> restrictions,
                             ResMut<tw::app::NextState<MekframeStates>> next) {
  bool pressed = false;
  // The call stands to the left of the or, so the interaction is recorded for each close button
  // even after a press was found.
  for (auto [i, seen] : close) pressed = became_pressed(i, seen) || pressed;
  if (!pressed) return;
  restrictions.write(InputRestrictionEvent{InputRestrictionEvent::Kind::HidePopup, std::nullopt});
  // The panel is not despawned here. This handler only releases the popup restriction and requests
  // Moving.
  next->set(MekframeStates::Moving);
}

void fit_build_menu_labels(std::optional<ResMut<tw::ui::UiFonts>> fonts,
                           std::optional<Res<tw::asset::AssetServer>> server, BuildMenuLabels labels) {
  // The shaping cache the measure fills is a memo, not a change of the fonts.
  tw::ui::UiFonts* measure = fonts ? &(*fonts).bypass_change_detection() : nullptr;
  const tw::asset::AssetServer* assets = server ? &(*server).get() : nullptr;
  for (auto [font, text, tab] : labels) {
    // Measured on a copy, and always from the full size. A label that was shrunk can therefore
    // grow again when its text becomes shorter, for instance after a change of language.
    tw::ui::TextFont face = font.get();
    face.font_size = tab ? kTabLabelSize : kButtonLabelSize;
    const float width = tab ? kTabLabelWidth : kButtonLabelWidth;
    const float min_size = tab ? kTabLabelMinSize : kButtonLabelMinSize;
    // Without fonts there is nothing to measure with, so the label gets its full size, 16.
    const float size =
        measure ? tw::ui::fitted_font_size(*measure, assets, text.value, face, width, min_size) : face.font_size;
    if (font.get().font_size != size) font->font_size = size;
  }
}

void update_build_menu_localized_labels(
    std::optional<Res<LoadedLocalization>> loc,
    Query<Mut<tw::ui::Text>, Opt<const BuildMenuCategoryLabel>, Opt<const BuildingButtonLabel>, Has<BuildMenuTitleText>,
          Has<BuildMenuCloseText>, Has<BuildMenuNoBuildingsText>>
        texts) {
  const LoadedLocalization* l = get_ptr(loc);
  const auto* t = menu_texts(l);
  // Until a locale is loaded the texts keep what they were spawned with, such as the X on the
  // close button.
  if (!t) return;
  // Visits texts with any mix of these markers; one without a marker passes all five tests
  // untouched. set_text writes only a differing string, so labels are not marked as changed when
  // the language stays the same.
  for (auto [text, category, building, title, close, none] : texts) {
    if (title) set_text(text, t->title);
    if (close) set_text(text, l->core.buildings.close);
    if (category) set_text(text, category_label(l, category->category));
    if (none) set_text(text, t->no_buildings_available);
    if (building) set_text(text, building_display_name(l, building->building));
  }
}

}  // namespace tarn
