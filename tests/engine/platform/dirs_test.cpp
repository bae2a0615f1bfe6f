/*
 * Runs config_dir and data_dir over a table of environments held in maps, so the lookup handed to
 * them never reads the real environment. Each row pairs a set of variables with the two expected
 * paths, where nullopt means that no directory could be derived.
 */
#include "platform/dirs.hpp"

#include <gtest/gtest.h>

#include <map>

using namespace tw::platform;

namespace {

// The lambda owns the map, so the lookup outlives the argument. An unset name gives nullopt, a
// variable set to "" gives an empty string.
EnvLookup fake_env(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

}  // namespace

TEST(Dirs, FollowBaseDirectoryRules) {
  struct Case {
    std::map<std::string, std::string> env;
    std::optional<std::string> config;
    std::optional<std::string> data;
  };
  // The last row shows that the two directories resolve independently: XDG_CONFIG_HOME alone gives
  // a config path but no data path.
  const Case cases[] = {
      {{{"HOME", "/home/ada"}}, "/home/ada/.config/tarnwright", "/home/ada/.local/share/tarnwright"},
      {{{"HOME", "/home/ada"}, {"XDG_CONFIG_HOME", "/cfg"}, {"XDG_DATA_HOME", "/dat"}},
       "/cfg/tarnwright",
       "/dat/tarnwright"},
      // Relative and empty base directories are ignored.
      {{{"HOME", "/h"}, {"XDG_CONFIG_HOME", "rel/cfg"}, {"XDG_DATA_HOME", ""}},
       "/h/.config/tarnwright",
       "/h/.local/share/tarnwright"},
      {{}, std::nullopt, std::nullopt},
      {{{"XDG_CONFIG_HOME", "/cfg"}}, "/cfg/tarnwright", std::nullopt},
  };
  for (const auto& c : cases) {
    auto env = fake_env(c.env);
    auto cfg = config_dir(game_project(), env);
    auto dat = data_dir(game_project(), env);
    EXPECT_EQ(cfg ? std::optional<std::string>(cfg->string()) : std::nullopt, c.config);
    EXPECT_EQ(dat ? std::optional<std::string>(dat->string()) : std::nullopt, c.data);
  }
}
