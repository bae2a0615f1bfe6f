// The menus that run while GameState is Menu: screen states, focus maps, actions, the crash-report choice and
// the load-game screen over a real save directory.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "asset/plugin.hpp"
#include "core_game/save_and_load/load_game.hpp"
#include "crash_logging/upload.hpp"
#include "main_menu/connection_lost.hpp"
#include "main_menu/crash_report.hpp"
#include "main_menu/join_game/join_game.hpp"
#include "main_menu/load_failed.hpp"
#include "main_menu/load_game_ui/load_game_ui.hpp"
#include "main_menu/main_menu.hpp"
#include "main_menu/menu_plugin.hpp"
#include "main_menu/monitor_catalog.hpp"
#include "settings/settings.hpp"
#include "settings/ui/settings_ui.hpp"
#include "splash_screen/controller_global/action_bindings.hpp"
#include "support/label_fit.hpp"
#include "support/shipped_texts.hpp"
#include "support/ui_fonts.hpp"
#include "ui/plugin.hpp"
#include "ui_scaling/ui_scaling.hpp"

using namespace tarn;
using tw::app::NextState;
using tw::app::State;
using tw::ecs::Entity;
using tw::ui::CompassOctant;
namespace fs = std::filesystem;

namespace {

// Runs the menu plug-in in an app without a window, over a data directory of its own. start() is
// separate from SetUp() so that a test can first write saves or insert resources which the first
// screen depends on.
class Menus : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time out of each other's files.
    // Removing the directory first drops what an aborted run with the same id may have left.
    dir_ = fs::temp_directory_path() / ("tw_menus_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "tarnwright");
    ::setenv("XDG_DATA_HOME", dir_.c_str(), 1);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The arguments choose the first screen: a pending crash report, a lost connection or a failed
  // load each lead to their own screen, and with none of them the main menu opens.
  void start(bool crash_pending = false, std::optional<std::string> lost_reason = std::nullopt,
             std::optional<std::string> load_failure = std::nullopt) {
    app_.add_plugins(tw::app::MinimalPlugins{}, tw::asset::AssetPlugin{1}, tw::ui::UiPlugin{});
    app_.init_resource<tw::input::ButtonInput<tw::input::KeyCode>>();
    app_.init_resource<tw::input::ButtonInput<tw::input::MouseButton>>();
    ActiveActionBindings b;
    b.interact.key = tw::input::KeyCode::Enter;  // the settings give it none; a key keeps the test short
    b.step_back.key = tw::input::KeyCode::Escape;
    app_.insert_resource(b);
    LoadedLocalization texts;
    // Only these two texts are set; the other labels keep the default values of
    // LoadedLocalization.
    texts.main_menu.new_game = "New Game";
    texts.main_menu.load_game_screen.no_saves = "No save files found";
    app_.insert_resource(texts);
    app_.insert_resource(MainMenuAssets{});
    app_.insert_resource(CrashReportConfig{"https://127.0.0.1:1/crashreport", "", ""});
    // These resources go in before the state and the menu plug-in, so that they exist when the
    // first frames pick the screen.
    if (crash_pending) app_.insert_resource(CrashReportPending{"log"});
    if (lost_reason) app_.insert_resource(ConnectionLost{*lost_reason});
    if (load_failure) app_.insert_resource(LoadFailed{*load_failure});
    app_.insert_state(GameState::Menu);
    app_.add_plugins(menu_plugin, crash_logging_plugin);
    // The first screen is chosen and built in these frames, so tests can read menu() and focused()
    // directly after start().
    frames(2);
  }
  void frames(int n = 1) {
    for (int i = 0; i < n; ++i) app_.update(std::chrono::milliseconds(16));
  }
  // One full key stroke in two frames. The first sees the key as just pressed; release() and
  // clear() then remove both the held state and the fresh marks, so the second sees no key and can
  // carry out a state change the first one asked for.
  void key(tw::input::KeyCode k) {
    w().resource_mut<tw::input::ButtonInput<tw::input::KeyCode>>().press(k);
    frames();
    w().resource_mut<tw::input::ButtonInput<tw::input::KeyCode>>().release(k);
    w().resource_mut<tw::input::ButtonInput<tw::input::KeyCode>>().clear();
    frames();
  }
  MenuState menu() { return w().resource<State<MenuState>>().get(); }
  std::optional<Entity> focused() { return w().resource<tw::ui::InputFocus>().focused; }
  // Collects the entities into a vector, so the result doesn't depend on the query once it
  // returns. It is a snapshot: after frames that rebuild a screen it must be taken again.
  template <class C>
  std::vector<Entity> all() {
    std::vector<Entity> out;
    for (Entity e : w().query<Entity, tw::ecs::With<C>>()) out.push_back(e);
    return out;
  }
  // The content is not a real save. That is enough because these tests list, delete and request
  // saves, and the list accepts the file by its name. The temporary stream closes at the end of
  // the statement, so the file is complete before the next step.
  void write_save(const std::string& name) { std::ofstream(dir_ / "tarnwright" / name) << "x"; }
  tw::ecs::World& w() { return app_.world(); }

  fs::path dir_;
  tw::app::App app_;
};

}  // namespace

// Stored numbers and names of the menu states; tools and files know them by these numbers.
TEST(MenuStateValues, NumbersAndNames) {
  const std::tuple<MenuState, int, std::string_view> values[] = {
      {MenuState::Main, 0, "Main"},
      {MenuState::JoinGame, 1, "JoinGame"},
      {MenuState::Settings, 2, "Settings"},
      {MenuState::LoadGame, 3, "LoadGame"},
      {MenuState::DeleteConfirmation, 4, "DeleteConfirmation"},
      {MenuState::CrashReport, 5, "CrashReport"},
      {MenuState::Disabled, 6, "Disabled"},
      {MenuState::ConnectionLost, 7, "ConnectionLost"},
  };
  // Both the number and the name are checked, so inserting a state before one of these, or
  // reordering them, fails here instead of silently changing what a stored number means.
  for (const auto& [state, number, name] : values) {
    EXPECT_EQ(static_cast<int>(state), number) << name;
    EXPECT_EQ(to_string(state), name);
  }
}

TEST(MainMenuFocusMap, EdgesWithAndWithoutSaves) {
  // The map only relates entity ids to each other, so plain made-up ids are enough and no world is
  // needed.
  const MainMenuButtons b{Entity(1, 0), Entity(2, 0), Entity(3, 0), Entity(4, 0),
                          Entity(5, 0), Entity(6, 0), Entity(7, 0)};
  struct Case {
    const char* name;
    bool saves;
    Entity from;
    CompassOctant d;
    std::optional<Entity> to;
  };
  // The left column is a loop: Down from its last button reaches the first and Up from the first
  // reaches the last. Without saves Continue drops out of the map, so New Game leads straight to
  // Join Game, Exit's Left goes to Join Game instead of Continue, and Wiki has no Left at all.
  const Case cases[] = {
      {"Down from Settings wraps to New Game", true, b.settings, CompassOctant::South, b.new_game},
      {"Up from New Game wraps to Settings", true, b.new_game, CompassOctant::North, b.settings},
      {"Left from Exit focuses Continue", true, b.exit, CompassOctant::West, b.continue_game},
      {"Left from Wiki focuses Join Game", true, b.wiki, CompassOctant::West, b.join_game},
      {"Right from Settings focuses Wiki", true, b.settings, CompassOctant::East, b.wiki},
      {"Exit above Wiki", true, b.wiki, CompassOctant::North, b.exit},
      {"no saves: Down from New Game focuses Join Game", false, b.new_game, CompassOctant::South, b.join_game},
      {"no saves: Left from Wiki does nothing", false, b.wiki, CompassOctant::West, std::nullopt},
      {"no saves: Left from Exit focuses Join Game", false, b.exit, CompassOctant::West, b.join_game},
      {"no saves: Continue is not in the map", false, b.continue_game, CompassOctant::South, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new map for each case, so that links made for the menu with saves can't answer a case
    // without them.
    tw::ui::DirectionalNavigationMap map;
    link_main_menu_buttons(b, c.saves, map);
    EXPECT_EQ(map.get_neighbor(c.from, c.d), c.to);
  }
}

TEST(LoadGameFocusMap, RowsDeletesLoadAndBack) {
  // Rows and deletes belong together by index: rows[1] and dels[1] are the same save. Index 0 is
  // the newest one.
  const std::vector<Entity> rows{Entity(1, 0), Entity(2, 0), Entity(3, 0)};
  const std::vector<Entity> dels{Entity(11, 0), Entity(12, 0), Entity(13, 0)};
  const Entity load(20, 0), back(21, 0);
  tw::ui::DirectionalNavigationMap map;
  link_load_game_buttons(rows, dels, load, back, map);
  EXPECT_EQ(map.get_neighbor(rows[2], CompassOctant::South), load);
  // The vertical links are not symmetric. Down from the last row reaches Load, yet Up from Load
  // goes to the first row, and Up from the first row wraps to the last row and not to Load.
  EXPECT_EQ(map.get_neighbor(load, CompassOctant::North), rows[0]) << "Up from Load jumps to the newest save";
  EXPECT_EQ(map.get_neighbor(rows[0], CompassOctant::North), rows[2]);
  EXPECT_EQ(map.get_neighbor(rows[1], CompassOctant::East), dels[1]);
  EXPECT_EQ(map.get_neighbor(dels[1], CompassOctant::West), rows[1]);
  EXPECT_EQ(map.get_neighbor(dels[2], CompassOctant::South), load);
  EXPECT_EQ(map.get_neighbor(load, CompassOctant::West), back);
  EXPECT_EQ(map.get_neighbor(back, CompassOctant::East), load);
  EXPECT_EQ(map.get_neighbor(back, CompassOctant::North), std::nullopt);

  tw::ui::DirectionalNavigationMap one;
  // With a single row, first and last are the same entity, so the wrap would lead from the row to
  // itself; the map must hold no link there. Down to Load remains.
  link_load_game_buttons({rows[0]}, {dels[0]}, load, back, one);
  EXPECT_EQ(one.get_neighbor(rows[0], CompassOctant::North), std::nullopt) << "no wrap onto itself";
  EXPECT_EQ(one.get_neighbor(rows[0], CompassOctant::South), load);
}

TEST(LoadGameScroll, LinesCountSixteenPixelsTwice) {
  // One line is 16 pixels, doubled to 32. A wheel that reports pixels skips the factor 16 but is
  // doubled too: 10 becomes 20.
  EXPECT_FLOAT_EQ(load_game_scroll_delta({{0, 1}, tw::ui::WheelUnit::Line}), 32.0f);
  EXPECT_FLOAT_EQ(load_game_scroll_delta({{0, 10}, tw::ui::WheelUnit::Pixel}), 20.0f);
}

TEST_F(Menus, CrashReportComesFirstAndDeclineSendsNothing) {
  start(true);
  ASSERT_EQ(menu(), MenuState::CrashReport);
  const auto buttons = all<CrashReportButton>();
  ASSERT_EQ(buttons.size(), 2u);
  // Upload has the focus when the screen opens, so without this step Enter would choose the
  // upload.
  key(tw::input::KeyCode::KeyD);  // Right: Upload -> Decline
  key(tw::input::KeyCode::Enter);
  frames(2);
  EXPECT_EQ(menu(), MenuState::Main);
  EXPECT_FALSE(w().contains_resource<CrashReportPending>()) << "declining drops the report";
  // The screen would close after an upload as well; this is the check that tells declining apart
  // from sending.
  EXPECT_FALSE(w().contains_resource<CrashUploadInProgress>());
  EXPECT_TRUE(all<CrashReportButton>().empty());
}

TEST_F(Menus, ALostConnectionIsShownWithItsReasonUntilConfirmed) {
  start(false, "disconnected by server: server shutting down");
  ASSERT_EQ(menu(), MenuState::ConnectionLost);
  bool reason_shown = false;
  // The comparison is exact, so the reason must be the whole value of one text node, neither
  // shortened nor joined with other words.
  for (const auto& text : w().query<const tw::ui::Text&>())
    reason_shown = reason_shown || text.value == "disconnected by server: server shutting down";
  EXPECT_TRUE(reason_shown);
  ASSERT_EQ(all<ConnectionLostButton>().size(), 1u);
  // The single button has the focus from the start, so Enter alone confirms, with no direction
  // pressed first.
  EXPECT_EQ(focused(), all<ConnectionLostButton>().front());
  key(tw::input::KeyCode::Enter);
  frames(2);
  EXPECT_EQ(menu(), MenuState::Main);
  EXPECT_FALSE(w().contains_resource<ConnectionLost>()) << "the notice is shown once";
  EXPECT_TRUE(all<OnConnectionLostScreen>().empty());
}

TEST_F(Menus, AFailedLoadIsShownWithItsReasonUntilConfirmed) {
  // A reason made of several nested messages has to arrive in full, with each part of the chain in
  // the same text.
  const std::string why = "Failed to load save data: Failed to decompress save data: Unknown frame descriptor";
  start(false, std::nullopt, why);
  ASSERT_EQ(menu(), MenuState::LoadFailed);
  bool reason_shown = false;
  for (const auto& text : w().query<const tw::ui::Text&>()) reason_shown = reason_shown || text.value == why;
  EXPECT_TRUE(reason_shown);
  ASSERT_EQ(all<LoadFailedButton>().size(), 1u);
  EXPECT_EQ(focused(), all<LoadFailedButton>().front());
  key(tw::input::KeyCode::Enter);
  frames(2);
  EXPECT_EQ(menu(), MenuState::Main);
  EXPECT_FALSE(w().contains_resource<LoadFailed>()) << "the notice is shown once";
  EXPECT_TRUE(all<OnLoadFailedScreen>().empty());
}

TEST_F(Menus, NoCrashLogShowsTheMainMenuWithNewGameFocused) {
  start();
  ASSERT_EQ(menu(), MenuState::Main);
  // All seven buttons are spawned even without saves. Continue is missing only from the focus map,
  // which the step down below shows.
  ASSERT_EQ(all<MainMenuButton>().size(), 7u);
  ASSERT_TRUE(focused());
  EXPECT_EQ(*w().get<MenuButtonAction>(*focused()), MenuButtonAction::NewGame);
  EXPECT_EQ(all<MainMenuBackground>().size(), 1u);
  // Without saves Continue is out of the map: Down goes straight to Join Game.
  key(tw::input::KeyCode::KeyS);
  EXPECT_EQ(*w().get<MenuButtonAction>(*focused()), MenuButtonAction::JoinGame);
  // Back up to New Game, so that Enter acts on it and not on Join Game.
  key(tw::input::KeyCode::KeyW);
  key(tw::input::KeyCode::Enter);
  frames();
  EXPECT_EQ(w().resource<State<GameState>>().get(), GameState::Game) << "New Game starts a game";
  // Starting a game also takes the menu out of its last screen: it goes to Disabled, and the
  // background goes with it.
  EXPECT_EQ(menu(), MenuState::Disabled);
  EXPECT_TRUE(all<MainMenuBackground>().empty());
}

TEST_F(Menus, ALanguageChangeRebuildsTheShownScreen) {
  start();
  // Only the resource is changed; no state is set. The menu has to notice the new texts by itself
  // and build the current screen again.
  w().resource_mut<LoadedLocalization>().main_menu.new_game = "Neues Spiel";
  frames(2);
  bool german = false;
  for (const tw::ui::Text& t : w().query<const tw::ui::Text&>()) german |= t.value == "Neues Spiel";
  EXPECT_TRUE(german);
  EXPECT_EQ(all<MainMenuBackground>().size(), 1u) << "the background is not doubled";
  // A rebuild that left the old screen in place would give 14 buttons here.
  EXPECT_EQ(all<MainMenuButton>().size(), 7u);
}

TEST_F(Menus, LoadScreenListsNewestFirstLoadsAndDeletesWithTheTwin) {
  // Three files, but two entries: the .ron file that shares its name with the autosave is not a
  // save of its own and appears only when that autosave is deleted.
  write_save("save_2026-01-02_03-04-05.meksave");
  write_save("autosave_1_2026-03-01_10-00-00.meksave");
  write_save("autosave_1_2026-03-01_10-00-00.ron");
  start();
  // Sets the state directly instead of walking through the main menu, so this test depends only on
  // the load screen. The change takes effect in the frames that follow.
  w().resource_mut<NextState<MenuState>>().set(MenuState::LoadGame);
  frames(2);
  ASSERT_EQ(menu(), MenuState::LoadGame);
  ASSERT_EQ(all<SaveEntryButton>().size(), 2u);
  // A reference into the resource, read before the key strokes below change the selection.
  const auto& selected = w().resource<SelectedSave>().entry;
  ASSERT_TRUE(selected);
  EXPECT_EQ(selected->path.filename(), "autosave_1_2026-03-01_10-00-00.meksave") << "the newest save";
  ASSERT_TRUE(focused());
  EXPECT_TRUE(w().has<SaveEntryButton>(*focused()));

  // Right to the row's Delete, confirm with Right + interact: both files go.
  key(tw::input::KeyCode::KeyD);
  key(tw::input::KeyCode::Enter);
  frames();
  ASSERT_EQ(menu(), MenuState::DeleteConfirmation);
  // The dialog opens with the focus on Cancel; one step right reaches the button that deletes.
  key(tw::input::KeyCode::KeyD);
  key(tw::input::KeyCode::Enter);
  frames();
  EXPECT_EQ(menu(), MenuState::LoadGame);
  EXPECT_FALSE(fs::exists(dir_ / "tarnwright" / "autosave_1_2026-03-01_10-00-00.meksave"));
  EXPECT_FALSE(fs::exists(dir_ / "tarnwright" / "autosave_1_2026-03-01_10-00-00.ron"));
  // Back on the load screen the list has been read again, and with one row left the focus is on
  // it, so a single Down reaches Load.
  ASSERT_EQ(all<SaveEntryButton>().size(), 1u);

  // Down to Load, interact: the remaining save is loaded.
  key(tw::input::KeyCode::KeyS);
  key(tw::input::KeyCode::Enter);
  frames();
  // A load is asked for through two resources, the path in SelectedSaveToLoad and the pending
  // flag. The menu reads no save data itself, which is why a file holding only "x" gets this far.
  ASSERT_TRUE(w().contains_resource<SelectedSaveToLoad>());
  EXPECT_EQ(w().resource<SelectedSaveToLoad>().path.filename(), "save_2026-01-02_03-04-05.meksave");
  EXPECT_TRUE(w().resource<PendingSaveLoadRequest>().pending);
  EXPECT_EQ(w().resource<State<GameState>>().get(), GameState::Game);
}

TEST_F(Menus, CancelAndStepBackTouchNoFile) {
  write_save("save_2026-01-02_03-04-05.meksave");
  start();
  w().resource_mut<NextState<MenuState>>().set(MenuState::LoadGame);
  frames(2);
  key(tw::input::KeyCode::KeyD);
  key(tw::input::KeyCode::Enter);
  frames();
  ASSERT_EQ(menu(), MenuState::DeleteConfirmation);
  // Two strokes of the interact key in a row, Delete and then the dialog, therefore end in Cancel
  // and not in a lost save.
  key(tw::input::KeyCode::Enter);  // Cancel has the focus
  frames();
  EXPECT_EQ(menu(), MenuState::LoadGame);
  EXPECT_TRUE(fs::exists(dir_ / "tarnwright" / "save_2026-01-02_03-04-05.meksave"));
  // Step back on the load screen leads to the main menu without using the Back button.
  key(tw::input::KeyCode::Escape);
  frames();
  EXPECT_EQ(menu(), MenuState::Main);
}

TEST_F(Menus, SettingsAndJoinWaitForTheirScreensAndSettingsBackReturns) {
  start();
  key(tw::input::KeyCode::KeyW);  // New Game -> Settings (the loop wraps without saves)
  ASSERT_EQ(*w().get<MenuButtonAction>(*focused()), MenuButtonAction::Settings);
  key(tw::input::KeyCode::Enter);
  frames();
  // The settings entry acts only while the SettingsScreensPresent resource exists. Without it the
  // menu stays where it is, and the focus stays on Settings, so the same key works once the
  // resource is inserted.
  EXPECT_EQ(menu(), MenuState::Main) << "no settings screen: nothing to open";
  w().insert_resource(SettingsScreensPresent{});
  key(tw::input::KeyCode::Enter);
  frames();
  ASSERT_EQ(menu(), MenuState::Settings);
  // SettingsMenuActive exists exactly as long as the menu is in its Settings state in this test:
  // it appears on entry and is gone after the way back.
  EXPECT_TRUE(w().contains_resource<SettingsMenuActive>());
  // No settings screen is built in this test, so the event its back button would send is triggered
  // by hand.
  w().trigger(SettingsBackPressed{});
  frames(2);
  EXPECT_EQ(menu(), MenuState::Main);
  EXPECT_FALSE(w().contains_resource<SettingsMenuActive>());
  ASSERT_EQ(*w().get<MenuButtonAction>(*focused()), MenuButtonAction::NewGame) << "the screen is built afresh";
  key(tw::input::KeyCode::KeyS);
  ASSERT_EQ(*w().get<MenuButtonAction>(*focused()), MenuButtonAction::JoinGame);
  key(tw::input::KeyCode::Enter);
  frames();
  EXPECT_EQ(menu(), MenuState::JoinGame) << "the menu plug-in brings the join screen";
}

// The load screen and its delete dialog with the shipped texts, laid out with the shipped fonts and with the
// fallback: every label stays whole and inside its box ("Löschen" in the 60 px Delete button).
TEST_F(Menus, TheLoadScreensLabelsFitInBothLanguagesAndBothFontSets) {
  using namespace tarn::testing;
  // Saves are needed for the list to have rows, and with them the narrow Delete buttons.
  write_save("save_2026-01-02_03-04-05.meksave");
  write_save("autosave_1_2026-03-01_10-00-00.meksave");
  start();
  for (const auto& [fonts, language] :
       {std::pair{UiFontSet::Shipped, "en-US"}, std::pair{UiFontSet::Shipped, "de-DE"},
        std::pair{UiFontSet::Fallback, "en-US"}, std::pair{UiFontSet::Fallback, "de-DE"}}) {
    SCOPED_TRACE(fmt::format("{} fonts, {}", fonts == UiFontSet::Shipped ? "shipped" : "fallback", language));
    // Fonts and texts are replaced while the main menu is shown, so the load screen is built with
    // the new set from the start.
    w().insert_resource(menu_fonts(w().resource<tw::asset::AssetServer>(), fonts));
    w().insert_resource(shipped_texts(language));
    w().resource_mut<NextState<MenuState>>().set(MenuState::LoadGame);
    frames(3);  // labels fit to the layout of the frame before
    ASSERT_EQ(all<OnLoadGameScreen>().size(), 1u);
    // Comparing with an empty list, rather than checking a flag, makes a failure print the labels
    // that don't fit.
    EXPECT_EQ(label_misfits(w(), all<OnLoadGameScreen>().front()), std::vector<std::string>{});
    // The dialog is entered by setting the state, without pressing a row's Delete, so the save it
    // asks about has to be put in place by hand.
    w().resource_mut<PendingDeleteSave>().entry = w().get<SaveEntryButton>(all<SaveEntryButton>().front())->entry;
    w().resource_mut<NextState<MenuState>>().set(MenuState::DeleteConfirmation);
    frames(3);
    ASSERT_EQ(all<OnDeleteConfirmScreen>().size(), 1u);
    EXPECT_EQ(label_misfits(w(), all<OnDeleteConfirmScreen>().front()), std::vector<std::string>{}) << "dialog";
    // Leaves the screens so that the next pair of fonts and language enters the load screen
    // afresh.
    w().resource_mut<NextState<MenuState>>().set(MenuState::Main);
    frames(2);
  }
}

namespace {

// Keeps the join requests of all frames, so a test can count them after the messages themselves
// are gone.
struct SentJoins {
  std::vector<DirectConnectJoinRequest> requests;
};

// Adds the join screen to the menu fixture: settings with a known host and port, a list of LAN
// games that the tests fill themselves, and a record of the requests the screen sends.
class JoinScreen : public Menus {
 protected:
  void open(std::uint16_t port = 6000) {
    // The settings go in before the screen opens, because its address and port inputs take their
    // first values from them.
    auto s = default_settings();
    s.multiplayer.server.cert_hostname = "kitchen-pc";
    s.multiplayer.server.bind_port = port;
    app_.insert_resource(s);
    app_.init_resource<SentJoins>().init_resource<DiscoveredLanGames>();
    // In Last the system runs after the frame's other main schedules, so a request written during
    // an update is in the record when frames() returns.
    app_.add_systems(tw::app::Last,
                     [](tw::ecs::MessageReader<DirectConnectJoinRequest> r, tw::ecs::ResMut<SentJoins> sent) {
                       for (const auto& m : r.read()) sent->requests.push_back(m);
                     });
    start();
    w().resource_mut<NextState<MenuState>>().set(MenuState::JoinGame);
    frames(2);
    // A failed ASSERT in a helper leaves only the helper; the test body goes on after open().
    ASSERT_EQ(menu(), MenuState::JoinGame);
  }
  // The resource exists only while the Direct Connect tab is shown, so this must not be called on
  // the LAN tab. A tab switch builds a new one, which makes an earlier reference stale.
  const JoinGameDirectConnectUi& ui() { return w().resource<JoinGameDirectConnectUi>(); }
  std::string value(Entity input) { return w().get<tw::ui::TextInputValue>(input)->value; }
  // All keys of one call are handled in the same frame, in their order. They are appended, so keys
  // still waiting are kept.
  void type(std::vector<tw::ui::TextKeyInput> keys) {
    auto& pending = w().resource_mut<tw::ui::TextInputKeys>().keys;
    pending.insert(pending.end(), keys.begin(), keys.end());
    frames();
  }
  // Moves the focus without using the focus map, so a test can reach inputs that directions don't
  // lead to.
  void focus_on(Entity e) {
    w().resource_mut<tw::ui::InputFocus>().focused = e;
    frames();
  }
  // A primary press and release at the centre of the node's last layout.
  void click(Entity e) {
    // The node must have been laid out in an earlier frame. Its position is the upper left corner,
    // so half the size is added to reach the centre.
    const auto* c = w().get<tw::ui::ComputedNode>(e);
    tw::ui::PointerInput in;
    in.position = tw::ui::Vec2{c->position.x + c->size.x / 2, c->position.y + c->size.y / 2};
    // Press and release need a frame each, since a single update could see only the last of the
    // two states.
    for (bool down : {true, false}) {
      in.pressed[0] = down;
      w().resource_mut<tw::ui::PointerInputs>().pointers = {in};
      frames();
    }
  }
  const std::vector<DirectConnectJoinRequest>& sent() { return w().resource<SentJoins>().requests; }
};

}  // namespace

TEST(JoinGameFocusMap, TabsLoopAndLeadDownToBack) {
  JoinGameFocusState s;
  s.direct_connect_tab = Entity(1, 0);
  s.lan_tab = Entity(2, 0);
  s.back_button = Entity(3, 0);
  tw::ui::DirectionalNavigationMap map;
  // No join button is set yet. The two tabs lead to each other, and Down from the LAN tab goes on
  // to Back instead of looping.
  rebuild_join_game_navigation(s, map);
  struct Case {
    Entity from;
    CompassOctant d;
    Entity to;
  } const cases[] = {
      {Entity(1, 0), CompassOctant::South, Entity(2, 0)}, {Entity(1, 0), CompassOctant::North, Entity(2, 0)},
      {Entity(2, 0), CompassOctant::North, Entity(1, 0)}, {Entity(2, 0), CompassOctant::South, Entity(3, 0)},
      {Entity(3, 0), CompassOctant::North, Entity(1, 0)},
  };
  for (const auto& c : cases) EXPECT_EQ(map.get_neighbor(c.from, c.d), c.to);
  // With the Direct Connect content shown, its Join button sits beside the tabs.
  s.join_button = Entity(4, 0);
  // With the join button set, the links between tabs and Back stay as they were. Both tabs gain it
  // on their right, while its own Left leads to the Direct Connect tab only.
  rebuild_join_game_navigation(s, map);
  const Case with_join[] = {
      {Entity(1, 0), CompassOctant::East, Entity(4, 0)},  {Entity(2, 0), CompassOctant::East, Entity(4, 0)},
      {Entity(4, 0), CompassOctant::West, Entity(1, 0)},  {Entity(4, 0), CompassOctant::South, Entity(3, 0)},
      {Entity(1, 0), CompassOctant::South, Entity(2, 0)}, {Entity(3, 0), CompassOctant::North, Entity(1, 0)},
  };
  for (const auto& c : with_join) EXPECT_EQ(map.get_neighbor(c.from, c.d), c.to);
}

TEST_F(JoinScreen, APadReachesJoinFromNothingFocused) {
  open();
  ASSERT_FALSE(focused());
  // With nothing focused there is no neighbour to look up, so the first direction, whichever it
  // is, only sets the focus: Down doesn't move on to the LAN tab here.
  key(tw::input::KeyCode::KeyS);
  const auto& state = w().resource<JoinGameFocusState>();
  EXPECT_EQ(focused(), state.direct_connect_tab) << "the first direction focuses the current tab";
  key(tw::input::KeyCode::KeyD);
  EXPECT_EQ(focused(), ui().join_button);
  key(tw::input::KeyCode::Enter);
  ASSERT_EQ(sent().size(), 1u) << "interact on the focused Join joins";
  EXPECT_EQ(sent()[0].host, "kitchen-pc");
  key(tw::input::KeyCode::KeyS);
  EXPECT_EQ(focused(), state.back_button);
}

TEST_F(JoinScreen, InputsStartFromTheSettingsAndEnterWalksAddressPortJoin) {
  open(7000);
  EXPECT_EQ(value(ui().address_input), "kitchen-pc");
  EXPECT_EQ(value(ui().port_input), "7000");
  EXPECT_FALSE(focused()) << "nothing is focused on entry";
  focus_on(ui().address_input);
  // End puts the caret behind the name from the settings, so the typed text extends it to
  // "kitchen-pc.lan " with its trailing space.
  type({{tw::ui::TextKey::End}, {tw::ui::TextKey::Character, ".lan "}, {tw::ui::TextKey::Enter}});
  EXPECT_EQ(focused(), ui().port_input) << "Enter in the address moves on to the port";
  EXPECT_TRUE(sent().empty());
  type({{tw::ui::TextKey::End}});
  // Four Backspaces remove the four digits of 7000, one per frame, and leave the port empty.
  for (int i = 0; i < 4; ++i) type({{tw::ui::TextKey::Backspace}});
  type({{tw::ui::TextKey::Enter}});
  ASSERT_EQ(sent().size(), 1u);
  EXPECT_EQ(sent()[0].host, "kitchen-pc.lan ") << "texts are passed as typed";
  // The screen neither trims nor checks the texts. Whoever reads the request has to deal with an
  // empty port and with spaces in the host.
  EXPECT_EQ(sent()[0].port, "");
  EXPECT_EQ(menu(), MenuState::JoinGame) << "the screen stays after a request";
}

TEST_F(JoinScreen, TabsSwitchTheContentAndBackLeavesClean) {
  open();
  const auto& state = w().resource<JoinGameFocusState>();
  // Copies of the ids. The tabs and Back are used by these ids after both switches, so a switch
  // may replace the content but not these three buttons.
  const Entity lan = *state.lan_tab, direct = *state.direct_connect_tab, back = *state.back_button;
  focus_on(lan);
  key(tw::input::KeyCode::Enter);
  EXPECT_EQ(w().resource<JoinGameFocusState>().current_tab, JoinGameTab::Lan);
  EXPECT_TRUE(w().contains_resource<LanTabUi>());
  EXPECT_FALSE(w().contains_resource<JoinGameDirectConnectUi>());
  EXPECT_EQ(all<LanSearchingIndicator>().size(), 1u);
  EXPECT_EQ(w().get<tw::ui::Node>(lan)->border.right, tw::ui::Val::Px(0)) << "the current tab opens to the content";
  EXPECT_EQ(w().get<tw::ui::Node>(direct)->border.right, tw::ui::Val::Px(4));
  // A rebuild would spawn a new rows node, so an unchanged id shows that the content was left
  // alone.
  const Entity rows = w().resource<LanTabUi>().rows;
  key(tw::input::KeyCode::Enter);
  EXPECT_EQ(w().resource<LanTabUi>().rows, rows) << "pressing the current tab rebuilds nothing";
  focus_on(direct);
  key(tw::input::KeyCode::Enter);
  ASSERT_TRUE(w().contains_resource<JoinGameDirectConnectUi>());
  EXPECT_FALSE(w().contains_resource<LanTabUi>());
  EXPECT_EQ(value(ui().port_input), "6000") << "the Direct Connect content is filled afresh";
  focus_on(back);
  key(tw::input::KeyCode::Enter);
  frames();
  EXPECT_EQ(menu(), MenuState::Main);
  EXPECT_TRUE(all<OnJoinGameScreen>().empty());
  EXPECT_FALSE(w().contains_resource<JoinGameDirectConnectUi>());
  // The focus state gives up its ids when the screen closes; kept ids would refer to despawned
  // buttons.
  EXPECT_FALSE(w().resource<JoinGameFocusState>().back_button);
}

TEST_F(JoinScreen, LanRowsFollowTheListAndOnlyThisVersionJoins) {
  open();
  focus_on(*w().resource<JoinGameFocusState>().lan_tab);
  key(tw::input::KeyCode::Enter);
  auto game = [](std::string name, std::string version, std::uint16_t port) {
    DiscoveredLanGame g;
    g.name = name;
    g.fullname = name + "._tarnwright._udp.local.";
    g.host = name + ".local.";
    g.version = version;
    g.port = port;
    return g;
  };
  auto& games = w().resource_mut<DiscoveredLanGames>();
  // The two games differ in version: only the one with 0.1.0 matches this build. Both get a row
  // with a join button, so the version is decided when the button is pressed and not when the list
  // is built.
  games.games["b"] = game("zeta-0001", "0.1.1", 6001);
  games.games["a"] = game("alpha-0002", "0.1.0", 6002);
  frames();
  EXPECT_EQ(all<LanGameEntry>().size(), 2u);
  EXPECT_EQ(all<LanGameJoinButton>().size(), 2u);
  for (Entity e : all<LanSearchingIndicator>())
    EXPECT_EQ(w().get<tw::ui::Node>(e)->display, tw::ui::Display::None) << "games found: no searching text";
  // Clicks both buttons in whatever order the query gives them; the check on the host below tells
  // which one sent the request.
  for (Entity e : all<LanGameJoinButton>()) click(e);
  ASSERT_EQ(sent().size(), 1u) << "the game of another version sends nothing";
  EXPECT_EQ(sent()[0].host, "alpha-0002.local.");
  // The port travels as text, in the same form as one typed into the Direct Connect tab.
  EXPECT_EQ(sent()[0].port, "6002");
  w().resource_mut<DiscoveredLanGames>().games.clear();
  frames();
  EXPECT_TRUE(all<LanGameEntry>().empty());
}

TEST_F(JoinScreen, SixHundredLanGamesScrollInsideThePanel) {
  open();
  const JoinGameFocusState& state = w().resource<JoinGameFocusState>();
  focus_on(*state.lan_tab);
  key(tw::input::KeyCode::Enter);
  auto& games = w().resource_mut<DiscoveredLanGames>();
  for (int i = 0; i < 600; ++i) {
    DiscoveredLanGame g;
    g.name = "game-" + std::to_string(1000 + i);
    g.fullname = g.name + "._tarnwright._udp.local.";
    g.host = g.name + ".local.";
    g.version = "0.1.0";
    g.port = 6000;
    // Keyed by the full name, which differs for each i, so no game replaces another and all 600
    // remain.
    games.games[g.fullname] = g;
  }
  frames(2);
  ASSERT_EQ(all<LanGameEntry>().size(), 600u);
  // Gives the upper left and the lower right corner from the last layout.
  const auto rect = [&](Entity e) {
    const auto* c = w().get<tw::ui::ComputedNode>(e);
    return std::pair{c->position, tw::ui::Vec2{c->position.x + c->size.x, c->position.y + c->size.y}};
  };
  const auto inside = [&](Entity e, Entity outer) {
    const auto [a, b] = rect(e);
    const auto [lo, hi] = rect(outer);
    // Half a pixel of tolerance on each side, so rounding in the layout doesn't count as leaving
    // the outer box.
    return a.x >= lo.x - 0.5f && a.y >= lo.y - 0.5f && b.x <= hi.x + 0.5f && b.y <= hi.y + 0.5f;
  };
  const Entity root = all<OnJoinGameScreen>().front();
  const Entity panel = (*w().get<tw::ecs::Children>(root))[0];
  const Entity list = all<LanGameScrollArea>().front();
  // With 600 rows a list that grew with its content would push Back out of the panel. The list
  // itself must therefore stay inside while its rows overflow it.
  for (Entity e : {*state.direct_connect_tab, *state.lan_tab, *state.back_button, list})
    EXPECT_TRUE(inside(e, panel)) << "laid out inside the panel: " << e.to_string();
  EXPECT_GT(w().get<tw::ui::ComputedNode>(list)->max_scroll().y, 0.0f) << "the rows are taller than the list";

  // The wheel over the list moves it towards the later rows.
  const auto [a, b] = rect(list);
  tw::ui::PointerInput pointer;
  pointer.position = tw::ui::Vec2{(a.x + b.x) / 2, (a.y + b.y) / 2};
  w().resource_mut<tw::ui::PointerInputs>().pointers = {pointer};
  // One frame with the pointer in place before the wheel turns, so that the list is already known
  // to be under it.
  frames();
  // A negative wheel value scrolls down, which raises the list's scroll position.
  w().write_message(tw::ui::MouseWheelMessage{{0, -3}, tw::ui::WheelUnit::Line});
  frames();
  EXPECT_GT(w().get<tw::ui::ScrollPosition>(list)->y, 0.0f);
}

TEST(MonitorCatalog, NumbersFollowTheWindowingSystemsList) {
  auto monitor = [](std::string name, int x, unsigned w) {
    tw::window::Monitor m;
    m.name = std::move(name);
    m.position = {x, 0};
    m.physical_size = {w, 1080};
    return m;
  };
  const auto a = monitor("A", 0, 1920), b = monitor("B", 1920, 2560);
  // The list says A then B; the entities come B then A.
  MonitorCatalog c = build_monitor_catalog({a, b}, {b, a});
  ASSERT_EQ(c.entries.size(), 2u);
  EXPECT_EQ(c.entries[0].name, "A");
  EXPECT_EQ(c.entries[0].index, 0u);
  EXPECT_EQ(c.entries[1].name, "B");
  EXPECT_EQ(c.entries[1].setting, (MonitorSetting{MonitorIndex{1}}));

  // Mirrored displays: the first takes the recorded number, the second the smallest free one.
  c = build_monitor_catalog({a, b}, {a, a});
  EXPECT_EQ(c.entries[0].index, 0u);
  EXPECT_EQ(c.entries[1].index, 1u);

  // A monitor whose size changed since the list was read no longer matches.
  c = build_monitor_catalog({a, b}, {b, monitor("A", 0, 1280)});
  EXPECT_EQ(c.entries[0].name, "A");
  EXPECT_EQ(c.entries[0].index, 0u) << "smallest free number";
  EXPECT_EQ(c.entries[1].index, 1u);

  c = build_monitor_catalog({}, {monitor("", 0, 800)});
  EXPECT_FALSE(c.entries[0].name) << "an unnamed monitor keeps no name";
}

namespace {

// Each shown node that leaves the window, as "name or text: rect"; what a clipping or scrolling node holds
// counts only through that node.
std::vector<std::string> outside_the_window(tw::ecs::World& w, tw::ui::Vec2 window) {
  std::vector<std::string> out;
  // A std::function, because the walk calls itself for the children.
  std::function<void(Entity)> walk = [&](Entity e) {
    const auto* n = w.get<tw::ui::Node>(e);
    const auto* c = w.get<tw::ui::ComputedNode>(e);
    // A node that isn't displayed ends the walk for its whole subtree, as does one without a
    // layout.
    if (!n || !c || n->display == tw::ui::Display::None) return;
    constexpr float kSlack = 0.5f;
    if (c->position.x < -kSlack || c->position.y < -kSlack || c->position.x + c->size.x > window.x + kSlack ||
        c->position.y + c->size.y > window.y + kSlack) {
      const auto* text = w.get<tw::ui::Text>(e);
      const auto* name = w.get<tw::ecs::Name>(e);
      out.push_back(fmt::format("{}: {:.0f},{:.0f} {:.0f}x{:.0f}",
                                text   ? text->value
                                : name ? name->value
                                       : e.to_string(),
                                c->position.x, c->position.y, c->size.x, c->size.y));
    }
    // The node's own box has been checked by now. If it clips or scrolls, its children may lie
    // outside the window without being seen there, so they are not visited.
    if (!(n->overflow == tw::ui::Overflow::visible())) return;
    if (const auto* kids = w.get<tw::ecs::Children>(e))
      for (Entity k : kids->list()) walk(k);
  };
  for (auto [e, n] : w.query<Entity, const tw::ui::Node&>()) {
    (void)n;
    // Starts only at nodes without a parent; the others are reached through their parents and
    // would otherwise be listed twice.
    if (!w.has<tw::ecs::ChildOf>(e)) walk(e);
  }
  return out;
}

}  // namespace

// The menu screens in German, at large scales in the windows the settings offer: each stays inside the window
// (the scale shrinks to what fits).
TEST_F(Menus, EveryScreenStaysInsideTheWindowAtLargeScales) {
  using namespace tarn::testing;
  write_save("save_2026-01-02_03-04-05.meksave");
  app_.insert_resource(default_settings());
  app_.init_resource<DiscoveredLanGames>();
  start();
  // start() adds the menu plug-ins itself, so scaling and the settings screen join the running app
  // afterwards.
  ui_scaling_plugin(app_);
  app_.add_plugins(SettingsUiPlugin{});
  w().insert_resource(menu_fonts(w().resource<tw::asset::AssetServer>(), UiFontSet::Shipped));
  w().insert_resource(shipped_texts("de-DE"));
  struct Case {
    tw::ui::Vec2 window;
    UiScalePreset preset;
  };
  // At 200 percent a window of 1280x800 would leave the layout just 640x400 units. The screens fit
  // only if the scale actually used falls below the chosen preset.
  for (const Case c : {Case{{1280, 800}, UiScalePreset::Percent200}, Case{{1280, 800}, UiScalePreset::Percent125},
                       Case{{1920, 1080}, UiScalePreset::Percent200}, Case{{2560, 1440}, UiScalePreset::Percent200},
                       Case{{1280, 720}, UiScalePreset::Percent150}}) {
    w().resource_mut<tw::ui::UiViewport>().size = c.window;
    w().resource_mut<SettingsGlobal>().ui.preset = c.preset;
    for (MenuState screen : {MenuState::Main, MenuState::LoadGame, MenuState::JoinGame, MenuState::Settings}) {
      SCOPED_TRACE(fmt::format("{}x{} at {}, {}", c.window.x, c.window.y, int(c.preset), to_string(screen)));
      w().resource_mut<NextState<MenuState>>().set(screen);
      frames(3);
      // Stops the test if the screen didn't change, since the check below would otherwise pass
      // judgement on the wrong screen.
      ASSERT_EQ(menu(), screen);
      EXPECT_EQ(outside_the_window(w(), c.window), std::vector<std::string>{});
    }
    w().resource_mut<NextState<MenuState>>().set(MenuState::Main);
    frames(2);
  }
}

// Continue loads the newest save when there is one; without saves it is shown dimmed, wears the dimmed focus
// look and a click on it starts nothing.
TEST_F(Menus, ContinueLoadsWithASaveAndIsDimmedAndInertWithout) {
  for (const bool saves : {true, false}) {
    SCOPED_TRACE(saves ? "a save" : "no saves");
    // Called again for each round: it empties the directory, so the save of the first round is
    // gone in the second.
    SetUp();
    if (saves) write_save("save_2026-01-02_03-04-05.meksave");
    // start() adds its plug-ins to app_, so each round needs a new app.
    app_ = tw::app::App{};
    start();
    const Entity cont = all<ContinueButton>().front();
    const Entity new_game = *focused();
    auto bg = [&](Entity e) { return w().get<tw::ui::BackgroundColor>(e)->color; };
    // Read while New Game has the focus, as the reference for the look of a focused, enabled
    // button.
    const auto new_game_focused = bg(new_game);
    w().resource_mut<tw::ui::InputFocus>().focused = cont;
    // An older choice of save. With saves, Continue must drop it so that the newest save is
    // loaded; without saves the click does nothing, so it must still be there afterwards.
    w().insert_resource(SelectedSaveToLoad{dir_ / "picked_before.meksave"});
    frames();
    EXPECT_EQ(bg(cont) == new_game_focused, saves) << "the focus look of an enabled button, or the dimmed one";
    const auto* c = w().get<tw::ui::ComputedNode>(cont);
    tw::ui::PointerInput in;
    in.position = tw::ui::Vec2{c->position.x + c->size.x / 2, c->position.y + c->size.y / 2};
    // The first frame only brings the pointer over the button, the second presses and the third
    // releases.
    for (const bool down : {false, true, false}) {
      in.pressed[0] = down;
      w().resource_mut<tw::ui::PointerInputs>().pointers = {in};
      frames();
    }
    frames();
    EXPECT_EQ(w().resource<State<GameState>>().get() == GameState::Game, saves);
    EXPECT_EQ(w().resource<PendingSaveLoadRequest>().pending, saves) << "the newest save is asked for";
    EXPECT_EQ(w().contains_resource<SelectedSaveToLoad>(), !saves) << "not a save picked before";
    // The framework calls TearDown() once more after the test; removing a directory that no longer
    // exists is not an error.
    TearDown();
  }
}

// The main menu's button backgrounds for every interaction, disabled (Continue or Load Game without saves) and
// selected option, as the menu's colour table gives them.
TEST(MainMenuColours, EveryInteractionDisabledAndSelected) {
  using I = tw::ui::Interaction;
  auto rgb = [](float r, float g, float b) { return tw::ui::Color::srgb(r, g, b); };
  struct Case {
    I interaction;
    bool disabled, selected;
    tw::ui::Color expect;
  } const cases[] = {
      {I::None, false, false, rgb(0.15f, 0.15f, 0.15f)},    {I::None, false, true, rgb(0.35f, 0.75f, 0.35f)},
      {I::Hovered, false, false, rgb(0.35f, 0.75f, 0.35f)}, {I::Hovered, true, false, rgb(0.4f, 0.1f, 0.1f)},
      {I::Pressed, false, false, rgb(0.25f, 0.25f, 0.25f)}, {I::Pressed, false, true, rgb(0.25f, 0.65f, 0.25f)},
      {I::Pressed, true, false, rgb(0.1f, 0.1f, 0.1f)},     {I::Pressed, true, true, rgb(0.1f, 0.1f, 0.1f)},
  };
  for (const Case& c : cases)
    EXPECT_EQ(main_menu_button_color(c.interaction, c.disabled, c.selected), c.expect)
        << int(c.interaction) << " disabled " << c.disabled << " selected " << c.selected;
}

// Without saves Load Game's label is dimmed, and dimmer still while the pointer is over it.
TEST_F(Menus, ALoadGameWithoutSavesDimsItsLabelAndMoreWhenHovered) {
  start();
  const Entity load = all<LoadGameButton>().front();
  auto label = [&] {
    for (Entity c : w().get<tw::ecs::Children>(load)->list())
      if (const auto* t = w().get<tw::ui::TextColor>(c)) return t->color;
    // White is what remains if no child has a text colour. It equals neither grey expected below,
    // so a missing label fails the test.
    return tw::ui::Color::white();
  };
  const auto idle = label();
  const auto* c = w().get<tw::ui::ComputedNode>(load);
  tw::ui::PointerInput in;
  in.position = tw::ui::Vec2{c->position.x + c->size.x / 2, c->position.y + c->size.y / 2};
  // The pointer is only placed over the button and nothing is pressed, so this is the hovered
  // look.
  w().resource_mut<tw::ui::PointerInputs>().pointers = {in};
  frames(2);
  EXPECT_EQ(label(), tw::ui::Color::srgb(0.3f, 0.3f, 0.3f)) << "hovered";
  EXPECT_EQ(w().get<tw::ui::BackgroundColor>(load)->color, tw::ui::Color::srgb(0.4f, 0.1f, 0.1f));
  // No pointer at all, which returns the button to its idle state.
  w().resource_mut<tw::ui::PointerInputs>().pointers = {};
  frames(2);
  EXPECT_EQ(label(), tw::ui::Color::srgb(0.4f, 0.4f, 0.4f)) << "idle";
  // Together with the line above this shows that the label was already dimmed when the menu
  // opened, before any pointer had touched it.
  EXPECT_EQ(idle, label());
}
