// The module graph of engine/ and src/ as CMake declares it, checked against what the files include; and the
// checker itself on small trees that hold each kind of fault.
#include "tools/module_graph/module_graph.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

namespace fs = std::filesystem;
using namespace tw::module_graph;

namespace {

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

std::vector<Module> declared_modules() {
  // An unreadable manifest fails the expectation and then gives an empty list, as reading from a
  // failed stream yields no lines.
  std::ifstream in(TW_MODULE_GRAPH_FILE);
  EXPECT_TRUE(in) << "no manifest at " << TW_MODULE_GRAPH_FILE;
  return read_manifest(in);
}

}  // namespace

TEST(ModuleGraph, EveryModuleIncludesExactlyWhatItDeclaresWithoutCycles) {
  const auto modules = declared_modules();
  // An empty module list has no faults to find and would pass below; this bound stops a manifest
  // that was not read or is badly cut short.
  ASSERT_GT(modules.size(), 40u);
  const auto findings = check_module_graph(modules, TW_SOURCE_ROOT);
  EXPECT_TRUE(findings.empty()) << joined(findings);
}

TEST(ModuleGraph, TheGuideListsTheDeclaredGraph) {
  // Lines of the guide that are not graph rows are skipped by the check, so the surrounding prose
  // can change freely.
  std::ifstream doc(fs::path(TW_SOURCE_ROOT) / "docs/modules.md");
  ASSERT_TRUE(doc);
  const auto findings = check_graph_listing(declared_modules(), doc);
  EXPECT_TRUE(findings.empty()) << joined(findings);
}

// A tree of three game modules a, b, c in src/<name>/ (and a folder shared by two modules), written afresh per case.
class ModuleGraphChecker : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("tw_module_graph_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // Clears what an earlier, aborted run may have left under the same name.
    fs::remove_all(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  // Creates the parent folders as needed. The stream is a temporary, closed before the function
  // returns, so the checker sees the full text.
  void file(const std::string& path, const std::string& text) {
    fs::create_directories((root_ / path).parent_path());
    std::ofstream(root_ / path) << text;
  }
  // "name: sources | uses" with paths below src/name
  Module module(const std::string& name, std::vector<std::string> sources, std::vector<std::string> uses,
                const std::string& dir = "") {
    // Builds the declaration and writes just the folder's CMakeLists.txt; the sources are named
    // here but created through file(). An empty dir means the folder has the module's name, and
    // giving two modules the same dir makes a shared folder.
    Module m{"game:" + name, root_ / "src" / (dir.empty() ? name : dir), {}, {}, {}};
    // Even empty, this file matters: the checker gives a header to a folder's module only if that
    // folder is the nearest one with a CMakeLists.txt.
    file("src/" + (dir.empty() ? name : dir) + "/CMakeLists.txt", "");
    for (const auto& s : sources) m.sources.push_back(m.dir / s);
    for (const auto& u : uses) m.uses.push_back("game:" + u);
    return m;
  }

  fs::path root_;
};

TEST_F(ModuleGraphChecker, FindsEachKindOfFault) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> files;
    // The arguments of module() in order: name, sources, uses, folder. Headers are not declared,
    // so their owner follows from a .cpp of the same name or from the folder.
    std::vector<std::tuple<std::string, std::vector<std::string>, std::vector<std::string>, std::string>> modules;
    std::string expected;  // a part of the one finding, or empty for none
  };
  const std::vector<Case> cases = {
      {"a sound graph",
       {{"src/a/a.cpp", "#include \"b/b.hpp\"\n"}, {"src/b/b.cpp", "#include \"b.hpp\"\n"}, {"src/b/b.hpp", ""}},
       {{"a", {"a.cpp"}, {"b"}, ""}, {"b", {"b.cpp"}, {}, ""}},
       ""},
      {"an undeclared include",
       {{"src/a/a.cpp", "#include <vector>\n#include \"b/b.hpp\"\n"}, {"src/b/b.cpp", ""}, {"src/b/b.hpp", ""}},
       {{"a", {"a.cpp"}, {}, ""}, {"b", {"b.cpp"}, {}, ""}},
       "game:a includes src/b/b.hpp of game:b (in src/a/a.cpp) but does not declare it"},
      {"an include from a header of its own folder",
       {{"src/a/a.cpp", "#include \"inner.hpp\"\n"},
        {"src/a/inner.hpp", "#include \"b/util.hpp\"\n"},
        {"src/b/b.cpp", ""},
        {"src/b/util.hpp", ""}},
       {{"a", {"a.cpp"}, {}, ""}, {"b", {"b.cpp"}, {}, ""}},
       "game:a includes src/b/util.hpp of game:b (in src/a/inner.hpp) but does not declare it"},
      {"an unused dependency",
       {{"src/a/a.cpp", ""}, {"src/b/b.cpp", ""}},
       {{"a", {"a.cpp"}, {"b"}, ""}, {"b", {"b.cpp"}, {}, ""}},
       "game:a declares game:b but includes none of its files"},
      {"a dependency on no module",
       {{"src/a/a.cpp", ""}},
       {{"a", {"a.cpp"}, {"gone"}, ""}},
       "game:a declares game:gone, which is no module"},
      {"a cycle",
       {{"src/a/a.cpp", "#include \"b/b.hpp\"\n"},
        {"src/a/a.hpp", ""},
        {"src/b/b.cpp", "#include \"a/a.hpp\"\n"},
        {"src/b/b.hpp", ""}},
       {{"a", {"a.cpp"}, {"b"}, ""}, {"b", {"b.cpp"}, {"a"}, ""}},
       "cycle: game:a -> game:b -> game:a"},
      {"a header no module of a shared folder owns",
       {{"src/s/x.cpp", ""}, {"src/s/y.cpp", ""}, {"src/s/loose.hpp", ""}},
       {{"x", {"x.cpp"}, {}, "s"}, {"y", {"y.cpp"}, {}, "s"}},
       "src/s/loose.hpp belongs to none of the modules of its folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A file left over from the case before could gain an owner or satisfy an include, so the tree
    // starts empty again.
    fs::remove_all(root_);
    for (const auto& [path, text] : c.files) file(path, text);
    std::vector<Module> modules;
    for (const auto& [name, sources, uses, dir] : c.modules) modules.push_back(module(name, sources, uses, dir));
    // Findings give paths relative to the root passed here, so the expected texts need no
    // temporary folder name.
    const auto findings = check_module_graph(modules, root_);
    if (c.expected.empty()) {
      EXPECT_TRUE(findings.empty()) << joined(findings);
    } else {
      // Exactly one finding means a tree must contain its own fault and no other. In the cycle
      // case a and b both declare and include each other, so the include check stays silent and
      // the cycle alone is reported.
      ASSERT_EQ(findings.size(), 1u) << joined(findings);
      EXPECT_NE(findings[0].find(c.expected), std::string::npos) << findings[0];
    }
  }
}

TEST(ModuleGraphManifest, ReadsGameAndEngineModules) {
  // The same DEPS field is read in two ways here: as a target in the engine module and as a plain
  // module name in the game one.
  std::istringstream in(
      "module engine ui /r/engine/ui\nSOURCES /r/engine/ui/a.cpp\nDEPS tw::app\nDEPS Freetype::Freetype\n"
      "module game power /r/src/power\nSOURCES /r/src/power/p.cpp\nDEPS items\nENGINE ecs\nHEADERS "
      "/r/src/power/x.hpp\n");
  const auto modules = read_manifest(in);
  ASSERT_EQ(modules.size(), 2u);
  EXPECT_EQ(modules[0].id, "engine:ui");
  // tw::app becomes engine:app, while Freetype::Freetype is dropped because it lacks the tw::
  // prefix.
  EXPECT_EQ(modules[0].uses, std::vector<std::string>{"engine:app"});
  EXPECT_EQ(modules[1].id, "game:power");
  // The order follows the manifest lines, DEPS before ENGINE in this text.
  EXPECT_EQ(modules[1].uses, (std::vector<std::string>{"game:items", "engine:ecs"}));
  EXPECT_EQ(modules[1].headers, std::vector<fs::path>{"/r/src/power/x.hpp"});
}

TEST(ModuleGraphListing, ComparesTheListedRowsWithTheDeclaredOnes) {
  // Members in order: id, folder, sources, headers, uses. The folders need not exist, as the
  // listing check does not touch the disk.
  const std::vector<Module> modules = {{"game:a", "/r/a", {}, {}, {"game:b", "engine:ecs"}},
                                       {"game:b", "/r/b", {}, {}, {}}};
  // Heading and blank line are passed over, and engine:ecs is not expected in the row of a.
  std::istringstream good("## The graph\n\n- a -> b\n- b -> (none)\n");
  EXPECT_TRUE(check_graph_listing(modules, good).empty());
  // Three faults in two rows: a declares b but is listed with nothing, b has no row, and c has a
  // row but no module.
  std::istringstream stale("- a -> (none)\n- c -> b\n");
  const auto findings = check_graph_listing(modules, stale);
  // Findings come in module order first, then the rows left over, which makes the joined text
  // predictable.
  EXPECT_EQ(joined(findings),
            "a is listed with other modules than it declares\nb is not listed\nc is listed but is no module\n");
}
