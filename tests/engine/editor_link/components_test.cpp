// Components by type path over JSON-RPC and from glTF extras, through the type registry.
#include "editor_link/components.hpp"

#include <gtest/gtest.h>

#include "ecs/ecs.hpp"
#include "editor_link/rpc.hpp"
#include "reflect/type_info.hpp"
#include "rpc_call.hpp"

namespace linkfx {

// Drives the editor link's component methods against a live world. Fixture types with different
// reflection flags are registered, the test fixture spawns entities carrying them, and each JSON
// request goes through call_rpc, after which the reply, the typed value in the world, or both are
// checked. The hold tests extend the same fixture with a nested list, so that paths into lists,
// optionals and enums can be followed. Extras take another way in: they are handed straight to
// insert_extras_components with the registry.
struct Consumer {
  float demand_mw = 0;
  bool powered = false;
  bool drawing = false;
  std::optional<std::uint64_t> grid{};  // not written, not reflected
  // Compares grid as well, so the equality checks below also show that the skipped field stayed
  // empty.
  friend bool operator==(const Consumer&, const Consumer&) = default;
};
constexpr auto tw_describe(tw::serial::Tag<Consumer>) {
  using namespace tw::serial;
  // skip() keeps grid_id out of the encoding: a read gives three keys, and a write to grid_id is
  // refused as an unknown field.
  return record<Consumer>("Consumer", field("demand_mw", &Consumer::demand_mw), field("powered", &Consumer::powered),
                          field("drawing", &Consumer::drawing), field("grid_id", &Consumer::grid).skip());
}
// The quoted prefix, not the C++ namespace, forms the type path: fixture::power::Consumer.
TW_REFLECT(Consumer, "fixture::power", tw::reflect::kComponent | tw::reflect::kSerialize)

struct Foot {};
TW_UNIT_RECORD(Foot)
TW_REFLECT(Foot, "fixture::anim", tw::reflect::kComponent)

struct MovingBone {
  std::uint32_t range = 1;
  float amplitude = 1.6f;
  // The default is not zero, so a partial insert shows where missing fields come from:
  // {"amplitude": 1} must leave speed at 3.
  float speed = 3.0f;
  bool initialized = false;
};
TW_RECORD(MovingBone, range, amplitude, speed, initialized)
TW_REFLECT(MovingBone, "fixture::anim",
           tw::reflect::kComponent | tw::reflect::kDefault | tw::reflect::kFromReflectKeepsDefaults)

// An inventory as the game's: items written by their ids, a list of optional stacks, its own encoding.
enum class Ore : std::uint8_t { IronOre, ZincOre };
// JSON carries the renamed ids; the C++ spelling "ZincOre" is refused on a write.
TW_ENUM_RENAMED(Ore, (IronOre, "iron_ore"), (ZincOre, "zinc_ore"))
TW_REFLECT(Ore, "fixture::items", 0)
struct Stack {
  Ore item = Ore::IronOre;
  std::uint32_t quantity = 0;
  friend bool operator==(const Stack&, const Stack&) = default;
};
TW_RECORD(Stack, item, quantity)
TW_REFLECT(Stack, "fixture::items", 0)
struct Hold {
  // An empty slot still holds its place and reads as null, so emptying one does not shift the
  // others.
  std::vector<std::optional<Stack>> slots;
};
TW_RECORD(Hold, slots)
TW_REFLECT(Hold, "fixture::items", tw::reflect::kComponent | tw::reflect::kSerialize)

struct Unregistered {};

// Unregistered is left out on purpose: building carries it, yet components.list must not name it.
TW_REFLECT_REGISTER(Hold)
TW_REFLECT_REGISTER(Consumer)
TW_REFLECT_REGISTER(Foot)
TW_REFLECT_REGISTER(MovingBone)

}  // namespace linkfx

namespace tw::editor_link {
namespace {

using json = nlohmann::ordered_json;
using linkfx::Consumer;

constexpr const char* kConsumer = "fixture::power::Consumer";
constexpr const char* kFoot = "fixture::anim::Foot";
constexpr const char* kBone = "fixture::anim::MovingBone";
constexpr const char* kHold = "fixture::items::Hold";

class Components : public ::testing::Test {
 protected:
  Components() {
    reflect::app_type_registry(world);
    building = world.spawn(Consumer{2.5f, true, false}, ecs::Name{"Mill"}, linkfx::Unregistered{}).id();
    other = world.spawn(linkfx::Foot{}).id();
  }
  json call(const std::string& method, json params) { return call_rpc(world, method, std::move(params)); }
  ecs::World world;
  // Plain ids; the tests look the components up again with world.get after each request.
  ecs::Entity building, other;
};

TEST_F(Components, ReadsByTypePathInTheTypesOwnEncoding) {
  json r = call("components.get", {{"entity", building.to_bits()}, {"components", {kConsumer, kFoot}}})["result"];
  // The dumped text pins the key order as well as the values.
  EXPECT_EQ(r["components"][kConsumer].dump(), R"({"demand_mw":2.5,"powered":true,"drawing":false})");
  // Building has no Foot. That is reported beside the value that could be read and does not fail
  // the request.
  EXPECT_TRUE(r["errors"].contains(kFoot));
  EXPECT_EQ(call("components.list", {{"entity", building.to_bits()}})["result"], json::array({kConsumer}));
  // The entity listing names registered components by their type path.
  json e = call("entities.get", {{"entity", building.to_bits()}})["result"];
  EXPECT_EQ(e["components"][0], kConsumer);
}

TEST_F(Components, ChangesOneFieldAndReadsItBack) {
  json r = call("components.mutate",
                {{"entity", building.to_bits()}, {"component", kConsumer}, {"path", "demand_mw"}, {"value", 7.25}});
  ASSERT_TRUE(r.contains("result")) << r.dump();
  // 7.25 is exact in binary, so the float in the world and the number in the JSON compare equal
  // without a tolerance.
  EXPECT_EQ(world.get<Consumer>(building)->demand_mw, 7.25f);
  json back = call("components.get", {{"entity", building.to_bits()}, {"components", {kConsumer}}});
  EXPECT_EQ(back["result"]["components"][kConsumer]["demand_mw"], 7.25);

  struct Case {
    const char* what;
    json params;
    int code;
  };
  // The last case differs in its code: the type path and field are valid, but the entity lacks the
  // component.
  const Case cases[] = {
      {"wrong value type",
       {{"entity", building.to_bits()}, {"component", kConsumer}, {"path", "powered"}, {"value", 3}},
       rpc_code::kInvalidParams},
      {"no such field",
       {{"entity", building.to_bits()}, {"component", kConsumer}, {"path", "grid_id"}, {"value", 1}},
       rpc_code::kInvalidParams},
      {"unknown path",
       {{"entity", building.to_bits()}, {"component", "fixture::Nope"}, {"value", 1}},
       rpc_code::kInvalidParams},
      {"not on the entity",
       {{"entity", other.to_bits()}, {"component", kConsumer}, {"path", "powered"}, {"value", true}},
       rpc_code::kNoSuchComponent},
  };
  for (const auto& c : cases) {
    json err = call("components.mutate", c.params);
    ASSERT_TRUE(err.contains("error")) << c.what;
    EXPECT_EQ(err["error"]["code"], c.code) << c.what << err.dump();
  }
  // Still 7.25 from the successful write, with powered untouched by the refused ones.
  EXPECT_EQ(*world.get<Consumer>(building), (Consumer{7.25f, true, false}));
}

// A hold of one zinc stack and one empty slot, read and written through the link.
class HoldComponents : public Components {
 protected:
  // When the reply holds no such value, operator[] on the temporary yields null instead of
  // throwing, and the caller's comparison fails.
  json read() {
    return call("components.get", {{"entity", hold.to_bits()}, {"components", {kHold}}})["result"]["components"][kHold];
  }
  // Returns the whole reply, since callers expect a result in some cases and an error in others.
  // An empty path addresses the whole component.
  json write(const std::string& path, const json& value) {
    return call("components.mutate",
                {{"entity", hold.to_bits()}, {"component", kHold}, {"path", path}, {"value", value}});
  }
  // Base classes are constructed first, so the world and its registry are ready when this
  // initializer runs.
  ecs::Entity hold = world.spawn(linkfx::Hold{{linkfx::Stack{linkfx::Ore::ZincOre, 5}, std::nullopt}}).id();
};

// What components.get gives at a path, components.mutate takes back at that path: an item by its id, a list
// element by its position.
TEST_F(HoldComponents, WhatIsReadAtAPathIsWrittenBackThere) {
  using linkfx::Ore;
  using linkfx::Stack;
  const json got = read();
  ASSERT_EQ(got["slots"][0]["item"], "zinc_ore") << got.dump();
  // A copy, so got keeps the original state for the restore further down.
  json slot = got["slots"][0];
  slot["quantity"] = 7;
  json r = write("slots.1", slot);
  ASSERT_TRUE(r.contains("result")) << r.dump();
  // Null empties the slot without shortening the list: [zinc 5, empty] became [zinc 5, zinc 7] and
  // now becomes [empty, zinc 7].
  r = write("slots.0", nullptr);
  ASSERT_TRUE(r.contains("result")) << r.dump();
  EXPECT_EQ(world.get<linkfx::Hold>(hold)->slots,
            (std::vector<std::optional<Stack>>{std::nullopt, Stack{Ore::ZincOre, 7}}));
  EXPECT_EQ(read()["slots"][1], slot);
  ASSERT_TRUE(write("", got).contains("result")) << "the whole value back";
  EXPECT_EQ(read(), got);

  struct Case {
    const char* path;
    json value;
  };
  // slots.2 is one past the end of a two-slot list, and a write there does not append.
  const Case refused[] = {{"slots.2", nullptr}, {"slots.1", {{"item", "ZincOre"}, {"quantity", 1}}}};
  for (const Case& c : refused) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(write(c.path, c.value)["error"]["code"], rpc_code::kInvalidParams);
  }
  EXPECT_EQ(read(), got) << "a refused write changes nothing";
}

// A path steps through a list's optional element as the read shows it: a slot holding a stack is the stack.
// Below an empty slot there is nothing to write; the slot itself is written whole.
TEST_F(HoldComponents, AFieldBelowAnOptionalElementIsWrittenWhereItIsRead) {
  using linkfx::Ore;
  using linkfx::Stack;
  struct Written {
    const char* path;
    json value;
    Stack after;
  };
  // The rows build on each other, so their order matters: zinc 5 becomes iron 5, then iron 9, then
  // iron 3.
  const Written written[] = {{"slots.0.item", "iron_ore", Stack{Ore::IronOre, 5}},
                             {"slots.0.quantity", 9, Stack{Ore::IronOre, 9}},
                             {"slots.0.1", 3, Stack{Ore::IronOre, 3}}};
  for (const Written& c : written) {
    SCOPED_TRACE(c.path);
    const json r = write(c.path, c.value);
    ASSERT_TRUE(r.contains("result")) << r.dump();
    EXPECT_EQ(world.get<linkfx::Hold>(hold)->slots[0], c.after);
  }
  EXPECT_EQ(read()["slots"][0]["item"], "iron_ore");

  struct Refused {
    const char* path;
    json value;
    const char* reason;
  };
  // The reason names the step where the walk stops: the empty slot, the stack without that field,
  // or the enum that has nothing below it.
  const Refused refused[] = {
      {"slots.1.item", "zinc_ore", "slots.1 holds no fixture::items::Stack"},
      {"slots.1.0", "zinc_ore", "slots.1 holds no fixture::items::Stack"},
      {"slots.0.colour", "red", "fixture::items::Stack has no field colour"},
      {"slots.0.item.0", "zinc_ore", "fixture::items::Ore has no field 0"},
  };
  const json before = read();
  for (const Refused& c : refused) {
    SCOPED_TRACE(c.path);
    const json r = write(c.path, c.value);
    ASSERT_TRUE(r.contains("error")) << r.dump();
    EXPECT_EQ(r["error"]["code"], rpc_code::kInvalidParams);
    EXPECT_NE(r["error"]["message"].get<std::string>().find(c.reason), std::string::npos) << r.dump();
  }
  EXPECT_EQ(read(), before) << "a refused write changes nothing";
  // The whole slot has to come first; before this write, slots.1.quantity would be refused like
  // the paths above.
  ASSERT_TRUE(write("slots.1", {{"item", "zinc_ore"}, {"quantity", 1}}).contains("result"));
  ASSERT_TRUE(write("slots.1.quantity", 2).contains("result")) << "the slot written whole has fields below it";
  EXPECT_EQ(world.get<linkfx::Hold>(hold)->slots[1], (Stack{Ore::ZincOre, 2}));
}

TEST_F(Components, InsertsRemovesAndQueries) {
  json r =
      call("components.insert",
           {{"entity", other.to_bits()},
            {"components",
             {{kConsumer, {{"demand_mw", 1}, {"powered", false}, {"drawing", true}}}, {kBone, {{"amplitude", 1}}}}}});
  ASSERT_TRUE(r.contains("result")) << r.dump();
  EXPECT_EQ(*world.get<Consumer>(other), (Consumer{1, false, true}));
  EXPECT_EQ(world.get<linkfx::MovingBone>(other)->amplitude, 1.0f);
  // The request gave only amplitude, so speed keeps its default.
  EXPECT_EQ(world.get<linkfx::MovingBone>(other)->speed, 3.0f);

  // A request with one value that does not fit inserts nothing.
  json bad = call("components.insert", {{"entity", building.to_bits()},
                                        {"components", {{kFoot, json::object()}, {kConsumer, {{"demand_mw", 1}}}}}});
  EXPECT_EQ(bad["error"]["code"], rpc_code::kInvalidParams);
  EXPECT_NE(bad["error"]["message"].get<std::string>().find("missing field `powered`"), std::string::npos)
      << bad.dump();
  // Foot came first in the request and was valid by itself, so its absence shows that nothing is
  // inserted until every value has been accepted.
  EXPECT_FALSE(world.has<linkfx::Foot>(building));

  // Both entities now have a Consumer, but other also has the Foot it was spawned with, which
  // leaves building alone.
  json q = call("components.query", {{"components", {kConsumer}}, {"without", {kFoot}}})["result"];
  ASSERT_EQ(q.size(), 1u) << q.dump();
  EXPECT_EQ(q[0]["entity"], building.to_bits());

  call("components.remove", {{"entity", other.to_bits()}, {"components", {kFoot, kConsumer}}});
  EXPECT_FALSE(world.has<linkfx::Foot>(other));
  EXPECT_FALSE(world.has<Consumer>(other));
}

TEST_F(Components, ExtrasInsertRegisteredComponents) {
  const auto& reg = reflect::app_type_registry(world);
  // Starts empty, so whatever it holds afterwards came from the extras.
  const ecs::Entity e = world.spawn_empty().id();
  const json extras = json::parse(
      std::string(R"({"tw_components": [{")") + kFoot + R"(": {}}, {")" + kBone +
      R"(": {"amplitude": 1, "range": 1, "speed": 3, "initialized": false}}, {"fixture::Unknown": {}}, {")" +
      kConsumer + R"(": {"demand_mw": "high"}}]})");
  // Four entries, two inserted: the unknown path and the text given for demand_mw are passed over
  // one by one, whereas components.insert refuses the whole request.
  EXPECT_EQ(insert_extras_components(world, e, extras, reg), 2);
  EXPECT_TRUE(world.has<linkfx::Foot>(e));
  EXPECT_EQ(world.get<linkfx::MovingBone>(e)->amplitude, 1.0f);
  EXPECT_FALSE(world.has<Consumer>(e));
  // Extras without a tw_components key are no error; they insert nothing.
  EXPECT_EQ(insert_extras_components(world, e, json::object(), reg), 0);
}

}  // namespace
}  // namespace tw::editor_link
