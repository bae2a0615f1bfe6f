/*
 * Drives the JSON-RPC handler directly on an ECS world in memory, with no socket or thread, and
 * checks its answers. The Rpc fixture gives each test a fresh world with a named parent, an
 * unnamed child and one resource. Ordinary requests go through its call helper, which fails the
 * test when no answer comes. Malformed requests, batches and notifications go to handle_rpc as raw
 * JSON, because those tests shape the whole message or expect silence. The last test needs no
 * world: it feeds strings to the two loopback checks.
 */
#include <gtest/gtest.h>

#include <string>

#include "ecs/ecs.hpp"
#include "editor_link/rpc.hpp"
#include "rpc_call.hpp"

namespace tw::editor_link {
namespace {

using json = nlohmann::ordered_json;

// Only the type's name matters to these tests: it has to turn up in the parent's component list.
struct Health {
  int hp = 3;
};
struct Weather {
  bool rain = false;
};

class Rpc : public ::testing::Test {
 protected:
  // The parent comes first because the child's ChildOf needs its id. Nothing here inserts
  // Children, yet the tests expect the parent to have it as a result of that ChildOf.
  Rpc() {
    parent = world.spawn(ecs::Name{"Depot"}, Health{}).id();
    child = world.spawn(ecs::ChildOf{parent}).id();
    world.insert_resource(Weather{});
  }
  // Tests that compare an answer's id with 1 rely on the default id here.
  json call(const std::string& method, json params = nullptr, json id = 1) {
    return call_rpc(world, method, std::move(params), std::move(id));
  }
  // Matches part of a name, so a type name with its namespace in front is found too. A needle must
  // not be contained in another listed name: "ChildOf" is not part of "Children", so looking for
  // it can fail as intended.
  static bool has_name(const json& names, std::string_view needle) {
    for (const auto& n : names)
      if (n.get<std::string>().find(needle) != std::string::npos) return true;
    return false;
  }
  ecs::World world;
  ecs::Entity parent, child;
};

TEST_F(Rpc, ListsEntitiesWithNamesAndComponentTypes) {
  json r = call("entities.list");
  ASSERT_TRUE(r["result"].is_array()) << r.dump();
  EXPECT_EQ(r["id"], 1);
  EXPECT_EQ(r["jsonrpc"], "2.0");
  // The parent and the child; the Weather resource must not be counted as an entity.
  ASSERT_EQ(r["result"].size(), 2u);
  // Points into r, so r has to outlive it. The search by bits keeps the test independent of the
  // order of the list.
  const json* depot = nullptr;
  for (const auto& e : r["result"])
    if (e["entity"] == parent.to_bits()) depot = &e;
  ASSERT_NE(depot, nullptr) << r.dump();
  EXPECT_EQ((*depot)["name"], "Depot");
  EXPECT_EQ((*depot)["id"], parent.to_string());
  EXPECT_TRUE(has_name((*depot)["components"], "Health"));
  EXPECT_TRUE(has_name((*depot)["components"], "Name"));
  EXPECT_TRUE(has_name((*depot)["components"], "Children"));
  EXPECT_FALSE(has_name((*depot)["components"], "ChildOf"));
}

TEST_F(Rpc, GetsOneEntityWithItsParentAndChildren) {
  // The double braces build an object with one key, {"entity": bits}, which is the named form of
  // the params.
  json p = call("entities.get", {{"entity", parent.to_bits()}})["result"];
  EXPECT_EQ(p["name"], "Depot");
  EXPECT_TRUE(p["parent"].is_null());
  EXPECT_EQ(p["children"], json::array({child.to_bits()}));

  // Positional form; an unnamed entity has no "name".
  json c = call("entities.get", json::array({child.to_bits()}))["result"];
  EXPECT_EQ(c["parent"], parent.to_bits());
  EXPECT_FALSE(c.contains("name"));
  EXPECT_TRUE(has_name(c["components"], "ChildOf"));
  EXPECT_TRUE(c["children"].empty());
}

TEST_F(Rpc, ListsResourceTypeNames) {
  json r = call("resources.list")["result"];
  EXPECT_TRUE(has_name(r, "Weather"));
  // Asking again after the removal shows that the list follows the world's present state.
  world.remove_resource<Weather>();
  EXPECT_FALSE(has_name(call("resources.list")["result"], "Weather"));
}

TEST_F(Rpc, DespawnedEntityIsNoLongerFound) {
  // A client may hold such a number after the entity is gone, so the request is sent with bits
  // that were valid once.
  const std::uint64_t bits = child.to_bits();
  world.despawn(child);
  json r = call("entities.get", {{"entity", bits}});
  // Well-formed bits of a dead entity have their own code; bits that are invalid in themselves,
  // such as 0, give kInvalidParams in the table below.
  EXPECT_EQ(r["error"]["code"], rpc_code::kNoSuchEntity);
  EXPECT_EQ(r["id"], 1);
  EXPECT_EQ(call("entities.list")["result"].size(), 1u);
}

TEST_F(Rpc, ErrorsCarryTheRightCodeAndId) {
  struct Case {
    const char* what;
    json request;
    int code;
    // The id the error must carry: the request's own, such as 7 or "a", or null where none can be
    // used, as with a bare 42, an id that is an object or an empty batch.
    json id;
  };
  // The rows go from the envelope inwards: first the message's form, then an unknown method, then
  // the params of a known one. An entity is refused as a string, as a negative number and as 0.
  const Case cases[] = {
      {"not an object", json(42), rpc_code::kInvalidRequest, nullptr},
      {"missing version", json{{"method", "entities.list"}, {"id", 7}}, rpc_code::kInvalidRequest, 7},
      {"wrong version", json{{"jsonrpc", "1.0"}, {"method", "entities.list"}, {"id", 7}}, rpc_code::kInvalidRequest, 7},
      {"method not a string", json{{"jsonrpc", "2.0"}, {"method", 5}, {"id", "a"}}, rpc_code::kInvalidRequest, "a"},
      {"id an object", json{{"jsonrpc", "2.0"}, {"method", "entities.list"}, {"id", json::object()}},
       rpc_code::kInvalidRequest, nullptr},
      {"params a scalar", json{{"jsonrpc", "2.0"}, {"method", "entities.list"}, {"params", 3}, {"id", 2}},
       rpc_code::kInvalidRequest, 2},
      {"empty batch", json::array(), rpc_code::kInvalidRequest, nullptr},
      {"unknown method", json{{"jsonrpc", "2.0"}, {"method", "world.erase"}, {"id", 3}}, rpc_code::kMethodNotFound, 3},
      {"get without entity",
       json{{"jsonrpc", "2.0"}, {"method", "entities.get"}, {"params", json::object()}, {"id", 4}},
       rpc_code::kInvalidParams, 4},
      {"entity a string",
       json{{"jsonrpc", "2.0"}, {"method", "entities.get"}, {"params", {{"entity", "5v0"}}}, {"id", 4}},
       rpc_code::kInvalidParams, 4},
      {"entity negative", json{{"jsonrpc", "2.0"}, {"method", "entities.get"}, {"params", {{"entity", -1}}}, {"id", 4}},
       rpc_code::kInvalidParams, 4},
      {"entity bits invalid",
       json{{"jsonrpc", "2.0"}, {"method", "entities.get"}, {"params", {{"entity", 0}}}, {"id", 4}},
       rpc_code::kInvalidParams, 4},
      {"list with params",
       json{{"jsonrpc", "2.0"}, {"method", "entities.list"}, {"params", {{"all", true}}}, {"id", 5}},
       rpc_code::kInvalidParams, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = handle_rpc(world, c.request);
    // Fatal, because the lines below dereference the optional.
    ASSERT_TRUE(r.has_value());
    ASSERT_TRUE(r->contains("error")) << r->dump();
    EXPECT_FALSE(r->contains("result"));
    EXPECT_EQ((*r)["error"]["code"], c.code);
    EXPECT_TRUE((*r)["error"]["message"].is_string());
    EXPECT_EQ((*r)["id"], c.id);
  }
}

TEST_F(Rpc, BatchesAndNotifications) {
  // It has no id, which is what makes it a notification.
  const json note{{"jsonrpc", "2.0"}, {"method", "entities.list"}};
  // A notification gets no reply, not even for an error.
  EXPECT_FALSE(handle_rpc(world, note).has_value());
  EXPECT_FALSE(handle_rpc(world, json{{"jsonrpc", "2.0"}, {"method", "nope"}}).has_value());
  // A batch of nothing but notifications gives no answer at all, not an empty array.
  EXPECT_FALSE(handle_rpc(world, json::array({note, note})).has_value());

  // Four entries but three answers: the notification drops out, while the bare 1 is no request
  // object and gets an error of its own. The answers keep the order of the batch, so index 1
  // belongs to "n".
  const json batch = json::array({json{{"jsonrpc", "2.0"}, {"method", "resources.list"}, {"id", "r"}}, note,
                                  json{{"jsonrpc", "2.0"}, {"method", "nope"}, {"id", "n"}}, 1});
  auto r = handle_rpc(world, batch);
  ASSERT_TRUE(r.has_value());
  ASSERT_EQ(r->size(), 3u) << r->dump();
  EXPECT_EQ((*r)[0]["id"], "r");
  EXPECT_TRUE((*r)[0].contains("result"));
  EXPECT_EQ((*r)[1]["error"]["code"], rpc_code::kMethodNotFound);
  EXPECT_EQ((*r)[2]["error"]["code"], rpc_code::kInvalidRequest);
}

TEST(Loopback, HostAndOriginRules) {
  struct Case {
    const char* value;
    bool host;
    bool origin;  // the same text behind "http://"
  };
  const Case cases[] = {
      {"127.0.0.1", true, true},
      {"127.0.0.1:15702", true, true},
      {"localhost:15702", true, true},
      {"LocalHost", true, true},
      {"[::1]:15702", true, true},
      {"[::1]", true, true},
      {"", false, false},
      {"evil.example", false, false},
      {"evil.example:15702", false, false},
      {"localhost.evil.example", false, false},
      {"127.0.0.1.evil.example", false, false},
      {"127.0.0.2", false, false},
      {"192.168.1.10:15702", false, false},
      {"localhost:", false, false},
      {"localhost:abc", false, false},
      {"localhost:15702:1", false, false},
      {"[::2]:15702", false, false},
      {"[::1]x", false, false},
      {"[::1", false, false},
      {"localhost/path", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(is_loopback_host(c.value), c.host);
    EXPECT_EQ(is_loopback_origin(std::string("http://") + c.value), c.origin);
  }
  // An origin needs a scheme, and only http and https are seen to pass: the bare host and the file
  // scheme fail. Browsers send the text "null" for an origin they will not name.
  EXPECT_TRUE(is_loopback_origin("https://localhost:8443"));
  EXPECT_FALSE(is_loopback_origin("null"));
  EXPECT_FALSE(is_loopback_origin("localhost"));
  EXPECT_FALSE(is_loopback_origin("file://localhost"));
}

}  // namespace
}  // namespace tw::editor_link
