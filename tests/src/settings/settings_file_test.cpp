/*
 * Runs the reading, repair and saving of the settings file against a real directory tree. The
 * fixture gives its tests a private configuration home, a fake set of environment variables and a
 * log captured in memory. Tests put bytes on disk, call read_settings_file or save_settings_file,
 * and compare the returned record, the file, its backups and the log lines. Expected files come
 * from the golden text, often with one piece replaced. Fetching the captured log stops the logger,
 * so a test that needs later lines must start it again.
 */
#include "settings/file.hpp"
#include "settings/systems.hpp"
#include "splash_screen/load_settings.hpp"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "log/log.hpp"
#include "serial/toml.hpp"
#include "src/settings/golden.hpp"

using namespace tarn;
namespace fs = std::filesystem;

namespace {

// A file that cannot be opened gives an empty string, so comparing with a non-empty expected text
// also proves that the file exists.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Replaces existing contents. The stream is a temporary, so the bytes are flushed and the file is
// closed before the code under test opens it.
void spit(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

constexpr const char* kWarning = "Error parsing config file ";

// A configuration home of its own, chosen environment variables, and the log lines written meanwhile.
class SettingsFile : public ::testing::Test {
 protected:
  fs::path root;
  // The whole environment the code under test is given; a variable that is not in the map counts
  // as unset, whatever the real process has.
  std::map<std::string, std::string> vars;
  // The sink writes into this stream by reference, so the logger has to be shut down before the
  // fixture is destroyed.
  std::ostringstream log_text;

  void SetUp() override {
    root = fs::temp_directory_path() / ("tw_settings_test_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    fs::create_directories(root);
    vars["XDG_CONFIG_HOME"] = root.string();
    vars["HOME"] = root.string();
    restart_log();
  }
  // Log lines from here on only.
  void restart_log() {
    // Shutting down first drains pending lines; otherwise they could still arrive after the text
    // is cleared.
    tw::log::shutdown();
    log_text.str("");
    tw::log::Settings ls;
    ls.console = false;
    ls.extra_sinks.push_back(std::make_shared<spdlog::sinks::ostream_sink_mt>(log_text));
    tw::log::init(std::move(ls));
  }
  void TearDown() override {
    tw::log::shutdown();
    fs::remove_all(root);
  }

  // The map is copied into the lambda, so a lookup keeps the variables as they were when env() was
  // called; later changes to vars need a new call.
  tw::platform::EnvLookup env() const {
    return [v = vars](const char* name) -> std::optional<std::string> {
      auto it = v.find(name);
      if (it == v.end()) return std::nullopt;
      return it->second;
    };
  }
  SettingsEnvironment environment(std::vector<MonitorSize> monitors = {}) const { return {env(), std::move(monitors)}; }
  fs::path dir() const { return root / "tarnwright"; }
  fs::path file() const { return dir() / "config.toml"; }
  fs::path backup() const { return dir() / "config.toml.bak"; }
  // Nothing logged after this call is captured until restart_log runs, so it belongs after the
  // reads and saves to be checked.
  std::string logs() {
    tw::log::shutdown();  // drains the writer
    return log_text.str();
  }
  static std::string golden(const std::string& language = "en-US") {
    return golden_default_file(local_host_name(), language);
  }
};

// Cuts from the header through the blank line that ends the table: "[a]\nx = 1\n\n[b]\n" without
// "[a]" is "[b]\n". The last table has no blank line after it and is cut to the end of the text.
// The header must be present; sub-tables stay, since they have headers of their own.
std::string without_table(std::string text, const std::string& header) {
  const std::size_t pos = text.find(header + "\n");
  EXPECT_NE(pos, std::string::npos);
  std::size_t end = text.find("\n\n", pos);
  end = end == std::string::npos ? text.size() : end + 2;
  text.erase(pos, end - pos);
  return text;
}

}  // namespace

TEST_F(SettingsFile, FirstStartCreatesTheDirectoryAndAFileInTheSystemLanguage) {
  vars["LANG"] = "de_DE.UTF-8";
  ASSERT_FALSE(fs::exists(dir()));
  const SettingsGlobal s = read_settings_file(environment());
  EXPECT_EQ(s.language.language_code, LanguageCode::DeDE);
  EXPECT_EQ(slurp(file()), golden("de-DE"));
  EXPECT_FALSE(fs::exists(backup()));
  SettingsGlobal expect = default_settings();
  expect.language.language_code = LanguageCode::DeDE;
  EXPECT_EQ(s, expect);
  EXPECT_EQ(logs().find(kWarning), std::string::npos);
}

TEST_F(SettingsFile, LanguageNegotiation) {
  struct Case {
    std::map<std::string, std::string> env;
    LanguageCode expect;
  };
  // LANGUAGE and LC_ALL win over LANG, and LC_MESSAGES works alone. Territory and encoding do not
  // matter: de_AT.UTF-8 and de_CH both give German. In "fr:de" the unsupported fr is passed over
  // and de is taken although LANG is English. When nothing supported is named, the result is US
  // English.
  const std::vector<Case> cases = {
      {{}, LanguageCode::EnUS},
      {{{"LANG", "fr_FR.UTF-8"}}, LanguageCode::EnUS},
      {{{"LANG", "C"}}, LanguageCode::EnUS},
      {{{"LANG", "de_AT.UTF-8"}}, LanguageCode::DeDE},
      {{{"LANGUAGE", "fr:de"}, {"LANG", "en_US.UTF-8"}}, LanguageCode::DeDE},
      {{{"LC_ALL", "en_GB.UTF-8"}, {"LANG", "de_DE.UTF-8"}}, LanguageCode::EnUS},
      {{{"LC_MESSAGES", "de_CH"}}, LanguageCode::DeDE},
  };
  for (const Case& c : cases) {
    auto lookup = [e = c.env](const char* name) -> std::optional<std::string> {
      auto it = e.find(name);
      if (it == e.end()) return std::nullopt;
      return it->second;
    };
    EXPECT_EQ(choose_language(lookup), c.expect) << (c.env.empty() ? "(none)" : c.env.begin()->second);
  }
}

TEST_F(SettingsFile, SmallDisplayPresetOnlyOnAFirstStart) {
  const SettingsGlobal s = read_settings_file(environment({{1920, 1080}, {1280, 800}}));
  const Graphics& g = s.graphics;
  EXPECT_EQ(g.graphics_quality, GraphicsQuality::Low);
  EXPECT_EQ(g.terrain_quality, TerrainQuality::Low);
  EXPECT_EQ(g.shadows, (GraphicsShadows{true, ShadowQuality::Low, 2, 60.0f}));
  EXPECT_FALSE(g.camera.ssao.enabled);
  EXPECT_FALSE(g.camera.volumetric_fog.enabled);
  EXPECT_FALSE(g.camera.bloom.enabled);
  EXPECT_FALSE(g.camera.taa.enabled);
  EXPECT_FALSE(g.camera.volumetric_light.enabled);
  EXPECT_TRUE(g.camera.skybox.enabled);
  const std::string written = slurp(file());
  EXPECT_NE(written.find("graphics_quality = \"Low\"\n"), std::string::npos);
  EXPECT_NE(written.find("num_cascades = 2\nmax_distance = 60.0\n"), std::string::npos);

  // A second start keeps the file as it is.
  EXPECT_EQ(read_settings_file(environment({{1280, 800}})), s);
  EXPECT_EQ(slurp(file()), written);

  // Without the required taa table only taa falls back to its default: the small-display values stay, the
  // damaged file is kept beside the repaired one.
  const std::string broken = without_table(written, "[graphics.camera.taa]");
  spit(file(), broken);
  const SettingsGlobal again = read_settings_file(environment({{1280, 800}}));
  SettingsGlobal expect = s;
  // The fallback is the general default, not the preset's value, because the preset applies only
  // on a first start.
  expect.graphics.camera.taa = default_settings().graphics.camera.taa;
  EXPECT_EQ(again, expect);
  EXPECT_EQ(read_settings_file(environment({{1280, 800}})), expect);  // the repair was written
  EXPECT_EQ(slurp(backup()), broken);
  // A key missing inside a table points at that table.
  EXPECT_NE(logs().find("line 17, `graphics.camera.taa`: missing field `taa`; the default is used"), std::string::npos)
      << log_text.str();
}

TEST_F(SettingsFile, ABadValueFallsBackAloneAndTheDamagedFileIsKept) {
  vars["LANG"] = "en_US.UTF-8";
  // The file says German while LANG says English, which shows that the file decides the language
  // even when another of its values is damaged.
  std::string bad = golden("de-DE");
  // The counts are the lengths of the replaced texts: 12 for "BORDERLESS" with its quotes, 19 for
  // the volume below. Changing a search text means changing its count.
  bad.replace(bad.find("\"BORDERLESS\""), 12, "\"windowed\"");
  bad.replace(bad.find("master_volume = 1.0"), 19, "master_volume = 0.25");
  spit(file(), bad);
  const SettingsGlobal s = read_settings_file(environment({{1280, 800}}));
  SettingsGlobal expect = default_settings();  // no small-display preset here
  expect.language.language_code = LanguageCode::DeDE;
  expect.sound.master_volume = 0.25f;
  EXPECT_EQ(s, expect);
  EXPECT_EQ(slurp(backup()), bad);
  EXPECT_EQ(read_settings_file(environment()), expect);
  EXPECT_NE(logs().find("line 5, `graphics.window_mode`: Unknown window mode variant: windowed; the default is used"),
            std::string::npos)
      << log_text.str();
}

TEST_F(SettingsFile, DamageKeepsEveryValueThatStillReads) {
  // Each case damages a file whose other values differ from the defaults; those must survive.
  auto base = [] {
    std::string t = golden("de-DE");
    t.replace(t.find("music_volume = 0.3"), 18, "music_volume = 0.8");
    t.replace(t.find("move_up = \"w\""), 13, "move_up = \"i\"");
    return t;
  };
  struct Case {
    const char* what;
    std::string from, to;  // text replaced in the base file
    std::string logged;
    // Runs on the expected record after the kept values are set; it is needed only where the
    // damaged value ends up at something other than its default.
    std::function<void(SettingsGlobal&)> expect;  // beside the kept values
  };
  const auto none = [](SettingsGlobal&) {};
  // An unreadable value goes to its default, while a readable number outside its range goes to the
  // nearer limit: dialogue_volume -1.0 becomes 0 and a field of view of 500 becomes 110. For
  // master_volume 7.5 the limit 1 is also the default, so no adjustment is expected. nan has no
  // nearer limit and takes the default. 256 is the first value too large for a u8.
  const std::vector<Case> cases = {
      {"a syntax error skips its line", "menu_volume = 0.55", "menu_volume = = 0.9", "the line is skipped", none},
      {"a value of the wrong type", "menu_volume = 0.55", "menu_volume = \"loud\"", "`sound.menu_volume`: invalid type",
       none},
      {"a u8 out of its range", "slot_count = 5", "slot_count = 256", "`autosave.slot_count`", none},
      {"an unknown key name", "jump = \"space\"", "jump = \"no_such_key\"", "`key_bindings.jump`: Unknown key", none},
      {"an unknown enumeration text", "control_guide_preference = \"auto\"", "control_guide_preference = \"gamepad\"",
       "`control_guide_preference`", none},
      {"a broken table header", "[autosave]", "[autosave", "the line is skipped", none},
      {"a volume above the slider", "master_volume = 1.0", "master_volume = 7.5",
       "`sound.master_volume` = 7.5 is outside 0 to 1; 1 is used", none},
      {"a volume below the slider", "dialogue_volume = 0.5", "dialogue_volume = -1.0", "`sound.dialogue_volume`",
       [](SettingsGlobal& s) { s.sound.dialogue_volume = 0.0f; }},
      {"a field of view above the slider", "global_fov_degrees = 55.0", "global_fov_degrees = 500.0",
       "`graphics.camera.global_fov_degrees` = 500 is outside 45 to 110; 110 is used",
       [](SettingsGlobal& s) { s.graphics.camera.global_fov_degrees = 110.0f; }},
      {"a sensitivity that is not a number", "look_stick = 2.5", "look_stick = nan", "`input_sensitivity.look_stick`",
       none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Backups go too. With a copy from the last case in place, this case's copy would get a
    // numbered name and the comparison with backup() would read the old one.
    fs::remove_all(dir());
    std::string text = base();
    ASSERT_NE(text.find(c.from), std::string::npos) << c.from;
    text.replace(text.find(c.from), c.from.size(), c.to);
    spit(file(), text);
    restart_log();

    const SettingsGlobal s = read_settings_file(environment());
    SettingsGlobal expect = default_settings();
    expect.language.language_code = LanguageCode::DeDE;
    expect.sound.music_volume = 0.8f;
    expect.key_bindings.move_up = KeyCode::KeyI;
    c.expect(expect);
    EXPECT_EQ(s, expect);
    EXPECT_EQ(slurp(backup()), text);
    EXPECT_EQ(read_settings_file(environment()), expect);  // the repaired file reads without problems
    EXPECT_NE(logs().find(c.logged), std::string::npos) << log_text.str();
  }
}

TEST_F(SettingsFile, EarlierCopiesOfDamagedFilesAreNeverOverwritten) {
  const std::string first = golden().replace(golden().find("\"BORDERLESS\""), 12, "\"windowed\"");
  const std::string second = golden().replace(golden().find("slot_count = 5"), 14, "slot_count = 900");
  struct Step {
    std::string damaged;
    std::vector<std::string> copies;  // config.toml.bak, .bak.1, … afterwards
  };
  // A text that is already kept gets no second copy, and a new one takes the next free name. In
  // the last step the first text comes back, but .bak already holds it, so no .bak.2 appears.
  const std::vector<Step> steps = {
      {first, {first}},
      {first, {first}},  // the same damage again: it is kept already
      {second, {first, second}},
      {first, {first, second}},
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(i);
    spit(file(), steps[i].damaged);
    (void)read_settings_file(environment());
    EXPECT_EQ(slurp(file()), golden());
    for (std::size_t k = 0; k < steps[i].copies.size(); ++k)
      EXPECT_EQ(slurp(k == 0 ? backup() : fs::path(backup().string() + "." + std::to_string(k))), steps[i].copies[k]);
    EXPECT_FALSE(fs::exists(backup().string() + "." + std::to_string(steps[i].copies.size())));
  }
}

TEST_F(SettingsFile, ALineThatIsNotUtf8IsSkipped) {
  std::string bad = golden();
  // The bytes 0xff and 0xfe occur nowhere in valid UTF-8. They land inside a value that has its
  // default, so skipping the line still gives the default record.
  bad.insert(bad.find("::"), "\xff\xfe");
  spit(file(), bad);
  EXPECT_EQ(read_settings_file(environment()), default_settings());
  EXPECT_EQ(slurp(backup()), bad);
  EXPECT_EQ(slurp(file()), golden());
  EXPECT_NE(logs().find("stream did not contain valid UTF-8; the line is skipped"), std::string::npos);
}

TEST_F(SettingsFile, AMissingOptionalKeyMakesARewriteAnUnknownKeyDoesNot) {
  // No [autosave] and no ambient_volume: read with defaults and written back with them, values kept.
  std::string text = without_table(golden(), "[autosave]");
  text.replace(text.find("master_volume = 1.0"), 19, "master_volume = 0.25");
  text.erase(text.find("ambient_volume = 0.15\n"), 22);
  spit(file(), text);
  const SettingsGlobal s = read_settings_file(environment());
  EXPECT_FLOAT_EQ(s.sound.master_volume, 0.25f);
  EXPECT_FLOAT_EQ(s.sound.ambient_volume, 0.15f);
  EXPECT_EQ(s.autosave, AutosaveSettings{});
  std::string expect = golden();
  expect.replace(expect.find("master_volume = 1.0"), 19, "master_volume = 0.25");
  EXPECT_EQ(slurp(file()), expect);
  EXPECT_FALSE(fs::exists(backup()));

  // An extra key (and a toggle written as a plain boolean) changes nothing on disk.
  std::string extra = golden();
  extra.insert(extra.find("[graphics]\n") + 11, "foo = 1\n");
  // The table has to go before the plain boolean is added, or the key would be defined twice.
  extra = without_table(extra, "[graphics.camera.depth_prepass]");
  extra.insert(extra.find("[graphics.camera]\n") + 18, "depth_prepass = false\n");
  spit(file(), extra);
  const SettingsGlobal t = read_settings_file(environment());
  EXPECT_FALSE(t.graphics.camera.depth_prepass.enabled);
  // Both differences would vanish in a rewrite: foo has no place in the record, and the boolean
  // would become a table.
  EXPECT_EQ(slurp(file()), extra);
  EXPECT_EQ(logs().find(kWarning), std::string::npos);
}

TEST_F(SettingsFile, NoHomeDirectoryGivesDefaultsAndNoFile) {
  vars.clear();
  vars["LANG"] = "de_DE.UTF-8";
  const SettingsGlobal s = read_settings_file(environment());
  EXPECT_EQ(s.language.language_code, LanguageCode::DeDE);
  EXPECT_FALSE(save_settings_file(s, env()));
  EXPECT_NE(logs().find("no home directory"), std::string::npos);
  EXPECT_TRUE(fs::is_empty(root));
}

TEST_F(SettingsFile, UnwritableLocationIsLoggedAndTheGameGoesOn) {
  // A regular file in place of the directory blocks its creation even for root, whom permissions
  // would not stop.
  spit(dir(), "a file where the directory should be");
  const SettingsGlobal s = read_settings_file(environment());
  EXPECT_EQ(s, default_settings());
  EXPECT_FALSE(save_settings_file(s, env()));
  EXPECT_NE(logs().find("Failed to write config file " + file().string()), std::string::npos);
  EXPECT_EQ(slurp(dir()), "a file where the directory should be");
}

TEST_F(SettingsFile, WithoutABackupTheUnreadableFileIsLeftAlone) {
  spit(file(), "not = [valid");
  // A link to nowhere where the copy would go: the copy cannot be made.
  fs::create_symlink(root / "missing" / "copy", backup());
  EXPECT_EQ(read_settings_file(environment()), default_settings());
  // Repairing would destroy the only copy of the user's text, so a failed backup must also stop
  // the rewrite.
  EXPECT_EQ(slurp(file()), "not = [valid");
  EXPECT_NE(logs().find("Failed to keep the damaged config file"), std::string::npos);
}

// What the game cannot read it never replaces; a user without root's bypass of file permissions runs the
// start (the read, then the saves of the window set-up and of the settings screens) in a child process.
TEST_F(SettingsFile, WhatCannotBeReadIsNeverReplaced) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;
    const char* logged;
  };
  const std::vector<Case> cases = {
      {"a file without read permission",
       [](const fs::path& p) {
         spit(p, "[sound]\nmaster_volume = 0.25\n");
         fs::permissions(p, fs::perms::none);
       },
       "cannot be opened: Permission denied"},
      {"a directory", [](const fs::path& p) { fs::create_directories(p / "inside"); }, "is a directory"},
  };
  constexpr uid_t kUser = 65534;  // nobody
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir());
    fs::create_directories(dir());
    c.make(file());
    // The child's user gets the whole tree, so it could replace or rename things here. If the file
    // stays as it was, that is the program's doing and not the file system's.
    for (const auto& e : fs::recursive_directory_iterator(root)) ASSERT_EQ(::lchown(e.path().c_str(), kUser, kUser), 0);
    ASSERT_EQ(::chown(root.c_str(), kUser, kUser), 0);
    // Taken after the change of owner. Replacing the file by a rename would change the inode,
    // writing in place the modification time.
    struct stat before {};
    ASSERT_EQ(::lstat(file().c_str(), &before), 0);

    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    tw::log::shutdown();  // no writer thread across the fork
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(pipe_fds[0]);
      // Groups have to be dropped before the user id, because giving up root also gives up the
      // right to change groups. A process that does not run as root skips this.
      const bool dropped = ::geteuid() != 0 || (::setgroups(0, nullptr) == 0 && ::setresgid(kUser, kUser, kUser) == 0 &&
                                                ::setresuid(kUser, kUser, kUser) == 0);
      // _exit leaves without running the test program's exit handlers a second time in the child.
      // Code 2 means the user could not be changed, 1 that the result was wrong.
      if (!dropped) ::_exit(2);
      restart_log();
      const SettingsGlobal s = read_settings_file(environment());
      const bool saved = save_settings_file(s, env());
      const std::string text = logs();
      (void)!::write(pipe_fds[1], text.data(), text.size());
      ::_exit(s == default_settings() && !saved ? 0 : 1);
    }
    ::close(pipe_fds[1]);
    std::string child_log;
    char buf[4096];
    // Reading comes before waitpid: a child with more output than the pipe holds would block while
    // the parent waits for it. The loop ends when the last write end is closed, which is why the
    // parent closed its own.
    for (ssize_t n; (n = ::read(pipe_fds[0], buf, sizeof buf)) > 0;) child_log.append(buf, static_cast<std::size_t>(n));
    ::close(pipe_fds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    restart_log();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << child_log;

    struct stat after {};
    ASSERT_EQ(::lstat(file().c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(std::pair(after.st_mtim.tv_sec, after.st_mtim.tv_nsec),
              std::pair(before.st_mtim.tv_sec, before.st_mtim.tv_nsec));
    if (S_ISREG(after.st_mode)) {
      EXPECT_EQ(slurp(file()), "[sound]\nmaster_volume = 0.25\n");
    }
    std::vector<std::string> beside;
    for (const auto& e : fs::directory_iterator(dir())) beside.push_back(e.path().filename().string());
    EXPECT_EQ(beside, std::vector<std::string>{"config.toml"});  // no copy, no temporary file
    // Said once, with the reason; no attempt to read it as settings.
    const std::string line = "Config file " + file().string() + " " + c.logged +
                             "; the default settings are used and the file is left as it is";
    const std::size_t at = child_log.find(line);
    EXPECT_NE(at, std::string::npos) << child_log;
    // Searching on from the end of the message proves that the reason is not logged a second time,
    // for example by the save.
    EXPECT_EQ(child_log.find(c.logged, at + line.size()), std::string::npos) << child_log;
    EXPECT_EQ(child_log.find(kWarning), std::string::npos) << child_log;
  }
}

TEST_F(SettingsFile, SaveWritesTheWholeRecordAndLoadReadsItBack) {
  (void)read_settings_file(environment());
  SettingsGlobal s = default_settings();
  s.ui.preset = UiScalePreset::Percent150;
  s.key_bindings.jump = KeyCode::KeyJ;
  ASSERT_TRUE(save_settings_file(s, env()));
  EXPECT_EQ(read_settings_file(environment()), s);
  // Only the file itself is left in the directory (the write goes through a temporary file).
  std::size_t entries = 0;
  // Any other entry adds 100, so the sum is 1 only if config.toml is the sole entry.
  for (const auto& e : fs::directory_iterator(dir())) entries += e.path().filename() == "config.toml" ? 1 : 100;
  EXPECT_EQ(entries, 1u);
}

TEST(SettingsFileMissingKeys, Table) {
  namespace toml = tw::serial::toml;
  auto table = [](const char* text) {
    toml::Node n;
    toml::ReadError e;
    EXPECT_TRUE(toml::parse(text, n, e)) << e.message;
    return n;
  };
  struct Case {
    const char* file;
    const char* rewritten;
    bool missing;
  };
  // The question is one-sided: only keys that the rewritten text has and the file lacks count.
  // Where one side has a table and the other a plain value, the key itself exists on both, which
  // is why depth_prepass = false does not cause a rewrite.
  const std::vector<Case> cases = {
      {"a = 1\nb = 2", "a = 5\nb = 6", false},     // values are never compared
      {"a = 1", "a = 1\nb = 2", true},             // a key only the rewrite has
      {"a = 1\nz = 3", "a = 1", false},            // keys only the file has do not matter
      {"[t]\nx = 1", "[t]\nx = 1\ny = 2", true},   // at any depth
      {"t = true", "[t]\nenabled = true", false},  // a table on one side only does not count
      {"[t]\nenabled = true", "t = true", false},
      {"", "", false},
      {"", "[m.server]\nbind_port = 1", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(settings_file_missing_keys(table(c.file), table(c.rewritten)), c.missing)
        << c.file << " / " << c.rewritten;
  toml::Node scalar;
  scalar.kind = toml::Node::Kind::Integer;
  EXPECT_FALSE(settings_file_missing_keys(scalar, table("a = 1")));
}

TEST_F(SettingsFile, StartUpSystemInsertsTheRecordAndTheSnapshotCopiesIt) {
  vars["LANG"] = "de_DE.UTF-8";
  tw::ecs::World world;
  // load_settings takes its variables and monitors from this resource, so it has to be there
  // before the system runs.
  world.insert_resource(environment());
  EXPECT_FALSE(world.contains_resource<SettingsGlobal>());
  world.run_system_once(tarn::load_settings);
  ASSERT_TRUE(world.contains_resource<SettingsGlobal>());
  EXPECT_EQ(world.resource<SettingsGlobal>().language.language_code, LanguageCode::DeDE);
  EXPECT_TRUE(fs::exists(file()));

  world.resource_mut<SettingsGlobal>().sound.master_volume = 0.5f;
  world.run_system_once(capture_settings_snapshot);
  ASSERT_TRUE(world.contains_resource<SettingsSnapshot>());
  EXPECT_EQ(world.resource<SettingsSnapshot>().settings, world.resource<SettingsGlobal>());
  // A snapshot that shared the record would follow this change.
  world.resource_mut<SettingsGlobal>().sound.master_volume = 0.7f;
  EXPECT_FLOAT_EQ(world.resource<SettingsSnapshot>().settings.sound.master_volume, 0.5f);
}
