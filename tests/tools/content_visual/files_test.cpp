// File output of the generators: folders are created, a write replaces a file whole and leaves no temporary
// behind, failures name the path, and the list file holds the written paths sorted.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/files.hpp"

namespace tw::content {
namespace {

namespace fs = std::filesystem;

class FileOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("tw_content_files_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(FileOutput, WritesThroughNewFoldersAndReplacesWhole) {
  OutputList out(dir_);
  out.write("b/deep/x y (1).bin", std::string_view("first version, longer"));
  out.write("b/deep/x y (1).bin", std::string_view("second"));
  out.write("a.txt", std::string_view("a"));
  const auto bytes = read_file(dir_ / "b/deep/x y (1).bin");
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "second");
  std::size_t files = 0;
  for (const auto& e : fs::recursive_directory_iterator(dir_)) files += e.is_regular_file();
  EXPECT_EQ(files, 2u);  // no temporary left behind
  out.save(dir_ / "list.txt");
  const auto list = read_file(dir_ / "list.txt");
  EXPECT_EQ(std::string(list.begin(), list.end()), "a.txt\nb/deep/x y (1).bin\nb/deep/x y (1).bin\n");
}

TEST_F(FileOutput, FailuresNameThePath) {
  fs::create_directories(dir_);
  std::ofstream(dir_ / "plain") << "x";
  try {
    write_file(dir_ / "plain" / "child.bin", std::string_view("y"));
    FAIL() << "writing below a file succeeded";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("plain"), std::string::npos) << e.what();
  }
  EXPECT_THROW(read_file(dir_ / "missing.bin"), std::runtime_error);
}

}  // namespace
}  // namespace tw::content
