/*
 * Runs the embed tool as a separate process on small file trees and judges it by its exit code,
 * its messages and the files it writes. Each test fills the asset and content roots under a fresh
 * temporary folder, calls run(), then reads the generated table, the depfile or the captured error
 * text. All state passes through that folder, so inputs have to be written before run() and
 * messages read before the next run() replaces them.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

class EmbedToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together keep test processes running side by side out of each
    // other's folders.
    dir = fs::temp_directory_path() / ("tw_embed_test_" + std::to_string(::getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir / "assets/core/x");
    fs::create_directories(dir / "content/buttons");
  }
  void TearDown() override { fs::remove_all(dir); }
  void write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    // The temporary stream closes at the end of the statement, so the bytes have left it before
    // the tool starts.
    std::ofstream(p, std::ios::binary) << text;
  }
  // A file that cannot be opened reads as an empty string, so a search in it fails instead of
  // throwing.
  std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  int run(const std::string& extra) {
    // Paths are single-quoted for the shell, but extra goes in as it is: it may carry several
    // arguments and has to quote its own paths. No test creates the third root, so the runs that
    // expect 0 also show that an absent root is accepted.
    std::string cmd = std::string(TW_EMBED_EXE) + " --out '" + (dir / "out/table.cpp").string() + "' --depfile '" +
                      (dir / "out/table.d").string() + "' " + extra + " '" + (dir / "assets").string() + "' '" +
                      (dir / "content").string() + "' '" + (dir / "not_generated_yet").string() + "' 2>'" +
                      (dir / "err.txt").string() + "' >/dev/null";
    int rc = std::system(cmd.c_str());
    // The result of std::system is a wait status, not an exit code; -1 matches none of the codes
    // expected below.
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  }
  fs::path dir;
};

TEST_F(EmbedToolTest, MergesRootsAndStoresIdenticalContentsOnce) {
  write(dir / "assets/core/x/a.ron", "same");
  write(dir / "assets/core/x/a.ron.meta", "meta");
  write(dir / "content/buttons/F10.ktx2", "same");
  write(dir / "content/buttons/quote\"and space (1).png", "other");
  ASSERT_EQ(run(""), 0) << read(dir / "err.txt");
  std::string table = read(dir / "out/table.cpp");
  // The four files hold 4 + 4 + 4 + 5 = 17 bytes. The two with "same" share one blob, which leaves
  // 4 + 4 + 5 = 13 stored in 3 contents.
  EXPECT_NE(table.find("4 entries, 3 distinct contents, 17 bytes, 13 stored"), std::string::npos) << table;
  EXPECT_NE(table.find("{\"buttons/quote\\\"and space (1).png\", tw_blob_"), std::string::npos) << table;
  EXPECT_NE(table.find("{\"core/x/a.ron\", tw_blob_"), std::string::npos);
  EXPECT_NE(table.find("tw_embedded_entry_count = 4u"), std::string::npos);
  // The depfile names every input, so a changed file re-runs the step.
  EXPECT_NE(read(dir / "out/table.d").find("F10.ktx2"), std::string::npos);
}

TEST_F(EmbedToolTest, ManifestGapsWarnOrFailWhenStrict) {
  write(dir / "assets/fast.assets.ron", "x");
  write(dir / "content/core/audio_data/dialogue/tier1/one.ogg", "o");
  // Three entries, two of them gaps: fast.assets.ron exists, buttons/A.ktx2 does not, and the
  // folder entry asks for 2 files where one was written.
  write(dir / "manifest.txt",
        "# comment\nron\ttext\t1\tfast.assets.ron\nktx2\tvisual\t1\tbuttons/A.ktx2\n"
        "ogg\taudio\t2\tcore/audio_data/dialogue/tier1/\n");
  std::string manifest = "--manifest '" + (dir / "manifest.txt").string() + "'";
  ASSERT_EQ(run(manifest), 0);
  std::string warn = read(dir / "err.txt");
  EXPECT_NE(warn.find("warning: 2 manifest entries missing"), std::string::npos) << warn;
  EXPECT_NE(warn.find("buttons/A.ktx2"), std::string::npos);
  EXPECT_NE(warn.find("core/audio_data/dialogue/tier1/ (1 of 2 files)"), std::string::npos);
  // The same two gaps now change the exit code and turn the message from a warning into an error.
  EXPECT_EQ(run(manifest + " --strict"), 1);
  EXPECT_NE(read(dir / "err.txt").find("error: 2 manifest entries missing"), std::string::npos);
}

TEST_F(EmbedToolTest, APathInTwoRootsIsAnError) {
  write(dir / "assets/core/x/a.ron", "1");
  write(dir / "content/core/x/a.ron", "2");
  EXPECT_EQ(run(""), 1);
  EXPECT_NE(read(dir / "err.txt").find("'core/x/a.ron' exists in two content roots"), std::string::npos);
}

TEST_F(EmbedToolTest, UnchangedInputsLeaveTheOutputUntouched) {
  write(dir / "assets/core/x/a.ron", "1");
  ASSERT_EQ(run(""), 0);
  // The time stamp stands in for "not rewritten": a second run on equal inputs must leave it as it
  // was.
  auto t1 = fs::last_write_time(dir / "out/table.cpp");
  ASSERT_EQ(run(""), 0);
  EXPECT_EQ(fs::last_write_time(dir / "out/table.cpp"), t1);
  write(dir / "assets/core/x/a.ron", "2");  // same size, new bytes: the table text changes (content hash)
  ASSERT_EQ(run(""), 0);
  EXPECT_NE(fs::last_write_time(dir / "out/table.cpp"), t1);
}

}  // namespace
