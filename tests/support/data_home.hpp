/*
 * Gives one test an empty directory, an environment lookup that names it as home, and helpers to
 * place a log file there and read files back. The directory lives exactly as long as the DataHome
 * object.
 */
#pragma once
// A per-test data home (XDG_DATA_HOME and HOME point at a fresh directory) for the game's log file.
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/dirs.hpp"

namespace tw::test {

struct DataHome {
  std::filesystem::path root;
  tw::platform::EnvLookup env;
  DataHome() {
    root = std::filesystem::temp_directory_path() / ("tw_data_home_" + std::to_string(::getpid()) + "_" +
                                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    // Holds its own copy of the path, so it does not refer back to this object. Other names count
    // as unset.
    env = [r = root.string()](const char* name) -> std::optional<std::string> {
      if (std::string(name) == "XDG_DATA_HOME" || std::string(name) == "HOME") return r;
      return std::nullopt;
    };
  }
  // A copy's destructor would delete the directory while the original still uses it.
  DataHome(const DataHome&) = delete;
  DataHome& operator=(const DataHome&) = delete;
  ~DataHome() { std::filesystem::remove_all(root); }
  std::filesystem::path log_path() const { return root / "tarnwright" / "logs" / "tarnwright.log"; }
  void write_log(const std::string& bytes) const {
    std::filesystem::create_directories(log_path().parent_path());
    std::ofstream(log_path(), std::ios::binary) << bytes;
  }
};

inline std::string slurp(const std::filesystem::path& p) {
  // A missing file reads as "", just like an empty one.
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace tw::test
