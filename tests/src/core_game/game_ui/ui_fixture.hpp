#pragma once
// A headless in-game screen: the UI layer and the tween plug-in on a minimal app in GameState::Game, the
// shipped English and German texts and fonts, synthetic pointer input and a small item registry with icons.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include "asset/plugin.hpp"
#include "asset/server.hpp"
#include "core_game/base_ui/base_ui_assets.hpp"
#include "core_game/event_manager/input_overrides/input_overrides.hpp"
#include "core_game/game_modes.hpp"
#include "core_game/item_logistics/items/definitions.hpp"
#include "core_game/item_logistics/items/item_registry.hpp"
#include "game_state.hpp"
#include "input/input.hpp"
#include "localization/runtime/runtime.hpp"
#include "serial/toml.hpp"
#include "support/shipped_texts.hpp"
#include "support/ui_fonts.hpp"
#include "tween/plugin.hpp"
#include "ui/plugin.hpp"

namespace tarn::testing {

using namespace std::chrono_literals;

class GameUiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app.add_plugins(tw::app::MinimalPlugins{}, tw::asset::EmbeddedAssetPlugin{}, tw::asset::AssetPlugin{},
                    tw::ui::UiPlugin{}, tw::tween::TweenPlugin{}, InputOverrides{});
    app.init_resource<tw::input::ButtonInput<tw::input::KeyCode>>();
    app.init_resource<tw::input::ButtonInput<tw::input::MouseButton>>();
    app.insert_state(GameState::Game);
    app.add_sub_state<GameMode>(GameState::Game);
    w().resource_mut<tw::ui::UiViewport>().size = {1280, 720};
    w().insert_resource(shipped_texts("en-US"));
    use_fonts(UiFontSet::Shipped);
  }
  // Texts are shaped with these faces from the next layout on.
  void use_fonts(UiFontSet set) { w().insert_resource(ui_fonts(w().resource<tw::asset::AssetServer>(), set)); }
  tw::ecs::World& w() { return app.world(); }
  void frame(std::chrono::microseconds dt = 16ms) { app.update(dt); }
  void enter(GameMode m) {
    w().resource_mut<tw::app::NextState<GameMode>>().set(m);
    frame();
  }
  void pointer(std::optional<tw::ui::Vec2> pos, bool primary, bool secondary = false) {
    tw::ui::PointerInput in;
    in.position = pos;
    in.pressed[0] = primary;
    in.pressed[1] = secondary;
    w().resource_mut<tw::ui::PointerInputs>().pointers = {in};
    frame();
  }
  // The centre of a node's last layout, in physical pixels.
  tw::ui::Vec2 centre(tw::ecs::Entity e) {
    const auto* c = w().get<tw::ui::ComputedNode>(e);
    return {c->position.x + c->size.x / 2, c->position.y + c->size.y / 2};
  }
  // Two item kinds with stack size 50 and an icon each.
  void install_items() {
    ItemRegistry reg;
    const auto& server = w().resource<tw::asset::AssetServer>();
    for (ItemType t : {ItemType::IronOre, ItemType::CopperOre, ItemType::Screws}) {
      ItemDefinition d;
      d.properties.stack_size = 50;
      reg.item_definitions.insert_or_assign(t, d);
      reg.icon_handles.insert_or_assign(
          t, server.add(tw::asset::Image{1, 1, tw::asset::ImageFormat::Rgba8Srgb, 1, 1, {255, 255, 255, 255}}));
    }
    w().insert_resource(std::move(reg));
  }
  tw::app::App app;
};

}  // namespace tarn::testing
