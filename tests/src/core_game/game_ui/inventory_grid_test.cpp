// The inventory grid: binding, tooltip, colours, mouse drag and drop, gamepad carry, click shortcuts and the
// buffer moves, with every inventory move going through the server's transfer handler.
#include "core_game/ui/widgets/inventory_grid/inventory_grid.hpp"

#include <fmt/format.h>

#include "core_game/building_management/model.hpp"
#include "core_game/mekframes/components/components.hpp"
#include "core_game/panic.hpp"
#include "core_game/players.hpp"
#include "core_game/ui/widgets/inventory_grid/buffer_ops.hpp"
#include "core_game/ui/widgets/inventory_grid/drag.hpp"
#include "core_game/ui/widgets/inventory_grid/gamepad.hpp"
#include "networking/networking_plugin.hpp"
#include "networking/server_handlers.hpp"
#include "splash_screen/controller_global/action_bindings.hpp"
#include "ui_fixture.hpp"

namespace tarn::testing {
namespace {

using namespace tw::ecs;
using namespace tw::ui;
using tw::replication::ClientId;

// A style that passes check_inventory_grid_style, for tests to copy and then break one field at a
// time. By these numbers four cells need 4 * 75 + 3 * 8 + 2 * 10 = 344 px, so the 400 px column
// that spawn_grid uses by default has no room for a fifth.
InventoryGridStyle test_style() {
  InventoryGridStyle s;
  s.padding = UiRect::all(Val::Px(10));
  s.columns = 4;
  s.cell_size = 75;
  s.icon_size = 68;
  s.gap = 8;
  s.slot_background = Color::srgb(0.08f, 0.08f, 0.12f, 0.6f);
  s.slot_border = Color::srgb(0.65f, 0.68f, 0.82f, 0.85f);
  return s;
}

// Holds one mekframe with ten slots and one core with eight. The mekframe is controlled by the
// server's own client id, which is the sender for requests written in this process; a sender that
// controls no mekframe gets nothing moved.
class GridTest : public GameUiTest {
 protected:
  void SetUp() override {
    GameUiTest::SetUp();
    // The networking plug-in carries each request the grid writes back to the server's handler.
    app.add_plugins(NetworkingPlugin{false}, InventoryGridPlugin{});
    // The registry supplies the stack size of 50 that the expected merges, splits and swaps below
    // are worked out from.
    install_items();
    MekframeInventory inv;
    inv.inner.slots.resize(10);
    mekframe = w().spawn(Mekframe{}, inv, ActiveMekFrame{}, ControlledBy{ClientId::server().bits, {}, {}}).id();
    Tier1CoreInventory core_inv;
    core_inv.inner.slots.resize(8);
    core = w().spawn(core_inv).id();
    // Mekframe grids are hidden in the other modes, so a test that points at their cells needs
    // this mode first.
    enter(GameMode::Mekframe);
  }
  // Grids sit side by side, each in a column of `width` px.
  Entity spawn_grid(std::size_t cells, InventoryGridOwner owner, float width = 400) {
    Commands cmd = w().commands();
    // The first grid of a test creates the row and later grids join it. A test that despawns the
    // row must also reset `screen`, or the next grid would be attached to a dead entity.
    if (!screen) {
      Node row;
      row.width = Val::Percent(100);
      screen = cmd.spawn(row).id();
    }
    Node column;
    column.width = Val::Px(width);
    const Entity holder = cmd.spawn(column).id();
    cmd.entity(*screen).add_child(holder);
    const Entity g = spawn_inventory_grid(cmd, {}, cells, owner, test_style());
    cmd.entity(holder).add_child(g);
    // The spawns are only queued until the flush. The frames after it give the cells a layout,
    // which centre() reads; without them a pointer position would be meaningless.
    w().flush();
    frame();
    frame();
    return g;
  }
  // Returns the cells in child order, skipping the grid's other children. The tests rely on that
  // order: cells(grid)[i] shows slot i of the inventory.
  std::vector<Entity> cells(Entity grid) {
    std::vector<Entity> out;
    for (Entity c : w().get<Children>(grid)->list())
      if (w().has<AccessibleMaterialsCell>(c)) out.push_back(c);
    return out;
  }
  // The count text and icon display of a cell.
  std::pair<std::string, Display> shown(Entity cell) {
    // A cell whose parts hold no text and no visible icon yields an empty string and
    // Display::None, which is what the tests expect of an empty slot.
    std::string count;
    Display icon = Display::None;
    for (Entity part : w().get<Children>(cell)->list()) {
      if (w().has<AccessibleMaterialsCount>(part)) count = w().get<Text>(part)->value;
      if (w().has<AccessibleMaterialsIcon>(part)) icon = w().get<Node>(part)->display;
    }
    return {count, icon};
  }
  // Gives the live slots, so a test's writes skip the server and show up in the grid with the next
  // frame. The component is looked up again on each call, so nothing is kept across frames in
  // which it may move.
  std::vector<std::optional<ItemStack>>& mek() { return w().get_mut<MekframeInventory>(mekframe)->inner.slots; }
  std::vector<std::optional<ItemStack>>& core_slots() { return w().get_mut<Tier1CoreInventory>(core)->inner.slots; }
  // One frame each for hover, press, move while held, and release, because pointer() runs a frame
  // itself. The two extra frames let the request reach the server's handler and the result settle
  // before the caller reads the slots.
  void drag(Entity from, Entity to) {
    pointer(centre(from), false);
    pointer(centre(from), true);
    pointer(centre(to), true);
    pointer(centre(to), false);
    frame();
    frame();
  }
  Entity mekframe, core;
  std::optional<Entity> screen;
};

TEST_F(GridTest, BindsCountsAndIconsEveryFrame) {
  // Twelve cells over ten slots: cells 10 and 11 have no slot behind them and must look empty
  // instead of reading past the end.
  const Entity grid = spawn_grid(12, InventoryRef::active_mekframe());
  mek()[0] = ItemStack{ItemType::IronOre, 1};
  mek()[9] = ItemStack{ItemType::CopperOre, 40};
  frame();
  const auto c = cells(grid);
  ASSERT_EQ(c.size(), 12u);
  EXPECT_EQ(shown(c[0]), (std::pair{std::string("1"), Display::Flex}));
  EXPECT_EQ(shown(c[1]), (std::pair{std::string(), Display::None}));
  EXPECT_EQ(shown(c[9]).first, "40");
  EXPECT_EQ(shown(c[11]).second, Display::None);  // beyond the inventory
  // The number of cells comes from the argument, not from the inventory, so a grid may also show
  // fewer cells than there are slots.
  const Entity short_grid = spawn_grid(8, InventoryRef::active_mekframe());
  EXPECT_EQ(cells(short_grid).size(), 8u);
  // Outside Mekframe mode every mekframe grid hides, building grids stay.
  const Entity core_grid = spawn_grid(8, InventoryRef::tier1_core(core));
  enter(GameMode::Global);
  frame();
  EXPECT_EQ(w().get<Node>(grid)->display, Display::None);
  EXPECT_EQ(w().get<Node>(core_grid)->display, Display::Flex);
}

TEST(GridStyle, ChecksStopTheProgram) {
  InventoryGridStyle s = test_style();
  InventoryGridStyle empty = s;
  empty.columns = 0;
  // With no cells there is nothing to lay out, so even a style with zero columns must get through.
  check_inventory_grid_style(0, empty);
  // An icon exactly as large as its cell is still allowed; the limit is only crossed by the extra
  // 0.5 px of big_icon below.
  s.icon_size = s.cell_size;
  check_inventory_grid_style(3, s);
  struct Bad {
    std::size_t n;
    InventoryGridStyle style;
    const char* message;
  };
  InventoryGridStyle no_columns = test_style(), flat = test_style(), big_icon = test_style(), nan_icon = test_style();
  no_columns.columns = 0;
  flat.cell_size = 0;
  big_icon.icon_size = big_icon.cell_size + 0.5f;
  // NaN compares false with everything. The expected message shows that the check has to ask
  // whether icon_size > 0 holds; asking whether icon_size <= 0 would let NaN through.
  nan_icon.icon_size = std::nanf("");
  for (const Bad& b : {Bad{1, no_columns, "columns must be > 0"}, Bad{1, flat, "cell_size must be > 0"},
                       Bad{1, big_icon, "icon_size must be <= cell_size"}, Bad{1, nan_icon, "icon_size must be > 0"}})
    EXPECT_DEATH(check_inventory_grid_style(b.n, b.style), b.message);
}

// The tooltip sits on the hovered cell's top-left corner, 18 px higher and never above the grid, wherever the
// grid's width wraps its rows (the style says 4 columns) and at any UI scale.
TEST_F(GridTest, TheTooltipSitsOnTheHoveredCellHoweverTheRowsWrap) {
  // By the style's sizes a 400 px column fits four cells a row, 580 px fits six and 250 px fits
  // two. Cell 5 is therefore in the second row at 400 px but ends the first row at 580 px, and a
  // tooltip placed by the style's four columns would miss it.
  struct Case {
    float width, scale;
    std::size_t cell;
  };
  for (const Case c :
       {Case{400, 1, 5}, Case{580, 1, 5}, Case{580, 1, 7}, Case{580, 1.5f, 8}, Case{250, 1, 3}, Case{580, 1, 2}}) {
    SCOPED_TRACE(fmt::format("{} px at {}: cell {}", c.width, c.scale, c.cell));
    w().resource_mut<UiScale>().factor = c.scale;
    const Entity grid = spawn_grid(10, InventoryRef::active_mekframe(), c.width);
    // Every slot is filled because an empty cell shows no tooltip, whichever cell the case hovers.
    for (auto& slot : mek()) slot = ItemStack{ItemType::IronOre, 3};
    frame();
    const Entity cell = cells(grid)[c.cell];
    pointer(centre(cell), false);
    frame();
    const Entity tip = *w().query<Entity, With<InventoryTooltip>>().single();
    ASSERT_NE(w().get<Node>(tip)->display, Display::None);
    const ComputedNode& at = *w().get<ComputedNode>(tip);
    const ComputedNode& on = *w().get<ComputedNode>(cell);
    const float grid_top = w().get<ComputedNode>(grid)->position.y;
    EXPECT_NEAR(at.position.x, on.position.x, 0.5f);
    // In the first row the cell starts 10 px below the grid's top, so 18 px higher would be 8 px
    // outside and the tooltip stops at the grid's top. One row down the cell starts at 10 + 75 + 8
    // = 93 px and the tooltip at 75 px. Layout positions are physical pixels, so at scale 1.5 the
    // offset is 27.
    EXPECT_NEAR(at.position.y, std::max(on.position.y - 18 * c.scale, grid_top), 0.5f);
    w().despawn(*screen);
    // Lets the next case build its own row at its own scale, with a single tooltip for the query
    // above to find.
    screen.reset();
    pointer(std::nullopt, false);
  }
}

TEST_F(GridTest, TooltipNamesTheHoveredItemInTheLanguage) {
  const Entity grid = spawn_grid(10, InventoryRef::active_mekframe());
  mek()[1] = ItemStack{ItemType::IronOre, 3};
  frame();
  const auto c = cells(grid);
  // Yields nothing while the tooltip node is hidden, even if its text still holds the last item's
  // name, so the tests compare what a player would see.
  auto tooltip = [&]() -> std::optional<std::string> {
    for (auto [node, tip] : w().query<const Node&, Entity, With<InventoryTooltip>>()) {
      (void)tip;
      if (node.display == Display::None) return std::nullopt;
    }
    for (const Text& t : w().query<const Text&, With<InventoryTooltipText>>()) return t.value;
    return std::nullopt;
  };
  pointer(centre(c[0]), false);
  EXPECT_EQ(tooltip(), std::nullopt);  // empty cell
  pointer(centre(c[1]), false);
  EXPECT_EQ(tooltip(), "Iron Ore");
  // The pointer stays where it is: replacing the texts alone must rename a tooltip that is already
  // open.
  w().insert_resource(shipped_texts("de-DE"));
  frame();
  EXPECT_EQ(tooltip(), w().resource<LoadedLocalization>().core.items.iron_ore.name);
  pointer(centre(c[1]), true);  // pressed is not hovered
  EXPECT_EQ(tooltip(), std::nullopt);
}

TEST_F(GridTest, DragMergesThroughTheServerAndMarksTargets) {
  const Entity grid = spawn_grid(10, InventoryRef::active_mekframe());
  mek()[0] = ItemStack{ItemType::IronOre, 30};
  mek()[1] = ItemStack{ItemType::IronOre, 40};
  frame();
  const auto c = cells(grid);
  // Over its own slot the drag shows an invalid target.
  pointer(centre(c[2]), false);
  // The drag starts on slot 2, which is empty, so there is nothing to drop and the cell under the
  // pointer is marked as an invalid target.
  pointer(centre(c[2]), true);
  pointer(centre(c[0]), true);
  EXPECT_TRUE(w().get<SlotVisualState>(c[0])->invalid_target);  // empty slot 2 dragged
  pointer(centre(c[0]), false);
  frame();
  // Releasing the button must clear the mark completely, so the state is compared with a default
  // one and not flag by flag.
  EXPECT_EQ(*w().get<SlotVisualState>(c[0]), SlotVisualState{});
  // Slot 1 holds 40 of at most 50, so 10 of the 30 move over and 20 stay in slot 0.
  drag(c[0], c[1]);
  EXPECT_EQ(mek()[1], (ItemStack{ItemType::IronOre, 50}));
  EXPECT_EQ(mek()[0], (ItemStack{ItemType::IronOre, 20}));
  // A finished drag leaves no source behind; a leftover one would make the next drag start from
  // the wrong slot.
  EXPECT_FALSE(w().resource<UnifiedDragState>().source);
  // Onto another item the two stacks swap, and onto a full stack of the same item too; nothing is doubled.
  mek()[3] = ItemStack{ItemType::CopperOre, 5};
  frame();
  drag(c[3], c[1]);
  EXPECT_EQ(mek()[1], (ItemStack{ItemType::CopperOre, 5}));
  EXPECT_EQ(mek()[3], (ItemStack{ItemType::IronOre, 50}));
  // Slot 3 is full, so a merge could move nothing. The stacks of 20 and 50 change places instead,
  // and the total stays at 70.
  drag(c[0], c[3]);
  EXPECT_EQ(mek()[3], (ItemStack{ItemType::IronOre, 20}));
  EXPECT_EQ(mek()[0], (ItemStack{ItemType::IronOre, 50}));
  // The invalid drag from the empty slot at the start must not have put anything there.
  EXPECT_FALSE(mek()[2]);
}

// Between the mekframe's grid and the core's a drop onto another item swaps the two stacks as well.
TEST_F(GridTest, ADropOntoAnotherItemOfTheCoreSwapsTheStacks) {
  const Entity mek_grid = spawn_grid(10, InventoryRef::active_mekframe());
  const Entity core_grid = spawn_grid(8, InventoryRef::tier1_core(core));
  mek()[2] = ItemStack{ItemType::Screws, 20};
  core_slots()[5] = ItemStack{ItemType::IronOre, 7};
  frame();
  // The items differ, so nothing can merge; each stack has to cross to the other inventory whole,
  // 20 one way and 7 the other.
  drag(cells(mek_grid)[2], cells(core_grid)[5]);
  EXPECT_EQ(core_slots()[5], (ItemStack{ItemType::Screws, 20}));
  EXPECT_EQ(mek()[2], (ItemStack{ItemType::IronOre, 7}));
}

// The names the editor link finds cells by (the end-to-end games press them): owner and index, one each.
TEST_F(GridTest, EachCellIsNamedByItsOwnerAndIndex) {
  const Entity mek_grid = spawn_grid(10, InventoryRef::active_mekframe());
  const Entity core_grid = spawn_grid(8, InventoryRef::tier1_core(core));
  // Collects every entity with the name, so comparing with a one-element list proves both that the
  // cell has the name and that no other entity shares it.
  auto named = [&](const std::string& name) {
    std::vector<Entity> out;
    for (auto [e, n] : w().query<Entity, const Name&>())
      if (n.value == name) out.push_back(e);
    return out;
  };
  const struct {
    const char* name;
    Entity cell;
  } cases[] = {{"ActiveMekframe::Slot0", cells(mek_grid)[0]},
               {"ActiveMekframe::Slot9", cells(mek_grid)[9]},
               {"Tier1Core::Slot5", cells(core_grid)[5]}};
  for (const auto& c : cases) EXPECT_EQ(named(c.name), std::vector<Entity>{c.cell}) << c.name;
  mek()[2] = ItemStack{ItemType::Screws, 20};
  frame();
  // Drags between cells found by name alone, the way an outside caller would, and at(0) throws if
  // a name is missing instead of reading past an empty list.
  drag(named("ActiveMekframe::Slot2").at(0), named("Tier1Core::Slot5").at(0));
  EXPECT_EQ(core_slots()[5], (ItemStack{ItemType::Screws, 20}));
}

TEST_F(GridTest, DragIntoACoreAndControlClickBack) {
  const Entity mek_grid = spawn_grid(10, InventoryRef::active_mekframe());
  const Entity core_grid = spawn_grid(8, InventoryRef::tier1_core(core));
  mek()[2] = ItemStack{ItemType::Screws, 20};
  frame();
  drag(cells(mek_grid)[2], cells(core_grid)[5]);
  EXPECT_EQ(core_slots()[5], (ItemStack{ItemType::Screws, 20}));
  EXPECT_FALSE(mek()[2]);
  auto& keys = w().resource_mut<tw::input::ButtonInput<tw::input::KeyCode>>();
  keys.press(tw::input::KeyCode::ControlLeft);
  pointer(centre(cells(core_grid)[5]), false);
  // The click shortcut is driven through the mouse button resource while the pointer only hovers
  // the cell, so no drag begins here.
  w().resource_mut<tw::input::ButtonInput<tw::input::MouseButton>>().press(
      tw::input::MouseButton{tw::input::MouseButton::Left});
  frame();
  // The test sets the button by hand and also clears it by hand, so that the second frame does not
  // see the same click again.
  w().resource_mut<tw::input::ButtonInput<tw::input::MouseButton>>().clear();
  frame();
  EXPECT_FALSE(core_slots()[5]);
  // The stack left from slot 2 but comes back to slot 0: the shortcut names no target slot, and
  // the first free one is taken.
  EXPECT_EQ(mek()[0], (ItemStack{ItemType::Screws, 20}));
}

// A right click on a mekframe cell moves half its stack (rounded down) through the server into the first other slot
// that is empty or holds the same item with room for the half; the stack size here is 50.
TEST_F(GridTest, RightClickSplitsHalfIntoTheFirstSlotWithRoom) {
  using Slots = std::vector<std::optional<ItemStack>>;
  // Short names keep the table readable: `e` is an empty slot, and `screw` blocks a slot with
  // another item.
  const std::optional<ItemStack> e;
  auto iron = [](std::uint32_t q) { return std::optional<ItemStack>{ItemStack{ItemType::IronOre, q}}; };
  const std::optional<ItemStack> screw = ItemStack{ItemType::Screws, 1};
  // The half that moves is rounded down: 7 gives 3 and keeps 4. It has to fit in one slot as a
  // whole. For 9 the half is 4, and 47 + 4 = 51 is over 50, so that slot is passed over for the
  // free one after it. For 120 the half of 60 fits nowhere and nothing moves.
  const struct {
    const char* name;
    Slots before;
    std::size_t cell;
    Slots after;
  } cases[] = {
      {"odd keeps the larger half", {iron(7)}, 0, {iron(4), iron(3)}},
      {"a later source fills the first free slot", {e, e, e, e, iron(7)}, 4, {iron(3), e, e, e, iron(4)}},
      {"one does not split", {iron(1)}, 0, {iron(1)}},
      {"an empty source", {}, 0, {}},
      {"no room anywhere",
       {iron(8), screw, screw, screw, screw, screw, screw, screw, screw, screw},
       0,
       {iron(8), screw, screw, screw, screw, screw, screw, screw, screw, screw}},
      {"same kind without room is skipped", {iron(9), iron(47), e}, 0, {iron(5), iron(47), iron(4)}},
      {"same kind with room comes first", {iron(8), e, iron(20)}, 2, {iron(18), e, iron(10)}},
      {"same kind with room before a free slot", {iron(8), iron(20), e}, 0, {iron(4), iron(24), e}},
      {"a half above the stack size stays", {iron(120), e}, 0, {iron(120), e}},
      {"a cell beyond the inventory", {iron(8)}, 11, {iron(8)}},
  };
  // Two cells more than the inventory has slots, so that cell 11 can be clicked without a slot
  // behind it.
  const auto c = cells(spawn_grid(12, InventoryRef::active_mekframe()));
  for (const auto& k : cases) {
    // Each case starts from ten empty slots, and the rows list only the first few; those left out
    // stay empty both here and in `want`.
    mek().assign(10, std::nullopt);
    std::copy(k.before.begin(), k.before.end(), mek().begin());
    frame();
    pointer(centre(c[k.cell]), false);
    auto& mouse = w().resource_mut<tw::input::ButtonInput<tw::input::MouseButton>>();
    // The button may still be held from the case before, and a press only counts as new after a
    // release.
    mouse.release_all();
    mouse.press(tw::input::MouseButton{tw::input::MouseButton::Right});
    frame();
    w().resource_mut<tw::input::ButtonInput<tw::input::MouseButton>>().clear();
    frame();
    Slots want(10);
    std::copy(k.after.begin(), k.after.end(), want.begin());
    EXPECT_EQ(mek(), want) << k.name;
  }
}

TEST_F(GridTest, GamepadCarryPicksUpAndPutsDown) {
  const Entity pad = w().spawn(tw::input::Gamepad{}).id();
  ActiveActionBindings b;
  // The grid listens to the pads listed in the active bindings, so the spawned pad has to be
  // entered here.
  b.gamepads = {pad};
  w().insert_resource(b);
  const Entity grid = spawn_grid(10, InventoryRef::active_mekframe());
  mek()[1] = ItemStack{ItemType::Screws, 20};
  frame();
  const auto c = cells(grid);
  // Focuses a cell and presses the south button for one frame. The pad is fetched again after that
  // frame instead of reusing the earlier reference.
  auto south = [&](Entity focus) {
    w().resource_mut<InputFocus>().set(focus);
    auto& buttons = w().get_mut<tw::input::Gamepad>(pad)->buttons;
    buttons.release_all();
    buttons.press(tw::input::GamepadButton{tw::input::GamepadButton::South});
    frame();
    w().get_mut<tw::input::Gamepad>(pad)->buttons.clear();
    frame();
  };
  south(c[0]);  // empty: nothing
  EXPECT_EQ(w().resource<UnifiedDragState>().carry, CarryState::None);
  south(c[1]);
  EXPECT_EQ(w().resource<UnifiedDragState>().carry, CarryState::Carrying);
  // The picked-up cell is marked, but the stack has not moved yet; only the put-down further on
  // changes the slots.
  EXPECT_TRUE(w().has<GamepadPickedUp>(c[1]));
  EXPECT_TRUE(w().get<SlotVisualState>(c[1])->dragging);
  south(c[1]);  // the carried cell itself: invalid, the carry stays
  EXPECT_EQ(w().resource<UnifiedDragState>().carry, CarryState::Carrying);
  // Putting down on the empty slot 7 moves the whole stack, ends the carry and takes the marker
  // off the cell it came from.
  south(c[7]);
  EXPECT_EQ(w().resource<UnifiedDragState>().carry, CarryState::None);
  EXPECT_FALSE(w().has<GamepadPickedUp>(c[1]));
  EXPECT_EQ(mek()[7], (ItemStack{ItemType::Screws, 20}));
}

TEST_F(GridTest, BufferMovesGoThroughTheServerAndFillUpToTheStackSize) {
  const Entity machine = w().spawn(BeltInputBuffer{ItemType::IronOre, 10}, BeltOutputBuffer{ItemType::Screws, 12}).id();
  mek()[0] = ItemStack{ItemType::IronOre, 45};
  // This only queues a request, as the next check shows; the slots and the buffer change when the
  // handler runs in the following frame.
  move_inventory_stack_to_buffer<BeltInputBuffer>(w(), InventoryRef::active_mekframe(), 0, machine);
  EXPECT_EQ(w().get<BeltInputBuffer>(machine)->quantity, 10u) << "nothing changes before the server handles it";
  frame();
  // The buffer holds 10 of 50, so it takes 40 of the 45 and 5 stay in the slot.
  EXPECT_EQ(w().get<BeltInputBuffer>(machine)->quantity, 50u);
  EXPECT_EQ(mek()[0], (ItemStack{ItemType::IronOre, 5}));
  mek()[1] = ItemStack{ItemType::CopperOre, 3};
  // The buffer already holds iron ore, so copper ore is turned away and stays in its slot. Unlike
  // a drop between slots, this does not swap.
  move_inventory_stack_to_buffer<BeltInputBuffer>(w(), InventoryRef::active_mekframe(), 1, machine);
  frame();
  EXPECT_EQ(mek()[1], (ItemStack{ItemType::CopperOre, 3}));
  // Output buffer onto a slot of another item: same-item stacks first, then empty slots.
  mek()[5] = ItemStack{ItemType::Screws, 45};
  // Slot 1 holds copper ore, so the 12 screws go elsewhere: 5 bring slot 5 from 45 to 50, and the
  // other 7 land in slot 2, the first empty one.
  move_buffer_stack_into_slot<BeltOutputBuffer>(w(), machine, InventoryRef::active_mekframe(), 1);
  frame();
  EXPECT_EQ(mek()[5], (ItemStack{ItemType::Screws, 50}));
  EXPECT_EQ(mek()[2], (ItemStack{ItemType::Screws, 7}));
  // An emptied buffer also forgets its item kind, so that it can take another item later.
  EXPECT_FALSE(w().get<BeltOutputBuffer>(machine)->item_type);
  // Draining into a full inventory leaves the rest in the buffer and does not stop the program.
  for (auto& s : mek()) s = ItemStack{ItemType::CopperOre, 50};
  // The only room is 18 in this slot, so 50 - 18 = 32 remain in the buffer.
  mek()[9] = ItemStack{ItemType::IronOre, 32};
  move_buffer_stack_to_inventory<BeltInputBuffer>(w(), machine);
  frame();
  EXPECT_EQ(w().get<BeltInputBuffer>(machine)->quantity, 32u);
  EXPECT_EQ(mek()[9], (ItemStack{ItemType::IronOre, 50}));
  // The machine may be gone by the time a request names it; the move must then change nothing and
  // must not stop the program.
  w().despawn(machine);
  move_buffer_stack_to_inventory<BeltInputBuffer>(w(), machine);
  frame();
  EXPECT_EQ(mek()[9], (ItemStack{ItemType::IronOre, 50}));
}

TEST_F(GridTest, DraggingOntoAndOffBufferSlotsSendsTheMove) {
  const Entity machine = w().spawn(BeltInputBuffer{}, BeltOutputBuffer{ItemType::Screws, 12}).id();
  const Entity grid = spawn_grid(10, InventoryRef::active_mekframe());
  Commands cmd = w().commands();
  Node slot;
  slot.width = slot.height = Val::Px(75);
  // A buffer slot becomes a drop target through its component, which names the machine, and takes
  // part in drags through the observers attached right after.
  auto in_slot = cmd.spawn(slot, Button{}, BufferInputDropTarget{machine}, Pickable{}, SlotVisualState{});
  observe_buffer_drags(in_slot);
  auto out_slot = cmd.spawn(slot, Button{}, BufferOutputDropTarget{machine}, Pickable{}, SlotVisualState{});
  observe_buffer_drags(out_slot);
  const Entity in = in_slot.id(), out = out_slot.id();
  // The row exists only because spawn_grid ran first, so the grid has to be spawned before these
  // slots.
  cmd.entity(*screen).add_child(in).add_child(out);
  w().flush();
  mek()[4] = ItemStack{ItemType::IronOre, 20};
  frame();
  frame();
  drag(cells(grid)[4], in);
  EXPECT_EQ(*w().get<BeltInputBuffer>(machine), (BeltInputBuffer{ItemType::IronOre, 20}));
  EXPECT_FALSE(mek()[4]);
  // Dragging works the other way too: the output slot is the source, and its whole stack goes to
  // the cell it is dropped on.
  drag(out, cells(grid)[7]);
  EXPECT_EQ(mek()[7], (ItemStack{ItemType::Screws, 12}));
  EXPECT_EQ(*w().get<BeltOutputBuffer>(machine), BeltOutputBuffer{});
}

TEST_F(GridTest, ServerRefusesWhatThePeerGotWrong) {
  // The handler is called directly here, so each result can be read at once without running a
  // frame. No amount is set, which asks for the whole stack.
  const InventoryTransferRequest base{InventoryRef::active_mekframe(), 0, InventoryRef::tier1_core(core),
                                      kAnyTargetSlot, std::nullopt};
  mek()[0] = ItemStack{ItemType::IronOre, 3};
  auto r = base;
  r.amount = 5;
  handle_inventory_transfer(w(), ClientId::server(), r);  // more than the stack: the whole stack
  EXPECT_EQ(core_slots()[0], (ItemStack{ItemType::IronOre, 3}));
  r = base;
  r.source = InventoryRef::tier1_core(core);
  r.source_slot = 99;  // beyond the inventory
  r.target = InventoryRef::active_mekframe();
  handle_inventory_transfer(w(), ClientId::server(), r);
  // Client 42 controls no mekframe, so the active mekframe in its request leads to no inventory,
  // although the core and its slot 0 are valid.
  handle_inventory_transfer(w(), ClientId{42},
                            InventoryTransferRequest{InventoryRef::tier1_core(core), 0, InventoryRef::active_mekframe(),
                                                     kAnyTargetSlot, std::nullopt});
  EXPECT_EQ(core_slots()[0], (ItemStack{ItemType::IronOre, 3}));  // sender without a mekframe
  // All ten slots are full of another item. With any slot allowed as the target there is no swap,
  // so the request changes nothing.
  for (auto& s : mek()) s = ItemStack{ItemType::CopperOre, 50};
  handle_inventory_transfer(w(), ClientId::server(),
                            InventoryTransferRequest{InventoryRef::tier1_core(core), 0, InventoryRef::active_mekframe(),
                                                     kAnyTargetSlot, std::nullopt});
  EXPECT_EQ(core_slots()[0], (ItemStack{ItemType::IronOre, 3}));  // no room: the source keeps its stack
}

}  // namespace
}  // namespace tarn::testing
