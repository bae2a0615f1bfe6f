// The input overrides: restrictions block categories with or without a time limit, enables free them, the last
// event of a frame wins, and a closed pop-up keeps a 0.2 s grace period. Time is stepped by hand.
#include <chrono>

#include <gtest/gtest.h>

#include "core_game/event_manager/input_overrides/input_overrides.hpp"

namespace tarn {
namespace {

using namespace std::chrono_literals;
using K = InputRestrictionEvent::Kind;
using C = InputCategory;

InputRestrictionEvent ev(K k, std::optional<std::uint64_t> ms = std::nullopt) { return {k, ms}; }

struct Overrides {
  InputOverrideState s;
  void apply(std::initializer_list<InputRestrictionEvent> events) {
    for (const auto& e : events) apply_input_restriction(s, e);
  }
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
  o.tick(100ms);
  EXPECT_TRUE(o.allowed(C::Movement));
  EXPECT_FALSE(o.s.movement_timer) << "a freed category keeps no timer";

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
  o.tick(6s);
  EXPECT_FALSE(o.allowed(C::Building)) << "the untimed block replaced the timed one";
  EXPECT_FALSE(o.s.building_timer);

  o.apply({ev(K::DisableMenu), ev(K::DisableMenu, 200)});
  o.tick(100ms);
  o.apply({ev(K::DisableMenu, 200)});  // restarts with the new duration
  o.tick(150ms);
  EXPECT_FALSE(o.allowed(C::Menu));
  o.tick(60ms);
  EXPECT_TRUE(o.allowed(C::Menu));

  o.apply({ev(K::DisableCameraMovement, 0)});
  EXPECT_FALSE(o.allowed(C::Camera));
  o.tick(16ms);
  EXPECT_TRUE(o.allowed(C::Camera)) << "a zero duration lasts one frame";
}

TEST(InputOverrides, PopupsHaveAGracePeriodAndAreNotTouchedByCategoryEvents) {
  Overrides o;
  o.apply({ev(K::ShowPopup), ev(K::DisableAllInput), ev(K::EnableAllInput)});
  EXPECT_TRUE(o.s.popup_open) << "EnableAllInput leaves the pop-up open";
  EXPECT_TRUE(o.allowed(C::Movement) && o.allowed(C::Building) && o.allowed(C::Camera) && o.allowed(C::Menu));

  o.apply({ev(K::HidePopup)});
  EXPECT_FALSE(o.s.popup_open);
  EXPECT_TRUE(o.s.popup_closing);
  o.tick(100ms);
  o.apply({ev(K::HidePopup)});  // already closed: does not restart the grace period
  o.tick(90ms);
  EXPECT_TRUE(o.s.popup_closing);
  o.tick(20ms);
  EXPECT_FALSE(o.s.popup_closing) << "0.2 s after the first hide";

  o.apply({ev(K::ShowPopup), ev(K::HidePopup), ev(K::ShowPopup)});
  EXPECT_TRUE(o.s.popup_open);
  EXPECT_TRUE(o.s.popup_closing) << "showing again while closing lets the grace period run out";
  o.tick(210ms);
  EXPECT_TRUE(o.s.popup_open);
  EXPECT_FALSE(o.s.popup_closing);
}

TEST(InputOverrides, EventsHaveTheirDebugForm) {
  EXPECT_EQ(debug_string(ev(K::DisableMovement, 1500)), "DisableMovement { duration: Some(1500) }");
  EXPECT_EQ(debug_string(ev(K::DisableAllInput)), "DisableAllInput { duration: None }");
  EXPECT_EQ(debug_string(ev(K::HidePopup)), "HidePopup");
}

}  // namespace
}  // namespace tarn
