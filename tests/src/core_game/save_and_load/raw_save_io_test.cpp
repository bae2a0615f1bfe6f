// Save files: their names, which older files a new save supersedes, the order and failure rules of the two
// writes, and the compressed body.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include <gtest/gtest.h>
#include <zstd.h>

#include "core_game/save_and_load/raw_save_io.hpp"
#include "core_game/save_and_load/schema/save_codec.hpp"
#include "support/data_home.hpp"
#include "support/log_capture.hpp"

namespace tarn {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Takes calendar numbers as people write them; std::tm counts years from 1900 and months from 0,
// so March 2026 is stored as 126 and 2.
std::tm stamp(int y, int mo, int d, int h, int mi, int s) {
  std::tm t{};
  t.tm_year = y - 1900;
  t.tm_mon = mo - 1;
  t.tm_mday = d;
  t.tm_hour = h;
  t.tm_min = mi;
  t.tm_sec = s;
  return t;
}

void touch(const fs::path& p, std::string_view bytes = "x") { std::ofstream(p, std::ios::binary) << bytes; }

// Returns a sorted set, because directory order is unspecified. Subdirectories are included, but
// their contents are not.
std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

// Relies on the frame header recording the content size, which sets the size of the output buffer.
// The checks are EXPECT because ASSERT can be used only in functions that return void.
Bytes decompress(const std::string& file) {
  const unsigned long long size = ZSTD_getFrameContentSize(file.data(), file.size());
  EXPECT_NE(size, ZSTD_CONTENTSIZE_ERROR);
  EXPECT_NE(size, ZSTD_CONTENTSIZE_UNKNOWN);
  Bytes out(static_cast<std::size_t>(size));
  const std::size_t n = ZSTD_decompress(out.data(), out.size(), file.data(), file.size());
  EXPECT_FALSE(ZSTD_isError(n));
  return out;
}

// GoogleTest makes a new fixture object for each test, so every test starts with its own data home
// and no files from another.
class SaveFiles : public ::testing::Test {
 protected:
  tw::test::DataHome home;
  // Creates the directory as a side effect, so the tests can put files into it at once.
  fs::path dir() { return save_directory(home.env); }
};

TEST(SaveFileNames, KindSlotAndStamp) {
  // In this style the death check starts the test binary anew for its child process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // the log writer thread must not be forked
  const std::tm t = stamp(2026, 3, 15, 18, 4, 9);
  EXPECT_EQ(save_file_name(SaveKind::Manual, std::nullopt, t), "save_2026-03-15_18-04-09.meksave");
  EXPECT_EQ(save_file_name(SaveKind::Autosave, 2, t), "autosave_2_2026-03-15_18-04-09.meksave");
  EXPECT_EQ(twin_path("/d/save_2026-03-15_18-04-09.meksave"), fs::path("/d/save_2026-03-15_18-04-09.ron"));
  EXPECT_EQ(save_time_stamp(stamp(2027, 1, 2, 3, 4, 5)), "2027-01-02_03-04-05");
  // An autosave without a slot ends the process with this message and does not produce a name. A
  // manual save, as above, needs no slot.
  EXPECT_DEATH((void)save_file_name(SaveKind::Autosave, std::nullopt, t), "autosave requires slot number");
}

// The underscore that ends a prefix does the separating: autosave_1_ does not match slots 10 and
// 11, and save_ does not match savegame. The twin does not match on its own, and a name that is
// not valid UTF-8 is refused.
TEST(SaveFileNames, WhichNamesBelongToAKind) {
  struct Case {
    const char* name;
    const char* prefix;
    bool matches;
  };
  const Case cases[] = {
      {"save_a.meksave", "save_", true},
      {"autosave_1_x.meksave", "save_", false},
      {"save_a.txt", "save_", false},
      {"savegame.meksave", "save_", false},
      {"save_a.ron", "save_", false},
      {"autosave_1_2026-01-01_00-00-00.meksave", "autosave_1_", true},
      {"autosave_10_2026-01-01_00-00-00.meksave", "autosave_1_", false},
      {"autosave_11_2026-01-01_00-00-00.meksave", "autosave_1_", false},
      {"save_\xff\xfe.meksave", "save_", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_save_of_kind(c.name, c.prefix), c.matches) << c.name;
}

TEST_F(SaveFiles, DirectoryIsTheGamesDataDirectoryCreatedOnDemand) {
  const fs::path d = dir();
  EXPECT_EQ(d, home.root / "tarnwright");
  EXPECT_TRUE(fs::is_directory(d));
  // The second call finds the directory already there, which must not count as a failure.
  EXPECT_EQ(save_directory(home.env), d) << "an existing directory is used as it is";
}

TEST_F(SaveFiles, UncreatableDirectoryFallsBackToTheWorkingDirectory) {
  touch(home.root / "blocker");
  // Answers every variable with the path of a regular file. No directory can be created beneath a
  // file, so creation fails.
  const auto env = [r = (home.root / "blocker").string()](const char*) -> std::optional<std::string> { return r; };
  tw::test::LogCapture log;
  EXPECT_EQ(save_directory(env), fs::path("."));
  EXPECT_NE(log.text().find("Failed to create save directory: "), std::string::npos);
}

// Removal takes older saves of the same kind together with their twins. The new save matches the
// prefix as well, so it has to be spared explicitly, and its twin with it.
TEST_F(SaveFiles, ManualSaveSupersedesOnlyManualSaves) {
  const fs::path d = dir();
  for (const char* n : {"save_a.meksave", "save_a.ron", "save_b.meksave", "autosave_1_x.meksave", "autosave_1_x.ron",
                        "save_a.txt", "savegame.meksave", "save_new.meksave", "save_new.ron"})
    touch(d / n);
  tw::test::LogCapture log;
  remove_superseded_saves(d / "save_new.meksave", save_prefix(SaveKind::Manual, std::nullopt));
  EXPECT_EQ(names_in(d), (std::set<std::string>{"autosave_1_x.meksave", "autosave_1_x.ron", "save_a.txt",
                                                "savegame.meksave", "save_new.meksave", "save_new.ron"}));
  // save_b has no twin, so removing it meets a file that is not there; that must not be logged as
  // a failure.
  EXPECT_EQ(log.text().find("Failed"), std::string::npos) << "a save without a twin is removed silently";
}

TEST_F(SaveFiles, AutosaveSupersedesOnlyItsOwnSlot) {
  const fs::path d = dir();
  for (const char* n : {"autosave_1_2026-01-01_00-00-00.meksave", "autosave_10_2026-01-01_00-00-00.meksave",
                        "autosave_2_2026-01-01_00-00-00.meksave", "save_a.meksave"})
    touch(d / n);
  // Differs from the older slot 1 file in its stamp alone, so the prefix matches both and the path
  // decides which one stays.
  const fs::path kept = d / "autosave_1_2026-02-01_00-00-00.meksave";
  touch(kept);
  remove_superseded_saves(kept, save_prefix(SaveKind::Autosave, 1));
  EXPECT_EQ(names_in(d),
            (std::set<std::string>{"autosave_10_2026-01-01_00-00-00.meksave", "autosave_2_2026-01-01_00-00-00.meksave",
                                   "save_a.meksave", "autosave_1_2026-02-01_00-00-00.meksave"}));
}

TEST_F(SaveFiles, WrittenSaveIsOneLevel22FrameOfTheBodyWithItsTwin) {
  const fs::path path = dir() / "save_2026-03-15_18-04-09.meksave";
  const SaveGameData data = current_save(SavePayload{});
  ASSERT_TRUE(write_save_files(data, path));
  const std::string file = tw::test::slurp(path);
  ASSERT_GE(file.size(), 4u);
  // These are the four bytes that open a Zstandard frame.
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 4), (Bytes{0x28, 0xb5, 0x2f, 0xfd}));
  // The call measures the first frame. If that equals the file size, nothing follows it.
  EXPECT_EQ(ZSTD_findFrameCompressedSize(file.data(), file.size()), file.size()) << "one frame and nothing else";
  const Bytes body = decompress(file);
  EXPECT_EQ(body, encode_save_body(data));
  EXPECT_EQ(Bytes(body.begin(), body.begin() + 3), (Bytes{0x92, 0x01, 0x81}));
  EXPECT_EQ(tw::test::slurp(twin_path(path)), *encode_save_twin(data));
  EXPECT_EQ(names_in(dir()),
            (std::set<std::string>{"save_2026-03-15_18-04-09.meksave", "save_2026-03-15_18-04-09.ron"}))
      << "no temporary file is left behind";
}

TEST_F(SaveFiles, TwinThatCannotBeWrittenDoesNotStopTheSave) {
  const fs::path path = dir() / "save_x.meksave";
  // A directory with something in it stands where the twin should go, so no file can be written or
  // moved there.
  fs::create_directories(twin_path(path) / "occupied");
  tw::test::LogCapture log;
  // The result speaks for the save itself; a twin that fails is logged and does not change it.
  EXPECT_TRUE(write_save_files(current_save(SavePayload{}), path));
  EXPECT_TRUE(fs::is_regular_file(path));
  EXPECT_NE(log.text().find("Failed to write RON save file: "), std::string::npos);
}

// Fixes the order of the steps: the new save is written first, its twin next, and older saves are
// removed last. Removing them earlier would leave the player with no save after a failed write.
TEST_F(SaveFiles, FailedWriteKeepsThePreviousSave) {
  const fs::path d = dir();
  touch(d / "save_old.meksave", "previous");
  touch(d / "save_old.ron", "previous twin");
  const fs::path path = d / "save_new.meksave";
  // The directory is not empty, so a finished file cannot be moved over it either.
  fs::create_directories(path / "occupied");  // the new save cannot take its place
  tw::test::LogCapture log;
  EXPECT_FALSE(write_and_supersede(current_save(SavePayload{}), path, "save_"));
  EXPECT_EQ(tw::test::slurp(d / "save_old.meksave"), "previous");
  EXPECT_EQ(tw::test::slurp(d / "save_old.ron"), "previous twin");
  EXPECT_FALSE(fs::exists(twin_path(path))) << "no twin without its save";
  EXPECT_NE(log.text().find("Failed to write compressed MessagePack save file: "), std::string::npos);
}

// Stamps have a resolution of one second, so two quick saves get the same path. The second has to
// replace the first, and the removal that follows must not delete the file just written.
TEST_F(SaveFiles, SecondSaveInTheSameSecondReplacesTheFirst) {
  const fs::path path = dir() / "save_2026-03-15_18-04-09.meksave";
  SavePayload first;
  first.next_mekframe_id = 1;
  SavePayload second;
  second.next_mekframe_id = 2;
  ASSERT_TRUE(write_and_supersede(current_save(first), path, "save_"));
  ASSERT_TRUE(write_and_supersede(current_save(second), path, "save_"));
  EXPECT_EQ(decompress(tw::test::slurp(path)), encode_save_body(current_save(second)));
  // The two names are the save and its twin.
  EXPECT_EQ(names_in(dir()).size(), 2u);
}

}  // namespace
}  // namespace tarn
