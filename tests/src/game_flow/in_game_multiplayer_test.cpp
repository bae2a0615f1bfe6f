// The in-game multiplayer submenu in a small app with the game's states: opening it from the pause menu, its
// tabs and Start/Stop labels, the toggle requests it sends, the language rebuild, Back and the menu key.
#include <gtest/gtest.h>

#include "core_game/event_manager/input_overrides/input_overrides.hpp"
#include "core_game/in_game_main_menu/in_game_main_menu.hpp"
#include "core_game/in_game_main_menu/multiplayer/multiplayer.hpp"
#include "core_game/in_game_settings/in_game_settings.hpp"
#include "core_game/players.hpp"
#include "core_game/save_and_load/autosave.hpp"
#include "core_game/step_back.hpp"
#include "game_state.hpp"
#include "networking/events.hpp"
#include "settings/ui/settings_ui.hpp"
#include "ui/plugin.hpp"

using namespace tarn;
using tw::app::NextState;
using tw::app::State;
using tw::ecs::Entity;
using Tab = InGameMultiplayerMenuTab;
using Action = InGameMultiplayerButtonAction;

namespace {

// Holds announce_on_lan of each ToggleServerRequest in order of arrival, so one comparison checks
// both how many requests came and of which kind.
struct Toggles {
  std::vector<bool> lan_flags;
};

// Each test gets a new app that SetUp leaves paused, in GameMode::MainMenu with the pause menu
// shown. The helpers drive it by writing resources and components and then running frames; no
// window or real input is involved.
class Multiplayer : public ::testing::Test {
 protected:
  void SetUp() override {
    app_.add_plugins(tw::app::MinimalPlugins{});
    app_.init_state<GameState>();
    app_.add_sub_state<GameMode>(GameState::Game);
    app_.init_state<MekframeStates>();
    app_.add_message<SaveRequest>().add_message<InputRestrictionEvent>();
    // No UiPlugin is added here, so the focus and the navigation map the menu works with have to
    // be made by hand.
    app_.init_resource<tw::ui::DirectionalNavigationMap>().init_resource<tw::ui::InputFocus>();
    app_.init_resource<tw::input::ButtonInput<tw::input::KeyCode>>();
    app_.init_resource<tw::input::ButtonInput<tw::input::MouseButton>>();
    ActiveActionBindings b;
    b.interact.key = tw::input::KeyCode::Enter;
    app_.insert_resource(b);
    LoadedLocalization texts;
    texts.core.root_menu.multiplayer_start_server = "Start Server";
    texts.core.root_menu.multiplayer_stop_server = "Stop Server";
    texts.core.root_menu.multiplayer_steam_placeholder = "Steam";
    app_.insert_resource(texts);
    app_.insert_resource(MainMenuAssets{});
    app_.init_resource<Toggles>();
    // Notes the request down and starts no server, so whatever label the menu shows afterwards
    // comes from the menu itself.
    app_.add_observer([](tw::ecs::On<ToggleServerRequest> ev, tw::ecs::ResMut<Toggles> t) {
      t->lan_flags.push_back(ev->announce_on_lan);
    });
    app_.add_plugins(StepBackPlugin{}, PlayersPlugin{}, InGameMainMenu{});
    frame();
    // GameMode exists as a sub-state of GameState::Game, so the game state has to be in force,
    // after a frame, before a mode can be requested.
    set_game(GameState::Game);
    w().resource_mut<NextState<GameMode>>().set(GameMode::Global);
    frame();
    key(tw::input::KeyCode::Escape);
    frame();
    ASSERT_EQ(mode(), GameMode::MainMenu);
  }
  void frame() { app_.update(std::chrono::milliseconds(16)); }
  void set_game(GameState s) {
    w().resource_mut<NextState<GameState>>().set(s);
    frame();
  }
  // Runs two frames: the first sees the key go down, the second sees it neither held nor newly
  // pressed. Without release and clear the same press could act again.
  void key(tw::input::KeyCode k) {
    auto& keys = w().resource_mut<tw::input::ButtonInput<tw::input::KeyCode>>();
    keys.press(k);
    frame();
    keys.release(k);
    keys.clear();
    frame();
  }
  // A pointer press as the UI reports it: the button's interaction turns to Pressed.
  void press(Entity e) {
    w().insert(e, tw::ui::Interaction::Pressed);
    frame();
    // The press may have removed the button, as opening the submenu does, so it is let go just
    // when it still exists. Going back to None makes a later press a change again.
    if (w().contains(e)) w().insert(e, tw::ui::Interaction::None);
    frame();
  }
  // Gives the first entity whose component C equals the value, or nullopt. Buttons are looked up
  // anew after a rebuild, since it replaces the entities; a caller that dereferences the result
  // needs the button to be on screen.
  template <class C, class V>
  std::optional<Entity> find(V value) {
    for (auto [e, c] : w().query<Entity, const C&>())
      if (c == value) return e;
    return std::nullopt;
  }
  std::vector<std::string> toggle_labels() {
    std::vector<std::string> out;
    for (auto [e, t] : w().query<Entity, const tw::ui::Text&, tw::ecs::With<InGameMultiplayerToggleServerButtonText>>())
      out.push_back(t.value);
    return out;
  }
  void open_submenu() {
    press(*find<GameMainMenuButtonAction>(GameMainMenuButtonAction::Multiplayer));
    ASSERT_TRUE(w().contains_resource<InGameMultiplayerMenuR>());
  }
  template <class C>
  std::size_t count() {
    return w().query<Entity, tw::ecs::With<C>>().count();
  }
  GameMode mode() { return w().resource<State<GameMode>>().get(); }
  tw::ecs::World& w() { return app_.world(); }
  tw::app::App app_;
};

}  // namespace

TEST_F(Multiplayer, OpensFromThePauseMenuOnDirectConnectAndPredictsTheLabel) {
  const Entity button = *find<GameMainMenuButtonAction>(GameMainMenuButtonAction::Multiplayer);
  EXPECT_FALSE(w().has<DisabledMenuButton>(button)) << "the submenu's plug-in makes the button live";
  open_submenu();
  EXPECT_FALSE(w().contains_resource<GameMainMenuR>());
  EXPECT_EQ(mode(), GameMode::MainMenu) << "the game stays paused";
  const auto& state = w().resource<InGameMultiplayerMenuFocusState>();
  EXPECT_EQ(state.current_tab, Tab::DirectConnect);
  EXPECT_EQ(w().resource<tw::ui::InputFocus>().focused, state.direct_connect_tab);
  EXPECT_EQ(toggle_labels(), std::vector<std::string>{"Start Server"});
  press(*find<Action>(Action::ToggleServer));
  // Direct Connect sends false, the LAN tab's button sends true; the single entry also shows that
  // one press made one request.
  EXPECT_EQ(w().resource<Toggles>().lan_flags, std::vector<bool>{false});
  EXPECT_EQ(toggle_labels(), std::vector<std::string>{"Stop Server"}) << "the label follows at once";
}

TEST_F(Multiplayer, TabsCarryTheirOwnButtonAndSteamSendsNothing) {
  open_submenu();
  // A copy, kept for the tab entities, which outlive a switch of tab. The current tab is read from
  // the resource again each time, as the copy goes stale.
  const auto state = w().resource<InGameMultiplayerMenuFocusState>();
  press(*state.lan_tab);
  EXPECT_EQ(w().resource<InGameMultiplayerMenuFocusState>().current_tab, Tab::Lan);
  EXPECT_FALSE(find<Action>(Action::ToggleServer));
  press(*find<Action>(Action::ToggleLanServer));
  EXPECT_EQ(w().resource<Toggles>().lan_flags, std::vector<bool>{true});
  EXPECT_EQ(w().get<tw::ui::Node>(*state.lan_tab)->border.right, tw::ui::Val::Px(0));
  press(*state.steam_tab);
  EXPECT_FALSE(find<Action>(Action::ToggleServer));
  EXPECT_FALSE(find<Action>(Action::ToggleLanServer));
  EXPECT_TRUE(toggle_labels().empty());
}

TEST_F(Multiplayer, KeysAndPadReachEachTabsStartStopButton) {
  open_submenu();
  const auto state = w().resource<InGameMultiplayerMenuFocusState>();
  const auto focused = [this] { return w().resource<tw::ui::InputFocus>().focused; };
  key(tw::input::KeyCode::KeyD);
  EXPECT_EQ(focused(), find<Action>(Action::ToggleServer)) << "east of the tabs";
  key(tw::input::KeyCode::Enter);
  EXPECT_EQ(w().resource<Toggles>().lan_flags, std::vector<bool>{false});
  // South of the toggle button is Back, not the next tab, and north of Back is the first tab, so
  // the focus passes through both before it steps down to LAN.
  key(tw::input::KeyCode::KeyS);
  EXPECT_EQ(focused(), state.back_button);
  key(tw::input::KeyCode::KeyW);
  EXPECT_EQ(focused(), state.direct_connect_tab);
  key(tw::input::KeyCode::KeyS);
  ASSERT_EQ(focused(), state.lan_tab);
  // Interact on a focused tab switches to it. East then leads to a new button, which shows that
  // the links were made again for the LAN tab.
  key(tw::input::KeyCode::Enter);
  ASSERT_EQ(w().resource<InGameMultiplayerMenuFocusState>().current_tab, Tab::Lan);
  key(tw::input::KeyCode::KeyD);
  ASSERT_EQ(focused(), find<Action>(Action::ToggleLanServer)) << "the new tab's own button";
  key(tw::input::KeyCode::KeyA);
  EXPECT_EQ(focused(), state.lan_tab) << "back west to the current tab";
  key(tw::input::KeyCode::KeyS);
  key(tw::input::KeyCode::Enter);  // Steam: nothing beside it
  key(tw::input::KeyCode::KeyD);
  EXPECT_EQ(focused(), state.steam_tab);
}

TEST_F(Multiplayer, ALanguageChangeRebuildsOnDirectConnect) {
  open_submenu();
  // Leaves Direct Connect first, so that the check below proves the rebuild goes back to it.
  press(*w().resource<InGameMultiplayerMenuFocusState>().lan_tab);
  w().resource_mut<LoadedLocalization>().core.root_menu.multiplayer_start_server = "Server starten";
  frame();
  frame();
  EXPECT_EQ(count<InGameMultiplayerMenu>(), 1u);
  EXPECT_EQ(w().resource<InGameMultiplayerMenuFocusState>().current_tab, Tab::DirectConnect);
  EXPECT_EQ(toggle_labels(), std::vector<std::string>{"Server starten"});
}

TEST_F(Multiplayer, BackRebuildsThePauseMenuAndTheMenuKeyResumes) {
  open_submenu();
  press(*find<Action>(Action::Back));
  frame();
  EXPECT_FALSE(w().contains_resource<InGameMultiplayerMenuR>());
  EXPECT_TRUE(count<InGameMultiplayerMenu>() == 0);
  ASSERT_TRUE(w().contains_resource<GameMainMenuR>());
  const auto focus = w().resource<tw::ui::InputFocus>().focused;
  ASSERT_TRUE(focus);
  EXPECT_EQ(*w().get<GameMainMenuButtonAction>(*focus), GameMainMenuButtonAction::Resume);

  // Opened a second time, from the rebuilt pause menu, to show that its buttons work as the first
  // ones did.
  open_submenu();
  key(tw::input::KeyCode::Escape);
  frame();
  EXPECT_EQ(mode(), GameMode::Global) << "the menu key resumes straight from the submenu";
  EXPECT_FALSE(w().contains_resource<InGameMultiplayerMenuR>());
  EXPECT_FALSE(w().contains_resource<GameMainMenuR>());
  EXPECT_TRUE(count<InGameMultiplayerMenu>() == 0);
}

TEST(MultiplayerMenu, LabelPredictionAndNavigation) {
  struct Case {
    Action action;
    HostingState before;
    bool stop;
  } const cases[] = {
      {Action::ToggleServer, {false, false}, true},
      {Action::ToggleServer, {true, false}, false},
      {Action::ToggleLanServer, {true, false}, true},
      {Action::ToggleLanServer, {true, true}, false},
  };
  // The label tells what a further press would do, so stop is the opposite of the flag that
  // belongs to the button: the first for ToggleServer, the second for ToggleLanServer. With {true,
  // false}, the LAN button turns its flag on and shows Stop.
  for (const auto& c : cases) EXPECT_EQ(toggle_label_shows_stop(c.action, c.before), c.stop);
  InGameMultiplayerMenuFocusState s;
  s.direct_connect_tab = Entity(1, 0);
  s.lan_tab = Entity(2, 0);
  s.steam_tab = Entity(3, 0);
  s.back_button = Entity(4, 0);
  tw::ui::DirectionalNavigationMap map;
  link_multiplayer_menu_navigation(s, map);
  EXPECT_FALSE(map.get_neighbor(Entity(1, 0), tw::ui::CompassOctant::East)) << "no button, no link beside";
  // North wraps from the first tab to the last, but Back is entered from the last tab and left to
  // the first: 1 north is 3, 3 south is 4, 4 north is 1.
  EXPECT_EQ(map.get_neighbor(Entity(1, 0), tw::ui::CompassOctant::North), Entity(3, 0));
  EXPECT_EQ(map.get_neighbor(Entity(3, 0), tw::ui::CompassOctant::South), Entity(4, 0));
  EXPECT_EQ(map.get_neighbor(Entity(4, 0), tw::ui::CompassOctant::North), Entity(1, 0));
  EXPECT_EQ(map.get_neighbor(Entity(2, 0), tw::ui::CompassOctant::North), Entity(1, 0));
}

namespace {

struct Saves {
  int count = 0;
};

}  // namespace

// On a client Save Game and Multiplayer are greyed out and ignore presses (the host keeps the save); on the
// host Save Game asks for one manual save, and Resume and Exit to Main Menu leave the menu as they say.
TEST_F(Multiplayer, ThePauseMenuGreysOutSaveAndMultiplayerOnAClientAndItsButtonsAct) {
  w().insert_resource(Saves{});
  // Last comes at the end of the frame, so a request written earlier in it is counted at once.
  // Other kinds of save add 0.
  app_.add_systems(tw::app::Last, [](tw::ecs::MessageReader<SaveRequest> r, tw::ecs::ResMut<Saves> s) {
    for (const SaveRequest& m : r.read()) s->count += m.kind == SaveKind::Manual ? 1 : 0;
  });
  using B = GameMainMenuButtonAction;
  auto greyed = [&](B b) { return w().has<DisabledMenuButton>(*find<B>(b)); };
  EXPECT_FALSE(greyed(B::SaveGame));
  press(*find<B>(B::SaveGame));
  EXPECT_EQ(w().resource<Saves>().count, 1) << "the host saves";

  // Joined a host: the menu is rebuilt (as on a change of language) with the client's buttons.
  w().insert_resource(ClientConnectionState{ClientConnectionState::Phase::Connected, {}});
  // Taking the resource mutably is enough to mark it as changed, with no text altered; the menu
  // rebuilds on that mark and reads the connection state as it does.
  w().resource_mut<LoadedLocalization>();
  frame();
  for (const auto& [button, off] : {std::pair{B::Resume, false}, std::pair{B::SaveGame, true},
                                    std::pair{B::Multiplayer, true}, std::pair{B::ExitToMainMenu, false}})
    EXPECT_EQ(greyed(button), off) << int(button);
  // The helper sets the interaction straight on the entity, so a greyed look alone would not stop
  // it: the menu has to ignore the press. The count stays at the 1 from the host's save.
  press(*find<B>(B::SaveGame));
  press(*find<B>(B::Multiplayer));
  EXPECT_EQ(w().resource<Saves>().count, 1) << "a client's Save Game does nothing";
  EXPECT_FALSE(w().contains_resource<InGameMultiplayerMenuR>());

  press(*find<B>(B::Resume));
  EXPECT_EQ(mode(), GameMode::Global);
  EXPECT_FALSE(w().contains_resource<GameMainMenuR>());
  key(tw::input::KeyCode::Escape);
  ASSERT_EQ(mode(), GameMode::MainMenu);
  press(*find<B>(B::ExitToMainMenu));
  frame();
  EXPECT_EQ(w().resource<State<GameState>>().get(), GameState::Menu);
}

// The in-game way into the settings: the pause menu's Settings opens the screen in GameMode Settings, and its
// Back returns to a rebuilt pause menu with the client's buttons still greyed out.
TEST_F(Multiplayer, ThePauseMenusSettingsOpensTheScreenAndBackReturnsToTheMenu) {
  app_.add_plugins(tw::ui::UiPlugin{});
  w().insert_resource(SettingsGlobal{});
  app_.add_plugins(SettingsUiPlugin{}, InGameSettingsPlugin{});
  w().insert_resource(ClientConnectionState{ClientConnectionState::Phase::Connected, {}});
  w().resource_mut<LoadedLocalization>();  // rebuilt now that a settings screen exists
  frame();
  using B = GameMainMenuButtonAction;
  ASSERT_FALSE(w().has<DisabledMenuButton>(*find<B>(B::Settings)));
  // With the UI layer the pointer drives interactions: the focus and interact reach the button instead.
  for (int i = 0; i < 6 && w().resource<tw::ui::InputFocus>().focused != find<B>(B::Settings); ++i)
    key(tw::input::KeyCode::KeyS);
  // The loop gives up after six steps, so this tells a focus that arrived from one that never did.
  ASSERT_EQ(w().resource<tw::ui::InputFocus>().focused, find<B>(B::Settings));
  key(tw::input::KeyCode::Enter);
  frame();
  EXPECT_EQ(mode(), GameMode::Settings);
  EXPECT_TRUE(w().contains_resource<SettingsMenuActive>());
  EXPECT_EQ(count<OnSettingsScreen>(), 1u);
  EXPECT_FALSE(w().contains_resource<GameMainMenuR>()) << "the pause menu gives way";

  // Triggers the event itself instead of pressing the screen's Back button, so this covers the way
  // back and not the button.
  w().trigger(SettingsBackPressed{});
  frame();
  frame();
  EXPECT_EQ(mode(), GameMode::MainMenu);
  EXPECT_FALSE(w().contains_resource<SettingsMenuActive>());
  EXPECT_EQ(count<OnSettingsScreen>(), 0u);
  ASSERT_TRUE(w().contains_resource<GameMainMenuR>());
  // The connection state has not changed, so the rebuilt menu must read it again and grey the
  // button out.
  EXPECT_TRUE(w().has<DisabledMenuButton>(*find<B>(B::SaveGame))) << "still a client";
}
