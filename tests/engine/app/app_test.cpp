/*
 * Checks how App collects plug-ins, orders its schedules, ends a run and words its errors.
 * Plug-ins append a line to the Log resource through note() while add_plugins is still running, so
 * their lines are there before any update. Systems and observers append through ResMut<Log>
 * instead, so the tests that use them insert a Log before the first frame. The order of the
 * collected lines is then compared with the order the App has to keep.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app.hpp"

using namespace tw::ecs;
using namespace tw::app;

namespace {
struct Log {
  std::vector<std::string> lines;
};
// Creates the Log on first use, so it does not matter which plug-in builds first. The tests rely
// on init_resource leaving an existing Log as it is; otherwise only the last line would remain.
void note(App& app, std::string s) {
  app.world().init_resource<Log>();
  app.world().resource_mut<Log>().lines.push_back(std::move(s));
}
struct PowerPlugin {
  void build(App& app) { note(app, "power"); }
};
struct RecipesPlugin {
  int tier = 1;
  void build(App& app) { note(app, "recipes " + std::to_string(tier)); }
};
void menu_plugin(App& app) { note(app, "menu"); }
// Notes itself before adding its two plug-ins, so "game" stands ahead of "power" and "recipes 1"
// in the Log.
void game_plugin(App& app) {
  note(app, "game");
  app.add_plugins(PowerPlugin{}, RecipesPlugin{});
}
// Holds menu_plugin and then a tier-1 RecipesPlugin. Nothing is built until the group is passed to
// add_plugins, so a test can still replace, insert or disable entries.
struct FeatureGroup : PluginGroup {
  FeatureGroup() {
    add(menu_plugin);
    add(RecipesPlugin{});
  }
};
struct FinishingPlugin {
  void build(App& app) { note(app, "build"); }
  void finish(App& app) { note(app, "finish"); }
};
}  // namespace

TEST(App, PluginOrderIsRecorded) {
  App app;
  app.add_plugins(menu_plugin, game_plugin);
  // The two plug-ins added from inside game_plugin count as well, and game_plugin takes index 1
  // before they get 2 and 3.
  ASSERT_EQ(app.plugins().size(), 4u);
  EXPECT_EQ(app.plugin_index(menu_plugin), 0);
  EXPECT_EQ(app.plugin_index(game_plugin), 1);
  EXPECT_EQ(app.plugin_index<PowerPlugin>(), 2);
  EXPECT_EQ(app.plugin_index<RecipesPlugin>(), 3);
  EXPECT_TRUE(app.is_plugin_added<PowerPlugin>());
  EXPECT_TRUE(app.is_plugin_added(game_plugin));
  EXPECT_NE(app.plugins()[2].name().find("PowerPlugin"), std::string::npos);
  EXPECT_EQ(app.world().resource<Log>().lines, (std::vector<std::string>{"menu", "game", "power", "recipes 1"}));
  // A second PowerPlugin is refused even though the first one came in through game_plugin.
  EXPECT_THROW(app.add_plugins(PowerPlugin{}), std::logic_error);
}

TEST(App, PluginGroupsSetDisableAndFinish) {
  App app;
  // set() swaps the tier-1 entry for tier 2 at the same place, and add_before puts PowerPlugin
  // between menu_plugin and it.
  app.add_plugins(FeatureGroup{}.set(RecipesPlugin{2}).add_before<RecipesPlugin>(PowerPlugin{}));
  EXPECT_EQ(app.world().resource<Log>().lines, (std::vector<std::string>{"menu", "power", "recipes 2"}));
  App other;
  FeatureGroup g;
  g.disable<RecipesPlugin>();
  other.add_plugins(g, FinishingPlugin{});
  EXPECT_FALSE(other.is_plugin_added<RecipesPlugin>());
  // Two frames, yet one "finish" is expected: finish belongs to the start and is not repeated per
  // frame.
  other.update();
  other.update();
  EXPECT_EQ(other.world().resource<Log>().lines, (std::vector<std::string>{"menu", "build", "finish"}));
}

TEST(App, RunUntilAppExitAndScheduleOrder) {
  App app;
  app.insert_resource(Log{});
  // The labels are listed out of running order, so the expected lines can only come from the App's
  // own schedule order, not from registration.
  for (auto l : {Last, PostUpdate, Update, PreUpdate, First, Startup, PreStartup, PostStartup}) {
    std::string n = l.name;
    app.add_systems(l, [n](ResMut<Log> log) { log->lines.push_back(n); });
  }
  // The Local keeps its count from frame to frame, so the exit with code 3 is written in the
  // second frame.
  app.add_systems(Update, [](MessageWriter<AppExit> w, Local<int> frames) {
    if (++*frames == 2) w.write(AppExit::error(3));
  });
  int exits_seen = 0;
  app.add_systems(Last, [&](MessageReader<AppExit> r) {
    for (auto& e : r.read()) exits_seen += e.code;
  });
  AppExit e = app.run();
  EXPECT_EQ(e.code, 3);
  EXPECT_EQ(exits_seen, 3) << "Last sees the exit in the frame it was written";
  std::vector<std::string> frame{"First", "PreUpdate", "Update", "PostUpdate", "Last"};
  std::vector<std::string> want{"PreStartup", "Startup", "PostStartup"};
  // The exit written in the second Update does not cut that frame short, so two whole frames
  // follow the start-up schedules: 3 + 5 + 5 = 13 lines.
  want.insert(want.end(), frame.begin(), frame.end());
  want.insert(want.end(), frame.begin(), frame.end());
  EXPECT_EQ(app.world().resource<Log>().lines, want);
  EXPECT_EQ(app.frame(), 2u);
}

TEST(App, ReplaceableRunnerAndCustomSchedule) {
  App app;
  app.insert_resource(Log{});
  constexpr ScheduleLabel Extra{"Extra"};
  app.insert_schedule_after(Update, Extra);
  app.add_systems(Extra, [](ResMut<Log> l) { l->lines.push_back("extra"); });
  app.add_systems(Update, [](ResMut<Log> l) { l->lines.push_back("update"); });
  // The runner replaces the whole loop: run() hands back what it returns, here after three frames
  // and without any AppExit message.
  app.set_runner([](App& a) {
    for (int i = 0; i < 3; ++i) a.update();
    return AppExit::success();
  });
  EXPECT_TRUE(app.run().is_success());
  // Three frames with two lines each. Index 1 is "extra" although its system was registered first,
  // because Extra is placed after Update.
  EXPECT_EQ(app.world().resource<Log>().lines.size(), 6u);
  EXPECT_EQ(app.world().resource<Log>().lines[1], "extra");
}

TEST(App, ObserversAndCommandsThroughTheApp) {
  struct Building {};
  App app;
  app.insert_resource(Log{});
  app.add_observer([](On<Add, Building> ev, ResMut<Log> l) { l->lines.push_back("built " + ev.entity().to_string()); });
  app.add_systems(Startup, [](Commands cmd) { cmd.spawn(Building{}, Name{"core"}); });
  app.update();
  ASSERT_EQ(app.world().resource<Log>().lines.size(), 1u);
  // rfind from position 0 matches only a prefix, which leaves the entity's printed id open.
  EXPECT_EQ(app.world().resource<Log>().lines[0].rfind("built ", 0), 0u);
}

namespace {
struct NeverInserted {};
// Its resource is not inserted, so running it has to fail. It is a named function and not a
// lambda, so that the error has a name to show.
void needs_missing_resource(Res<NeverInserted>) {}
}  // namespace

// Errors name the plug-in or system function, resolved from the executable's symbols.
TEST(App, FunctionNamesInPluginListAndErrors) {
  App app;
  app.add_plugins(menu_plugin);
  EXPECT_NE(app.plugins()[0].name().find("menu_plugin"), std::string::npos) << app.plugins()[0].name();
  app.add_systems(Update, needs_missing_resource);
  try {
    app.update();
    FAIL() << "expected an error";
  } catch (const std::runtime_error& e) {
    std::string what = e.what();
    EXPECT_NE(what.find("needs_missing_resource"), std::string::npos) << what;
    EXPECT_NE(what.find("NeverInserted"), std::string::npos) << what;
  }
}
