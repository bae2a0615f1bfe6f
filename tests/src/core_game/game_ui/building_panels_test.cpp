// The building panels in a headless in-game screen: which building opens which panel, closing, the production
// panel's recipes reaching the server handler, the tier-1 core's handcrafting, the pole's grid reset, focus
// navigation and scrolling, and the figures the panels compute.
#include <map>
#include <set>

#include <fmt/format.h>

#include "core_game/base_ui/base_ui.hpp"
#include "core_game/building_management/building_ui/building_ui.hpp"
#include "core_game/building_management/building_ui/panel_nodes.hpp"
#include "core_game/building_management/components.hpp"
#include "core_game/building_management/model.hpp"
#include "core_game/building_management/tier1_core.hpp"
#include "core_game/emotional_core/emotional_events.hpp"
#include "core_game/event_manager/dialogue/display_dialogue.hpp"
#include "core_game/extraction_sites/registry.hpp"
#include "core_game/in_game_main_menu/in_game_main_menu.hpp"
#include "core_game/item_logistics/components/logistics_components.hpp"
#include "core_game/mekframes/building_placement/input.hpp"
#include "core_game/mekframes/components/components.hpp"
#include "core_game/players.hpp"
#include "core_game/power/components.hpp"
#include "core_game/production/recipe_registry.hpp"
#include "core_game/save_and_load/autosave.hpp"
#include "core_game/save_and_load/saving_indicator.hpp"
#include "core_game/step_back.hpp"
#include "core_game/ui/widgets/inventory_grid/inventory_grid.hpp"
#include "main_menu/focus/menu_focus.hpp"
#include "networking/events.hpp"
#include "networking/hosting.hpp"
#include "networking/server_handlers.hpp"
#include "splash_screen/controller_global/action_bindings.hpp"
#include "support/label_fit.hpp"
#include "ui_fixture.hpp"

namespace tarn::testing {
namespace {

using namespace tw::ecs;
using namespace tw::ui;
using tw::input::KeyCode;

// What the panels have sent since a test last reset it. The recorder system in the fixture fills
// it from the messages, so a test compares whole lists or counts without holding a cursor of its
// own.
struct Seen {
  int shown = 0, hidden = 0, stops = 0;
  std::vector<BuildingType> opened;
  std::vector<GivenRecipe> starts;
  std::vector<InventoryTransferRequest> transfers;
};

// Drives the real panel plugins through the same resources a player's input reaches: the
// selection, keys, mouse and pad. The player pilots a mekframe with 12 iron ore in slot 0, and a
// recipe choice or grid reset sent by a panel is applied within the same frame by the real server
// handlers.
class PanelTest : public GameUiTest {
 protected:
  void SetUp() override {
    GameUiTest::SetUp();
    // Items and recipes are installed before the panel plugins are added and before a panel opens,
    // because the panels take their names, icons and recipe lists from them.
    install_panel_items();
    install_recipes();
    pad = w().spawn(tw::input::Gamepad{}).id();
    ActiveActionBindings b;
    b.gamepads = {pad};
    w().insert_resource(b);
    // The local player carries the server's client id, so a crafting session stored under
    // SerializableClientId::server() is the player's own and any other id is someone else's.
    w().insert_resource(LocalClientId{SerializableClientId::server()});
    app.add_message<SelectRecipeRequest>().add_message<InventoryTransferRequest>().add_message<ResetGridRequest>();
    app.add_plugins(StepBackPlugin{}, InventoryGridPlugin{}, BuildingUI{});
    app.init_resource<Seen>();
    // Stands in for the network's local loop: the server handlers apply the recipe choice and the grid reset.
    app.add_systems(tw::app::PostUpdate, [](MessageReader<SelectRecipeRequest> r, Commands cmd) {
      // The handler needs the whole World, which a system reading messages does not have, so it is
      // queued as a command. The message is captured by value because the command runs after this
      // loop has ended.
      for (const SelectRecipeRequest& m : r.read())
        cmd.queue([m](World& world) { handle_select_recipe_request(world, tw::replication::ClientId{}, m); });
    });
    app.add_systems(tw::app::PostUpdate, [](MessageReader<ResetGridRequest> r, Commands cmd) {
      for (const ResetGridRequest& m : r.read())
        cmd.queue([m](World& world) { handle_reset_grid_request(world, tw::replication::ClientId{}, m); });
    });
    app.add_systems(tw::app::PostUpdate,
                    [](MessageReader<InputRestrictionEvent> r, MessageReader<BuildingMenuOpened> opened,
                       MessageReader<StopTier1CoreCraftRequest> stops, MessageReader<StartTier1CoreCraftRequest> starts,
                       MessageReader<InventoryTransferRequest> transfers, ResMut<Seen> n) {
                      // Adding the result of the comparison counts one kind of restriction event
                      // and leaves the other unchanged.
                      for (const auto& e : r.read()) {
                        n->shown += e.kind == InputRestrictionEvent::Kind::ShowPopup;
                        n->hidden += e.kind == InputRestrictionEvent::Kind::HidePopup;
                      }
                      for (const auto& o : opened.read()) n->opened.push_back(o.building_type);
                      for (const auto& s : stops.read()) (void)s, ++n->stops;
                      for (const auto& s : starts.read()) n->starts.push_back(s.recipe);
                      for (const auto& t : transfers.read()) n->transfers.push_back(t);
                    });
    MekframeInventory inv = MekframeInventory::empty();
    // Many tests rely on this stack: it is the first cell of the mekframe grid, the only filled
    // one, and splitting it gives 6.
    inv.inner.slots[0] = ItemStack{ItemType::IronOre, 12};
    w().spawn(Mekframe{}, inv, ActiveMekFrame{});
    // In this mode the panels also show the mekframe's grid; in Global the core panel leaves it
    // out.
    enter(GameMode::Mekframe);
  }
  void install_panel_items() {
    ItemRegistry reg;
    const auto& server = w().resource<tw::asset::AssetServer>();
    for (ItemType t : {ItemType::IronOre, ItemType::CopperOre, ItemType::Screws, ItemType::IronIngot,
                       ItemType::StructuralIron, ItemType::LowPowerWire}) {
      ItemDefinition d;
      d.properties.stack_size = 50;
      reg.item_definitions.insert_or_assign(t, d);
      // A one-pixel white image gives each item a real handle, so a test can tell an entry with an
      // icon from one whose image is empty.
      reg.icon_handles.insert_or_assign(
          t, server.add(tw::asset::Image{1, 1, tw::asset::ImageFormat::Rgba8Srgb, 1, 1, {255, 255, 255, 255}}));
    }
    w().insert_resource(std::move(reg));
  }
  // Gives the test recipes one output stack and the same fixed figures, so that they differ only
  // in their items and their kind.
  static ResolvedRecipe recipe(GivenRecipe id, ProcessKind kind, std::vector<ItemStack> in, ItemStack out) {
    return {std::move(in), {out}, 4.0f, 1.0f, kind, id};
  }
  void install_recipes() {
    RecipeRegistry r;
    r.resolved_recipes.insert_or_assign(GivenRecipe::FabricateScrews,
                                        recipe(GivenRecipe::FabricateScrews, ProcessKind::Fabrication,
                                               {{ItemType::IronIngot, 1}}, {ItemType::Screws, 4}));
    r.resolved_recipes.insert_or_assign(GivenRecipe::FabricateLowPowerWire,
                                        recipe(GivenRecipe::FabricateLowPowerWire, ProcessKind::Fabrication,
                                               {{ItemType::IronIngot, 2}}, {ItemType::LowPowerWire, 1}));
    // Registered for the fabricator but left out of the permissions below, so the panel must hide
    // it until a test grants it.
    r.resolved_recipes.insert_or_assign(GivenRecipe::FabricateStructuralIron,
                                        recipe(GivenRecipe::FabricateStructuralIron, ProcessKind::Fabrication,
                                               {{ItemType::IronIngot, 3}}, {ItemType::StructuralIron, 1}));
    r.resolved_recipes.insert_or_assign(GivenRecipe::HandcraftIronIngot,
                                        recipe(GivenRecipe::HandcraftIronIngot, ProcessKind::Handcrafted,
                                               {{ItemType::IronOre, 2}}, {ItemType::IronIngot, 1}));
    r.resolved_recipes.insert_or_assign(GivenRecipe::HandcraftScrews,
                                        recipe(GivenRecipe::HandcraftScrews, ProcessKind::Handcrafted,
                                               {{ItemType::IronIngot, 1}}, {ItemType::Screws, 2}));
    // Listed out of recipe order, with one recipe the player has not unlocked.
    r.machine_recipes.insert_or_assign(
        BuildingType::Fabricator,
        RecipeRegistry::RecipeList{GivenRecipe::FabricateLowPowerWire, GivenRecipe::FabricateStructuralIron,
                                   GivenRecipe::FabricateScrews});
    // Also out of recipe order, on purpose: the core panel keeps this order, while the production
    // panel sorts its list.
    r.machine_recipes.insert_or_assign(
        BuildingType::Tier1Core,
        RecipeRegistry::RecipeList{GivenRecipe::HandcraftScrews, GivenRecipe::HandcraftIronIngot});
    w().insert_resource(std::move(r));
    RecipePermissions p;
    p.recipes = {GivenRecipe::FabricateScrews, GivenRecipe::FabricateLowPowerWire, GivenRecipe::HandcraftIronIngot,
                 GivenRecipe::HandcraftScrews};
    // The permissions live on one marked entity; tests change the component there while a panel is
    // open.
    w().spawn(RecipePermissionsSingleton{}, p);
  }

  // The cycle starts with 4 of its 4 seconds left and not running, which a panel shows as
  // "Progress: 0.0% (Paused)". The demand of 2.9 MW is shown as "2 MW", since the figure drops the
  // fraction.
  Entity machine(BuildingType kind) {
    return w()
        .spawn(Building{kind}, BeltInputBuffer{}, BeltOutputBuffer{}, BuildingCycle{4, 4, true, false},
               MachineProduction{}, ProductionTelemetry{}, PowerConsumer{2.9f, true, true})
        .id();
  }
  // Gives each kind only the components its panel reads. An id without a branch here gets a plain
  // Building, which is enough for the gas extractor's panel and for the kinds that open none.
  Entity spawn_kind(std::string_view id) {
    const BuildingType kind = building_type_from_id(id);
    if (id == "fabricator" || id == "furnace" || id == "mining_machine") return machine(kind);
    if (id == "tier1_core") {
      Inventory inv;
      inv.slots.resize(8);
      // Three ore in slot 2, against the two that one handcrafted ingot needs, so the core starts
      // with enough.
      inv.slots[2] = ItemStack{ItemType::IronOre, 3};
      return w().spawn(Building{kind}, Tier1CoreInventory{inv}, Tier1CoreCrafters{}).id();
    }
    if (id == "power_pole") return w().spawn(Building{kind}, PowerGridNode{}).id();
    Splitter s;
    s.buffer.inventory.slots.resize(12);
    if (id == "splitter") return w().spawn(Building{kind}, s).id();
    if (id == "merger") return w().spawn(Building{kind}, Merger{0, s.buffer}).id();
    return w().spawn(Building{kind}).id();
  }
  // Does what clicking a building in the world would leave behind: a definition with its id, and
  // the entity. The first frame lets the panel react to the selection, the second gives its nodes
  // a layout to click on.
  void select(std::string_view id, Entity e) {
    auto& s = w().resource_mut<SelectedBuilding>();
    s.definition = BuildingDefinition{};
    s.definition->id = std::string(id);
    s.entity = e;
    frame();
    frame();
  }
  Entity open(std::string_view id) {
    const Entity e = spawn_kind(id);
    select(id, e);
    return e;
  }
  std::size_t roots() { return w().query<Entity, With<BuildingInfoPopup>>().count(); }
  // Exactly one entity may carry the marker, because the single result is dereferenced unchecked.
  // Use roots() or a query where there may be none.
  template <class M>
  Entity one() {
    return *w().query<Entity, With<M>>().single();
  }
  template <class M>
  std::string text() {
    return w().get<Text>(one<M>())->value;
  }
  // The leading frame brings the layout up to date before the node's centre is taken. Press and
  // release are sent separately at the same point, and the last frame lets the panel show the
  // outcome.
  void click(Entity e) {
    frame();
    const Vec2 at = centre(e);
    pointer(at, true);
    pointer(at, false);
    frame();
  }
  void press_key(KeyCode k) {
    w().resource_mut<tw::input::ButtonInput<KeyCode>>().press(k);
    frame();
    // The resource is fetched again after the frame instead of holding the first reference across
    // a run of the whole app.
    auto& keys = w().resource_mut<tw::input::ButtonInput<KeyCode>>();
    keys.release(k);
    keys.clear();
    frame();
  }
  void press_pad(tw::input::GamepadButton::Kind b) {
    auto& buttons = w().get_mut<tw::input::Gamepad>(pad)->buttons;
    // The call clears only the fresh presses at its end and leaves the button held. Releasing
    // everything first is what makes a second press of the same button count as new, as when
    // DPadDown is pressed four times in a row.
    buttons.release_all();
    buttons.press(tw::input::GamepadButton{b});
    frame();
    w().get_mut<tw::input::Gamepad>(pad)->buttons.clear();
    frame();
  }
  std::optional<Entity> focus() { return w().resource<InputFocus>().focused; }
  // The texts below `root`, depth first.
  std::vector<std::string> texts_under(Entity root) {
    std::vector<std::string> out;
    // A std::function because the lambda calls itself. Nodes with Display::None are collected too,
    // so a text found here is not necessarily visible.
    std::function<void(Entity)> walk = [&](Entity e) {
      if (const auto* t = w().get<Text>(e)) out.push_back(t->value);
      if (const auto* kids = w().get<Children>(e))
        for (Entity c : kids->list()) walk(c);
    };
    walk(root);
    return out;
  }
  std::vector<std::string> panel_texts() { return texts_under(one<BuildingInfoPopup>()); }
  // Counts only cells that are direct children of the grid, which keeps the core's grid and the
  // mekframe's apart in the same panel.
  std::size_t grid_cells_of(Entity grid) {
    std::size_t n = 0;
    for (auto [cell, parent] : w().query<const AccessibleMaterialsCell&, const ChildOf&>()) n += parent.parent == grid;
    return n;
  }
  void press_mouse(tw::input::MouseButton b) {
    w().resource_mut<tw::input::ButtonInput<tw::input::MouseButton>>().press(b);
    frame();
    auto& mouse = w().resource_mut<tw::input::ButtonInput<tw::input::MouseButton>>();
    mouse.release(b);
    mouse.clear();
    frame();
  }
  // A drag with the primary button, in the frames a player's hand takes.
  void drag(Vec2 from, Vec2 to) {
    // The pointer rests on the source before the button goes down, and reaches the target with the
    // button still down, so that the press and the drop each meet a node already under the
    // pointer.
    pointer(from, false);
    pointer(from, true);
    pointer(to, true);
    pointer(to, false);
    frame();
  }
  // The first node under `root` (depth first) that carries C.
  template <class C>
  std::optional<Entity> descendant(Entity root) {
    // The root itself is not tested. Each child is tested before the nodes below it, so the result
    // is the first in reading order.
    const auto* kids = w().get<Children>(root);
    if (!kids) return std::nullopt;
    for (Entity c : kids->list()) {
      if (w().has<C>(c)) return c;
      if (const auto d = descendant<C>(c)) return d;
    }
    return std::nullopt;
  }
  // The in-game frame around the panels: the top bar (drawn on entering Global) and the control guide.
  void add_frame() {
    // The states come before the plugin that uses them. A test that needs the top bar must call
    // this before it enters Global, and it must set the game mode itself afterwards.
    app.init_state<LoadingTracker>();
    app.init_resource<GlobalViewModeState>();
    app.add_plugins(BaseUi{});
    w().resource_mut<tw::app::NextState<LoadingTracker>>().set(LoadingTracker::Loaded);
    frame();
  }
  // The node drawn as the panel's frame: the root, or the core panel's box inside the room its root spans.
  Node framed_box(Entity root) {
    // The frame is recognised by a left border other than 0. The core panel's root has none, so
    // its children are searched; with no border anywhere the root is returned.
    if (w().get<Node>(root)->border.left != Val::Px(0)) return *w().get<Node>(root);
    for (Entity c : w().get<Children>(root)->list())
      if (w().get<Node>(c)->border.left != Val::Px(0)) return *w().get<Node>(c);
    return *w().get<Node>(root);
  }
  // Looks for an exact text in the open panel, hidden nodes included; a test that means "visible"
  // has to check the node's display as well.
  bool shows(const std::string& s) {
    const auto t = panel_texts();
    return std::find(t.begin(), t.end(), s) != t.end();
  }
  Entity pad;
};

TEST_F(PanelTest, EachBuildingKindOpensItsPanelOrNone) {
  // The story value is the building type announced when the panel opens. The splitter and the
  // merger do open a panel but announce nothing, so theirs is empty although panel is true.
  struct Case {
    std::string_view id;
    bool panel;
    std::optional<BuildingType> story;
  };
  const Case cases[] = {
      {"fabricator", true, BuildingType::Fabricator},
      {"furnace", true, BuildingType::Furnace},
      {"tier1_core", true, BuildingType::Tier1Core},
      {"mining_machine", true, BuildingType::MiningMachine},
      {"gas_extractor", true, BuildingType::GasExtractor},
      {"power_pole", true, BuildingType::PowerPole},
      {"splitter", true, std::nullopt},
      {"merger", true, std::nullopt},
      {"belt_straight_level_0", false, std::nullopt},
      {"belt_curve_level_1_mirror", false, std::nullopt},
      {"generator", false, std::nullopt},
      {"lifter_level_1", false, std::nullopt},
      {"integrator", false, std::nullopt},
      {"base_plate", false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.id));
    // The log is emptied for each case, so the counts below are those of one opening and one
    // closing. A kind without a panel keeps its selection, and the next case simply replaces it.
    w().resource_mut<Seen>() = {};
    open(c.id);
    EXPECT_EQ(roots(), c.panel ? 1u : 0u);
    EXPECT_EQ(w().resource<Seen>().shown, c.panel ? 1 : 0);
    EXPECT_EQ(w().resource<Seen>().opened, c.story ? std::vector<BuildingType>{*c.story} : std::vector<BuildingType>{});
    if (c.panel) {
      // Three panel widths are in use: 480 for the pole, 1100 for the core and 800 for the others.
      // They are read from the framed box, since the core's root spans more than its box.
      const float width = c.id == "power_pole" ? 480 : c.id == "tier1_core" ? 1100 : 800;
      EXPECT_EQ(framed_box(one<BuildingInfoPopup>()).width, Val::Px(width));
      EXPECT_TRUE(close_building_popup(w()));
      frame();
      EXPECT_EQ(w().resource<Seen>().hidden, 1);
    }
    EXPECT_EQ(roots(), 0u);
  }
}

TEST_F(PanelTest, CloseButtonAndStepBackCloseThePanelAndClearTheSelection) {
  const Entity fab = open("fabricator");
  EXPECT_TRUE(w().has<ActiveProductionUi>(fab));
  click(one<BuildingPopupCloseButton>());
  EXPECT_EQ(roots(), 0u);
  EXPECT_FALSE(w().has<ActiveProductionUi>(fab));
  EXPECT_FALSE(w().resource<SelectedBuilding>().entity);
  EXPECT_EQ(w().resource<Seen>().hidden, 1);

  // The pole's panel has no production marker to check, so here the close button is tested only by
  // the panel going away.
  select("power_pole", spawn_kind("power_pole"));
  ASSERT_EQ(roots(), 1u);
  click(one<BuildingPopupCloseButton>());
  EXPECT_EQ(roots(), 0u);

  open("splitter");
  ASSERT_EQ(roots(), 1u);
  press_mouse(tw::input::MouseButton{tw::input::MouseButton::Right});  // the step-back binding
  EXPECT_EQ(roots(), 0u);
  EXPECT_FALSE(w().resource<SelectedBuilding>().definition);
  // One HidePopup for each of the three panels closed in this test: fabricator, pole and splitter.
  // A panel that sent two would be caught here.
  EXPECT_EQ(w().resource<Seen>().hidden, 3);
}

// A pilot who opens a panel while in build mode and steps back closes the panel and leaves build mode: the
// pilot's own step-back handler, which would take the press back to the menu, is in the same frame.
TEST_F(PanelTest, StepBackFromAPanelOpenedInBuildModeReturnsThePilotToMoving) {
  app.init_state<MekframeStates>().init_state<BuildingPlacementMode>();
  // Registered in the same set it has in the game, so the panel's handler and the pilot's see the
  // press in the same frame, in the order StepBackRow gives them.
  app.add_systems(tw::app::Update, tw::app::systems(handle_mekframe_step_back_request).in_set(StepBackRow::Pilot));
  struct Case {
    const char* what;
    BuildingPlacementMode mode;
  };
  for (const Case& c : {Case{"placing", BuildingPlacementMode::place(BuildingType::Fabricator)},
                        Case{"choosing", BuildingPlacementMode::mekframe_base()}}) {
    SCOPED_TRACE(c.what);
    w().resource_mut<tw::app::NextState<MekframeStates>>().set(MekframeStates::Building);
    // Both changes are only requested here; the frames inside open() apply them before the panel
    // is checked.
    w().resource_mut<tw::app::NextState<BuildingPlacementMode>>().set(c.mode);
    open("fabricator");
    ASSERT_EQ(roots(), 1u);
    press_mouse(tw::input::MouseButton{tw::input::MouseButton::Right});  // the step-back binding
    frame();
    EXPECT_EQ(roots(), 0u);
    EXPECT_EQ(w().resource<tw::app::State<MekframeStates>>().get(), MekframeStates::Moving);
    EXPECT_EQ(w().resource<tw::app::State<BuildingPlacementMode>>().get(), c.mode) << "the choice is kept";
  }
}

TEST_F(PanelTest, ChoosingARecipeReachesTheServerAndTheHeaderFollows) {
  const Entity fab = open("fabricator");
  const auto& nav = *w().get<ProductionUiNav>(fab);
  ASSERT_EQ(nav.item_buttons.size(), 2u);  // the locked recipe is left out, the rest sorted
  EXPECT_EQ(w().get<ProductionItemButton>(nav.item_buttons[0])->recipe, GivenRecipe::FabricateScrews);
  EXPECT_EQ(w().get<ProductionItemButton>(nav.item_buttons[1])->recipe, GivenRecipe::FabricateLowPowerWire);
  EXPECT_EQ(text<ProductionSelectionHeader>(), "Current Selection: None");
  click(one<ProductionModeTabButton>());
  EXPECT_EQ(w().resource<ProductionTabState>(), ProductionTabState::ProductionMode);
  EXPECT_EQ(w().get<Node>(one<ProductionModeTabContent>())->display, Display::Flex);
  // The nav component is read again after the click and not through the reference above, because
  // the frames in between may have rebuilt the list or moved the component.
  const Entity wire = w().get<ProductionUiNav>(fab)->item_buttons[1];
  click(wire);
  // The click travels as a SelectRecipeRequest to the fixture's handler, which writes the
  // machine's component. The panel shows the choice only once that component has changed, hence
  // the extra frame before the header is read.
  EXPECT_EQ(w().get<MachineProduction>(fab)->selected_recipe_id, GivenRecipe::FabricateLowPowerWire);
  frame();
  EXPECT_NE(text<ProductionSelectionHeader>().find("Current Selection: "), std::string::npos);
  EXPECT_NE(text<ProductionSelectionHeader>(), "Current Selection: None");
  EXPECT_EQ(w().get<BackgroundColor>(wire)->color, Color::srgb(0.2f, 0.25f, 0.35f, 0.9f));
  // The rates follow the machine's own cycle: 60 / 4 s x 1 wire, 60 / 4 s x 2 ingots.
  EXPECT_EQ(text<ProductionIdealOutputValue>(), "15.0");
  EXPECT_EQ(text<ProductionIdealInputValue>(), "30.0");
  // The telemetry still reads 0 items a minute, so the productivity is 0 of 15.
  EXPECT_EQ(text<ProductionProductivityValue>(), "0%");
  EXPECT_EQ(text<PowerDisplayValue>(), "2 MW");
}

// The two tab buttons show the active tab (light button, dark text; the other dark with a light text) and the
// focus (amber with a white text); only the tab state sets the borders and the mode tab's height and margin.
TEST_F(PanelTest, TheTabButtonsShowTheActiveTabAndTheFocus) {
  open("fabricator");
  // A button's full appearance for one combination of tab state and focus. The bottom border
  // belongs to the tab state: 0 for the active tab, 2 for the other.
  struct Look {
    Color background, border, text;
    float bottom_border;
  };
  const Color grey = Color::srgb(0.804f, 0.804f, 0.804f), dark = Color::srgb(0.373f, 0.373f, 0.471f);
  const Color amber = Color::srgb(1.0f, 0.75f, 0.35f), white = Color::srgb(1, 1, 1);
  const Color light_text = Color::srgb(0.682f, 0.682f, 0.682f, 0.96f);
  const Look active{grey, grey, dark, 0}, inactive{dark, dark, light_text, 2};
  // Focus replaces the three colours but passes the bottom border through, so a focused tab still
  // shows whether it is active.
  const auto focused = [&](Look l) {
    return Look{Color::srgb(1.0f, 0.75f, 0.35f, 0.25f), amber, white, l.bottom_border};
  };
  struct Case {
    const char* what;
    std::function<void()> act;
    Look production, mode;
    float mode_height, mode_left_margin;
  };
  // The cases run in order on one open panel. The click in the second both activates and focuses
  // the mode tab; the third only moves the focus, and that alone makes the production tab the
  // active one again.
  const std::vector<Case> cases{
      {"no tab focused", [&] { w().resource_mut<InputFocus>().clear(); }, active, inactive, 18, 4},
      {"the mode tab clicked", [&] { click(one<ProductionModeTabButton>()); }, inactive, focused(active), 20, 2},
      {"the focus moved back to the production tab",
       [&] { w().resource_mut<InputFocus>().set(one<ProductionTabButton>()); }, focused(active), inactive, 18, 4},
  };
  const auto looks = [&](Entity button, Entity text, const Look& want) {
    EXPECT_EQ(w().get<BackgroundColor>(button)->color, want.background);
    const BorderColor& b = *w().get<BorderColor>(button);
    for (const Color& side : {b.left, b.right, b.top, b.bottom}) EXPECT_EQ(side, want.border);
    EXPECT_EQ(w().get<TextColor>(text)->color, want.text);
    // All four border widths are compared, so a change meant for the bottom edge cannot alter the
    // sides unnoticed.
    const UiRect& width = w().get<Node>(button)->border;
    EXPECT_EQ((std::array{width.left, width.right, width.top, width.bottom}),
              (std::array{Val::Px(2), Val::Px(2), Val::Px(2), Val::Px(want.bottom_border)}));
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.act();
    frame();
    {
      SCOPED_TRACE("production tab");
      looks(one<ProductionTabButton>(), one<ProductionTabText>(), c.production);
    }
    {
      SCOPED_TRACE("mode tab");
      looks(one<ProductionModeTabButton>(), one<ProductionModeTabText>(), c.mode);
    }
    const Node& mode = *w().get<Node>(one<ProductionModeTabButton>());
    EXPECT_EQ(mode.height, Val::Px(c.mode_height));
    EXPECT_EQ(mode.margin, (UiRect{Val::Px(c.mode_left_margin), Val::Px(0), Val::Px(0), Val::Px(0)}));
  }
}

// A recipe granted while the panel is open shows at once, in its place; a focused recipe keeps the focus
// through the rebuild; one taken away goes, and the focus it held falls back to the tab above the list.
TEST_F(PanelTest, TheProductionListFollowsRecipesGrantedAndTakenWhileItIsOpen) {
  const Entity fab = open("fabricator");
  auto recipes = [&] {
    std::vector<GivenRecipe> out;
    for (Entity b : w().get<ProductionUiNav>(fab)->item_buttons)
      out.push_back(w().get<ProductionItemButton>(b)->recipe);
    return out;
  };
  // Fetched anew at each call, so no reference to the component is kept over a frame that may move
  // it.
  auto permissions = [&]() -> RecipePermissions& {
    return *w().get_mut<RecipePermissions>(one<RecipePermissionsSingleton>());
  };
  ASSERT_EQ(recipes(), (std::vector{GivenRecipe::FabricateScrews, GivenRecipe::FabricateLowPowerWire}));
  click(one<ProductionModeTabButton>());
  // The fabricator already lists this recipe and only the permission was missing. It sorts ahead
  // of the two shown, so the new button has to come first and not last.
  permissions().recipes.insert(GivenRecipe::FabricateStructuralIron);
  frame();
  EXPECT_EQ(recipes(), (std::vector{GivenRecipe::FabricateStructuralIron, GivenRecipe::FabricateScrews,
                                    GivenRecipe::FabricateLowPowerWire}));
  const std::size_t buttons = w().query<Entity, With<ProductionItemButton>>().count();
  EXPECT_EQ(buttons, 3u) << "the old buttons are gone";

  const Entity wire = w().get<ProductionUiNav>(fab)->item_buttons[2];
  w().resource_mut<InputFocus>().set(wire);
  frame();
  // This recipe is not in the fabricator's list, so the shown recipes stay the same; the changed
  // permissions rebuild the buttons all the same, which is what the focus has to survive.
  permissions().recipes.insert(GivenRecipe::FabricateTestCopperFromZinc);
  frame();
  // The focus is restored by recipe: the entity is new, but it is again the wire's button, third
  // in the list.
  EXPECT_EQ(focus(), w().get<ProductionUiNav>(fab)->item_buttons[2]) << "the focus stays on the wire's new button";
  EXPECT_NE(focus(), wire) << "rebuilt: every button is new";
  permissions().recipes.erase(GivenRecipe::FabricateLowPowerWire);
  frame();
  EXPECT_EQ(recipes(), (std::vector{GivenRecipe::FabricateStructuralIron, GivenRecipe::FabricateScrews}));
  // With the focused recipe gone there is no button to restore the focus to, so it moves to the
  // tab above.
  EXPECT_EQ(focus(), one<ProductionModeTabButton>());
  // The new buttons are wired into the focus map: down from the tab reaches the first of them.
  press_pad(tw::input::GamepadButton::DPadDown);
  EXPECT_EQ(focus(), w().get<ProductionUiNav>(fab)->item_buttons[0]);
}

TEST_F(PanelTest, ProductionStatusShowsBuffersAndProgress) {
  const Entity fab = open("fabricator");
  EXPECT_EQ(text<ProductionInputBufferText>(), "Empty");
  EXPECT_EQ(w().get<Node>(one<ProductionInputIcon>())->display, Display::None);
  // The fixture's machine has its whole cycle left and is not running. One second left of four,
  // set below, reads (4 - 1) / 4 = 75%.
  EXPECT_EQ(text<ProductionProgressText>(), "Progress: 0.0% (Paused)");
  *w().get_mut<BeltInputBuffer>(fab) = {ItemType::IronOre, 5};
  *w().get_mut<BuildingCycle>(fab) = {1, 4, true, true};
  frame();
  EXPECT_EQ(text<ProductionInputBufferText>(), "Iron Ore x5");
  EXPECT_EQ(w().get<Node>(one<ProductionInputIcon>())->display, Display::Flex);
  EXPECT_EQ(text<ProductionProgressText>(), "Progress: 75.0%");
  // Losing power changes the figure to "0 MW" although the demand on the component is still 2.9.
  w().get_mut<PowerConsumer>(fab)->powered = false;
  frame();
  EXPECT_EQ(text<PowerDisplayValue>(), "0 MW");
}

TEST_F(PanelTest, Tier1CoreStartsAndStopsHandcraftingAndShowsProgressAndBothInventories) {
  const Entity core = open("tier1_core");
  // Copied, so that the button and grid entities can be used after frames and clicks without going
  // back to the component.
  const auto nav = *w().get<Tier1CoreUiNav>(core);
  ASSERT_EQ(nav.recipe_buttons.size(), 3u);  // stop entry, then the registry's order
  EXPECT_FALSE(w().get<Tier1CoreRecipeButton>(nav.recipe_buttons[0])->recipe);
  EXPECT_EQ(w().get<Tier1CoreRecipeButton>(nav.recipe_buttons[1])->recipe, GivenRecipe::HandcraftScrews);
  EXPECT_EQ(focus(), nav.recipe_buttons[0]);
  EXPECT_EQ(grid_cells_of(nav.core_grid), 8u);
  ASSERT_TRUE(nav.mekframe_grid);
  EXPECT_EQ(grid_cells_of(*nav.mekframe_grid), kMekframeInventorySlots);

  click(nav.recipe_buttons[2]);
  EXPECT_EQ(w().resource<Seen>().starts, std::vector<GivenRecipe>{GivenRecipe::HandcraftIronIngot});
  // The server's session arrives by replication.
  CraftingSession session{GivenRecipe::HandcraftIronIngot, 4, 2, {}};
  // Written directly into the core's component, where the panel looks for the local player's
  // session. The figures 4 and 2 put it at half, so the text reads 50.0% and the bar is filled to
  // 50 percent.
  w().get_mut<Tier1CoreCrafters>(core)->sessions[SerializableClientId::server()] = session;
  frame();
  const auto& strings = *w().resource<Tier1CoreUiState>().strings;
  EXPECT_EQ(text<Tier1CoreProgressText>(), fmt::format("{}: 50.0% - {}", strings.progress_label, strings.craft_active));
  EXPECT_EQ(w().get<Node>(one<Tier1CoreProgressFill>())->width, Val::Percent(50));
  EXPECT_TRUE(shows("3 / 2"));  // the core holds 3 iron ore of the 2 needed

  // Compared as a difference, since what was sent earlier does not matter: one stop for the stop
  // entry and one more when the panel closes.
  const int stops = w().resource<Seen>().stops;
  click(nav.recipe_buttons[0]);
  EXPECT_EQ(w().resource<Seen>().stops, stops + 1);
  click(one<BuildingPopupCloseButton>());
  EXPECT_EQ(w().resource<Seen>().stops, stops + 2);  // closing stops the handcraft too
  EXPECT_FALSE(w().has<ActiveTier1CoreUi>(core));
  EXPECT_FALSE(w().resource<Tier1CoreUiState>().building);
}

// The crafted recipe's input entries follow the core's stock while the panel is open: "have / need" in red, with
// a red border, while the core holds too little, and back to the panel's ink once it holds enough.
TEST_F(PanelTest, Tier1CoreInputEntriesFollowTheCoresStock) {
  const Entity core = open("tier1_core");
  w().get_mut<Tier1CoreCrafters>(core)->sessions[SerializableClientId::server()] =
      CraftingSession{GivenRecipe::HandcraftIronIngot, 4, 2, {}};
  frame();
  // Finds a text by its exact value and returns it with its parent, the box that carries the
  // border. With no match it returns nothing, and the callers stop there.
  const auto entry_of = [&](const std::string& value) -> std::optional<std::pair<Entity, Entity>> {
    for (auto [e, t, parent] : w().query<Entity, const Text&, const ChildOf&>())
      if (t.value == value) return std::pair{e, parent.parent};
    return std::nullopt;
  };
  const auto enough = entry_of("3 / 2");
  ASSERT_TRUE(enough);
  // The normal colours are read from the panel itself while there is enough, and the check below
  // makes sure they differ from the red ones.
  const Color ink = w().get<TextColor>(enough->first)->color;
  const BorderColor border = *w().get<BorderColor>(enough->second);
  const Color red_ink = panel_rgba(0.86f, 0.19f, 0.19f);
  const Color red_border = panel_rgba(0.82f, 0.2f, 0.2f);
  ASSERT_NE(ink, red_ink);
  struct Case {
    std::uint32_t held;
    std::string text;
    bool short_of;
  };
  // The amounts alternate between too little and enough, so each step has to change the colours in
  // one direction or the other. Exactly 2 of 2 counts as enough.
  for (const Case& c :
       {Case{1, "1 / 2", true}, Case{2, "2 / 2", false}, Case{0, "0 / 2", true}, Case{5, "5 / 2", false}}) {
    SCOPED_TRACE(c.text);
    auto& slots = w().get_mut<Tier1CoreInventory>(core)->inner.slots;
    // A count of 0 is stored as an empty slot and not as a stack of none, the way a used-up stack
    // would look.
    slots[2] = c.held ? std::optional(ItemStack{ItemType::IronOre, c.held}) : std::nullopt;
    frame();
    const auto shown = entry_of(c.text);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->first, enough->first);  // the same entry, updated in place
    EXPECT_EQ(w().get<TextColor>(shown->first)->color, c.short_of ? red_ink : ink);
    EXPECT_EQ(w().get<BorderColor>(shown->second)->top, c.short_of ? red_border : border.top);
  }
}

// The pad's interact on the core panel's focused entry does what a click on it does: a recipe starts, the stop
// entry stops, a stack of either grid goes across.
TEST_F(PanelTest, InteractOnTheCorePanelsFocusedEntryActsOnIt) {
  const Entity core = open("tier1_core");
  const auto nav = *w().get<Tier1CoreUiNav>(core);
  ASSERT_TRUE(nav.mekframe_grid);
  // Finds the cell of slot 0 directly below the given grid. In the mekframe grid it holds the 12
  // ore; in the core's grid slot 0 is empty at first, as the ore lies in slot 2.
  const auto first_cell = [&](Entity grid) {
    for (auto [e, cell, parent] : w().query<Entity, const AccessibleMaterialsCell&, const ChildOf&>())
      if (parent.parent == grid && cell.index == 0) return e;
    return Entity{};
  };
  using R = InventoryTransferRequest;
  const auto core_ref = InventoryRef::tier1_core(core), mek = InventoryRef::active_mekframe();
  struct Case {
    std::string_view what;
    Entity focused;
    std::vector<GivenRecipe> starts;
    int stops;
    std::vector<R> transfers;
  };
  const Case cases[] = {
      {"a recipe", nav.recipe_buttons[1], {GivenRecipe::HandcraftScrews}, 0, {}},
      {"the stop entry", nav.recipe_buttons[0], {}, 1, {}},
      {"a core stack", first_cell(nav.core_grid), {}, 0, {R{core_ref, 0, mek, kAnyTargetSlot, std::nullopt}}},
      {"a mekframe stack", first_cell(*nav.mekframe_grid), {}, 0, {R{mek, 0, core_ref, kAnyTargetSlot, std::nullopt}}},
  };
  for (const Case& c : cases) {
    // The log and the drag state are both reset, so that neither a message nor a carried stack
    // from one case reaches the next.
    w().resource_mut<Seen>() = Seen{};
    w().resource_mut<UnifiedDragState>() = UnifiedDragState{};
    w().resource_mut<InputFocus>().set(c.focused);
    frame();
    press_pad(tw::input::GamepadButton::South);
    const Seen& seen = w().resource<Seen>();
    EXPECT_EQ(seen.starts, c.starts) << c.what;
    EXPECT_EQ(seen.stops, c.stops) << c.what;
    // On the core panel one press sends the whole stack across: target slot any, amount unset. On
    // the logistics panel the first press only picks the stack up.
    EXPECT_EQ(seen.transfers, c.transfers) << c.what;
  }
}

// Closing the core panel stops the local player's handcraft and returns its materials: while one runs, the
// panel says so under its progress line, in the panel's language.
TEST_F(PanelTest, TheCorePanelSaysThatClosingItStopsTheLocalHandcraft) {
  std::vector<std::string> notices;
  for (const char* language : {"en-US", "de-DE"}) {
    SCOPED_TRACE(language);
    w().insert_resource(shipped_texts(language));
    const Entity core = open("tier1_core");
    const std::string notice = w().resource<LoadedLocalization>().core.buildings.tier1_core_close_notice;
    notices.push_back(notice);
    // Both conditions are needed, since the notice may be in the tree with Display::None while
    // nothing is being crafted.
    const auto shown = [&] {
      return shows(notice) && w().get<Node>(one<Tier1CoreCloseNotice>())->display != Display::None;
    };
    EXPECT_FALSE(shown()) << "no handcraft: closing stops nothing";
    auto& sessions = w().get_mut<Tier1CoreCrafters>(core)->sessions;
    // The session belongs to client 7, not to the local player, so closing this panel would not
    // stop it and the notice has to stay hidden.
    sessions[SerializableClientId{7}] = CraftingSession{GivenRecipe::HandcraftIronIngot, 4, 2, {}};
    frame();
    EXPECT_FALSE(shown()) << "another player's handcraft goes on when this panel closes";
    // The component is fetched again because a frame has run since the reference above was taken.
    w().get_mut<Tier1CoreCrafters>(core)->sessions[SerializableClientId::server()] =
        CraftingSession{GivenRecipe::HandcraftIronIngot, 4, 2, {}};
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_TRUE(shown());
    w().get_mut<Tier1CoreCrafters>(core)->sessions.erase(SerializableClientId::server());
    frame();
    EXPECT_FALSE(shown()) << "the handcraft ended";
    close_building_popup(w());
    frame();
  }
  EXPECT_NE(notices[0], notices[1]) << "the German file has a notice of its own";
}

// A label that had to shrink to its box (long German words) takes its neighbours of the same spawned size and
// font down with it: no panel shows sibling labels of one style at mismatched sizes.
TEST_F(PanelTest, LabelsOfOneStyleShrinkTogether) {
  for (const char* language : {"en-US", "de-DE"}) {
    w().insert_resource(shipped_texts(language));
    for (const char* id : {"fabricator", "furnace", "mining_machine", "power_pole", "splitter"}) {
      SCOPED_TRACE(fmt::format("{} {}", language, id));
      select(id, spawn_kind(id));
      for (int i = 0; i < 3; ++i) frame();  // labels fit to the layout of the frame before
      // Keyed by the size a label was spawned with and its font; the value collects the sizes at
      // which such labels are now drawn. One style shown at a single size leaves one entry in its
      // set, while a label that shrank alone would add a second.
      std::map<std::pair<float, std::uint64_t>, std::set<float>> shown;
      std::function<void(Entity)> walk = [&](Entity e) {
        // Only labels that fit themselves to their box have this component, so other texts are not
        // compared.
        if (const auto* label = w().get<FittedMenuLabel>(e)) {
          const auto& font = *w().get<TextFont>(e);
          shown[{label->size, font.asset.id()}].insert(font.font_size);
        }
        if (const auto* kids = w().get<Children>(e))
          for (Entity c : kids->list()) walk(c);
      };
      walk(one<BuildingInfoPopup>());
      for (const auto& [style, sizes] : shown) EXPECT_EQ(sizes.size(), 1u) << "labels spawned at " << style.first;
      close_building_popup(w());
      frame();
    }
  }
}

TEST_F(PanelTest, ATrippedGridResetsFromThePolePanel) {
  // A demand of 12 MW against a capacity of 10. The tripped flag is set by hand, since the panel
  // reads the grid as it stands.
  PowerGrid g;
  g.total_capacity_mw = 10;
  g.total_demand_mw = 12;
  g.total_output_mw = 10;
  g.tripped = true;
  const Entity grid = w().spawn(PowerGridMarker{}, g).id();
  const Entity pole = w().spawn(Building{BuildingType::PowerPole}, PowerGridNode{grid}).id();
  w().spawn(Building{BuildingType::Fabricator}, PowerConsumer{12, false, true, grid});
  select("power_pole", pole);
  EXPECT_EQ(text<GridStatusText>(), "TRIPPED");
  EXPECT_EQ(text<GridCapacityBarText>(), "12/10 MW");
  EXPECT_TRUE(shows("Fabricator"));
  // On a tripped grid the panel opens with the focus on the reset button, so a pad user can reset
  // it with one press.
  EXPECT_EQ(focus(), one<GridResetButton>());
  click(one<GridResetButton>());
  // The click sends a ResetGridRequest, which the fixture's handler applies. The demand is still
  // above the capacity, and nothing in this test trips the grid again.
  EXPECT_FALSE(w().get<PowerGrid>(grid)->tripped);
  EXPECT_EQ(text<GridStatusText>(), "ONLINE");
  // Tripped again by hand while the panel stays open, to show that the pad's button works on the
  // focused reset as the click did.
  w().get_mut<PowerGrid>(grid)->tripped = true;
  press_pad(tw::input::GamepadButton::South);  // interact on the focused button
  EXPECT_FALSE(w().get<PowerGrid>(grid)->tripped);
}

TEST_F(PanelTest, KeysAndGamepadMoveTheFocusAndTheListScrollsWithIt) {
  RecipeRegistry& r = w().resource_mut<RecipeRegistry>();
  auto& caps = r.machine_recipes.at(BuildingType::Fabricator);
  caps.clear();
  RecipePermissions* perms = nullptr;
  // There is one permissions entity, so the loop ends with a pointer to it. The pointer is used
  // only until the panel is opened, before anything new is spawned.
  for (auto p : w().query<Mut<RecipePermissions>>()) perms = &*p;
  for (int i = 0; i < 10; ++i) {
    // Ten consecutive values of the enum, enough to make the list longer than its view. Those
    // without a resolved recipe get a filler below, so that each of them can be shown as a button.
    const auto id = GivenRecipe(int(GivenRecipe::HandcraftIronIngot) + i);
    caps.push_back(id);
    perms->recipes.insert(id);
    if (!r.recipe(id))
      r.resolved_recipes.insert_or_assign(id, recipe(id, ProcessKind::Fabrication, {}, {ItemType::Screws, 1}));
  }
  const Entity fab = open("fabricator");
  const auto nav = *w().get<ProductionUiNav>(fab);
  EXPECT_EQ(focus(), nav.production_tab_button);
  press_key(KeyCode::KeyS);
  EXPECT_EQ(focus(), nav.input_slot);
  press_key(KeyCode::KeyD);
  EXPECT_EQ(focus(), nav.output_slot);
  press_key(KeyCode::KeyW);
  // Moving the focus onto a tab also activates it, which the next check confirms: no click or
  // interact was needed.
  EXPECT_EQ(focus(), nav.mode_tab_button);
  EXPECT_EQ(w().resource<ProductionTabState>(), ProductionTabState::ProductionMode);
  press_pad(tw::input::GamepadButton::DPadDown);
  EXPECT_EQ(focus(), nav.item_buttons[0]);
  for (int i = 0; i < 4; ++i) press_pad(tw::input::GamepadButton::DPadDown);
  EXPECT_EQ(focus(), nav.item_buttons[4]);
  // The list scrolls by 73 px for each step down, so the fifth button, four steps below the first,
  // gives 292.
  EXPECT_EQ(w().get<ScrollPosition>(nav.scroll_area)->y, 4 * 73.0f);
  press_pad(tw::input::GamepadButton::South);  // interact chooses the focused recipe
  EXPECT_EQ(w().get<MachineProduction>(fab)->selected_recipe_id,
            w().get<ProductionItemButton>(nav.item_buttons[4])->recipe);
  press_key(KeyCode::KeyD);  // East of a recipe: nothing
  EXPECT_EQ(focus(), nav.item_buttons[4]);
}

TEST_F(PanelTest, ChangingTheLanguageRebuildsTheOpenPanel) {
  const Entity core = open("tier1_core");
  const int stops = w().resource<Seen>().stops;
  // Copied before the language changes, because the panel's state holds the strings of the open
  // panel and is replaced by the rebuild.
  const std::string english = w().resource<Tier1CoreUiState>().strings->header;
  w().insert_resource(shipped_texts("de-DE"));
  frame();
  frame();
  ASSERT_EQ(roots(), 1u);
  EXPECT_TRUE(w().has<ActiveTier1CoreUi>(core));
  EXPECT_NE(w().resource<Tier1CoreUiState>().strings->header, english);
  // The rebuild closes the old panel and opens a new one, and closing the core panel sends a stop,
  // so exactly one more is expected.
  EXPECT_EQ(w().resource<Seen>().stops, stops + 1);
  close_building_popup(w());
  frame();
  w().insert_resource(shipped_texts("en-US"));
  frame();
  EXPECT_EQ(roots(), 0u);  // no panel open: nothing opens
}

TEST_F(PanelTest, LogisticsPanelQuickTransfersACarriedStackIntoTheBuffer) {
  const Entity splitter = open("splitter");
  const auto nav = *w().get<LogisticsInventoryNav>(splitter);
  // The splitter's 12 slots wrap into rows of five; a buffer shorter than that gets one column for
  // each slot.
  EXPECT_EQ(nav.building_columns, 5u);
  EXPECT_EQ(focus(), nav.close_button);
  ASSERT_TRUE(nav.mekframe_grid);
  Entity first_mek{};
  for (auto [e, cell, parent] : w().query<Entity, const AccessibleMaterialsCell&, const ChildOf&>())
    if (parent.parent == *nav.mekframe_grid && cell.index == 0) first_mek = e;
  w().resource_mut<InputFocus>().set(first_mek);
  frame();
  press_pad(tw::input::GamepadButton::South);  // picks the stack up
  // The first press only starts carrying and nothing is sent yet; the request goes out with the
  // second press on the same cell, which also ends the carry.
  EXPECT_EQ(w().resource<UnifiedDragState>().carry, CarryState::Carrying);
  EXPECT_TRUE(w().resource<Seen>().transfers.empty());
  press_pad(tw::input::GamepadButton::South);  // again on the carried cell: sent across
  // The unset amount means the whole stack, and any slot of the target will do, so the server
  // chooses where it goes.
  const InventoryTransferRequest whole{InventoryRef::active_mekframe(), 0, InventoryRef::splitter(splitter),
                                       kAnyTargetSlot, std::nullopt};
  EXPECT_EQ(w().resource<Seen>().transfers, std::vector<InventoryTransferRequest>{whole});
  EXPECT_EQ(w().resource<UnifiedDragState>().carry, CarryState::None);
}

TEST_F(PanelTest, ControlClickSendsAMekframeStackToTheOpenMerger) {
  const Entity merger = open("merger");
  const auto nav = *w().get<LogisticsInventoryNav>(merger);
  ASSERT_TRUE(nav.mekframe_grid);
  Entity first_mek{};
  for (auto [e, cell, parent] : w().query<Entity, const AccessibleMaterialsCell&, const ChildOf&>())
    if (parent.parent == *nav.mekframe_grid && cell.index == 0) first_mek = e;
  frame();
  w().resource_mut<tw::input::ButtonInput<KeyCode>>().press(KeyCode::ControlLeft);
  // The pointer is moved over the cell with the button up, then the press is written into the
  // mouse resource while Control is held, so both are seen in the same frame.
  pointer(centre(first_mek), false);
  w().resource_mut<tw::input::ButtonInput<tw::input::MouseButton>>().press(
      tw::input::MouseButton{tw::input::MouseButton::Left});
  frame();
  w().resource_mut<tw::input::ButtonInput<tw::input::MouseButton>>().clear();
  frame();
  const InventoryTransferRequest whole{InventoryRef::active_mekframe(), 0, InventoryRef::merger(merger), kAnyTargetSlot,
                                       std::nullopt};
  EXPECT_EQ(w().resource<Seen>().transfers, std::vector<InventoryTransferRequest>{whole});
  EXPECT_EQ(roots(), 1u);  // the click selects nothing while the panel is open
}

// A right click on a cell of the panel's mekframe grid splits that stack and leaves the panel open; anywhere else
// on the panel it steps back and closes it.
TEST_F(PanelTest, ARightClickOnAGridCellSplitsAndElsewhereStepsBack) {
  // Where the click lands, and what it must do: leave the panel open or close it, and split the
  // stack or not. An empty cell still belongs to the grid, so it keeps the panel open although
  // there is nothing to split.
  struct Case {
    std::string_view id, where;
    bool open_after, split;
  };
  for (const Case c : {Case{"fabricator", "stacked cell", true, true}, Case{"fabricator", "empty cell", true, false},
                       Case{"fabricator", "output slot", false, false}, Case{"splitter", "stacked cell", true, true},
                       Case{"splitter", "title", false, false}}) {
    SCOPED_TRACE(fmt::format("{}: {}", c.id, c.where));
    const Entity e = open(c.id);
    frame();
    const bool production = w().has<ProductionUiNav>(e);
    // The production panels and the logistics panels keep their mekframe grid in different nav
    // components, under different names.
    const auto grid =
        production ? w().get<ProductionUiNav>(e)->materials_grid : w().get<LogisticsInventoryNav>(e)->mekframe_grid;
    ASSERT_TRUE(grid);
    const auto cells = grid_cells(w(), *grid);
    // Only a starting value; each case in the table replaces it with the point it names.
    Vec2 at = centre(one<BuildingInfoPopup>());
    if (c.where == "stacked cell") at = centre(*cells.at(0));  // 12 iron ore
    if (c.where == "empty cell") at = centre(*cells.at(5));
    if (c.where == "output slot") at = centre(w().get<ProductionUiNav>(e)->output_slot);
    if (c.where == "title") at = centre(*descendant<Text>(one<BuildingInfoPopup>()));
    w().resource_mut<Seen>().transfers.clear();
    pointer(at, false);
    press_mouse(tw::input::MouseButton{tw::input::MouseButton::Right});
    EXPECT_EQ(roots(), c.open_after ? 1u : 0u);
    // Half of the 12 ore, 6, goes from slot 0 to slot 1, the first free slot of the same
    // inventory.
    const InventoryTransferRequest half{InventoryRef::active_mekframe(), 0, InventoryRef::active_mekframe(), 1, 6};
    EXPECT_EQ(w().resource<Seen>().transfers,
              c.split ? std::vector<InventoryTransferRequest>{half} : std::vector<InventoryTransferRequest>{});
    // Closes the panels that stayed open; where the right click has already closed one, there is
    // nothing left to close.
    close_building_popup(w());
    frame();
  }
}

// The core panel's entries show no empty image (it draws as a white square), and its grids' rows lie at the
// 83 px pitch its focus scrolling steps by.
TEST_F(PanelTest, TheCorePanelsEntriesHaveIconsAndItsRowsMatchTheFocusScroll) {
  const Entity core = open("tier1_core");
  frame();
  const Tier1CoreUiNav nav = *w().get<Tier1CoreUiNav>(core);
  for (const Entity b : nav.recipe_buttons)
    for (const auto [image, parent] : w().query<const ImageNode&, const ChildOf&>())
      if (parent.parent == b) {
        EXPECT_TRUE(image.image) << "an entry shows an image without a picture";
      }
  ASSERT_TRUE(nav.mekframe_grid);
  for (const Entity grid : {nav.core_grid, *nav.mekframe_grid}) {
    const auto cells = grid_cells(w(), grid);
    // There must be a second row, or there would be no pitch to measure.
    ASSERT_GT(cells.size(), nav.core_columns);
    const float first = w().get<ComputedNode>(*cells[0])->position.y;
    // The cell at index core_columns is the one directly below the first, so the difference in y
    // is one row. If this changes, the focus scrolling no longer lines up with the rows and has to
    // change with it.
    EXPECT_FLOAT_EQ(w().get<ComputedNode>(*cells[nav.core_columns])->position.y - first, 83.0f);
    EXPECT_FLOAT_EQ(w().get<ComputedNode>(*cells[0])->size.x, 75.0f);
  }
}

// A machine's output slot is dragged by any of its parts onto a mekframe cell: the item's icon, its text, or the
// gap beside them.
TEST_F(PanelTest, AnOutputSlotIsDraggedByItsIconItsTextOrItsGap) {
  struct Case {
    std::string_view id, part;
  };
  for (const Case c : {Case{"fabricator", "icon"}, Case{"fabricator", "text"}, Case{"fabricator", "gap"},
                       Case{"mining_machine", "icon"}, Case{"mining_machine", "text"}}) {
    SCOPED_TRACE(fmt::format("{} by its {}", c.id, c.part));
    const Entity e = spawn_kind(c.id);
    *w().get_mut<BeltOutputBuffer>(e) = BeltOutputBuffer{ItemType::Screws, 12};
    // Selected after the buffer has been filled, so that the slot already shows its icon and text
    // and the parts to grab exist.
    select(c.id, e);
    frame();
    const bool production = w().has<ProductionUiNav>(e);
    const Entity slot =
        production ? w().get<ProductionUiNav>(e)->output_slot : w().get<MiningMachineUiNav>(e)->output_slot;
    const auto grid =
        production ? w().get<ProductionUiNav>(e)->materials_grid : w().get<MiningMachineUiNav>(e)->materials_grid;
    ASSERT_TRUE(grid);
    const Entity cell = *grid_cells(w(), *grid).at(3);
    Vec2 from = centre(slot);
    if (c.part == "icon") from = centre(*descendant<ImageNode>(slot));
    if (c.part == "text") from = centre(*descendant<Text>(slot));
    // A point 4 px inside the slot's right edge, beyond the icon and the text but still on the
    // slot.
    if (c.part == "gap") from.x = w().get<ComputedNode>(slot)->position.x + w().get<ComputedNode>(slot)->size.x - 4;
    w().resource_mut<Seen>().transfers.clear();
    drag(from, centre(cell));
    // The drop lands on the cell of index 3, and the request names that slot, unlike a quick
    // transfer, which leaves the choice open.
    const InventoryTransferRequest out{InventoryRef::belt_output_buffer(e), 0, InventoryRef::active_mekframe(), 3,
                                       std::nullopt};
    EXPECT_EQ(w().resource<Seen>().transfers, std::vector<InventoryTransferRequest>{out});
    // The drag must end with the drop; a source left behind would make the next press carry on
    // with it.
    EXPECT_FALSE(w().resource<UnifiedDragState>().source);
    close_building_popup(w());
    frame();
  }
}

// The panels' texts, measured with the fonts the fixture loads as the real screen lays them out.
class PanelLabelTest : public PanelTest {
 protected:
  std::optional<std::string> clipped_by(Entity text) { return clipped_by_its_box(w(), text); }
  // Each shown text of the open panel that breaks a line inside a word or whose glyphs leave its parent's box.
  std::vector<std::string> misfits() { return label_misfits(w(), one<BuildingInfoPopup>()); }
};

TEST_F(PanelLabelTest, EveryPanelKeepsItsLabelsWholeAndInsideTheirBoxesInBothLanguages) {
  // The figures of a small running factory: the core's 4000 MW, one fabricator drawing 10 MW.
  PowerGrid g;
  g.total_capacity_mw = g.total_output_mw = 4000;
  g.total_demand_mw = 10;
  const Entity grid = w().spawn(PowerGridMarker{}, g).id();
  w().spawn(Building{BuildingType::Fabricator}, PowerConsumer{10, true, true, grid});
  w().spawn(Building{BuildingType::Tier1Core}, PowerProducer{4000, 4000, true, grid});
  // The fallback faces (DejaVu) are wider than the shipped ones.
  for (const auto& [fonts, language] :
       {std::pair{UiFontSet::Shipped, "en-US"}, std::pair{UiFontSet::Shipped, "de-DE"},
        std::pair{UiFontSet::Fallback, "en-US"}, std::pair{UiFontSet::Fallback, "de-DE"}}) {
    // Fonts and texts are set while no panel is open, so each panel is built with them from the
    // start.
    use_fonts(fonts);
    w().insert_resource(shipped_texts(language));
    for (const char* id : {"fabricator", "furnace", "mining_machine", "gas_extractor", "tier1_core", "power_pole",
                           "splitter", "merger"}) {
      SCOPED_TRACE(fmt::format("{} fonts, {} {}", fonts == UiFontSet::Shipped ? "shipped" : "fallback", language, id));
      const Entity e = spawn_kind(id);
      // Joining the grid gives the pole real figures and a list of members to lay out, where
      // otherwise it would show dashes.
      if (std::string_view(id) == "power_pole") w().get_mut<PowerGridNode>(e)->grid_id = grid;
      select(id, e);
      for (int i = 0; i < 3; ++i) frame();  // labels fit to the layout of the frame before
      EXPECT_EQ(misfits(), std::vector<std::string>{});
      // Only the machines with this component have a second tab, and its content takes part in the
      // layout only while it is active, so it is measured separately.
      if (w().has<ProductionUiNav>(e)) {
        click(one<ProductionModeTabButton>());
        for (int i = 0; i < 3; ++i) frame();
        EXPECT_EQ(misfits(), std::vector<std::string>{}) << "production mode tab";
        // The active tab is kept in a resource that outlives the panel, so it is set back before
        // the next one opens.
        click(one<ProductionTabButton>());
      }
      close_building_popup(w());
      frame();
    }
  }
}

// The pole's figures keep their digits whole inside their value boxes, with the shipped fonts and with the
// fallback, for a small grid and a large one.
TEST_F(PanelLabelTest, ThePolesFiguresStayInsideTheirValueBoxes) {
  struct Case {
    UiFontSet fonts;
    float output_mw, demand_mw;
  };
  for (const Case c : {Case{UiFontSet::Shipped, 4000, 10}, Case{UiFontSet::Shipped, 125000, 98765},
                       Case{UiFontSet::Fallback, 4000, 10}, Case{UiFontSet::Fallback, 125000, 98765}}) {
    SCOPED_TRACE(fmt::format("{} fonts, {} MW of {} MW", c.fonts == UiFontSet::Shipped ? "shipped" : "fallback",
                             c.demand_mw, c.output_mw));
    use_fonts(c.fonts);
    PowerGrid g;
    // Output and capacity are the same here, so that the two cases stand for a small grid and one
    // with six-digit figures.
    g.total_capacity_mw = g.total_output_mw = c.output_mw;
    g.total_demand_mw = c.demand_mw;
    const Entity grid = w().spawn(PowerGridMarker{}, g).id();
    const Entity pole = spawn_kind("power_pole");
    w().get_mut<PowerGridNode>(pole)->grid_id = grid;
    select("power_pole", pole);
    for (int i = 0; i < 3; ++i) frame();
    // The three value boxes of the pole are checked one by one, and the trace names the text that
    // did not fit.
    for (const Entity t : {one<GridProductionText>(), one<GridDemandText>(), one<GridMemberCount>()}) {
      SCOPED_TRACE(w().get<Text>(t)->value);
      EXPECT_EQ(clipped_by(t), std::nullopt);
    }
    close_building_popup(w());
    frame();
  }
}

// The mining panel's figures and their box, with the shipped fonts and the fallback, small and large ones.
TEST_F(PanelLabelTest, TheMiningFiguresStayInsideTheirValueBoxes) {
  struct Case {
    UiFontSet fonts;
    float demand_mw;
  };
  for (const Case c : {Case{UiFontSet::Shipped, 2.9f}, Case{UiFontSet::Shipped, 98765}, Case{UiFontSet::Fallback, 2.9f},
                       Case{UiFontSet::Fallback, 98765}}) {
    SCOPED_TRACE(fmt::format("{} fonts, {} MW", c.fonts == UiFontSet::Shipped ? "shipped" : "fallback", c.demand_mw));
    use_fonts(c.fonts);
    const Entity e = spawn_kind("mining_machine");
    // Set before the panel opens. 98765 stands for a figure with many digits, while 2.9 is shown
    // as a single one.
    w().get_mut<PowerConsumer>(e)->demand_mw = c.demand_mw;
    select("mining_machine", e);
    for (int i = 0; i < 3; ++i) frame();
    for (const Entity t : {one<MiningProductivityValue>(), one<PowerDisplayValue>()}) {
      SCOPED_TRACE(w().get<Text>(t)->value);
      EXPECT_EQ(clipped_by(t), std::nullopt);
    }
    close_building_popup(w());
    frame();
  }
}

// The mining panel's rates, productivity and its colour, from the site's cycle and the machine's telemetry.
TEST_F(PanelTest, TheMiningPanelShowsItsRatesAndProductivity) {
  const auto red = Color::srgb(0.85f, 0.23f, 0.23f, 1), amber = Color::srgb(0.95f, 0.75f, 0.2f, 1),
             green = Color::srgb(0.3f, 0.85f, 0.4f, 1);
  auto& recipes = w().resource_mut<RecipeRegistry>().resolved_recipes;
  // Copper extraction is not among the fixture's recipes, so it is added here with one ore made
  // per cycle.
  recipes.insert_or_assign(GivenRecipe::ExtractCopperOre, recipe(GivenRecipe::ExtractCopperOre, ProcessKind::Extraction,
                                                                 {}, {ItemType::CopperOre, 1}));
  struct Case {
    float actual;
    bool on_site;
    std::string ideal_text, actual_text, productivity;
    Color colour;
  };
  // A 5 s site with one ore per cycle gives 60 / 5 = 12 a minute. Then 10.4 / 12 rounds to 87% and
  // 1 / 12 to 8%, and 13 / 12 is capped at 100%. Without a recipe the ideal is 0 and the share is
  // 0%, whatever was made.
  for (const Case& c : {Case{10.4f, true, "12.0", "10.4", "87%", green}, Case{6, true, "12.0", "6.0", "50%", amber},
                        Case{1, true, "12.0", "1.0", "8%", red}, Case{13, true, "12.0", "13.0", "100%", green},
                        Case{3, false, "0.0", "3.0", "0%", red}}) {
    SCOPED_TRACE(fmt::format("{} a minute, {}", c.actual, c.on_site ? "on a 5 s site" : "without a recipe"));
    const Entity e = spawn_kind("mining_machine");
    if (c.on_site) {
      w().get_mut<MachineProduction>(e)->selected_recipe_id = GivenRecipe::ExtractCopperOre;
      // The site's 5 s have to win over the 4 s of the machine's own cycle, which would give 15.0
      // instead of 12.0.
      w().entity_mut(e).insert(ExtractionSiteAssignment{ItemType::CopperOre, GivenRecipe::ExtractCopperOre, 5});
    }
    w().get_mut<ProductionTelemetry>(e)->avg_items_per_min = c.actual;
    select("mining_machine", e);
    frame();
    EXPECT_EQ(text<MiningIdealOutputValue>(), c.ideal_text);
    EXPECT_EQ(text<MiningActualOutputValue>(), c.actual_text);
    EXPECT_EQ(text<MiningProductivityValue>(), c.productivity);
    EXPECT_EQ(w().get<TextColor>(one<MiningProductivityValue>())->color, c.colour);
    EXPECT_EQ(w().get<BorderColor>(one<MiningProductivityValueBox>())->top, c.colour);
    close_building_popup(w());
    frame();
  }
}

// The live rows of the machine and pole panels, each read from its marked nodes.
class LiveRowsTest : public PanelTest {
 protected:
  template <class M>
  Color ink() {
    return w().get<TextColor>(one<M>())->color;
  }
  template <class M>
  Color border() {
    return w().get<BorderColor>(one<M>())->top;
  }
  template <class M>
  Display display() {
    return w().get<Node>(one<M>())->display;
  }
  // What a machine's rate rows should show. There is a single colour, because the productivity
  // decides it for the actual figure, the share and both of their boxes.
  struct Rates {
    std::string ideal, ideal_item, actual, actual_item, share;
    Color colour;
  };
  template <class IdealValue, class IdealItem, class Actual, class ActualItem, class ActualBox, class Share,
            class ShareBox>
  void expect_rates(const Rates& r) {
    EXPECT_EQ(text<IdealValue>(), r.ideal);
    EXPECT_EQ(text<IdealItem>(), r.ideal_item);
    EXPECT_EQ(text<Actual>(), r.actual);
    EXPECT_EQ(ink<Actual>(), r.colour);
    EXPECT_EQ(text<ActualItem>(), r.actual_item);
    EXPECT_EQ(border<ActualBox>(), r.colour);
    EXPECT_EQ(text<Share>(), r.share);
    EXPECT_EQ(ink<Share>(), r.colour);
    EXPECT_EQ(border<ShareBox>(), r.colour);
  }
  // The change ticks of what the rows write on the nodes marked Ms.
  template <class... Ms>
  std::vector<Tick> row_ticks() {
    std::vector<Tick> out;
    const auto add = [&](Entity e) {
      for (const auto t :
           {w().component_ticks<Text>(e), w().component_ticks<TextColor>(e), w().component_ticks<BorderColor>(e),
            w().component_ticks<BackgroundColor>(e), w().component_ticks<Node>(e), w().component_ticks<ImageNode>(e)})
        out.push_back(t ? t->changed : 0);
    };
    (..., [&] {
      // Runs once for each marker in the pack, in the order they are listed, so two calls can be
      // compared entry by entry.
      for (Entity e : w().query<Entity, With<Ms>>()) add(e);
    }());
    return out;
  }
  static Color amber() { return Color::srgb(0.95f, 0.75f, 0.2f, 1); }
  // A machine of `id` on `recipe`, a quarter into its 4 s cycle, making `per_minute` of `made`.
  Entity working(std::string_view id, GivenRecipe recipe, ItemType made, float per_minute) {
    const Entity e = spawn_kind(id);
    w().get_mut<MachineProduction>(e)->selected_recipe_id = recipe;
    *w().get_mut<BuildingCycle>(e) = {1, 4, true, true};
    w().get_mut<ProductionTelemetry>(e)->avg_items_per_min = per_minute;
    w().get_mut<ProductionTelemetry>(e)->tracked_item = made;
    return e;
  }
};

// A fabricator's rows: its two buffers with their icons, the progress line, the ideal input and output and the
// actual output with their items, and the productivity's share and colour on the figures and their boxes.
TEST_F(LiveRowsTest, TheProductionPanelsRowsFollowItsMachine) {
  const Entity fab = working("fabricator", GivenRecipe::FabricateScrews, ItemType::Screws, 30);
  *w().get_mut<BeltInputBuffer>(fab) = {ItemType::IronIngot, 5};
  *w().get_mut<BeltOutputBuffer>(fab) = {ItemType::Screws, 3};
  select("fabricator", fab);
  frame();
  EXPECT_EQ(text<ProductionInputBufferText>(), "Iron Ingot x5");
  EXPECT_EQ(display<ProductionInputIcon>(), Display::Flex);
  EXPECT_EQ(text<ProductionOutputBufferText>(), "Screws x3");
  EXPECT_EQ(display<ProductionOutputIcon>(), Display::Flex);
  EXPECT_EQ(text<ProductionProgressText>(), "Progress: 75.0%");
  // 60 / 4 s x 1 ingot in, x 4 screws out; 30 of the 60 a minute made.
  EXPECT_EQ(text<ProductionIdealInputValue>(), "15.0");
  EXPECT_EQ(text<ProductionIdealInputItem>(), "Iron Ingot");
  // One cycle of 4 s makes 4 screws, so the ideal is 60 / 4 x 4 = 60 a minute; the 30 made are
  // 50%, which falls in the amber range.
  expect_rates<ProductionIdealOutputValue, ProductionIdealOutputItem, ProductionActualOutputValue,
               ProductionActualOutputItem, ProductionActualOutputBox, ProductionProductivityValue,
               ProductionProductivityValueBox>({"60.0", "Screws", "30.0", "Screws", "50%", amber()});
  *w().get_mut<BeltOutputBuffer>(fab) = {};
  // Emptying the buffer while the panel is open has to bring back the "Empty" text and hide the
  // icon again.
  frame();
  EXPECT_EQ(text<ProductionOutputBufferText>(), "Empty");
  EXPECT_EQ(display<ProductionOutputIcon>(), Display::None);
}

// A mining machine's rows from its site; a machine without its buffer or its cycle leaves those rows as spawned.
TEST_F(LiveRowsTest, TheMiningPanelsRowsFollowItsMachine) {
  auto& recipes = w().resource_mut<RecipeRegistry>().resolved_recipes;
  recipes.insert_or_assign(GivenRecipe::ExtractCopperOre, recipe(GivenRecipe::ExtractCopperOre, ProcessKind::Extraction,
                                                                 {}, {ItemType::CopperOre, 1}));
  const Entity e = working("mining_machine", GivenRecipe::ExtractCopperOre, ItemType::CopperOre, 6);
  w().entity_mut(e).insert(ExtractionSiteAssignment{ItemType::CopperOre, GivenRecipe::ExtractCopperOre, 5});
  *w().get_mut<BeltOutputBuffer>(e) = {ItemType::CopperOre, 7};
  select("mining_machine", e);
  frame();
  EXPECT_EQ(text<MiningOutputBufferText>(), "Copper Ore x7");
  EXPECT_EQ(display<MiningOutputIcon>(), Display::Flex);
  EXPECT_EQ(text<MiningProgressText>(), "Progress: 75.0%");
  expect_rates<MiningIdealOutputValue, MiningIdealOutputItem, MiningActualOutputValue, MiningActualOutputItem,
               MiningActualOutputBox, MiningProductivityValue, MiningProductivityValueBox>(
      {"12.0", "Copper Ore", "6.0", "Copper Ore", "50%", amber()});
  close_building_popup(w());
  frame();

  // Spawned by hand because the fixture's machine() would add the buffer and the cycle that have
  // to be missing here.
  const Entity bare = w().spawn(Building{BuildingType::MiningMachine}, MachineProduction{}, ProductionTelemetry{},
                                PowerConsumer{2.9f, true, true})
                          .id();
  w().get_mut<ProductionTelemetry>(bare)->avg_items_per_min = 3;
  select("mining_machine", bare);
  frame();
  EXPECT_EQ(text<MiningOutputBufferText>(), "Empty");
  EXPECT_EQ(display<MiningOutputIcon>(), Display::None);
  EXPECT_EQ(text<MiningProgressText>(), "Progress: 0%");
  // The telemetry is there, so its row is still filled in: a missing component affects its own
  // rows and not the others.
  EXPECT_EQ(text<MiningActualOutputValue>(), "3.0");
}

// The pole's rows: the capacity bar's fill and colour, the capacity, output, demand and member figures, and the
// status with its ink and box; a tripped grid's status blinks, its bar stays red.
TEST_F(LiveRowsTest, ThePolePanelsRowsFollowItsGrid) {
  const Color green = Color::srgb(0.498f, 0.651f, 0.388f, 1), grey = Color::srgb(0.5f, 0.5f, 0.5f, 1);
  const auto red = [](float a) { return Color::srgb(0.85f, 0.23f, 0.23f, a); };
  struct Case {
    std::string name;
    std::optional<PowerGrid> grid;
    float fill;
    Color bar;
    std::string capacity, output, demand, members, status;
  };
  PowerGrid online;
  online.total_capacity_mw = online.total_output_mw = 40;
  online.total_demand_mw = 10;
  // Starts from the online grid, so only the demand and the flag differ. 52.5 of 40 MW would be
  // about 131%, but the bar stops at 100, and the text drops the fraction and reads "52/40 MW".
  PowerGrid tripped = online;
  tripped.total_demand_mw = 52.5f;
  tripped.tripped = true;
  const std::vector<Case> cases{
      {"on no grid", std::nullopt, 0, grey, "--/-- MW", "-- MW", "-- MW", "--", "No Grid"},
      {"online at a quarter", online, 25, green, "10/40 MW", "40 MW", "10 MW", "2", "ONLINE"},
      {"tripped past its capacity", tripped, 100, red(1), "52/40 MW", "40 MW", "52 MW", "2", "TRIPPED"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Entity pole = spawn_kind("power_pole");
    std::optional<Entity> grid;
    if (c.grid) {
      grid = w().spawn(PowerGridMarker{}, *c.grid).id();
      // Two poles make the member figure 2. The second one is only a name in the list and has no
      // grid component of its own.
      w().get_mut<PowerGrid>(*grid)->nodes = {pole, w().spawn(Building{BuildingType::PowerPole}).id()};
      w().get_mut<PowerGridNode>(pole)->grid_id = grid;
    }
    select("power_pole", pole);
    frame();
    const Entity fill = one<GridCapacityBarFill>();
    EXPECT_EQ(w().get<Node>(fill)->width, Val::Percent(c.fill));
    EXPECT_EQ(w().get<BackgroundColor>(fill)->color, c.bar);
    EXPECT_EQ(text<GridCapacityBarText>(), c.capacity);
    EXPECT_EQ(ink<GridCapacityBarText>(), c.bar);
    EXPECT_EQ(text<GridProductionText>(), c.output);
    EXPECT_EQ(text<GridDemandText>(), c.demand);
    EXPECT_EQ(text<GridMemberCount>(), c.members);
    EXPECT_EQ(text<GridStatusText>(), c.status);
    // The expected colour of a tripped status is taken from the panel's own blink state, so the
    // test does not depend on which half of the blink it meets first.
    const auto status_colour = [&] {
      if (!c.grid) return grey;
      if (!c.grid->tripped) return green;
      return red(w().resource<PowerPoleTrippedBlinkState>().visible ? 1 : 0.3f);
    };
    // Two checks 500 ms apart see both halves of the blink, and the bar's colour has to be the
    // same in both.
    for (int half = 0; half < 2; ++half) {
      EXPECT_EQ(ink<GridStatusText>(), status_colour());
      EXPECT_EQ(border<GridStatusBox>(), status_colour());
      EXPECT_EQ(w().get<BackgroundColor>(fill)->color, c.bar);
      frame(500ms);  // the other half of a tripped status's blink
    }
    close_building_popup(w());
    frame();
    // Removed after the panel is closed, so that the next case does not share the world with an
    // old grid.
    if (grid) w().despawn(*grid);
  }
}

// A frame in which nothing the rows show changed writes none of their nodes; a change writes its row's.
TEST_F(LiveRowsTest, TheRowsWriteOnlyWhatChanged) {
  const Entity fab = spawn_kind("fabricator");
  *w().get_mut<BeltInputBuffer>(fab) = {ItemType::IronIngot, 5};
  select("fabricator", fab);
  // The first frames fill the rows and fit the labels, which counts as writing; the ticks are
  // compared only once this has settled.
  for (int i = 0; i < 3; ++i) frame();
  const auto ticks = [&] {
    return row_ticks<ProductionInputBufferText, ProductionInputIcon, ProductionOutputBufferText, ProductionOutputIcon,
                     ProductionProgressText, ProductionIdealInputValue, ProductionIdealInputItem,
                     ProductionIdealOutputValue, ProductionIdealOutputItem, ProductionActualOutputValue,
                     ProductionActualOutputItem, ProductionActualOutputBox, ProductionProductivityValue,
                     ProductionProductivityValueBox>();
  };
  const auto settled = ticks();
  frame();
  // Writing the same value again would still move a change tick, so this fails if the rows are
  // refreshed without a comparison first.
  EXPECT_EQ(ticks(), settled);
  *w().get_mut<BeltInputBuffer>(fab) = {ItemType::IronIngot, 6};
  frame();
  EXPECT_NE(ticks(), settled);
  EXPECT_EQ(text<ProductionInputBufferText>(), "Iron Ingot x6");
}

TEST_F(PanelTest, TheLogisticsPanelsColumnsStayInsideItsPadding) {
  for (const char* id : {"splitter", "merger"}) {
    SCOPED_TRACE(id);
    const Entity e = open(id);
    frame();
    const auto nav = *w().get<LogisticsInventoryNav>(e);
    ASSERT_TRUE(nav.mekframe_scroll);
    // The scroll areas lie inside the two columns, and the columns inside the row whose padding is
    // measured, so the boxes are found by climbing from the nav's entities.
    const Entity left = w().get<ChildOf>(nav.building_scroll)->parent;
    const Entity right = w().get<ChildOf>(*nav.mekframe_scroll)->parent;
    const auto& row = *w().get<ComputedNode>(w().get<ChildOf>(right)->parent);
    const auto& l = *w().get<ComputedNode>(left);
    const auto& r = *w().get<ComputedNode>(right);
    EXPECT_GE(l.position.x, row.position.x + row.padding.left);
    EXPECT_LE(r.position.x + r.size.x, row.position.x + row.size.x - row.padding.right);
    EXPECT_LE(l.position.x + l.size.x, r.position.x);  // side by side, not over each other
    close_building_popup(w());
    frame();
  }
}

// The tier-1 core panel's box lies below the top bar, right of the control guide and inside the window, at the
// smallest window and at the sizes the settings offer with their automatic UI scale; where the window has room
// beside the guide it keeps its 1100 x 720 and is centred.
TEST_F(PanelTest, TheCorePanelKeepsClearOfTheTopBarAndTheControlGuide) {
  add_frame();
  enter(GameMode::Global);
  struct Case {
    Vec2 window;
    float scale;
  };
  for (const Case c :
       {Case{{1280, 720}, 1}, Case{{1280, 800}, 1}, Case{{1920, 1080}, 1.25f}, Case{{2560, 1440}, 1.5f}}) {
    SCOPED_TRACE(fmt::format("{}x{} at {}", c.window.x, c.window.y, c.scale));
    // The window size is in physical pixels and the scale is set beside it, so a 1920 x 1080
    // window at 1.25 leaves the panel 1536 x 864 to lay itself out in.
    w().resource_mut<UiViewport>().size = c.window;
    w().resource_mut<UiScale>().factor = c.scale;
    open("tier1_core");
    for (int i = 0; i < 3; ++i) frame();
    // The box has no marker of its own: the close button sits in the panel, and the panel sits in
    // the box.
    const Entity panel = w().get<ChildOf>(one<BuildingPopupCloseButton>())->parent;
    const ComputedNode& box = *w().get<ComputedNode>(w().get<ChildOf>(panel)->parent);
    const ComputedNode& guide = *w().get<ComputedNode>(one<SlideOutPanel>());
    // Climbs from a node inside the top bar until there is no parent left, which gives the bar's
    // outermost node.
    Entity bar = one<CurrentFocus>();
    while (const auto* p = w().get<ChildOf>(bar)) bar = p->parent;
    const ComputedNode& top = *w().get<ComputedNode>(bar);
    EXPECT_GE(box.position.y, top.position.y + top.size.y);
    EXPECT_GE(box.position.x, guide.position.x + guide.size.x);
    EXPECT_LE(box.position.x + box.size.x, c.window.x);
    EXPECT_LE(box.position.y + box.size.y, c.window.y);
    const Vec2 logical{c.window.x / c.scale, c.window.y / c.scale};
    // Only the two larger windows are wide enough, at 1536 and about 1707 logical pixels. There
    // the panel must keep its 1100 and be centred, with its measured size multiplied by the scale.
    if (logical.x > 1500) {
      EXPECT_NEAR(box.position.x + box.size.x / 2, c.window.x / 2, 1);
      EXPECT_NEAR(box.size.x, 1100 * c.scale, 1);
    }
    // The height is judged separately: at 1280 x 800 the panel is narrowed but still has room for
    // its full 720.
    if (logical.y >= 800) {
      EXPECT_NEAR(box.size.y, 720 * c.scale, 1);
    }
    close_building_popup(w());
    frame();
  }
}

// At the smallest window the screens overlap and stack in one order: the subtitle window over the building
// panels (a line asking for something on a panel is read over it), both under the control guide, and the
// in-game menu under the guide but clear of it, so its hint "Use Menu" is not hidden.
TEST_F(PanelTest, TheScreensStackInOneOrderAtTheSmallestWindow) {
  // The guide's rows depend on these resources. The dialogue plugin is not running here, so the
  // test also spawns the subtitle window itself.
  w().insert_resource(ActionMapResource{});
  w().insert_resource(DialogueDisplayState{});
  add_frame();
  auto& talking = w().resource_mut<DialogueDisplayState>();
  talking.phase = DialoguePhase::Speaking;  // the guide's tallest list: a pilot's rows and Skip Dialogue
  spawn_subtitle_window(w(), talking);
  w().resource_mut<UiViewport>().size = {1280, 720};
  for (int i = 0; i < 3; ++i) frame();
  const Entity guide = one<SlideOutPanel>(), subtitles = one<SubtitleWindow>();
  const auto at = [&](Entity e) { return *w().get<ComputedNode>(e); };
  // Two boxes that only touch along an edge do not count as overlapping.
  const auto overlap = [](const ComputedNode& a, const ComputedNode& b) {
    return a.position.x < b.position.x + b.size.x && b.position.x < a.position.x + a.size.x &&
           a.position.y < b.position.y + b.size.y && b.position.y < a.position.y + a.size.y;
  };
  // The order of the stack matters only where two nodes share some pixels, so the overlap is
  // required before the indexes are compared.
  ASSERT_TRUE(overlap(at(guide), at(subtitles))) << "the guide's last rows reach the subtitle window";
  EXPECT_GT(at(guide).stack_index, at(subtitles).stack_index);

  open("fabricator");
  frame();
  const Entity panel = one<BuildingInfoPopup>();
  ASSERT_TRUE(overlap(at(panel), at(subtitles))) << "the panel's lower part reaches the subtitle window";
  EXPECT_GT(at(subtitles).stack_index, at(panel).stack_index);
  EXPECT_GT(at(guide).stack_index, at(subtitles).stack_index);
  close_building_popup(w());

  enter(GameMode::MainMenu);
  Commands cmd = w().commands();
  build_in_game_main_menu(cmd, w().resource<LoadedLocalization>(), MainMenuAssets{}, InGameMenuAvailability{});
  // The menu is built through commands, and the flush applies them, so that its nodes exist when
  // the next frame lays them out.
  w().flush();
  for (int i = 0; i < 3; ++i) frame();
  const Entity menu = one<GameMainMenu>();
  EXPECT_FALSE(overlap(at(guide), at(menu))) << "the menu column covers the guide's Use Menu";
  EXPECT_GT(at(guide).stack_index, at(menu).stack_index);
  EXPECT_LE(at(menu).position.x + at(menu).size.x, 1280.0f);
}

// The nodes under the mouse pointer, topmost first, as the last frame picked them.
std::vector<Entity> hovered(World& w) {
  // The list is copied out, so it stays valid over later frames. When nothing is under the mouse
  // there may be no entry, and the result is empty.
  const auto& map = w.resource<UiHoverMap>().map;
  const auto it = map.find(kMousePointer);
  return it == map.end() ? std::vector<Entity>{} : it->second;
}

// Whether `e` is `root` or lies below it.
bool within(World& w, Entity e, Entity root) {
  // Climbs from the node through its parents and ends at one that has none. The node itself is
  // compared first, so a root lies within itself.
  for (std::optional<Entity> at = e; at;
       at = w.has<ChildOf>(*at) ? std::optional(w.get<ChildOf>(*at)->parent) : std::nullopt)
    if (*at == root) return true;
  return false;
}

// With the core panel open at 1280 x 720 the subtitle line is drawn over the panel and its dark backing, and a
// click where the two overlap still reaches the panel.
TEST_F(PanelTest, TheSubtitleLineIsDrawnOverTheCorePanelWhichKeepsItsClicks) {
  w().insert_resource(DialogueDisplayState{});
  auto& talking = w().resource_mut<DialogueDisplayState>();
  spawn_subtitle_window(w(), talking);
  open("tier1_core");
  for (int i = 0; i < 3; ++i) frame();
  const Entity panel = one<BuildingInfoPopup>(), subtitles = one<SubtitleWindow>(), line = one<SubtitleText>();
  const auto at = [&](Entity e) { return *w().get<ComputedNode>(e); };
  const ComputedNode window = at(subtitles);
  const Vec2 middle = window.center();
  // The deepest panel node drawn under the window's middle: what a click there is for.
  std::optional<Entity> under;
  // Several nodes of the panel lie over each other at this point, and the one with the highest
  // stack index is what the player sees there. The node hidden under the subtitle is found without
  // the pointer, so the later check does not depend on the picking it tests.
  for (auto [e, c] : w().query<Entity, const ComputedNode&>())
    if (c.visible && c.contains(middle) && within(w(), e, panel) && (!under || c.stack_index > at(*under).stack_index))
      under = e;
  ASSERT_TRUE(under) << "the core panel reaches under the subtitle window";
  EXPECT_GT(window.stack_index, at(*under).stack_index);
  EXPECT_GT(at(line).stack_index, at(*under).stack_index);
  pointer(middle, false);
  const auto hits = hovered(w());
  ASSERT_FALSE(hits.empty());
  // The subtitle window is drawn on top at this point, yet it must not be in the list before the
  // panel's node.
  EXPECT_EQ(hits.front(), *under) << "the subtitle window takes no pointer";
}

// The saving indicator stands over the in-game menu and the control guide, and a click on the menu under it
// still reaches the menu's button.
TEST_F(PanelTest, TheSavingIndicatorStandsOverTheMenuAndTakesNoClick) {
  w().insert_resource(ActionMapResource{});
  w().init_resource<SaveRequestGuard>();
  add_frame();
  enter(GameMode::MainMenu);
  Commands cmd = w().commands();
  build_in_game_main_menu(cmd, w().resource<LoadedLocalization>(), MainMenuAssets{}, InGameMenuAvailability{});
  w().flush();
  // Called directly, so the indicator appears without a save being made.
  show_saving_feedback(w());
  for (int i = 0; i < 3; ++i) frame();
  const auto at = [&](Entity e) { return *w().get<ComputedNode>(e); };
  const Entity indicator = one<SavingIndicator>(), text = one<SavingIndicatorText>();
  for (Entity above : {one<GameMainMenu>(), one<SlideOutPanel>()})
    EXPECT_GT(at(text).stack_index, at(above).stack_index);
  std::optional<Entity> save;
  for (auto [e, a] : w().query<Entity, const GameMainMenuButtonAction&>())
    if (a == GameMainMenuButtonAction::SaveGame) save = e;
  ASSERT_TRUE(save);
  // The test proves something only if the button's centre really lies under the indicator, so this
  // is required before the pointer is moved there.
  ASSERT_TRUE(at(indicator).contains(at(*save).center()));
  pointer(at(*save).center(), false);
  const auto hits = hovered(w());
  ASSERT_FALSE(hits.empty());
  // The topmost node may be the button's label and not the button itself, so being anywhere below
  // the button is enough.
  EXPECT_TRUE(within(w(), hits.front(), *save)) << "the indicator lets the pointer through to the button";
}

// The pole's member list: one row per producer, the consumers of a grid grouped by kind (sorted by name) with
// their count and the demand of those drawing against the whole; members of another grid are left out.
TEST_F(PanelTest, ThePolesListGroupsTheGridsConsumersByKind) {
  // drawing says whether the consumer takes its power at the moment, and on_grid puts it on the
  // grid under test or on the other one.
  struct Consumer {
    BuildingType kind;
    float demand;
    bool drawing, on_grid;
  };
  struct Case {
    std::string name;
    int producers;
    std::vector<Consumer> consumers;
    std::vector<std::string> rows;
  };
  const auto fab = BuildingType::Fabricator, furnace = BuildingType::Furnace;
  const std::vector<Case> cases{
      {"three fabricators, one idle",
       0,
       {{fab, 10, true, true}, {fab, 10, true, true}, {fab, 10, false, true}},
       {"Consumers", "Fabricator", "x3", "20/30 MW"}},
      {"two kinds sorted by name, another grid's left out",
       0,
       {{furnace, 5, true, true}, {fab, 2.5f, true, true}, {fab, 99, true, false}},
       {"Consumers", "Fabricator", "x1", "2/2 MW", "Furnace", "x1", "5/5 MW"}},
      {"all idle",
       0,
       {{furnace, 5, false, true}, {furnace, 5, false, true}},
       {"Consumers", "Furnace", "x2", "0/10 MW"}},
      {"two producers of a kind stay two rows", 2, {}, {"Producers", "Core", "400/4000 MW", "Core", "400/4000 MW"}},
      {"nothing on the grid", 0, {{fab, 10, true, false}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PowerGrid g;
    g.total_capacity_mw = g.total_output_mw = 4000;
    const Entity grid = w().spawn(PowerGridMarker{}, g).id();
    // A second grid with the same figures; its consumer has to stay out of the list because of its
    // grid and for no other reason.
    const Entity other = w().spawn(PowerGridMarker{}, g).id();
    std::vector<Entity> members;
    for (int i = 0; i < c.producers; ++i)
      members.push_back(w().spawn(Building{BuildingType::Tier1Core}, PowerProducer{4000, 400, true, grid}).id());
    for (const Consumer& m : c.consumers)
      members.push_back(
          w().spawn(Building{m.kind}, PowerConsumer{m.demand, true, m.drawing, m.on_grid ? grid : other}).id());
    const Entity pole = spawn_kind("power_pole");
    w().get_mut<PowerGridNode>(pole)->grid_id = grid;
    select("power_pole", pole);
    frame();
    // The rows are compared as one flat list of texts. With three fabricators of 10 MW and one of
    // them idle, this is "x3" and "20/30 MW"; a demand of 2.5 MW reads "2/2 MW". A grid without
    // members shows no heading either.
    EXPECT_EQ(texts_under(one<GridMemberListContainer>()), c.rows);
    close_building_popup(w());
    frame();
    for (Entity e : members) w().despawn(e);
    w().despawn(grid);
    w().despawn(other);
  }
}

// The power figure of a machine's panel: its demand in green while powered, "0 MW" in red while not, blinking
// 0.5 s bright and 0.5 s dim counted in frame time; a machine that loses its power starts bright.
TEST_F(PanelTest, ThePowerFigureBlinksWhileTheMachineIsUnpowered) {
  const auto green = Color::srgb(0.498f, 0.651f, 0.388f, 1);
  const auto red = [](float a) { return Color::srgb(0.85f, 0.23f, 0.23f, a); };
  const Entity e = spawn_kind("fabricator");
  // Powered, but with less than one megawatt, so the text is the same "0 MW" as without power;
  // only the colour tells the two apart.
  w().get_mut<PowerConsumer>(e)->demand_mw = 0.4f;
  select("fabricator", e);
  frame();
  EXPECT_EQ(text<PowerDisplayValue>(), "0 MW");
  EXPECT_EQ(w().get<TextColor>(one<PowerDisplayValue>())->color, green);
  w().get_mut<PowerConsumer>(e)->demand_mw = 2.9f;
  frame();
  EXPECT_EQ(text<PowerDisplayValue>(), "2 MW");
  w().get_mut<PowerConsumer>(e)->powered = false;
  struct Step {
    std::chrono::milliseconds dt;
    float alpha;
  };
  for (const Step s : {Step{100ms, 1}, Step{200ms, 1}, Step{200ms, 0.3f}, Step{250ms, 0.3f}, Step{250ms, 1},
                       Step{250ms, 1}, Step{250ms, 0.3f}}) {
    // The steps add up to 0.1, 0.3, 0.5, 0.75, 1.0, 1.25 and 1.5 s without power. The figure turns
    // dim at exactly 0.5 s, bright again at 1.0 and dim at 1.5, so each half begins on its
    // boundary.
    frame(s.dt);
    SCOPED_TRACE(fmt::format("{:.2f} s into the dark", w().resource<PowerDisplayBlinkState>().timer));
    EXPECT_EQ(text<PowerDisplayValue>(), "0 MW");
    EXPECT_EQ(w().get<TextColor>(one<PowerDisplayValue>())->color, red(s.alpha));
    EXPECT_EQ(w().get<BorderColor>(one<PowerDisplayValueBox>())->left, red(s.alpha));
  }
  w().get_mut<PowerConsumer>(e)->powered = true;
  frame();
  // Once power is back the figure has to return in one frame, even though the blink was in its dim
  // half.
  EXPECT_EQ(text<PowerDisplayValue>(), "2 MW");
  EXPECT_EQ(w().get<BorderColor>(one<PowerDisplayValueBox>())->left, green);
}

// The logistics panel's navigation edges: a short buffer is one row whose first cell has the close button to
// its West; a long one wraps by five and the close button leads East into its last row.
TEST_F(PanelTest, TheLogisticsPanelsNavigationReachesTheCloseButtonFromItsEdges) {
  struct Case {
    std::size_t slots, columns, close_east;
  };
  // Three slots form one row, so East from the close button leads to cell 0. Twelve slots wrap
  // into rows of 5, 5 and 2, and the last row begins at index 10.
  for (const Case c : {Case{3, 3, 0}, Case{12, 5, 10}}) {
    SCOPED_TRACE(fmt::format("{} slots", c.slots));
    Splitter sp;
    sp.buffer.inventory.slots.resize(c.slots);
    const Entity e = w().spawn(Building{BuildingType::Splitter}, sp).id();
    select("splitter", e);
    frame();
    const auto nav = *w().get<LogisticsInventoryNav>(e);
    EXPECT_EQ(nav.building_columns, c.columns);
    const auto cells = grid_cells(w(), nav.building_grid);
    ASSERT_EQ(cells.size(), c.slots);
    const auto& map = w().resource<DirectionalNavigationMap>();
    EXPECT_EQ(map.get_neighbor(*cells[0], CompassOctant::West), nav.close_button);
    // Within the first row, West goes to the cell before; only the first cell leads out of the
    // grid to the close button.
    for (std::size_t i = 1; i < c.columns; ++i)
      EXPECT_EQ(map.get_neighbor(*cells[i], CompassOctant::West), cells[i - 1]);
    EXPECT_EQ(map.get_neighbor(nav.close_button, CompassOctant::East), cells[c.close_east]);
    close_building_popup(w());
    frame();
  }
}

// The core panel's navigation edges: a recipe button leads East into the mekframe grid when one is shown, else
// into the core's grid; Down from the core's last row enters the mekframe grid in the same column.
TEST_F(PanelTest, TheCorePanelsNavigationCrossesIntoTheMekframeGrid) {
  for (const GameMode mode : {GameMode::Global, GameMode::Mekframe}) {
    SCOPED_TRACE(mode == GameMode::Global ? "overview" : "piloting");
    // The mode decides whether the panel shows a mekframe grid, so it has to be entered before the
    // panel opens.
    enter(mode);
    const Entity core = open("tier1_core");
    frame();
    const auto nav = *w().get<Tier1CoreUiNav>(core);
    const auto& map = w().resource<DirectionalNavigationMap>();
    const auto core_cells = grid_cells(w(), nav.core_grid);
    ASSERT_EQ(nav.mekframe_grid.has_value(), mode == GameMode::Mekframe);
    const auto east = nav.mekframe_grid ? grid_cells(w(), *nav.mekframe_grid).front() : core_cells.front();
    for (const Entity b : nav.recipe_buttons) EXPECT_EQ(map.get_neighbor(b, CompassOctant::East), east);
    if (nav.mekframe_grid) {
      const auto mek_cells = grid_cells(w(), *nav.mekframe_grid);
      // The index at which the core's last row begins, by integer division. If its 8 cells stood
      // in five columns this would be 7 / 5 x 5 = 5, and cells 5 to 7 would be checked against the
      // mekframe's first three.
      const std::size_t last_row = (core_cells.size() - 1) / nav.core_columns * nav.core_columns;
      for (std::size_t col = 0; last_row + col < core_cells.size(); ++col)
        EXPECT_EQ(map.get_neighbor(*core_cells[last_row + col], CompassOctant::South), mek_cells[col]) << col;
    }
    close_building_popup(w());
    frame();
  }
}

// The share is the actual rate divided by the ideal, held between 0 and 1. Exactly 0.8 is already
// green and exactly 0.2 is already amber. An ideal of 0 gives a share of 0 in red, and no division
// by zero.
TEST(PanelRules, ProductivityColoursAndShares) {
  const auto red = Color::srgb(0.85f, 0.23f, 0.23f, 1), amber = Color::srgb(0.95f, 0.75f, 0.2f, 1),
             green = Color::srgb(0.3f, 0.85f, 0.4f, 1);
  struct Case {
    float actual, ideal;
    Color colour;
    float share;
  };
  for (const Case& c : {Case{13, 12, green, 1}, Case{8, 10, green, 0.8f}, Case{2, 10, amber, 0.2f},
                        Case{1, 12, red, 1.0f / 12}, Case{5, 0, red, 0}, Case{-3, 10, red, 0}}) {
    const Productivity p = productivity_of(c.actual, c.ideal);
    EXPECT_EQ(p.color, c.colour) << c.actual << "/" << c.ideal;
    EXPECT_FLOAT_EQ(p.share, c.share) << c.actual << "/" << c.ideal;
  }
}

TEST(PanelRules, ProgressLinesAndMegawatts) {
  // The first figure is the time left and the second is the whole cycle, so 1 of 4 is 75% done.
  // Time left outside the cycle, such as 5 of 4, or none left at all, gives a plain "Progress: 0%"
  // without the paused note.
  EXPECT_EQ(cycle_progress_text(1, 4, true, true, "-"), "Progress: 75.0%");
  EXPECT_EQ(cycle_progress_text(1, 4, true, false, "-"), "Progress: 75.0% (Paused)");
  EXPECT_EQ(cycle_progress_text(4, 4, true, false, "-"), "Progress: 0.0% (Paused)");
  EXPECT_EQ(cycle_progress_text(5, 4, true, false, "-"), "Progress: 0%");
  EXPECT_EQ(cycle_progress_text(0, 4, true, false, "-"), "Progress: 0%");
  EXPECT_EQ(cycle_progress_text(0, 0, false, false, "No manufacturing capability"), "No manufacturing capability");
  // The figure is cut towards zero and not rounded, so -1.7 gives -1. Values beyond the range of
  // an int stop at its largest value and NaN counts as 0, since converting either directly would
  // be undefined behaviour.
  EXPECT_EQ(megawatt_text(2.9f), "2 MW");
  EXPECT_EQ(megawatt_text(0.4f), "0 MW");
  EXPECT_EQ(megawatt_text(-1.7f), "-1 MW");
  EXPECT_EQ(megawatt_text(1e20f), "2147483647 MW");
  EXPECT_EQ(megawatt_text(std::numeric_limits<float>::quiet_NaN()), "0 MW");
}

TEST_F(PanelTest, EachPanelRegistersTheBuildingsItOpensFor) {
  const auto& panels = w().resource<BuildingPanels>();
  struct Case {
    std::string_view id;
    bool known, opens;
  };
  for (const Case& c :
       {Case{"fabricator", true, true}, Case{"furnace", true, true}, Case{"tier1_core", true, true},
        Case{"mining_machine", true, true}, Case{"gas_extractor", true, true}, Case{"power_pole", true, true},
        Case{"merger", true, true}, Case{"splitter", true, true}, Case{"belt_curve_level_1_mirror", true, false},
        Case{"generator", true, false}, Case{"integrator", false, false}, Case{"base_plate", false, false}}) {
    const auto build = building_panel_for(panels, c.id);
    EXPECT_EQ(build.has_value(), c.known) << c.id;
    // There are three outcomes: no entry for the id, an entry without a panel to build, and an
    // entry with one. The optional tells the first from the rest, and its content tells the other
    // two apart; a belt is known but opens nothing.
    EXPECT_EQ(build && *build, c.opens) << c.id;
  }
}

}  // namespace
}  // namespace tarn::testing
