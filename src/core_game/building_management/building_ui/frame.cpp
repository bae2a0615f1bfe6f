// The building panels' frame as a table: the selection, the popup entry that closes the old panel and opens the
// new one (Lifecycle, before every panel's live systems in Update, so those always find their own panel), the
// close button and step back, the story message, and the power display shared by the machine panels.
#include <fmt/format.h>

#include "core_game/asset_handles/game_loading.hpp"
#include "core_game/base_ui/screen_frame.hpp"
#include "core_game/building_management/building_registry.hpp"
#include "core_game/building_management/building_ui/building_ui.hpp"
#include "core_game/building_management/building_ui/panel_nodes.hpp"
#include "core_game/building_management/model.hpp"
#include "core_game/building_management/tier1_core.hpp"
#include "core_game/emotional_core/emotional_events.hpp"
#include "core_game/game_modes.hpp"
#include "core_game/item_logistics/components/logistics_components.hpp"
#include "core_game/mekframes/building_placement/evaluation.hpp"
#include "core_game/mekframes/mekframe.hpp"
#include "core_game/panic.hpp"
#include "core_game/power/components.hpp"
#include "core_game/step_back.hpp"
#include "game_state.hpp"
#include "log/log.hpp"
#include "main_menu/focus/menu_focus.hpp"
#include "physics/physics.hpp"
#include "splash_screen/controller_global/action_bindings.hpp"

namespace tarn {

using namespace tw::ecs;
using namespace tw::app;
using namespace tw::ui;

namespace {

// Returns a log handle by value under one target, so the lines of this code can be filtered
// together.
auto logger() { return tw::log::target("tarnwright::building_ui"); }

// Serves both as the length of the ray and as the limit its hit is checked against.
constexpr float kSelectionReach = 25.0f;
constexpr std::uint32_t kSelectionMask = 0b1011;

// Walks from the hit entity up the parent links to the nearest entity with a Building, so a hit on
// a child part counts as a hit on its building. The entity itself is tested first, and a chain
// that ends without a Building gives nullopt.
std::optional<Entity> building_above(const Query<const Building&>& buildings, const Query<const ChildOf&>& parents,
                                     Entity e) {
  for (std::optional<Entity> at = e; at;) {
    if (buildings.contains(*at)) return at;
    const auto p = parents.get(*at);
    at = p ? std::optional(p->parent) : std::nullopt;
  }
  return std::nullopt;
}

// The building under the centre of the pilot's view within reach, as a selection; empty when none.
SelectedBuilding aimed_selection(const PlacementView& view, const tw::physics::PhysicsWorld* physics,
                                 const Query<const Building&>& buildings, const Query<const ChildOf&>& parents,
                                 const BuildingRegistry* registry) {
  // No view ray, no physics world or no registry yields an empty selection, just like a ray that
  // meets nothing.
  const auto ray = view.aim();
  if (!ray || !physics || !registry) return {};
  const auto hit =
      physics->cast_ray(ray->origin, ray->direction, kSelectionReach, true, view.aim_filter(kSelectionMask));
  if (!hit || hit->distance > kSelectionReach) return {};
  const auto building = building_above(buildings, parents, hit->entity);
  if (!building) return {};
  // A building whose kind the registry does not know counts as no hit. A selection made here
  // therefore has both definition and entity, or neither.
  const BuildingDefinition* def = registry->definition(buildings.get(*building)->kind);
  if (!def) return {};
  return SelectedBuilding{*def, *building};
}

// Collects the roots into a vector first, because callers despawn them and that would change the
// set the query is walking.
std::vector<Entity> popup_roots(World& w) {
  std::vector<Entity> out;
  for (Entity e : w.query<Entity, With<BuildingInfoPopup>>()) out.push_back(e);
  return out;
}

// Takes Marker and Nav off every entity that carries Marker. An entity with Nav alone is not
// found. It works in two passes, since removing the marker changes what the query matches.
template <class Marker, class Nav>
void remove_panel_markers(World& w) {
  std::vector<Entity> marked;
  for (Entity e : w.query<Entity, With<Marker>>()) marked.push_back(e);
  for (Entity e : marked) w.entity_mut(e).remove<Marker, Nav>();
}

void despawn_roots(World& w, const std::vector<Entity>& roots) {
  for (Entity e : roots) w.despawn(e);
}

// Spawns the popup's root through commands and flushes, so the returned entity is already in the
// world when spawn_content adds a child to it. The power pole gets a narrower frame, 480 px
// against 800 px, at the same height.
Entity spawn_frame(World& w, std::string_view id) {
  const bool pole = id == "power_pole";
  Commands cmd = w.commands();
  Node root = panel_node(Val::Px(pole ? 480 : 800), Val::Px(400));
  // The automatic side margins centre the frame horizontally, and the percentage moves it down
  // from the top.
  root.margin = UiRect{Val::Auto(), Val::Auto(), Val::Percent(20), Val::Px(0)};
  root.border = UiRect::all(Val::Px(4));
  root.flex_direction = FlexDirection::Column;
  root.align_content = AlignContent::FlexStart;
  // BuildingInfoPopup is the mark by which popup_roots and the systems' queries recognise an open
  // panel. Without it the frame could be neither closed nor noticed. DespawnOnExit also removes it
  // when the game state ends.
  const Entity r = cmd.spawn(root, BackgroundColor{panel_bg(pole ? 0.8f : 0.0f)},
                             BorderColor::all(panel_rgba(0.682f, 0.682f, 0.82f)), BuildingInfoPopup{},
                             ZIndex{kBuildingPanelZ}, DespawnOnExit(GameState::Game))
                       .id();
  w.flush();
  return r;
}

// Adds the column that the panel builders fill. It flushes as well, so a builder can use the
// content entity directly through the world.
Entity spawn_content(World& w, Entity root) {
  Commands cmd = w.commands();
  Node n = panel_node(Val::Percent(100), Val::Percent(100));
  // A flex item does not by default shrink below its content's size. The zero minimum lets this
  // column stay within the frame's 400 px.
  n.min_height = Val::Px(0);
  n.flex_grow = 1;
  n.flex_direction = FlexDirection::Column;
  n.align_items = AlignItems::Stretch;
  const Entity c = cmd.spawn(n).id();
  cmd.entity(root).add_child(c);
  w.flush();
  return c;
}

// The popup entry: `selection_changed` false means only the language changed.
void open_building_popup(World& w, bool selection_changed) {
  // The roots tell the two kinds of call apart: a language change with no panel open has nothing
  // to rebuild, while a selection change goes on either way.
  const auto roots = popup_roots(w);
  if (!selection_changed && roots.empty()) return;
  const auto* o = w.get_resource<InputOverrideState>();
  // A popup is reported open but none of these panels exists, so it belongs to something else and
  // no panel is opened over it.
  if (o && o->popup_open && roots.empty()) return;
  const SelectedBuilding sel = w.resource<SelectedBuilding>();
  // A press at nothing writes an empty selection, which also counts as a change and arrives here.
  // It ends before anything is despawned or reset.
  if (!sel.definition && !sel.entity) return;
  // The resource already names the new building, so the old one can no longer be looked up there.
  // The markers are therefore searched for on all entities, unlike in close_building_popup, which
  // still has the old selection.
  despawn_roots(w, roots);
  remove_panel_markers<ActiveProductionUi, ProductionUiNav>(w);
  remove_panel_markers<ActiveMiningMachineUi, MiningMachineUiNav>(w);
  remove_panel_markers<ActivePowerPoleUi, PowerPoleUiNav>(w);
  w.resource_mut<Tier1CoreUiState>();
  reset_tier1_core_ui_state(w);
  reset_logistics_inventory_ui(w);
  if (!sel.definition) return;
  // There are three outcomes: no entry for the id is logged as an error, an entry with a null
  // builder ends silently, and any other builder is run. "generator", for example, is registered
  // with nullptr in BuildingUI::build and so stops at the second check without an error.
  const std::optional<BuildingPanelBuilder> build =
      building_panel_for(w.resource<BuildingPanels>(), sel.definition->id);
  if (!build) {
    logger()->error("Unknown building type for UI: {}", sel.definition->id);
    return;
  }
  if (!*build) return;
  // Sent only after both checks, so a building without a panel announces no popup. A rebuild after
  // a language change sends it again.
  w.write_message(InputRestrictionEvent{InputRestrictionEvent::Kind::ShowPopup, std::nullopt});
  const Entity root = spawn_frame(w, sel.definition->id);
  const Entity content = spawn_content(w, root);
  // The mode decides what the builder gets: the slot count of the active mekframe while piloting,
  // and 0 in every other mode. Piloting without an active mekframe's inventory is a broken state
  // and panics rather than drawing an empty grid.
  const bool mekframe_mode = w.resource<State<GameMode>>().get() == GameMode::Mekframe;
  const std::size_t slots = active_mekframe_slots(w);
  if (mekframe_mode && !active_mekframe_inventory(w)) panic("Mekframe mode: Active mekframe not found");
  PanelContext ctx{w, root, content, sel.entity, mekframe_mode ? slots : 0, mekframe_mode};
  (*build)(ctx, *sel.definition);
}

// Whether the selection changed is read here and captured by value. The closure runs later with
// only the world, where this system's change detection is no longer at hand.
void handle_building_popup(Res<SelectedBuilding> selection, Commands cmd) {
  // Queued: the popup's hierarchy is despawned and rebuilt by the panel builders, which take the world.
  cmd.queue([changed = selection.is_changed()](World& w) { open_building_popup(w, changed); });
}

// Announces the opened menu by building type. It is scheduled on selection changes alone, so a
// panel rebuilt for a new language is not announced a second time.
void emit_building_menu_opened(Res<SelectedBuilding> selection, MessageWriter<BuildingMenuOpened> opened) {
  if (!selection->definition) return;
  const auto t = try_building_type_from_id(selection->definition->id);
  if (!t) return;
  // Only these six types are announced. Any other type that parses from its id passes without a
  // message.
  switch (*t) {
    case BuildingType::Fabricator:
    case BuildingType::Furnace:
    case BuildingType::Tier1Core:
    case BuildingType::MiningMachine:
    case BuildingType::GasExtractor:
    case BuildingType::PowerPole:
      opened.write(BuildingMenuOpened{*t});
      break;
    default:
      break;
  }
}

void handle_building_step_back_request(ResMut<StepBackRequest> request, Query<Entity, With<BuildingInfoPopup>> popups,
                                       Res<State<GameMode>> mode, std::optional<ResMut<NextState<MekframeStates>>> next,
                                       Commands cmd) {
  // Without an open panel, or when another handler has already taken the request, it is left
  // untouched for the others.
  if (!request.get().active || request.get().handled || popups.is_empty()) return;
  // Queued: the close despawns the popup and resets every panel's markers and state, which take the world.
  cmd.queue([](World& w) { close_building_popup(w); });
  // Set at once, although the close itself is only queued, so that a handler running later in the
  // frame already sees the press as taken.
  request->handled = true;
  // A pilot who opened a panel while placing leaves build mode with it, not just the panel.
  if (mode->get() != GameMode::Mekframe) return;
  if (next) (*next)->set(MekframeStates::Moving);
}

void handle_popup_close_button(Query<const Interaction&, Changed<Interaction>, With<BuildingPopupCloseButton>> buttons,
                               Commands cmd) {
  // The Changed filter lets a button through only when its interaction changes, so holding it down
  // does not queue a close every frame.
  for (const Interaction& i : buttons) {
    if (i != Interaction::Pressed) continue;
    // Queued, as the step back's close is.
    cmd.queue([](World& w) { close_building_popup(w); });
    // One close is enough, as close_building_popup despawns every root it finds.
    return;
  }
}

// Shows the selected building's power: its demand in steady green while powered, "0 MW" in
// blinking red otherwise. Without a selected entity, or without a PowerConsumer on it, the nodes
// keep what they show.
void update_power_display(Res<SelectedBuilding> sel, Query<const PowerConsumer&> consumers,
                          ResMut<PowerDisplayBlinkState> blink, Res<Time<>> time,
                          Query<Mut<Text>, With<PowerDisplayValue>> values,
                          Query<Mut<TextColor>, With<PowerDisplayValue>> inks,
                          Query<Mut<BorderColor>, With<PowerDisplayValueBox>> boxes) {
  if (!sel->entity) return;
  const auto consumer = consumers.get(*sel->entity);
  if (!consumer) return;
  const PowerConsumer& c = *consumer;
  if (c.powered) {
    // Back to a full bright phase, so the next outage starts bright and not halfway through an old
    // blink. set_if_neq leaves the resource unmarked as changed on the frames where nothing
    // differs.
    blink.set_if_neq(PowerDisplayBlinkState{0, true});
    const Color green = panel_rgba(0.498f, 0.651f, 0.388f);
    set_texts(values, megawatt_text(c.demand_mw));
    set_text_colours(inks, green);
    set_borders(boxes, green);
    return;
  }
  // Works on a copy and writes it back once. The phase flips when half a second has added up, so
  // bright and dim together take about one second. The excess is dropped: 0.48 s plus a frame of
  // 0.04 s gives 0.52 s, and the timer restarts at 0.
  PowerDisplayBlinkState next = blink.get();
  next.timer += time->delta_secs();
  if (next.timer >= 0.5f) {
    next.timer = 0;
    next.visible = !next.visible;
  }
  blink.set_if_neq(next);
  // The dim half keeps the same red at 0.3 opacity, so the figure stays readable.
  const Color red = panel_rgba(0.85f, 0.23f, 0.23f, next.visible ? 1.0f : 0.3f);
  set_texts(values, "0 MW");
  set_text_colours(inks, red);
  set_borders(boxes, red);
}

// Both resources are looked at every time, so a language change seen together with a selection change is not
// taken for a second, language-only change in the next frame.
Condition selection_or_language_changed() {
  // The resources are optional because the condition may be evaluated while either is absent. An
  // absent one counts as unchanged.
  return Condition([](std::optional<Res<SelectedBuilding>> s, std::optional<Res<LoadedLocalization>> l) {
    const bool selection = s && s->is_changed();
    const bool language = l && l->is_changed();
    return selection || language;
  });
}

}  // namespace

// For panels that cannot work without a building entity. PanelContext may lack one, since
// open_building_popup also accepts a selection that has only a definition.
Entity require_panel_building(const PanelContext& ctx, std::string_view building_id) {
  if (!ctx.building) panic(fmt::format("{}: selected building entity missing", building_id));
  return *ctx.building;
}

void building_selection(MekframeActions in, PlacementView view, std::optional<Res<tw::physics::PhysicsWorld>> physics,
                        std::optional<Res<InputOverrideState>> overrides,
                        std::optional<Res<State<MekframeStates>>> mekframe,
                        Query<Entity, With<BuildingInfoPopup>> popups, Query<const Building&> buildings,
                        Query<const ChildOf&> parents, std::optional<Res<BuildingRegistry>> registry,
                        ResMut<SelectedBuilding> selected) {
  // An absent override or mekframe state does not block the press; only a present one can.
  if (overrides && !interact_open(**overrides, InputCategory::Building)) return;
  if (mekframe && (*mekframe)->get() == MekframeStates::Deleting) return;
  // While a panel is open the press is ignored, so the selection keeps naming the building whose
  // panel is shown and close_building_popup can find its markers.
  if (!in.just_pressed(MekframeAction::Interact) || !popups.is_empty()) return;
  // Every press writes the selection; a press at nothing clears it.
  *selected = aimed_selection(view, get_ptr(physics), buildings, parents, get_ptr(registry));
}

void reset_logistics_inventory_ui(World& w) {
  auto& s = w.resource_mut<LogisticsInventoryUiState>();
  // The building may have been despawned while its inventory was shown, so it is checked before
  // its components are removed.
  if (s.building && w.contains(*s.building))
    w.entity_mut(*s.building).remove<ActiveLogisticsInventoryUi, LogisticsInventoryNav>();
  s = {};
  Commands cmd = w.commands();
  // The drag is cleared even when no inventory was open. The flush applies whatever that queues
  // before the caller goes on.
  clear_unified_drag_state(cmd, w.resource_mut<UnifiedDragState>());
  w.flush();
}

// Does nothing unless a core is recorded as shown, so other panels can call it freely and the stop
// request goes out only when a core's panel was up.
void reset_tier1_core_ui_state(World& w) {
  auto& s = w.resource_mut<Tier1CoreUiState>();
  if (!s.building) return;
  // Copied before the state is emptied, because the markers are removed from this entity
  // afterwards.
  const Entity core = *s.building;
  s = {};
  w.write_message(StopTier1CoreCraftRequest{});
  if (w.contains(core)) w.entity_mut(core).remove<ActiveTier1CoreUi, Tier1CoreUiNav>();
}

// Closes the open panel and undoes what its opening set up. With no panel open it returns false
// and changes nothing, so no HidePopup is sent without a popup to hide.
bool close_building_popup(World& w) {
  const auto roots = popup_roots(w);
  if (roots.empty()) return false;
  despawn_roots(w, roots);
  // Read before the selection is cleared below. The building can be gone by now, and then there
  // are no markers left to remove.
  const auto selected = w.resource<SelectedBuilding>().entity;
  if (selected && w.contains(*selected))
    w.entity_mut(*selected)
        .remove<ActiveProductionUi, ProductionUiNav, ActiveMiningMachineUi, MiningMachineUiNav, ActivePowerPoleUi,
                PowerPoleUiNav>();
  reset_tier1_core_ui_state(w);
  reset_logistics_inventory_ui(w);
  w.resource_mut<SelectedBuilding>().clear();
  w.write_message(InputRestrictionEvent{InputRestrictionEvent::Kind::HidePopup, std::nullopt});
  return true;
}

void BuildingUI::build(App& app) const {
  add_per_game_resource<SelectedBuilding>(app);
  app.init_resource<PowerDisplayBlinkState>()
      .init_resource<Tier1CoreUiState>()
      .init_resource<LogisticsInventoryUiState>()
      .init_resource<UnifiedDragState>()
      .init_resource<UiNavRepeatState>()
      .add_message<InputRestrictionEvent>()
      .add_message<BuildingMenuOpened>()
      .add_message<StopTier1CoreCraftRequest>()
      .add_message<StartTier1CoreCraftRequest>();
  // Opening and closing settle before any panel's live systems look for their nodes.
  app.configure_sets(Update, sets(BuildingUiSystems::Lifecycle, BuildingUiSystems::Update).chain());
  // Selecting and opening are kept out of the loading mode, and opening out of the main menu mode
  // too. The close button and the live displays run in the narrower pair of modes, piloting and
  // overview.
  const Condition in_game = in_state(GameState::Game);
  const Condition panels_allowed = in_game && !in_state(GameMode::Loading) && !in_state(GameMode::MainMenu);
  const Condition piloting_or_overview = in_game && (in_state(GameMode::Mekframe) || in_state(GameMode::Global));
  // Placed before Lifecycle, so the popup entry sees a new selection in the same frame as the
  // press.
  app.add_systems(
      Update,
      systems(building_selection).before(BuildingUiSystems::Lifecycle).run_if(in_game && !in_state(GameMode::Loading)));
  app.add_systems(Update, systems(handle_building_popup)
                              .in_set(BuildingUiSystems::Lifecycle)
                              .run_if(panels_allowed && selection_or_language_changed()));
  app.add_systems(Update, systems(emit_building_menu_opened)
                              .in_set(BuildingUiSystems::Lifecycle)
                              .run_if(panels_allowed && resource_exists_and_changed<SelectedBuilding>()));
  // Step back is settled in the arbitration's Handle phase, so a closing panel consumes the press before the
  // pilot's own handler could take it as a step back from placing.
  app.add_systems(Update, systems(handle_building_step_back_request)
                              .in_set(BuildingUiSystems::Lifecycle)
                              .in_set(StepBackRow::BuildingPanel)
                              .run_if(panels_allowed && resource_exists<StepBackRequest>()));
  app.add_systems(Update,
                  systems(handle_popup_close_button).in_set(BuildingUiSystems::Lifecycle).run_if(piloting_or_overview));
  // The component check spares the system its work while no open panel has a power display.
  app.add_systems(Update, systems(update_power_display)
                              .in_set(BuildingUiSystems::Update)
                              .run_if(piloting_or_overview && any_with_component<PowerDisplayValue>()));
  // The panels' fixed boxes hold labels of every language: the longer ones shrink to the last layout's boxes, and
  // labels of one style together, so a long German label stands at its neighbours' size.
  app.add_systems(Update, systems(fit_menu_labels_by_style)
                              .in_set(BuildingUiSystems::Update)
                              .run_if(piloting_or_overview && any_with_component<BuildingInfoPopup>()));
  // Buildings whose selection opens no panel (rather than an unknown id's error).
  register_building_panel(
      app,
      {"generator", "sensor_post", "pipe_straight", "pipe_curve", "lifter_level_1", "lifter_level_2", "lowerer_level_1",
       "belt_straight_level_0", "belt_straight_level_1", "belt_curve_level_0", "belt_curve_level_1",
       "belt_curve_level_0_mirror", "belt_curve_level_1_mirror"},
      nullptr);
  app.add_plugins(ProductionBuildingUiPlugin{}, Tier1CoreUiPlugin{}, LogisticsInventoryUiPlugin{},
                  MiningMachineUiPlugin{}, GasExtractorUiPlugin{}, PowerPoleUiPlugin{});
}

}  // namespace tarn
