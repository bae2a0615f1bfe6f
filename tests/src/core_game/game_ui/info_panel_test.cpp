// The mekframe information panel and the crosshair of mekframe mode.
#include "core_game/mekframes/components/components.hpp"
#include "core_game/mekframes/info_ui/info_ui.hpp"
#include "core_game/mekframes/mekframe_mode_ui/mekframe_mode_ui.hpp"
#include "core_game/players.hpp"
#include "splash_screen/controller_global/action_bindings.hpp"
#include "support/label_fit.hpp"
#include "ui_fixture.hpp"

namespace tarn::testing {
namespace {

using namespace tw::ecs;
using namespace tw::ui;
using tw::input::KeyCode;

// Opens the mekframe information panel with a key press and checks its cells, labels, crosshair
// and close button. SetUp spawns one active mekframe with a single filled slot and adds a system
// that counts the popup messages into PopupEvents. press() then plays a whole key stroke over
// three frames, and the helpers read the panel back through its marker components. The tests
// change the inventory, the language or the override flags directly and run frames for the panel
// to follow.
struct PopupEvents {
  int shown = 0, hidden = 0;
};

class InfoPanelTest : public GameUiTest {
 protected:
  void SetUp() override {
    GameUiTest::SetUp();
    install_items();
    w().insert_resource(MekframeModeUiAssets{});
    w().insert_resource(ActiveActionBindings{});
    app.add_plugins(MekframeInfoUi{}, MekframeModeUI{}, InventoryGridPlugin{});
    // The counters must exist before the first frame, because the system below takes them as a
    // mutable resource.
    app.init_resource<PopupEvents>();
    app.add_systems(tw::app::Update, [](MessageReader<InputRestrictionEvent> r, ResMut<PopupEvents> n) {
      for (const auto& e : r.read()) {
        // The comparison adds 1 or 0, so the two counters show how often a popup was opened and
        // closed, and a doubled message would be noticed.
        n->shown += e.kind == InputRestrictionEvent::Kind::ShowPopup;
        n->hidden += e.kind == InputRestrictionEvent::Kind::HidePopup;
      }
    });
    MekframeInventory inv = MekframeInventory::empty();
    // Slot 0 holds 12 iron ore and the others stay empty, which gives the grid test both a filled
    // and an empty cell to start from.
    inv.inner.slots[0] = ItemStack{ItemType::IronOre, 12};
    mekframe = w().spawn(Mekframe{}, inv, ActiveMekFrame{}).id();
    enter(GameMode::Mekframe);
    frame();
  }
  void press(KeyCode k) {
    w().resource_mut<tw::input::ButtonInput<KeyCode>>().press(k);
    // This frame sees the key go down. It is released and cleared before the next one, or the same
    // stroke could trigger the action again.
    frame();
    auto& keys = w().resource_mut<tw::input::ButtonInput<KeyCode>>();
    keys.release(k);
    keys.clear();
    frame();
    frame();
  }
  std::size_t panels() { return w().query<Entity, With<MekframeInfoPopup>>().count(); }
  std::size_t crosshairs() { return w().query<Entity, With<MekframeCrosshair>>().count(); }
  std::vector<std::string> texts_under_panel() {
    std::vector<std::string> out;
    std::function<void(Entity)> walk = [&](Entity e) {
      if (const auto* t = w().get<Text>(e)) out.push_back(t->value);
      if (const auto* kids = w().get<Children>(e))
        for (Entity c : kids->list()) walk(c);
    };
    // Needs exactly one open panel, so the tests check panels() first.
    walk(*w().query<Entity, With<MekframeInfoPopup>>().single());
    return out;
  }
  // Count text and icon display of every cell of the open panel, by slot.
  std::vector<std::pair<std::string, Display>> shown_cells() {
    // One entry for each slot, filled by the cell's own index, so the order in which the query
    // returns the cells does not matter. An index beyond the inventory makes at() throw.
    std::vector<std::pair<std::string, Display>> out(kMekframeInventorySlots);
    for (auto [cell, kids] : w().query<const AccessibleMaterialsCell&, const Children&>())
      for (Entity part : kids.list()) {
        if (w().has<AccessibleMaterialsCount>(part)) out.at(cell.index).first = w().get<Text>(part)->value;
        if (w().has<AccessibleMaterialsIcon>(part)) out.at(cell.index).second = w().get<Node>(part)->display;
      }
    return out;
  }
  Entity mekframe;
};

TEST_F(InfoPanelTest, OpensOnTheActionAndClosesByItsButton) {
  EXPECT_EQ(crosshairs(), 1u);
  press(KeyCode::KeyZ);
  ASSERT_EQ(panels(), 1u);
  EXPECT_EQ(w().resource<PopupEvents>().shown, 1);
  EXPECT_EQ(crosshairs(), 0u);  // the popup flag is set
  std::size_t cells = 0;
  for (Entity e : w().query<Entity, With<AccessibleMaterialsCell>>()) {
    (void)e;
    ++cells;
  }
  EXPECT_EQ(cells, kMekframeInventorySlots);
  for (const Node& n : w().query<const Node&, With<AccessibleMaterialsCell>>()) EXPECT_EQ(n.width, Val::Px(50));
  press(KeyCode::KeyZ);  // ignored while the popup is up
  EXPECT_EQ(panels(), 1u);
  const Entity close = *w().query<Entity, With<MekframeInfoCloseButton>>().single();
  const Vec2 at = centre(close);
  // A full click: the pointer arrives with the button up, presses, and lets go.
  pointer(at, false);
  pointer(at, true);
  pointer(at, false);
  frame();
  EXPECT_EQ(panels(), 0u);
  EXPECT_EQ(w().resource<PopupEvents>().hidden, 1);
  // The crosshair is checked one frame after the panel has gone, to give it time to see the
  // cleared popup flag.
  frame();
  EXPECT_EQ(crosshairs(), 1u);
}

TEST_F(InfoPanelTest, BlockedMenuIgnoresTheActionAndLanguageRebuilds) {
  // The same key is pressed with the flag set and then without it, so the missing panel can only
  // come from the flag.
  w().resource_mut<InputOverrideState>().menu_disabled = true;
  press(KeyCode::KeyZ);
  EXPECT_EQ(panels(), 0u);
  w().resource_mut<InputOverrideState>().menu_disabled = false;
  press(KeyCode::KeyZ);
  ASSERT_EQ(panels(), 1u);
  EXPECT_EQ(texts_under_panel().front(), ">Mekframe v0.01");
  // Replacing the texts while the panel is open must rebuild it in place: there is still one panel
  // afterwards, now with German labels.
  w().insert_resource(shipped_texts("de-DE"));
  frame();
  ASSERT_EQ(panels(), 1u);
  const auto& info = w().resource<LoadedLocalization>().core.mekframe.info_ui;
  const auto t = texts_under_panel();
  EXPECT_EQ(t.front(), info.header);
  // The inventory header may stand anywhere among the texts, while the panel's own header has to
  // come first.
  EXPECT_NE(std::find(t.begin(), t.end(), info.inventory_header), t.end());
}

// The header and the inventory label keep to one line inside their boxes, with the shipped fonts and the
// fallback, in both languages: the header used to wrap out of its box.
TEST_F(InfoPanelTest, ItsLabelsStayInsideTheirBoxesWithEitherFontInBothLanguages) {
  struct Case {
    UiFontSet fonts;
    const char* language;
  };
  press(KeyCode::KeyZ);
  ASSERT_EQ(panels(), 1u);
  for (const Case c : {Case{UiFontSet::Shipped, "en-US"}, Case{UiFontSet::Shipped, "de-DE"},
                       Case{UiFontSet::Fallback, "en-US"}, Case{UiFontSet::Fallback, "de-DE"}}) {
    SCOPED_TRACE(fmt::format("{} fonts, {}", c.fonts == UiFontSet::Shipped ? "shipped" : "fallback", c.language));
    // The fonts go in before the texts, because it is the new texts that set off the rebuild.
    use_fonts(c.fonts);
    w().insert_resource(shipped_texts(c.language));  // rebuilds the open panel with these fonts
    for (int i = 0; i < 3; ++i) frame();
    // Looked up again for each case, since an entity found before the rebuild may no longer be the
    // open panel.
    const Entity panel = *w().query<Entity, With<MekframeInfoPopup>>().single();
    for (const ComputedText& header : w().query<const ComputedText&, With<MekframeInfoHeaderText>>())
      EXPECT_EQ(header.layout.lines.size(), 1u) << "the header";
    // Compares with an empty list instead of a count, so a failure prints which labels do not fit.
    EXPECT_EQ(label_misfits(w(), panel), std::vector<std::string>{});
  }
}

TEST_F(InfoPanelTest, TheOpenPanelsGridFollowsItsInventory) {
  press(KeyCode::KeyZ);
  ASSERT_EQ(panels(), 1u);
  EXPECT_EQ(shown_cells()[0], (std::pair{std::string("12"), Display::Flex}));
  EXPECT_EQ(shown_cells()[1].second, Display::None);
  // As a refill does it: the held stack topped up, new stacks in free slots, one slot emptied later.
  auto& slots = w().get_mut<MekframeInventory>(mekframe)->inner.slots;
  // The arrow reaches into an optional, which is valid because SetUp filled slot 0. The slots
  // after it are empty and so are assigned whole stacks.
  slots[0]->quantity = 50;
  slots[1] = ItemStack{ItemType::CopperOre, 50};
  slots[5] = ItemStack{ItemType::Screws, 3};
  frame();
  auto cells = shown_cells();
  EXPECT_EQ(cells[0].first, "50");
  EXPECT_EQ(cells[1], (std::pair{std::string("50"), Display::Flex}));
  EXPECT_EQ(cells[5], (std::pair{std::string("3"), Display::Flex}));
  // The inventory is fetched again after the frame instead of reusing the reference taken before
  // it.
  w().get_mut<MekframeInventory>(mekframe)->inner.slots[1].reset();
  frame();
  cells = shown_cells();
  // An emptied slot keeps its cell but loses both the count and the icon, while slot 5 must not
  // change.
  EXPECT_EQ(cells[1], (std::pair{std::string(), Display::None}));
  EXPECT_EQ(cells[5].first, "3");
}

}  // namespace
}  // namespace tarn::testing
