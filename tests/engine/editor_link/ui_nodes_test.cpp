/*
 * Checks the ui.get method, which finds laid-out UI nodes by name and tells where each is and
 * whether it is shown. The tests put hand-made ComputedNode values into a world and ask through
 * call_rpc. No layout pass runs, so the expected numbers can be read straight from the spawn
 * calls.
 */
#include <gtest/gtest.h>

#include <string>

#include "ecs/ecs.hpp"
#include "editor_link/rpc.hpp"
#include "rpc_call.hpp"
#include "ui/style.hpp"

namespace tw::editor_link {
namespace {

using json = nlohmann::ordered_json;

// Leaves the clip box and the visible flag at their defaults; cases that need others set them
// afterwards.
ui::ComputedNode laid_out(float x, float y, float w, float h) {
  ui::ComputedNode n;
  n.position = {x, y};
  n.size = {w, h};
  return n;
}

json ui_get(ecs::World& world, json params) { return call_rpc(world, "ui.get", std::move(params)); }

TEST(UiGet, TellsWhereANamedNodeIsAndWhetherItIsShown) {
  ecs::World world;
  const ecs::Entity panel = world.spawn(ecs::Name{"Panel"}, laid_out(100, 50, 400, 300)).id();
  ui::ComputedNode clipped = laid_out(120, 500, 80, 40);
  // The panel's box: 100 + 400 = 500 and 50 + 300 = 350. The node starts at y = 500, below the
  // box's end at 350, so it is not shown although its visible flag is untouched.
  clipped.clip_min = {100, 50};
  clipped.clip_max = {500, 350};
  // Hidden by a Visibility (its own or its panel's): laid out in place, but the layout marks it not visible.
  ui::ComputedNode hidden = laid_out(130, 60, 50, 20);
  hidden.visible = false;
  ui::ComputedNode collapsed = laid_out(0, 0, 0, 0);
  collapsed.visible = false;
  struct Case {
    const char* name;
    ecs::Entity entity;
    bool shown;
  };
  const Case cases[] = {
      {"Ok", world.spawn(ecs::Name{"Ok"}, laid_out(130, 260, 120, 40), ecs::ChildOf{panel}).id(), true},
      {"Hidden", world.spawn(ecs::Name{"Hidden"}, hidden).id(), false},
      {"ScrolledOutOfView", world.spawn(ecs::Name{"ScrolledOutOfView"}, clipped).id(), false},
      {"DisplayNone", world.spawn(ecs::Name{"DisplayNone"}, collapsed).id(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const json r = ui_get(world, {{"name", c.name}});
    ASSERT_TRUE(r["result"].is_array()) << r.dump();
    ASSERT_EQ(r["result"].size(), 1u) << r.dump();
    const json& node = r["result"][0];
    EXPECT_EQ(node["entity"], c.entity.to_bits());
    EXPECT_EQ(node["name"], c.name);
    EXPECT_EQ(node["shown"], c.shown);
  }
  const json ok = ui_get(world, {{"name", "Ok"}})["result"][0];
  // The node is a child of the panel at (100, 50), yet its position comes back as stored, with no
  // parent offset applied.
  EXPECT_EQ(ok["position"], json::array({130.0, 260.0}));
  EXPECT_EQ(ok["size"], json::array({120.0, 40.0}));
}

TEST(UiGet, ANameOnNoLaidOutNodeFindsNothingAndTheNameIsRequired) {
  ecs::World world;
  world.spawn(ecs::Name{"Sound"});  // named, but no UI node
  EXPECT_EQ(ui_get(world, {{"name", "Sound"}})["result"], json::array());
  EXPECT_EQ(ui_get(world, {{"name", "Nothing"}})["result"], json::array());
  // The array form is refused here, unlike in entities.get.
  for (const json& params : {json::object(), json{{"name", 3}}, json::array({"Sound"})})
    EXPECT_EQ(ui_get(world, params)["error"]["code"], rpc_code::kInvalidParams) << params.dump();
}

}  // namespace
}  // namespace tw::editor_link
