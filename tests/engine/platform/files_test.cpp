/*
 * Checks whole-file replacement on the real file system and UTF-8 validation on a table of byte
 * strings. Each write test works in its own temporary directory and counts the entries at the end,
 * so a leftover temporary file shows up as a wrong count.
 */
#include "platform/files.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace tw::platform;
namespace fs = std::filesystem;

namespace {

// Binary mode keeps line endings as written. A file that cannot be opened reads as an empty
// string.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

struct TempDir {
  fs::path path;
  TempDir() {
    // The process id and test name keep parallel runs apart. Construct this inside a running test,
    // because current_test_info() is null elsewhere.
    path = fs::temp_directory_path() / ("tw_files_test_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~TempDir() { fs::remove_all(path); }
};

}  // namespace

TEST(AtomicWrite, ReplacesWholeFileAndLeavesNoTemporary) {
  TempDir dir;
  const auto target = dir.path / "config.toml";
  // The first text is the longer one, so overwriting in place without truncating would leave its
  // tail after "second".
  ASSERT_TRUE(write_file_atomic(target, "first version, rather long\n"));
  ASSERT_TRUE(write_file_atomic(target, "second\n"));
  EXPECT_EQ(slurp(target), "second\n");
  int entries = 0;
  for ([[maybe_unused]] auto& e : fs::directory_iterator(dir.path)) ++entries;
  EXPECT_EQ(entries, 1);
}

TEST(AtomicWrite, FailureKeepsOldFileAndReportsPath) {
  TempDir dir;
  const auto missing_dir = dir.path / "no_such_dir" / "save.meksave";
  auto r = write_file_atomic(missing_dir, "x");
  EXPECT_FALSE(r);
  EXPECT_NE(r.error.find("no_such_dir"), std::string::npos) << r.error;

  // Renaming onto a directory fails after the data was written: the directory and its content must survive.
  const auto blocker = dir.path / "occupied";
  fs::create_directories(blocker / "inner");
  auto r2 = write_file_atomic(blocker, "data");
  EXPECT_FALSE(r2);
  EXPECT_TRUE(fs::is_directory(blocker / "inner"));
  int entries = 0;
  for ([[maybe_unused]] auto& e : fs::directory_iterator(dir.path)) ++entries;
  // The one entry is "occupied", which also shows that the first failed write did not create
  // no_such_dir.
  EXPECT_EQ(entries, 1) << "temporary file left behind";
}

#include "platform/utf8.hpp"

TEST(Utf8, AcceptsWellFormedAndRejectsMalformed) {
  struct Case {
    std::string bytes;
    bool valid;
  };
  // Literals are split where a hex digit follows an escape, as in \x80 before b, because the
  // escape would otherwise swallow that letter.
  const Case cases[] = {
      {"", true},
      {"Exiting cleanly", true},
      {"Gr\xC3\xBC\xC3\x9F"
       "e \xE2\x80\x94 \xC3\x97 \xC2\xB0 \xE2\x80\x91",
       true},                      // Grüße — × ° non-breaking hyphen
      {"\xF0\x9F\x98\x80", true},  // U+1F600
      {"\xFF", false},
      {"\xC0\xAF", false},          // overlong "/"
      {"\xE0\x80\xAF", false},      // overlong
      {"\xED\xA0\x80", false},      // surrogate
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\xE2\x80", false},          // truncated
      {"a\x80"
       "b",
       false},  // stray continuation
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << ::testing::PrintToString(c.bytes);
}
