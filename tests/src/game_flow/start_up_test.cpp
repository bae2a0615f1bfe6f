// Start-up judgement of the previous log and the clean-exit line.
#include <gtest/gtest.h>

#include <unistd.h>
#include <fstream>
#include <sstream>

#include "app/app.hpp"
#include "crash_logging/log_file.hpp"
#include "game_state.hpp"
#include "game_state_plugins.hpp"
#include "log/log.hpp"
#include "support/data_home.hpp"

namespace fs = std::filesystem;

using tw::test::DataHome;
using tw::test::slurp;

// Each case starts from a fresh DataHome, and the value returned by take_previous_crash_log goes
// straight into insert_pending_crash_report, so the verdict and its hand-over to the world are
// checked together.
TEST(StartUp, PreviousLogDecidesPendingReport) {
  struct Case {
    const char* name;
    // nullopt writes no file at all, while an empty string writes an empty one. The outcomes
    // differ: no file means no report, an empty file means a report with empty text.
    std::optional<std::string> file;
    std::optional<std::string> pending;
  };
  // The marker clears a log wherever it stands, even with lines after it. Bytes that are not valid
  // UTF-8 give no report although the marker is missing.
  const Case cases[] = {
      {"absent", std::nullopt, std::nullopt},
      {"clean last line", "a\nINFO tarnwright: Exiting cleanly\n", std::nullopt},
      {"marker mid-file", "a\nExiting cleanly\nlater lines\n", std::nullopt},
      {"killed", "line one\nline two\n", std::string("line one\nline two\n")},
      {"empty", "", std::string()},
      {"invalid utf-8", std::string("ab\xff\xfe\n"), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DataHome home;
    if (c.file) home.write_log(*c.file);
    std::optional<std::string> got = tarn::take_previous_crash_log(home.env);
    EXPECT_EQ(got, c.pending);
    EXPECT_FALSE(fs::exists(home.log_path())) << "the old log must be removed";

    // The pending text reaches the world before the first frame.
    tw::app::App app;
    // The call is made with nullopt too, so the cases without a report also prove that no resource
    // is inserted.
    tarn::insert_pending_crash_report(app, got);
    EXPECT_EQ(app.world().contains_resource<tarn::CrashReportPending>(), c.pending.has_value());
    if (c.pending) {
      EXPECT_EQ(app.world().resource<tarn::CrashReportPending>().log_contents, *c.pending);
    }
  }
}

// The order matters: the old log is taken before logging starts, one frame runs with two exit
// messages, logging shuts down, and only then is the file read.
TEST(StartUp, NewLogStartsEmptyAndEndsWithCleanExit) {
  DataHome home;
  home.write_log("old run\nno marker\n");
  ASSERT_TRUE(tarn::take_previous_crash_log(home.env).has_value());
  tarn::init_logging(home.env);
  ASSERT_TRUE(fs::exists(home.log_path()));
  EXPECT_EQ(slurp(home.log_path()).find("old run"), std::string::npos);
  {
    tw::app::App app;
    app.add_plugins(tw::app::MinimalPlugins{});
    // Running in Last puts the handler after the Update system below, so both messages are there
    // within the single update.
    app.add_systems(tw::app::Last, tarn::handle_clean_exit);
    app.add_systems(tw::app::Update, [](tw::ecs::MessageWriter<tw::app::AppExit> w) {
      w.write(tw::app::AppExit::success());
      w.write(tw::app::AppExit::success());
    });
    app.update(std::chrono::milliseconds(16));
  }
  tw::log::shutdown();
  std::string text = slurp(home.log_path());
  // Two exit messages in one frame: two lines, and the marker is the last line.
  std::size_t first = text.find("Exiting cleanly");
  ASSERT_NE(first, std::string::npos);
  // The search resumes one character past the first hit, otherwise it would find the same line
  // again.
  EXPECT_NE(text.find("Exiting cleanly", first + 1), std::string::npos);
  ASSERT_FALSE(text.empty());
  // Dropping the final newline lets rfind stop at the one before the last line: "a\nb\n" becomes
  // "a\nb", and the text after its newline is "b".
  std::string trimmed = text.substr(0, text.size() - 1);
  EXPECT_NE(trimmed.substr(trimmed.rfind('\n') + 1).find("Exiting cleanly"), std::string::npos);
  // The next start judges this log clean.
  EXPECT_FALSE(tarn::previous_session_crashed(home.env));
  // Logging was shut down above, so it is started again for whatever runs next in this process.
  tw::log::init({});
}

TEST(StartUp, DespawnScreenRemovesMarkedTrees) {
  struct OnTestScreen {};
  tw::app::App app;
  auto& w = app.world();
  tw::ecs::Entity root = w.spawn(OnTestScreen{}).id();
  // The child carries no OnTestScreen itself, so it can only go through its link to the root.
  tw::ecs::Entity child = w.spawn(tw::ecs::ChildOf{root}).id();
  tw::ecs::Entity other = w.spawn(tw::ecs::Name{"keep"}).id();
  w.run_system_once(tarn::despawn_screen<OnTestScreen>);
  // Applies any queued despawns before the entities are looked up.
  w.flush();
  EXPECT_FALSE(w.contains(root));
  EXPECT_FALSE(w.contains(child));
  EXPECT_TRUE(w.contains(other));
}

TEST(StartUp, CommandLineSortsKnownOptionsFromUnknownOnes) {
  struct Case {
    std::vector<const char*> args;
    bool start_game;
    bool help;
    // Unknown arguments keep their command-line order, with known options taken out from between
    // them. Matching is exact: "--HELP" and "--start-game=1" both count as unknown.
    std::vector<std::string> unknown;
  };
  const Case cases[] = {
      {{}, false, false, {}},
      {{"--start-game"}, true, false, {}},
      {{"--help"}, false, true, {}},
      {{"-h", "--start-game"}, true, true, {}},
      {{"--frobnicate", "--start-game", "x"}, true, false, {"--frobnicate", "x"}},
      {{"--HELP", "-help", "--start-game=1"}, false, false, {"--HELP", "-help", "--start-game=1"}},
  };
  for (const Case& c : cases) {
    // argv[0] is the program name, so the case without arguments still passes an argc of 1.
    std::vector<const char*> argv{"tarnwright"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(testing::PrintToString(std::vector<std::string>(c.args.begin(), c.args.end())));
    const tarn::AppOptions o = tarn::parse_app_options(int(argv.size()), argv.data());
    EXPECT_EQ(o.start_game, c.start_game);
    EXPECT_EQ(o.help, c.help);
    EXPECT_EQ(o.unknown, c.unknown);
  }
  // The usage names every option the parser knows.
  for (const char* option : {"--start-game", "-h", "--help"})
    EXPECT_NE(tarn::usage_text().find(option), std::string::npos) << option;
}
