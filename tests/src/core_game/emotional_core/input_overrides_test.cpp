// The input overrides: restrictions block categories with or without a time limit, enables free them, the last
// event of a frame wins, and a closed pop-up keeps a 0.2 s grace period. Time is stepped by hand.
#include <array>
#include <chrono>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "core_game/event_manager/input_overrides/input_overrides.hpp"

namespace tarn {
namespace {

using namespace std::chrono_literals;
using K = InputRestrictionEvent::Kind;
using C = InputCategory;

// Without ms the event carries no duration, and a block made from it lasts until an enable event.
InputRestrictionEvent ev(K k, std::optional<std::uint64_t> ms = std::nullopt) { return {k, ms}; }

// Drives one override state by hand. The events of one apply call take effect in order with no
// time between them, like those of a single frame; time passes just in tick.
struct Overrides {
  InputOverrideState s;
  void apply(std::initializer_list<InputRestrictionEvent> events) {
    for (const auto& e : events) apply_input_restriction(s, e);
  }
  // dt is the length of one frame, not the total: tick(100ms, 14) makes 14 steps and advances 1.4
  // s.
  void tick(std::chrono::milliseconds dt, int frames = 1) {
    for (int i = 0; i < frames; ++i) tick_input_overrides(s, dt);
  }
  bool allowed(C c) const { return input_allowed(s, c); }
};

TEST(InputOverrides, TimedBlockEndsByItselfAndUntimedWaitsForAnEnable) {
  Overrides o;
  o.apply({ev(K::DisableMovement, 1500)});
  EXPECT_FALSE(o.allowed(C::Movement));
  o.tick(100ms, 14);
  EXPECT_FALSE(o.allowed(C::Movement)) << "1.4 s of 1.5 s";
  // The step brings the total to exactly 1500 ms, so a block ends on reaching its duration and not
  // one frame later.
  o.tick(100ms);
  EXPECT_TRUE(o.allowed(C::Movement));
  EXPECT_FALSE(o.s.movement_timer) << "a freed category keeps no timer";

  // The enable comes second and frees the camera alone. The other three have no timer, so even ten
  // seconds do not release them.
  o.apply({ev(K::DisableAllInput), ev(K::EnableCamera)});
  o.tick(10s);
  EXPECT_TRUE(o.allowed(C::Camera));
  EXPECT_FALSE(o.allowed(C::Movement));
  EXPECT_FALSE(o.allowed(C::Building));
  EXPECT_FALSE(o.allowed(C::Menu));
  EXPECT_FALSE(o.s.movement_timer || o.s.building_timer || o.s.camera_timer || o.s.menu_timer);
}

TEST(InputOverrides, TheLastDisableOfACategoryDecidesItsTimer) {
  Overrides o;
  o.apply({ev(K::DisableBuilding, 5000), ev(K::DisableBuilding)});
  // Six seconds exceed the replaced 5000 ms, so a leftover timer would have freed the category by
  // now.
  o.tick(6s);
  EXPECT_FALSE(o.allowed(C::Building)) << "the untimed block replaced the timed one";
  EXPECT_FALSE(o.s.building_timer);

  o.apply({ev(K::DisableMenu), ev(K::DisableMenu, 200)});
  o.tick(100ms);
  o.apply({ev(K::DisableMenu, 200)});  // restarts with the new duration
  // 250 ms have passed since the first timed block but 150 since the restart, so 50 ms remain; the
  // next 60 ms use them up.
  o.tick(150ms);
  EXPECT_FALSE(o.allowed(C::Menu));
  o.tick(60ms);
  EXPECT_TRUE(o.allowed(C::Menu));

  // The block holds until the next tick even with no time to run, so input checked in between is
  // still refused.
  o.apply({ev(K::DisableCameraMovement, 0)});
  EXPECT_FALSE(o.allowed(C::Camera));
  o.tick(16ms);
  EXPECT_TRUE(o.allowed(C::Camera)) << "a zero duration lasts one frame";
}

TEST(InputOverrides, PopupsHaveAGracePeriodAndAreNotTouchedByCategoryEvents) {
  Overrides o;
  o.apply({ev(K::ShowPopup), ev(K::DisableAllInput), ev(K::EnableAllInput)});
  EXPECT_TRUE(o.s.popup_open) << "EnableAllInput leaves the pop-up open";
  // input_allowed looks at the category blocks alone and stays true under an open pop-up;
  // input_open, tested below, takes the pop-up into account.
  EXPECT_TRUE(o.allowed(C::Movement) && o.allowed(C::Building) && o.allowed(C::Camera) && o.allowed(C::Menu));

  o.apply({ev(K::HidePopup)});
  EXPECT_FALSE(o.s.popup_open);
  EXPECT_TRUE(o.s.popup_closing);
  o.tick(100ms);
  o.apply({ev(K::HidePopup)});  // already closed: does not restart the grace period
  // 190 ms after the first hide the grace period still runs, and 20 ms later it is over. Had the
  // second hide restarted it, only 110 ms would have passed by then.
  o.tick(90ms);
  EXPECT_TRUE(o.s.popup_closing);
  o.tick(20ms);
  EXPECT_FALSE(o.s.popup_closing) << "0.2 s after the first hide";

  // Open and closing can hold at the same time. The tick below ends the closing state and must
  // leave the pop-up open.
  o.apply({ev(K::ShowPopup), ev(K::HidePopup), ev(K::ShowPopup)});
  EXPECT_TRUE(o.s.popup_open);
  EXPECT_TRUE(o.s.popup_closing) << "showing again while closing lets the grace period run out";
  o.tick(210ms);
  EXPECT_TRUE(o.s.popup_open);
  EXPECT_FALSE(o.s.popup_closing);
}

// Each category against each state of the overrides: the gate every input system uses, its interact form
// (which also waits out a closing pop-up) and both as run conditions on a world holding that state.
TEST(InputOverrides, ACategoryIsOpenWhileItIsFreeAndNoPopupIsShown) {
  // Indexed by the numeric value of the category, so the order here must match the order of
  // InputCategory.
  constexpr std::array<K, 4> kDisable{K::DisableMovement, K::DisableBuilding, K::DisableCameraMovement, K::DisableMenu};
  // make brings a fresh state into the named situation for the category under test; open and
  // interact are the answers then expected from the two gates.
  struct Row {
    const char* state;
    std::function<void(Overrides&, C)> make;
    bool open, interact;
  };
  // Picks the next category and wraps round, so for index 3 it gives index 0 and does not return
  // the category itself.
  const auto other = [&](C c) { return kDisable[(std::size_t(c) + 1) % 4]; };
  const std::vector<Row> rows{
      {"nothing blocked", [](Overrides&, C) {}, true, true},
      {"own category blocked", [&](Overrides& o, C c) { o.apply({ev(kDisable[std::size_t(c)])}); }, false, false},
      {"another category blocked", [&](Overrides& o, C c) { o.apply({ev(other(c))}); }, true, true},
      {"all blocked", [](Overrides& o, C) { o.apply({InputRestrictionEvent::disable_all()}); }, false, false},
      {"all blocked then freed",
       [](Overrides& o, C) {
         o.apply({InputRestrictionEvent::disable_all(), InputRestrictionEvent::enable_all()});
       },
       true, true},
      {"timed block run out",
       [&](Overrides& o, C c) {
         o.apply({ev(kDisable[std::size_t(c)], 100)});
         o.tick(100ms);
       },
       true, true},
      {"pop-up shown", [](Overrides& o, C) { o.apply({ev(K::ShowPopup)}); }, false, false},
      {"pop-up shown, all freed",
       [](Overrides& o, C) {
         o.apply({ev(K::ShowPopup), InputRestrictionEvent::enable_all()});
       },
       false, false},
      {"pop-up closing",
       [](Overrides& o, C) {
         o.apply({ev(K::ShowPopup), ev(K::HidePopup)});
       },
       true, false},
      {"pop-up closed 0.2 s ago",
       [](Overrides& o, C) {
         o.apply({ev(K::ShowPopup), ev(K::HidePopup)});
         o.tick(200ms);
       },
       true, true},
      {"pop-up closing, own category blocked",
       [&](Overrides& o, C c) {
         o.apply({ev(K::ShowPopup), ev(K::HidePopup), ev(kDisable[std::size_t(c)])});
       },
       false, false},
  };
  // Four categories against eleven states, each starting from fresh overrides so that no timer
  // carries over.
  for (C c : {C::Movement, C::Building, C::Camera, C::Menu}) {
    for (const Row& r : rows) {
      SCOPED_TRACE(testing::Message() << "category " << int(c) << ", " << r.state);
      Overrides o;
      r.make(o, c);
      EXPECT_EQ(input_open(o.s, c), r.open);
      EXPECT_EQ(interact_open(o.s, c), r.interact);
      tw::ecs::World w;
      w.insert_resource(o.s);
      // The run condition must give the same answer as the direct call on the same state.
      EXPECT_EQ(input_category_open(c).instantiate()->eval(w), r.open);
      EXPECT_EQ(interact_category_open(c).instantiate()->eval(w), r.interact);
    }
    // A world without the override resource counts as open, so systems with these conditions still
    // run there.
    tw::ecs::World none;
    EXPECT_TRUE(input_category_open(c).instantiate()->eval(none)) << "no overrides outside a game";
    EXPECT_TRUE(interact_category_open(c).instantiate()->eval(none));
  }
}

// Disable events print their duration, even when it is None; HidePopup prints its bare name.
TEST(InputOverrides, EventsHaveTheirDebugForm) {
  EXPECT_EQ(debug_string(ev(K::DisableMovement, 1500)), "DisableMovement { duration: Some(1500) }");
  EXPECT_EQ(debug_string(ev(K::DisableAllInput)), "DisableAllInput { duration: None }");
  EXPECT_EQ(debug_string(ev(K::HidePopup)), "HidePopup");
}

}  // namespace
}  // namespace tarn
