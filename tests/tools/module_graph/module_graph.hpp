// The module graph check: what each module of engine/ and src/ declares in CMake (tw_engine_module,
// tw_game_module) against what its files include.
//
//   auto modules = read_manifest(in);                 // the file tests/tools/module_graph/CMakeLists.txt writes
//   auto findings = check_module_graph(modules, root); // empty when the graph holds
//
// A file belongs to the module that lists it (a header to the module of its .cpp, or of its HEADERS), else to the
// only module declared in the nearest folder above it with a CMakeLists.txt. A finding is one line for a person:
// an include of a module that is not declared, a declared module that nothing includes, a dependency on no
// module, a header that no module owns, or a cycle.
#pragma once

#include <filesystem>
#include <istream>
#include <string>
#include <vector>

namespace tw::module_graph {

struct Module {
  std::string id;  // "game:power", "engine:ecs"
  std::filesystem::path dir;
  std::vector<std::filesystem::path> sources;
  std::vector<std::filesystem::path> headers;  // named in HEADERS
  std::vector<std::string> uses;               // ids of the modules it declares
};

std::vector<Module> read_manifest(std::istream& in);

std::vector<std::string> check_module_graph(const std::vector<Module>& modules, const std::filesystem::path& root);

// The "module -> modules" lines of a graph listing (docs/modules.md) against the declared game modules.
std::vector<std::string> check_graph_listing(const std::vector<Module>& modules, std::istream& listing);

}  // namespace tw::module_graph
