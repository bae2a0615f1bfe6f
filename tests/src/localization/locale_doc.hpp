/*
 * Splits a locale file into an ordered list of tables, lets a test change that list through
 * chained calls, and joins it into text again. The edit methods work in place and return the same
 * object, so their order matters: a table has to exist before a line can be added to it. Headers
 * are passed with their brackets, as in "[general]". Lines stay raw text that is not checked, so a
 * test can also build input that a parser rejects.
 */
#pragma once
// A shipped locale file as tables of lines, for tests that edit one table and read the result.
#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarn::testing {

inline std::string read_asset(const std::string& relative) {
  std::ifstream in(std::string(TW_ASSETS_DIR) + "/" + relative, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + relative);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class LocaleDoc {
 public:
  // Blank lines are dropped here and put back by text(). The first non-blank line must be a
  // header, because a key line goes into the last table read so far.
  explicit LocaleDoc(const std::string& text) {
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty()) continue;
      if (line.front() == '[')
        tables_.push_back({line, {}});
      else
        tables_.back().lines.push_back(line);
    }
  }
  static LocaleDoc english() { return LocaleDoc(read_asset("locales/en-US.toml")); }

  // Replaces the `key = ...` line of a table; with an empty replacement the line is removed.
  LocaleDoc& set(const std::string& header, const std::string& key, const std::string& replacement) {
    auto& lines = table(header).lines;
    // Matching the key together with " = " keeps "load" from finding "load_game = ...". The
    // replacement is the whole line, key included.
    auto it =
        std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(key + " = ", 0) == 0; });
    if (it == lines.end()) throw std::runtime_error("no key " + key + " in " + header);
    if (replacement.empty())
      lines.erase(it);
    else
      *it = replacement;
    return *this;
  }
  LocaleDoc& remove(const std::string& header, const std::string& key) { return set(header, key, ""); }
  LocaleDoc& add(const std::string& header, const std::string& line) {
    table(header).lines.push_back(line);
    return *this;
  }
  LocaleDoc& drop_table(const std::string& header) {
    // Called only for its exception, so that dropping a table that does not exist fails the test
    // instead of changing nothing.
    table(header);
    tables_.erase(std::remove_if(tables_.begin(), tables_.end(), [&](const Table& t) { return t.header == header; }),
                  tables_.end());
    return *this;
  }
  // Drops every table whose header starts with the prefix ("[core." drops the whole core tree).
  LocaleDoc& drop_tables_below(const std::string& prefix) {
    // Unlike drop_table, a prefix that matches nothing is not an error.
    tables_.erase(
        std::remove_if(tables_.begin(), tables_.end(), [&](const Table& t) { return t.header.rfind(prefix, 0) == 0; }),
        tables_.end());
    return *this;
  }
  LocaleDoc& clear_table(const std::string& header) {
    table(header).lines.clear();
    return *this;
  }
  LocaleDoc& add_table(const std::string& header, std::vector<std::string> lines) {
    tables_.push_back({header, std::move(lines)});
    return *this;
  }
  LocaleDoc& reverse_tables_and_keys() {
    std::reverse(tables_.begin(), tables_.end());
    for (auto& t : tables_) std::reverse(t.lines.begin(), t.lines.end());
    return *this;
  }
  // Lines put before the first table header (root keys).
  std::string text(const std::string& root_lines = "") const {
    std::string out = root_lines;
    for (const auto& t : tables_) {
      // Separates tables by a blank line, with none at the top when there are no root lines.
      if (!out.empty()) out += "\n";
      out += t.header + "\n";
      for (const auto& l : t.lines) out += l + "\n";
    }
    return out;
  }

 private:
  struct Table {
    std::string header;
    std::vector<std::string> lines;
  };
  Table& table(const std::string& header) {
    for (auto& t : tables_)
      if (t.header == header) return t;
    throw std::runtime_error("no table " + header);
  }
  std::vector<Table> tables_;
};

}  // namespace tarn::testing
