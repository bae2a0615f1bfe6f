/*
 * Reads the declared modules from a manifest and reports where the files on disk disagree with
 * them. check_module_graph() first gives files an owning module, then resolves the quoted includes
 * of the owned files and compares the module pairs this yields with the declared dependencies, and
 * last searches those dependencies for cycles. Ownership has to come first, because an include
 * counts only when both of its ends have an owner. The steps append to one list of findings and
 * carry on after a fault. check_graph_listing() stands apart and needs only the modules and a
 * text.
 */
#include "tools/module_graph/module_graph.hpp"

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace tw::module_graph {

// ---- The manifest ----------------------------------------------------------------------------------------------

std::vector<Module> read_manifest(std::istream& in) {
  std::vector<Module> modules;
  std::string line;
  // A "module" line opens a module and the field lines after it belong to that one: "module game
  // power /r/src/power" starts game:power. Words are split at white space, so names and paths must
  // not contain any.
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string field, value;
    words >> field >> value;
    if (field == "module") {
      std::string name, dir;
      words >> name >> dir;
      modules.push_back(Module{value + ":" + name, fs::path(dir), {}, {}, {}});
      continue;
    }
    // Skips fields that come before the first module and fields without a value.
    if (modules.empty() || value.empty()) continue;
    Module& m = modules.back();
    const bool engine_module = m.id.starts_with("engine:");
    if (field == "SOURCES") m.sources.emplace_back(value);
    if (field == "HEADERS") m.headers.emplace_back(value);
    if (field == "ENGINE") m.uses.push_back("engine:" + value);
    if (field == "DEPS" && !engine_module) m.uses.push_back("game:" + value);
    // An engine module names its dependencies as targets; only tw::<name> is a module of ours.
    if (field == "DEPS" && engine_module && value.starts_with("tw::")) m.uses.push_back("engine:" + value.substr(4));
  }
  return modules;
}

// ---- Which module owns a file ----------------------------------------------------------------------------------

namespace {

bool is_header(const fs::path& p) {
  const auto ext = p.extension();
  return ext == ".hpp" || ext == ".h" || ext == ".inl" || ext == ".ipp";
}

// Gives a file one spelling, so that an include found through any base folder matches the key in
// the owner map. The weak form also accepts a path that does not exist.
fs::path canon(const fs::path& p) { return fs::weakly_canonical(p); }

bool is_source(const fs::path& p) { return p.extension() == ".cpp" || p.extension() == ".c" || is_header(p); }

// The nearest folder at or above `dir`, below `root`, that has a CMakeLists.txt.
fs::path declaring_folder(fs::path dir, const fs::path& root) {
  // Both paths must be canonical, or the comparison with root can miss. The second condition ends
  // the climb at the top of the file system when dir is not below root. Root itself is returned
  // without looking for a CMakeLists.txt.
  while (dir != root && dir.has_relative_path()) {
    if (fs::exists(dir / "CMakeLists.txt")) return dir;
    dir = dir.parent_path();
  }
  return dir;
}

struct Ownership {
  std::map<fs::path, std::string> owner;  // file -> module id
  std::vector<std::string> findings;
};

// Works in two passes: files the modules name, then the headers left over in their folders. A
// header that stays without an owner is absent from the map, and includes of it are ignored later.
Ownership own_files(const std::vector<Module>& modules, const fs::path& root) {
  Ownership out;
  std::map<fs::path, std::vector<std::string>> by_dir;
  for (const auto& m : modules) {
    by_dir[canon(m.dir)].push_back(m.id);
    for (const auto& s : m.sources) {
      out.owner[canon(s)] = m.id;
      for (const char* ext : {".hpp", ".h"}) {
        auto h = fs::path(s).replace_extension(ext);
        // emplace() keeps an owner that is already there, while the HEADERS loop below assigns. A
        // header named in one module's HEADERS therefore goes to that module even if another lists
        // the matching .cpp, whichever comes first.
        if (fs::exists(h)) out.owner.emplace(canon(h), m.id);
      }
    }
    for (const auto& h : m.headers) out.owner[canon(h)] = m.id;
  }
  for (const auto& [dir, ids] : by_dir) {
    // The directory iterator would throw on a folder that does not exist.
    if (!fs::exists(dir)) continue;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
      const fs::path file = canon(e.path());
      if (!e.is_regular_file() || !is_header(file) || out.owner.count(file)) continue;
      // The header of a .cpp that no module lists belongs to a target that is no module (the whole game).
      if (fs::exists(fs::path(file).replace_extension(".cpp"))) continue;
      // Leaves a nested folder with its own CMakeLists.txt to the modules declared there:
      // src/a/sub/x.hpp is not given to the module of src/a. A module folder below root without a
      // CMakeLists.txt gets no headers from this walk.
      if (declaring_folder(file.parent_path(), root) != dir) continue;
      if (ids.size() == 1) {
        out.owner[file] = ids.front();
      } else {
        out.findings.push_back(fs::relative(e.path(), root).string() +
                               " belongs to none of the modules of its folder: name it in one module's HEADERS");
      }
    }
  }
  return out;
}

// ---- What a file includes --------------------------------------------------------------------------------------

std::vector<fs::path> quoted_includes(const fs::path& file, const fs::path& root) {
  // Matches the raw text, with no preprocessor: angle-bracket and commented-out "//" includes do
  // not match, but an include inside an inactive #if does.
  static const std::regex include_line(R"(^\s*#\s*include\s*"([^"]+)\")");
  std::vector<fs::path> out;
  std::ifstream in(file);
  std::string line;
  std::smatch m;
  while (std::getline(in, line)) {
    if (!std::regex_search(line, m, include_line)) continue;
    const fs::path named = m[1].str();
    // The first base that has the file wins, the including file's own folder before the shared
    // ones. "b/b.hpp" in src/a/a.cpp is tried as src/a/b/b.hpp and then found as src/b/b.hpp. A
    // name found nowhere is dropped.
    for (const auto& base : {file.parent_path(), root / "src", root / "engine"}) {
      if (fs::exists(base / named)) {
        out.push_back(canon(base / named));
        break;
      }
    }
  }
  return out;
}

std::string rel(const fs::path& p, const fs::path& root) { return fs::relative(p, root).string(); }

// ---- The checks ------------------------------------------------------------------------------------------------

// Every module a module reaches through its declared dependencies (they are public, so their own count too).
std::map<std::string, std::set<std::string>> reachable(const std::vector<Module>& modules,
                                                       const std::string& without_from = "",
                                                       const std::string& without_to = "") {
  // Walks the uses from each module with a stack; seen stops repeats, so cycles end too. A module
  // is in its own set only if a cycle leads back to it. The two without_ arguments cut a single
  // edge, which lets check_includes() ask what that edge is good for.
  std::map<std::string, const Module*> by_id;
  for (const auto& m : modules) by_id[m.id] = &m;
  std::map<std::string, std::set<std::string>> out;
  for (const auto& m : modules) {
    auto& seen = out[m.id];
    std::vector<std::string> todo{m.id};
    while (!todo.empty()) {
      const std::string id = todo.back();
      todo.pop_back();
      // An id that is no module stays in seen but has no uses to follow; without this test the
      // lookup below would yield a null pointer.
      if (!by_id.count(id)) continue;
      for (const auto& next : by_id[id]->uses) {
        if (id == without_from && next == without_to) continue;
        if (seen.insert(next).second) todo.push_back(next);
      }
    }
  }
  return out;
}

void check_includes(const std::vector<Module>& modules, const Ownership& own, const fs::path& root,
                    std::vector<std::string>& findings) {
  const auto reach = reachable(modules);
  std::map<std::string, std::set<std::string>> included;
  std::map<std::pair<std::string, std::string>, std::pair<fs::path, fs::path>> first_include;  // target, file
  for (const auto& [file, id] : own.owner) {
    if (!is_source(file)) continue;
    for (const auto& target : quoted_includes(file, root)) {
      auto it = own.owner.find(target);
      if (it == own.owner.end() || it->second == id) continue;
      included[id].insert(it->second);
      // Keeps the first include per pair of modules, in path order, so a pair gives one finding
      // however many files are involved.
      first_include.emplace(std::pair{id, it->second}, std::pair{target, file});
    }
  }
  for (const auto& [edge, where] : first_include) {
    // Indirect dependencies count: if a uses b and b uses c, a may include files of c.
    if (reach.at(edge.first).count(edge.second)) continue;
    findings.push_back(edge.first + " includes " + rel(where.first, root) + " of " + edge.second + " (in " +
                       rel(where.second, root) + ") but does not declare it");
  }
  // A dependency is unused when the module includes none of its files and everything it includes stays
  // reachable without it.
  for (const auto& m : modules) {
    for (const auto& used : m.uses) {
      if (!reach.count(used)) {
        findings.push_back(m.id + " declares " + used + ", which is no module");
        continue;
      }
      if (included[m.id].count(used)) continue;
      // Suppose a declares b, b declares c, and a includes only c. Without the edge a to b, c is
      // out of reach, so b is needed. If a declares c as well, c stays reachable and b is
      // reported. A module that includes no other module's files gets a finding for each known
      // module it declares.
      const auto without = reachable(modules, m.id, used).at(m.id);
      const bool needed = std::any_of(included[m.id].begin(), included[m.id].end(),
                                      [&](const std::string& inc) { return !without.count(inc); });
      if (!needed) findings.push_back(m.id + " declares " + used + " but includes none of its files");
    }
  }
}

// Depth-first search over the declared uses. Open marks the modules on the current path, so
// meeting one again closes a cycle, while a Done module is not entered twice.
void check_cycles(const std::vector<Module>& modules, std::vector<std::string>& findings) {
  std::map<std::string, const Module*> by_id;
  for (const auto& m : modules) by_id[m.id] = &m;
  // New has to stay first: mark[] creates missing entries with the value zero, which must mean
  // "not visited".
  enum class Mark { New, Open, Done };
  std::map<std::string, Mark> mark;
  std::vector<std::string> path;
  std::function<void(const std::string&)> visit = [&](const std::string& id) {
    mark[id] = Mark::Open;
    path.push_back(id);
    for (const auto& next : by_id[id]->uses) {
      if (!by_id.count(next)) continue;
      if (mark[next] == Mark::Open) {
        std::string cycle;
        // The cycle starts where next stands in the path, not at the path's beginning. With path
        // a, b and next a the text becomes "game:a -> game:b -> game:a".
        for (auto it = std::find(path.begin(), path.end(), next); it != path.end(); ++it) cycle += *it + " -> ";
        findings.push_back("cycle: " + cycle + next);
      } else if (mark[next] == Mark::New) {
        visit(next);
      }
    }
    path.pop_back();
    mark[id] = Mark::Done;
  };
  // Tries every module as a start, since parts of the graph may not be connected.
  for (const auto& m : modules) {
    if (mark[m.id] == Mark::New) visit(m.id);
  }
}

}  // namespace

std::vector<std::string> check_module_graph(const std::vector<Module>& modules, const fs::path& source_root) {
  const fs::path root = canon(source_root);
  Ownership own = own_files(modules, root);
  // Takes only the findings out of own; its owner map is still needed by the next call.
  std::vector<std::string> findings = std::move(own.findings);
  check_includes(modules, own, root, findings);
  check_cycles(modules, findings);
  return findings;
}

std::vector<std::string> check_graph_listing(const std::vector<Module>& modules, std::istream& listing) {
  static const std::regex row(R"(^- (\w+) -> (.*)$)");
  std::map<std::string, std::set<std::string>> listed;
  std::string line;
  std::smatch m;
  while (std::getline(listing, line)) {
    if (!std::regex_match(line, m, row)) continue;
    // Creates the entry before the names are read, so a row with "(none)" counts as listed with an
    // empty set. Two rows for one module are merged.
    auto& uses = listed[m[1].str()];
    std::istringstream names(m[2].str());
    for (std::string name; std::getline(names >> std::ws, name, ',');) {
      if (name != "(none)") uses.insert(name);
    }
  }
  std::vector<std::string> findings;
  for (const auto& mod : modules) {
    if (!mod.id.starts_with("game:")) continue;
    const std::string name = mod.id.substr(5);
    // Engine dependencies are left out, so a module using game:b and engine:ecs must be listed
    // with b alone.
    std::set<std::string> declared;
    for (const auto& u : mod.uses) {
      if (u.starts_with("game:")) declared.insert(u.substr(5));
    }
    auto it = listed.find(name);
    if (it == listed.end()) {
      findings.push_back(name + " is not listed");
    } else if (it->second != declared) {
      findings.push_back(name + " is listed with other modules than it declares");
    }
    // What is left in the map after the loop are rows that match no game module.
    if (it != listed.end()) listed.erase(it);
  }
  for (const auto& [name, uses] : listed) findings.push_back(name + " is listed but is no module");
  return findings;
}

}  // namespace tw::module_graph
