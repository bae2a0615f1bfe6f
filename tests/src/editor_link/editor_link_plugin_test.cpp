/*
 * Checks when the editor link's HTTP endpoint opens, that it answers from the game's world, and
 * how its port is chosen. Opening takes both the environment switch and the flag given to the
 * plugin. The environment belongs to the whole process, so the tests that build an app hold an
 * EnvSwitch, declared before the app and therefore restored after the app is gone. The round-trip
 * test sends from a second thread while the test thread keeps updating the app.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "editor_link/plugin.hpp"
#include "game_state_plugins.hpp"

namespace tarn {
namespace {

using namespace std::chrono_literals;

// Sets or clears the switch for one test and puts the old value back.
class EnvSwitch {
 public:
  explicit EnvSwitch(const char* value) {
    // The value is copied into a string because the pointer from getenv may no longer be valid
    // after setenv or unsetenv.
    if (const char* old = std::getenv(kVar)) old_ = old;
    if (value)
      ::setenv(kVar, value, 1);
    else
      ::unsetenv(kVar);
  }
  // An empty optional means the variable did not exist, which is not the same as existing with an
  // empty value, so that case is restored with unsetenv.
  ~EnvSwitch() {
    if (old_)
      ::setenv(kVar, old_->c_str(), 1);
    else
      ::unsetenv(kVar);
  }

 private:
  static constexpr const char* kVar = "TARNWRIGHT_EDITOR_LINK";
  std::optional<std::string> old_;
};

TEST(EditorLinkPlugin, OffUnlessBothSwitchesAreOn) {
  struct Case {
    const char* env;
    bool remote_inspection;
    bool listens;
  };
  // Of these values just "1" turns the link on, and then only together with the plugin's flag;
  // "yes" counts as off.
  const Case cases[] = {
      {nullptr, true, false}, {"0", true, false}, {"yes", true, false}, {"1", false, false}, {"1", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.env ? c.env : "(unset)") + (c.remote_inspection ? " on" : " off"));
    EnvSwitch env(c.env);
    tw::app::App app;
    app.add_plugins(EditorLinkPlugin{c.remote_inspection, 0});
    ASSERT_TRUE(app.world().contains_resource<EditorLinkSettings>());
    // The settings resource exists even when the link is off, and its flag holds the combined
    // result: "0" with true passed in reads back as false.
    EXPECT_EQ(app.world().resource<EditorLinkSettings>().remote_inspection, c.listens);
    const auto* ep = app.world().get_resource<tw::editor_link::EditorLinkEndpoint>();
    EXPECT_EQ(ep != nullptr, c.listens);
    if (ep) {
      EXPECT_TRUE(ep->server->running());
    }
  }
}

TEST(EditorLinkPlugin, EnabledEndpointAnswersTheGameWorld) {
  EnvSwitch env("1");
  tw::app::App app;
  app.add_plugins(EditorLinkPlugin{true, 0});
  app.world().spawn(tw::ecs::Name{"Probe"});
  // The plugin was given port 0, which lets the system pick a free one, so the real number has to
  // be read back from the endpoint.
  const std::uint16_t port = app.world().resource<tw::editor_link::EditorLinkEndpoint>().port();
  ASSERT_NE(port, 0);
  // Post blocks until the reply arrives, so it cannot run on the thread that updates the app. Its
  // 5 s read timeout is shorter than the 10 s loop below, so an unanswered request still ends as
  // an empty string.
  auto f = std::async(std::launch::async, [port]() -> std::string {
    httplib::Client c("127.0.0.1", port);
    c.set_read_timeout(5s);
    auto r = c.Post("/", R"({"jsonrpc":"2.0","method":"entities.list","id":1})", "application/json");
    return r ? r->body : std::string();
  });
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (f.wait_for(1ms) != std::future_status::ready && std::chrono::steady_clock::now() < until) app.update();
  ASSERT_EQ(f.wait_for(0s), std::future_status::ready);
  // With exceptions turned off, an empty or broken body parses to a discarded value, for which
  // contains() is false, so the next assertion fails instead of throwing.
  const auto j = nlohmann::json::parse(f.get(), nullptr, false);
  ASSERT_TRUE(j.contains("result")) << j.dump();
  bool found = false;
  for (const auto& e : j["result"]) found = found || (e.contains("name") && e["name"] == "Probe");
  EXPECT_TRUE(found) << j.dump();
}

TEST(EditorLinkPlugin, APortFromTheEnvironmentOrTheDefault) {
  struct Case {
    const char* text;
    std::uint16_t port;
  };
  // The whole text must be a number from 1 to 65535. Zero, 65536, a sign, trailing letters, an
  // empty text and a leading space all give the default.
  const Case cases[] = {{nullptr, 15702}, {"15703", 15703}, {"1", 1},       {"65535", 65535}, {"0", 15702},
                        {"65536", 15702}, {"-1", 15702},    {"80x", 15702}, {"", 15702},      {" 80", 15702}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "(unset)");
    EXPECT_EQ(editor_link_port(c.text, 15702), c.port);
  }
}

}  // namespace
}  // namespace tarn
