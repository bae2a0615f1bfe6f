// The mekframe information panel and the crosshair of mekframe mode.
#include "core_game/mekframes/components/components.hpp"
#include "core_game/mekframes/info_ui/info_ui.hpp"
#include "core_game/mekframes/mekframe_mode_ui/mekframe_mode_ui.hpp"
#include "core_game/players.hpp"
#include "splash_screen/controller_global/action_bindings.hpp"
#include "ui_fixture.hpp"

namespace tarn::testing {
namespace {

using namespace tw::ecs;
using namespace tw::ui;
using tw::input::KeyCode;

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
    app.init_resource<PopupEvents>();
    app.add_systems(tw::app::Update, [](MessageReader<InputRestrictionEvent> r, ResMut<PopupEvents> n) {
      for (const auto& e : r.read()) {
        n->shown += e.kind == InputRestrictionEvent::Kind::ShowPopup;
        n->hidden += e.kind == InputRestrictionEvent::Kind::HidePopup;
      }
    });
    MekframeInventory inv = MekframeInventory::empty();
    inv.inner.slots[0] = ItemStack{ItemType::IronOre, 12};
    w().spawn(Mekframe{}, inv, ActiveMekFrame{});
    enter(GameMode::Mekframe);
    frame();
  }
  void press(KeyCode k) {
    w().resource_mut<tw::input::ButtonInput<KeyCode>>().press(k);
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
    walk(*w().query<Entity, With<MekframeInfoPopup>>().single());
    return out;
  }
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
  pointer(at, false);
  pointer(at, true);
  pointer(at, false);
  frame();
  EXPECT_EQ(panels(), 0u);
  EXPECT_EQ(w().resource<PopupEvents>().hidden, 1);
  frame();
  EXPECT_EQ(crosshairs(), 1u);
}

TEST_F(InfoPanelTest, BlockedMenuIgnoresTheActionAndLanguageRebuilds) {
  w().resource_mut<InputOverrideState>().menu_disabled = true;
  press(KeyCode::KeyZ);
  EXPECT_EQ(panels(), 0u);
  w().resource_mut<InputOverrideState>().menu_disabled = false;
  press(KeyCode::KeyZ);
  ASSERT_EQ(panels(), 1u);
  EXPECT_EQ(texts_under_panel().front(), ">Mekframe v0.01");
  w().insert_resource(shipped_texts("de-DE"));
  frame();
  ASSERT_EQ(panels(), 1u);
  const auto& info = w().resource<LoadedLocalization>().core.mekframe.info_ui;
  const auto t = texts_under_panel();
  EXPECT_EQ(t.front(), info.header);
  EXPECT_NE(std::find(t.begin(), t.end(), info.inventory_header), t.end());
}

}  // namespace
}  // namespace tarn::testing
