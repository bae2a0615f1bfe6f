/*
 * Exercises the log file that one run leaves behind and the next start reads. A table of file
 * contents checks the crash verdict and the text kept for a report, and a real logging run checks
 * that shutdown leaves the clean-exit line on disk. Each file test builds its own DataHome and
 * hands its env to the code under test, so writer and reader have to agree on the path. The last
 * test touches no file and covers how a log target picks its level.
 */
#include "crash_logging/log_file.hpp"

#include <gtest/gtest.h>

#include <unistd.h>
#include <fstream>
#include <sstream>

#include "log/log.hpp"
#include "support/data_home.hpp"

using namespace tarn;
namespace fs = std::filesystem;

using tw::test::DataHome;
using tw::test::slurp;

TEST(PreviousLog, DecidesCrashAndReportText) {
  struct Case {
    const char* name;
    std::optional<std::string> file;  // nothing: no file at all
    bool crashed;
  };
  // A crash verdict needs a readable file without "Exiting cleanly" in it. The marker may sit
  // inside a line or have more lines after it; an empty file counts as a crash, while a missing
  // file or one with invalid UTF-8 does not.
  const Case cases[] = {
      {"absent", std::nullopt, false},
      {"clean only line", "Exiting cleanly\n", false},
      {"clean, more lines after", "a\nINFO Exiting cleanly\nthen it died\n", false},
      {"marker inside a line", "2026 INFO tarnwright: Exiting cleanly now", false},
      {"crash", "line one\nline two\n", true},
      {"empty file", "", true},
      {"crlf lines", "started\r\nworking\r\n", true},
      {"not utf-8", "started\n\xff\xfe broken\n", false},
  };
  for (const auto& c : cases) {
    DataHome home;
    if (c.file) home.write_log(*c.file);
    EXPECT_EQ(previous_session_crashed(home.env), c.crashed) << c.name;
    auto text = read_previous_log(home.env);
    // The text is compared byte for byte, so the CRLF case fails if line endings are translated on
    // the way.
    if (c.file && c.crashed) {
      ASSERT_TRUE(text.has_value()) << c.name;
      EXPECT_EQ(*text, *c.file) << c.name;
    }
    // This also runs for the "absent" case, so clearing has to cope with a file that was never
    // there.
    clear_log_file(home.env);
    EXPECT_FALSE(fs::exists(home.log_path())) << c.name;
  }
}

TEST(PreviousLog, LogDirectoryIsCreatedUnderDataHome) {
  DataHome home;
  const auto dir = log_directory(home.env);
  EXPECT_EQ(dir, home.root / "tarnwright" / "logs");
  EXPECT_TRUE(fs::is_directory(dir));
}

TEST(FileLogLayer, ShutdownFlushesTheLastLine) {
  DataHome home;
  tw::log::Settings settings;
  settings.console = false;
  settings.extra_sinks.push_back(file_log_layer(home.env));
  tw::log::init(std::move(settings));
  for (int i = 0; i < 500; ++i) spdlog::info("frame {}", i);
  spdlog::info("Exiting cleanly");
  // The file is read while the process still runs, so shutdown itself must push out whatever is
  // buffered.
  tw::log::shutdown();
  const auto text = slurp(home.log_path());
  ASSERT_GE(text.size(), 16u);
  EXPECT_NE(text.find("frame 499"), std::string::npos);
  // Searching back from size - 2 skips the final newline: in "a\nb\n" the search starts at index 2
  // and finds the newline at 1, just ahead of "b". The size check above keeps the subtraction from
  // wrapping; 16 is the marker's 15 characters plus a newline.
  const auto last_line_start = text.rfind('\n', text.size() - 2);
  EXPECT_NE(text.find("Exiting cleanly", last_line_start), std::string::npos) << text.substr(last_line_start);
  EXPECT_EQ(text.find("\x1b["), std::string::npos) << "colour codes in the file";
  // The next start sees a clean exit.
  EXPECT_FALSE(previous_session_crashed(home.env));
}

TEST(LogFilter, LongestPrefixWins) {
  tw::log::Filter f;
  f.default_level = tw::log::Level::info;
  f.targets = {{"render", tw::log::Level::info}, {"render::gl", tw::log::Level::err}, {"ecs", tw::log::Level::warn}};
  EXPECT_EQ(f.level_for("render::gl"), tw::log::Level::err);
  EXPECT_EQ(f.level_for("render::gl::shader"), tw::log::Level::err);
  EXPECT_EQ(f.level_for("render::mesh"), tw::log::Level::info);
  EXPECT_EQ(f.level_for("ecs"), tw::log::Level::warn);
  // "ecsx" starts with the letters of "ecs" but is another target: a prefix matches the whole name
  // or up to a "::", so this one falls back to the default level.
  EXPECT_EQ(f.level_for("ecsx"), tw::log::Level::info);
  EXPECT_EQ(f.level_for("tarnwright"), tw::log::Level::info);
}
