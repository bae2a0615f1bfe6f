/*
 * Checks the order in which the systems of a schedule run and the conditions that decide whether
 * they run at all. sys_a, sys_b and sys_c each append their letter to the Log that make_app()
 * inserts, and a test compares lines() after one or more updates, so a missing, extra or misplaced
 * run shows up as a different list. The Log is not emptied between frames, so later expectations
 * include the letters of earlier ones.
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
struct Flag {
  bool on = false;
  friend bool operator==(const Flag&, const Flag&) = default;
};
struct Counter {
  int n = 0;
};
// These are sets inside a schedule; UiSets::Update is unrelated to the Update schedule, though
// both names appear side by side below.
enum class UiSets { Lifecycle, Update };

void sys_a(ResMut<Log> l) { l->lines.push_back("a"); }
void sys_b(ResMut<Log> l) { l->lines.push_back("b"); }
void sys_c(ResMut<Log> l) { l->lines.push_back("c"); }

App make_app() {
  App app;
  app.insert_resource(Log{});
  return app;
}
// A reference into the App's own Log and not a copy: it grows with later updates and must not
// outlive the App.
const std::vector<std::string>& lines(App& app) { return app.world().resource<Log>().lines; }
}  // namespace

TEST(Schedule, RegistrationOrderChainBeforeAfter) {
  struct Case {
    const char* name;
    std::function<void(App&)> setup;
    std::vector<std::string> want;
  };
  std::vector<Case> cases = {
      {"registration order", [](App& a) { a.add_systems(Update, sys_a, sys_b, sys_c); }, {"a", "b", "c"}},
      {"before by function", [](App& a) { a.add_systems(Update, sys_a, systems(sys_c).before(sys_a)); }, {"c", "a"}},
      {"after by function", [](App& a) { a.add_systems(Update, systems(sys_a).after(sys_b), sys_b); }, {"b", "a"}},
      {"chain", [](App& a) { a.add_systems(Update, systems(sys_c, sys_b, sys_a).chain()); }, {"c", "b", "a"}},
      {"sets ordered across plug-ins",
       [](App& a) {
         // Only the sets are ordered against each other. sys_a is registered first yet runs last,
         // since all of Lifecycle goes ahead; the chain inside Lifecycle keeps b before c.
         a.configure_sets(Update, sets(UiSets::Update).after(UiSets::Lifecycle));
         a.add_systems(Update, systems(sys_a).in_set(UiSets::Update));
         a.add_systems(Update, systems(sys_b, sys_c).chain().in_set(UiSets::Lifecycle));
       },
       {"b", "c", "a"}},
      {"chained sets",
       [](App& a) {
         // The chain follows the order listed here, so sys_b in Update precedes sys_a in
         // Lifecycle, against the order of registration.
         a.configure_sets(Update, sets(UiSets::Update, UiSets::Lifecycle).chain());
         a.add_systems(Update, systems(sys_a).in_set(UiSets::Lifecycle), systems(sys_b).in_set(UiSets::Update));
       },
       {"b", "a"}},
  };
  for (auto& c : cases) {
    // A fresh App for each case, so no ordering rule or line carries over to the next.
    App app = make_app();
    c.setup(app);
    app.update();
    EXPECT_EQ(lines(app), c.want) << c.name;
  }
}

TEST(Schedule, CycleIsReported) {
  App app = make_app();
  // Each system waits for the other, so no valid order exists. Adding them must still succeed; the
  // error is expected only when the schedule is run.
  app.add_systems(Update, systems(sys_a).after(sys_b), systems(sys_b).after(sys_a));
  EXPECT_THROW(app.update(), std::runtime_error);
}

TEST(Schedule, GroupConditionEvaluatedOncePerRun) {
  App app = make_app();
  app.insert_resource(Counter{});
  app.insert_resource(Flag{true});
  // Counts its own evaluations, which tells one check for the whole group from one per system:
  // with three systems the latter would give 3.
  auto counted = Condition([](ResMut<Counter> c, Res<Flag> f) {
    ++c->n;
    return f->on;
  });
  app.add_systems(Update, systems(systems(sys_a, sys_b).chain(), sys_c).run_if(counted));
  app.update();
  EXPECT_EQ(lines(app), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(app.world().resource<Counter>().n, 1);
  app.world().resource_mut<Flag>().on = false;
  // No system runs, so the Log stays at three lines, but the condition was still evaluated and n
  // reaches 2.
  app.update();
  EXPECT_EQ(lines(app).size(), 3u);
  EXPECT_EQ(app.world().resource<Counter>().n, 2);
}

TEST(Schedule, ConditionCombinators) {
  // Read exists with care: when it is true the Counter is left out, so !resource_exists<Counter>()
  // has the same value as exists.
  struct Case {
    bool flag, exists;
    std::vector<std::string> want;
  };
  for (const Case& c :
       {Case{true, true, {"and", "or", "nor"}}, Case{false, true, {"or", "not"}}, Case{false, false, {"not"}}}) {
    App app = make_app();
    app.insert_resource(Flag{c.flag});
    if (!c.exists) app.insert_resource(Counter{});
    auto flag_on = Condition([](Res<Flag> f) { return f->on; });
    app.add_systems(Update, systems([](ResMut<Log> l) {
                              l->lines.push_back("and");
                            }).run_if(flag_on && !resource_exists<Counter>()));
    app.add_systems(Update, systems([](ResMut<Log> l) {
                              l->lines.push_back("or");
                            }).run_if(flag_on || !resource_exists<Counter>()));
    app.add_systems(Update, systems([](ResMut<Log> l) { l->lines.push_back("not"); }).run_if(!flag_on));
    // Equivalent to "and" by De Morgan: not (flag off or Counter present) means flag on and
    // Counter absent. With {true, true} both write their line; with flag off neither does.
    app.add_systems(Update, systems([](ResMut<Log> l) {
                              l->lines.push_back("nor");
                            }).run_if(not_(or_(!flag_on, resource_exists<Counter>()))));
    app.update();
    EXPECT_EQ(lines(app), c.want) << c.flag << c.exists;
  }
}

// A condition keeps its own last-run tick: two systems with resource_changed each see the change once.
TEST(Schedule, ConditionsKeepTheirOwnChangeTicks) {
  App app = make_app();
  app.insert_resource(Flag{});
  app.add_systems(Update, systems(sys_a).run_if(resource_changed<Flag>()));
  app.add_systems(PostUpdate, systems(sys_b).run_if(resource_changed<Flag>()));
  app.update();  // inserted before the first run: counts as changed
  EXPECT_EQ(lines(app), (std::vector<std::string>{"a", "b"}));
  app.update();
  EXPECT_EQ(lines(app).size(), 2u);
  // One write from outside the systems is seen by both conditions, so a and b are each added once
  // more.
  app.world().resource_mut<Flag>().on = true;
  app.update();
  EXPECT_EQ(lines(app), (std::vector<std::string>{"a", "b", "a", "b"}));
  // A write in Update after the Update condition ran is seen by it in the next frame, by PostUpdate now.
  app.add_systems(Update, systems([](ResMut<Flag> f) { f->on = !f->on; }).run_if(run_once()));
  // The condition of sys_a is checked before the toggling system runs, so this frame adds only b.
  // The next adds only a, because PostUpdate has already seen the write and run_once() prevents
  // another.
  app.update();
  EXPECT_EQ(lines(app), (std::vector<std::string>{"a", "b", "a", "b", "b"}));
  app.update();
  EXPECT_EQ(lines(app), (std::vector<std::string>{"a", "b", "a", "b", "b", "a"}));
}

TEST(Schedule, ResourceAndComponentConditions) {
  App app = make_app();
  struct Marker {};
  app.add_systems(Update, systems(sys_a).run_if(resource_added<Counter>()),
                  systems(sys_b).run_if(any_with_component<Marker>()),
                  systems(sys_c).run_if(resource_removed<Counter>()));
  // Neither Counter nor Marker exists yet, and resource_removed is not true for a resource that
  // was never there.
  app.update();
  EXPECT_TRUE(lines(app).empty());
  app.world().insert_resource(Counter{});
  Entity m = app.world().spawn(Marker{}).id();
  app.update();
  EXPECT_EQ(lines(app), (std::vector<std::string>{"a", "b"}));
  app.world().despawn(m);
  app.world().remove_resource<Counter>();
  // Only c is added: the Marker is gone, and the removal of Counter is noticed in the first frame
  // after it.
  app.update();
  EXPECT_EQ(lines(app), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(Schedule, OnMessageConsumesForItself) {
  App app = make_app();
  struct Ping {};
  app.add_message<Ping>();
  // Each condition keeps its own reading position, so the check for sys_a does not use up the
  // message for sys_b.
  app.add_systems(Update, systems(sys_a).run_if(on_message<Ping>()), systems(sys_b).run_if(on_message<Ping>()));
  app.update();
  app.world().write_message(Ping{});
  app.update();
  // A frame without a new message: the Ping already read must not set the systems off again.
  app.update();
  EXPECT_EQ(lines(app), (std::vector<std::string>{"a", "b"}));
}

TEST(Schedule, CommandsAppliedBetweenChainedSystems) {
  App app = make_app();
  struct Item {};
  // The spawn is queued by the first system and applied before the second one starts, so the
  // counts are 1 and 2. Applied only at the end of the frame, they would be 0 and 1.
  app.add_systems(Update,
                  systems([](Commands c) { c.spawn(Item{}); },
                          [](Query<With<Item>> q, ResMut<Log> l) { l->lines.push_back(std::to_string(q.count())); })
                      .chain());
  app.update();
  app.update();
  EXPECT_EQ(lines(app), (std::vector<std::string>{"1", "2"}));
}

// A system's own conditions are checked on every schedule run, also when its group's condition is false, so
// "changed since the last check" moves on while the group is off.
TEST(Schedule, OwnConditionsAreCheckedWhileTheGroupIsOff) {
  App app = make_app();
  app.insert_resource(Flag{true});  // group switch
  app.insert_resource(Counter{});   // watched resource
  // Two levels of conditions: sys_a needs both a changed Counter and the Flag, while sys_b needs
  // only the Flag of the group.
  app.add_systems(Update, systems(systems(sys_a).run_if(resource_changed<Counter>()), sys_b).run_if([](Res<Flag> f) {
    return f->on;
  }));
  app.update();  // Counter inserted: a runs
  EXPECT_EQ(lines(app), (std::vector<std::string>{"a", "b"}));
  app.world().resource_mut<Flag>().on = false;
  app.world().resource_mut<Counter>().n = 1;  // changes while the group is off
  app.update();
  EXPECT_EQ(lines(app).size(), 2u);
  app.world().resource_mut<Flag>().on = true;
  // The group is on again, but Counter has not changed since the check made while it was off, so b
  // alone is added.
  app.update();
  EXPECT_EQ(lines(app), (std::vector<std::string>{"a", "b", "b"})) << "the change was seen by the check while off";
}
