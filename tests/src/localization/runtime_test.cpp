// The localisation runtime in an app: following the language setting, publishing LoadedLocalization, the
// loader's failures and the logged load failures.
#include <gtest/gtest.h>

#include <spdlog/sinks/ostream_sink.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>

#include "app/app.hpp"
#include "asset/server.hpp"
#include "locale_doc.hpp"
#include "localization/runtime/runtime.hpp"
#include "log/log.hpp"
#include "settings/settings.hpp"

namespace {

using namespace tarn;
using tarn::LanguageCode;
using tarn::SettingsGlobal;
using tarn::testing::read_asset;
using tw::asset::AssetServer;

// An asset source over files in memory whose reads of one path can be held back, so a test can look at the
// frames in which that file is still loading.
class HeldReader final : public tw::asset::AssetReader {
 public:
  // The spans that read() returns point straight into these strings, and the tests fill the map
  // without taking the lock. An entry must therefore be in place before its load starts and stay
  // unchanged while the load runs.
  std::map<std::string, std::string, std::less<>> files;

  // Holds one path at a time; a second call replaces the first. It has to come before the change
  // that starts the load, or the read may already be through.
  void hold(std::string path) {
    std::lock_guard lock(mutex_);
    held_ = std::move(path);
  }
  void release() {
    {
      std::lock_guard lock(mutex_);
      held_.clear();
    }
    cv_.notify_all();
  }
  std::size_t reads(std::string_view path) const {
    std::lock_guard lock(mutex_);
    auto it = reads_.find(std::string(path));
    return it == reads_.end() ? 0 : it->second;
  }

  std::optional<std::span<const std::uint8_t>> read(std::string_view path) const override {
    std::unique_lock lock(mutex_);
    // Counted before the wait and before the lookup, so held reads and reads of absent files count
    // as well.
    ++reads_[std::string(path)];
    // Waiting gives up the mutex, so the test thread can still call hold(), release() and reads().
    // After ten seconds the read goes on even if its path is still held, so a forgotten release()
    // delays a test but does not hang it.
    cv_.wait_for(lock, std::chrono::seconds(10), [&] { return held_ != path; });  // bounded
    auto it = files.find(path);
    if (it == files.end()) return std::nullopt;
    return std::span(reinterpret_cast<const std::uint8_t*>(it->second.data()), it->second.size());
  }
  std::optional<std::span<const std::uint8_t>> read_meta(std::string_view) const override { return std::nullopt; }
  bool is_directory(std::string_view) const override { return false; }
  std::optional<std::vector<std::string>> list_directory(std::string_view) const override { return std::nullopt; }

 private:
  // `mutable`, because read() is const in the interface and yet has to lock, wait and count.
  // `mutex_` guards `reads_` and `held_`.
  mutable std::mutex mutex_;
  mutable std::condition_variable cv_;
  mutable std::map<std::string, std::size_t> reads_;
  std::string held_;
};

// How often LoadedLocalization was seen changed, by a system running after the runtime each frame.
struct Observed {
  int changes = 0;
};

class Runtime : public ::testing::Test {
 protected:
  std::shared_ptr<HeldReader> reader = std::make_shared<HeldReader>();
  // The log sink keeps a reference to this stream, so logging has to be shut down before the
  // fixture is destroyed, which TearDown does.
  std::ostringstream log_text;
  tw::app::App app;
  std::optional<AssetServer> server;

  void SetUp() override {
    tw::log::Settings ls;
    ls.console = false;
    ls.extra_sinks.push_back(std::make_shared<spdlog::sinks::ostream_sink_mt>(log_text));
    tw::log::init(std::move(ls));

    reader->files["locales/en-US.toml"] = read_asset("locales/en-US.toml");
    reader->files["locales/de-DE.toml"] = read_asset("locales/de-DE.toml");
    server.emplace(reader, 1);
    register_localization_loader(*server);
    // The app gets a copy, yet both work on the same loads: settle() waits on the fixture's
    // server, and the app's one hands over the results in PreUpdate.
    app.insert_resource(*server);
    app.add_systems(tw::app::PreUpdate, [](tw::ecs::Res<AssetServer> s) { s->update(); });
    app.add_plugins(LocalizationRuntimePlugin{});
    app.insert_resource(Observed{});
    app.add_systems(tw::app::PostUpdate,
                    [](std::optional<tw::ecs::Res<LoadedLocalization>> l, tw::ecs::ResMut<Observed> o) {
                      // LoadedLocalization does not exist until the first tree is published, hence
                      // the optional. A needless rewrite of the same texts would show up as an
                      // extra count.
                      if (l && (*l).is_changed()) ++o->changes;
                    });
  }
  void TearDown() override {
    // A read still held would keep wait_idle() waiting, so it is let go first. The log is closed
    // last, because loads that finish here may still write to it.
    reader->release();
    server->wait_idle();
    tw::log::shutdown();
  }

  void frame() { app.update(std::chrono::milliseconds(16)); }
  // Lets the background loads finish, then runs a frame that publishes them.
  void settle() {
    // A fatal assertion in a helper returns from the helper only, so after a timeout the calling
    // test runs on without this frame.
    ASSERT_TRUE(server->wait_idle(std::chrono::seconds(10)));
    frame();
  }
  void set_language(LanguageCode l) { app.world().resource_mut<SettingsGlobal>().language.language_code = l; }
  const LocalizationRuntimeState& state() { return app.world().resource<LocalizationRuntimeState>(); }
  const LoadedLocalization* loaded() { return app.world().get_resource<LoadedLocalization>(); }
  int changes() { return app.world().resource<Observed>().changes; }
  std::string logs() {
    // Closing the log first gets pending lines into `log_text`. Nothing is captured afterwards, so
    // a test calls this at its end, and TearDown then shuts the log down a second time.
    tw::log::shutdown();
    return log_text.str();
  }
  static Localization file(const char* path) {
    return tw::serial::toml::from_str<Localization>(read_asset(path)).value();
  }
};

TEST_F(Runtime, WaitsForSettingsThenLoadsTheConfiguredLanguage) {
  // Without settings no language is known, and even several frames must not fall back to a default
  // and start a load.
  for (int i = 0; i < 3; ++i) frame();
  EXPECT_FALSE(state().requested_language);
  EXPECT_FALSE(state().handle);
  EXPECT_EQ(loaded(), nullptr);
  EXPECT_EQ(reader->reads("locales/en-US.toml"), 0u);

  app.insert_resource(tarn::default_settings());  // en-US
  frame();
  EXPECT_EQ(state().requested_language, LanguageCode::EnUS);
  settle();
  ASSERT_NE(loaded(), nullptr);
  EXPECT_EQ(static_cast<const Localization&>(*loaded()), file("locales/en-US.toml"));
  EXPECT_EQ(state().applied_language, LanguageCode::EnUS);
  EXPECT_TRUE(state().handle);  // the asset stays loaded while its language is the requested one
  EXPECT_EQ(changes(), 1);
  for (int i = 0; i < 3; ++i) frame();
  EXPECT_EQ(reader->reads("locales/en-US.toml"), 1u);  // exactly one load
  EXPECT_EQ(changes(), 1);
}

TEST_F(Runtime, GermanAtStartUp) {
  SettingsGlobal s = tarn::default_settings();
  s.language.language_code = LanguageCode::DeDE;
  app.insert_resource(s);
  frame();
  settle();
  ASSERT_NE(loaded(), nullptr);
  EXPECT_EQ(loaded()->core.ui.topbar.view_modes.power, "STROM");
  // No read of the English file shows that the German setting is followed from the start, without
  // loading English as a stopgap.
  EXPECT_EQ(reader->reads("locales/en-US.toml"), 0u);
}

TEST_F(Runtime, SwitchingEnglishGermanEnglish) {
  app.insert_resource(tarn::default_settings());
  frame();
  settle();
  ASSERT_EQ(changes(), 1);

  // Another setting changes: nothing is requested, the texts are not marked.
  app.world().resource_mut<SettingsGlobal>().sound.master_volume = 0.25f;
  for (int i = 0; i < 3; ++i) frame();
  EXPECT_EQ(changes(), 1);
  EXPECT_EQ(reader->reads("locales/de-DE.toml"), 0u);

  // To German: the English texts stay until the German file has loaded, then change once.
  reader->hold("locales/de-DE.toml");
  set_language(LanguageCode::DeDE);
  for (int i = 0; i < 3; ++i) frame();
  EXPECT_EQ(state().requested_language, LanguageCode::DeDE);
  EXPECT_EQ(state().applied_language, LanguageCode::EnUS);
  EXPECT_EQ(loaded()->core.ui.topbar.current_focus, "Current Focus");
  EXPECT_EQ(changes(), 1);
  reader->release();
  settle();
  EXPECT_EQ(static_cast<const Localization&>(*loaded()), file("locales/de-DE.toml"));
  EXPECT_EQ(state().applied_language, LanguageCode::DeDE);
  EXPECT_EQ(changes(), 2);
  frame();
  EXPECT_EQ(changes(), 2);

  // Back to English.
  set_language(LanguageCode::EnUS);
  frame();
  settle();
  EXPECT_EQ(static_cast<const Localization&>(*loaded()), file("locales/en-US.toml"));
  EXPECT_EQ(state().applied_language, LanguageCode::EnUS);
  EXPECT_EQ(changes(), 3);

  // Choosing the applied language again requests nothing.
  const std::size_t english_reads = reader->reads("locales/en-US.toml");
  // The count is compared with one taken just before and not with a fixed number, since the
  // English file was already requested twice in this test.
  set_language(LanguageCode::EnUS);
  for (int i = 0; i < 3; ++i) frame();
  EXPECT_EQ(reader->reads("locales/en-US.toml"), english_reads);
  EXPECT_EQ(changes(), 3);
}

TEST_F(Runtime, SwitchingBackBeforeTheOtherFileLoadedPublishesNothing) {
  app.insert_resource(tarn::default_settings());
  frame();
  settle();
  ASSERT_EQ(changes(), 1);

  reader->hold("locales/de-DE.toml");
  set_language(LanguageCode::DeDE);
  // This frame starts the German load, and the next one takes the request back while the read is
  // still held. The German result then arrives when it is no longer the requested language.
  frame();
  set_language(LanguageCode::EnUS);
  frame();
  EXPECT_EQ(state().requested_language, LanguageCode::EnUS);
  reader->release();
  settle();
  for (int i = 0; i < 3; ++i) frame();
  EXPECT_EQ(loaded()->core.ui.topbar.current_focus, "Current Focus");
  EXPECT_EQ(state().applied_language, LanguageCode::EnUS);
  EXPECT_EQ(changes(), 1);  // the German tree was never published
}

TEST_F(Runtime, AFailedLoadIsLoggedOnceAndKeepsTheTexts) {
  // `view_layer` has no default, so this is valid TOML that fails as a locale. It replaces the
  // German file from SetUp before anything has asked for it.
  reader->files["locales/de-DE.toml"] =
      tarn::testing::LocaleDoc::english().remove("[core.ui.topbar]", "view_layer").text();
  app.insert_resource(tarn::default_settings());
  frame();
  settle();
  ASSERT_EQ(changes(), 1);

  set_language(LanguageCode::DeDE);
  frame();
  settle();
  for (int i = 0; i < 3; ++i) frame();
  EXPECT_FALSE(state().handle);
  EXPECT_EQ(state().requested_language, LanguageCode::DeDE);
  EXPECT_EQ(state().applied_language, LanguageCode::EnUS);
  EXPECT_EQ(static_cast<const Localization&>(*loaded()), file("locales/en-US.toml"));
  EXPECT_EQ(changes(), 1);
  EXPECT_EQ(reader->reads("locales/de-DE.toml"), 1u);  // no retry while the setting stays German

  // Back to the applied language: requested again, nothing republished.
  set_language(LanguageCode::EnUS);
  frame();
  settle();
  EXPECT_EQ(changes(), 1);

  const std::string text = logs();
  const std::string line = "Failed to load localization for language DeDE at path locales/de-DE.toml";
  const std::size_t first = text.find(line);
  ASSERT_NE(first, std::string::npos) << text;
  // Searching again from one place past the first hit would find a second report; npos means there
  // was exactly one.
  EXPECT_EQ(text.find(line, first + 1), std::string::npos) << "reported more than once:\n" << text;
  EXPECT_NE(text.find("missing field `view_layer`"), std::string::npos) << "the asset system logs the cause";
}

TEST_F(Runtime, LocalizationChangedCondition) {
  app.insert_resource(Observed{});
  struct Refreshes {
    int count = 0;
  };
  app.insert_resource(Refreshes{});
  app.add_systems(tw::app::PostUpdate,
                  tw::app::systems([](tw::ecs::ResMut<Refreshes> r) { ++r->count; }).run_if(localization_changed()));
  frame();
  EXPECT_EQ(app.world().resource<Refreshes>().count, 0);  // no texts yet
  app.insert_resource(tarn::default_settings());
  frame();
  settle();
  // The texts do not change in this frame, so a condition that stayed true after the publishing
  // would raise the count to 2.
  frame();
  EXPECT_EQ(app.world().resource<Refreshes>().count, 1);
}

// The loader's own failures, as the asset system reports them.
TEST(LocalizationLoader, Failures) {
  auto files = std::make_shared<HeldReader>();
  // The byte 0xFF never occurs in UTF-8, so this file fails before its TOML matters. The next one
  // is valid UTF-8 with an unclosed table header and fails in the parser.
  files->files["locales/bad-utf8.toml"] = std::string("[general]\ngame_name = \"\xff\"\n");
  files->files["locales/broken.toml"] = "[general\n";
  files->files["locales/en-US.toml"] = read_asset("locales/en-US.toml");
  AssetServer server(files, 1);
  register_localization_loader(server);
  auto utf8 = server.load<Localization>("locales/bad-utf8.toml");
  auto broken = server.load<Localization>("locales/broken.toml");
  auto missing = server.load<Localization>("locales/fr-FR.toml");
  auto good = server.load<Localization>("locales/en-US.toml");
  ASSERT_TRUE(server.wait_idle(std::chrono::seconds(10)));
  // No app runs here, so the finished loads are handed over by calling update() directly, before
  // the states are read.
  server.update();
  EXPECT_EQ(server.load_state(utf8.untyped()), tw::asset::LoadState::Failed);
  // rfind(prefix, 0) can match only at position 0, so a result of 0 means that the reason starts
  // with the prefix. The rest of the wording is left open.
  EXPECT_EQ(server.first_failure(utf8.untyped())->reason.rfind("Could not interpret as UTF-8: ", 0), 0u)
      << server.first_failure(utf8.untyped())->reason;
  EXPECT_EQ(server.load_state(broken.untyped()), tw::asset::LoadState::Failed);
  EXPECT_EQ(server.first_failure(broken.untyped())->reason.rfind("Could not parse TOML: TOML parse error at line 1", 0),
            0u)
      << server.first_failure(broken.untyped())->reason;
  // The reader has no entry for this path and returns no data, which ends in the same state as a
  // bad file. The good file beside it still loads.
  EXPECT_EQ(server.load_state(missing.untyped()), tw::asset::LoadState::Failed);
  EXPECT_EQ(server.load_state(good.untyped()), tw::asset::LoadState::Loaded);
  ASSERT_NE(server.get(good), nullptr);
  EXPECT_EQ(server.get(good)->general.game_name, "Tarnwright");
}

}  // namespace
