// Resources read by their registered name: an app state's current value.
#include <gtest/gtest.h>

#include "app/state.hpp"
#include "ecs/ecs.hpp"
#include "editor_link/rpc.hpp"
#include "reflect/registry.hpp"
#include "rpc_call.hpp"

namespace linkrfx {

// Reads an app state through resources.get by its registered name and checks the value or the
// exact refusal. The fixture sets up the type registry but inserts no state, so a test that wants
// a value must insert the resource before calling.
enum class Screen : std::uint8_t { Title, Options, Playing };
TW_ENUM(Screen, Title, Options, Playing)
TW_REFLECT(Screen, "fixture::flow", tw::reflect::kState)
TW_REFLECT_REGISTER(Screen)

}  // namespace linkrfx

namespace tw::editor_link {
namespace {

using json = nlohmann::ordered_json;
using linkrfx::Screen;

// The registered name wraps the enum's reflected path in the state template; the enum's path alone
// is not a resource name.
constexpr const char* kScreenState = "tw::app::State<fixture::flow::Screen>";

class Resources : public ::testing::Test {
 protected:
  Resources() { reflect::app_type_registry(world); }
  json call(json params) { return call_rpc(world, "resources.get", std::move(params)); }
  ecs::World world;
};

TEST_F(Resources, AStateReadsAsItsCurrentValue) {
  world.insert_resource(app::State<Screen>(Screen::Options));
  EXPECT_EQ(call({{"resource", kScreenState}})["result"], "Options");
  // Inserting again replaces the earlier state, so this read shows the value is taken at the time
  // of the request.
  world.insert_resource(app::State<Screen>(Screen::Playing));
  EXPECT_EQ(call({{"resource", kScreenState}})["result"], "Playing");
}

TEST_F(Resources, RequestsThatReadNothingAreAnsweredWithTheReason) {
  struct Case {
    const char* what;
    json params;
    int code;
    const char* message;
  };
  // A registered name whose resource is absent gets its own code; an unknown, missing or
  // non-string name counts as invalid parameters, the last two with the same usage message.
  const Case cases[] = {
      {"a registered state the world lacks",
       {{"resource", kScreenState}},
       rpc_code::kNoSuchResource,
       "The world has no tw::app::State<fixture::flow::Screen>"},
      {"a name nothing registered",
       {{"resource", "tw::app::State<fixture::flow::Weather>"}},
       rpc_code::kInvalidParams,
       "Unknown resource tw::app::State<fixture::flow::Weather>"},
      {"the state type's own path",
       {{"resource", "fixture::flow::Screen"}},
       rpc_code::kInvalidParams,
       "Unknown resource fixture::flow::Screen"},
      {"no name", json::object(), rpc_code::kInvalidParams,
       "resources.get needs {\"resource\": <registered resource name>}"},
      {"a name that is no string",
       {{"resource", 7}},
       rpc_code::kInvalidParams,
       "resources.get needs {\"resource\": <registered resource name>}"},
  };
  for (const Case& c : cases) {
    const json r = call(c.params);
    ASSERT_TRUE(r.contains("error")) << c.what << ": " << r.dump();
    EXPECT_EQ(r["error"]["code"], c.code) << c.what;
    // The whole message is compared, so rewording a reply means changing the table too.
    EXPECT_EQ(r["error"]["message"], c.message) << c.what;
  }
}

}  // namespace
}  // namespace tw::editor_link
