#include "settings/repair.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <variant>

#include "platform/utf8.hpp"
#include "serial/toml.hpp"

namespace tarn {

namespace toml = tw::serial::toml;
using toml::Node;

namespace {

std::size_t line_of(std::string_view text, std::size_t offset) { return toml::line_column(text, offset).first; }

bool blank(std::string_view line) { return line.find_first_not_of(" \t\r") == std::string_view::npos; }

// Start offsets of the text's lines.
std::vector<std::size_t> line_starts(std::string_view text) {
  std::vector<std::size_t> starts{0};
  for (std::size_t k = 0; k < text.size(); ++k)
    if (text[k] == '\n') starts.push_back(k + 1);
  return starts;
}

// Empties the line holding `offset`, or the nearest non-blank line before it when that one is blank (an
// unterminated value is reported where the text ends). A broken table header becomes a header of its own
// that no setting reads, so the keys below it cannot land in the table before. False when nothing is left.
bool skip_line(std::string& doc, std::size_t offset, std::size_t& skipped_line) {
  const std::vector<std::size_t> starts = line_starts(doc);
  std::size_t i = std::upper_bound(starts.begin(), starts.end(), offset) - starts.begin();
  while (i-- > 0) {
    const std::size_t end = i + 1 < starts.size() ? starts[i + 1] - 1 : doc.size();
    const std::string_view line = std::string_view(doc).substr(starts[i], end - starts[i]);
    if (blank(line) || line.starts_with("[unreadable_line_")) continue;
    skipped_line = i + 1;
    const bool header = line[line.find_first_not_of(" \t")] == '[';
    doc.replace(starts[i], end - starts[i], header ? fmt::format("[unreadable_line_{}]", skipped_line) : "");
    return true;
  }
  return false;
}

// Empties the lines that are not UTF-8 (the reader takes only UTF-8), one problem line each.
void skip_lines_not_utf8(std::string& doc, std::vector<std::string>& problems) {
  const std::vector<std::size_t> starts = line_starts(doc);
  for (std::size_t i = starts.size(); i-- > 0;) {
    const std::size_t end = i + 1 < starts.size() ? starts[i + 1] - 1 : doc.size();
    if (tw::platform::is_valid_utf8(std::string_view(doc).substr(starts[i], end - starts[i]))) continue;
    doc.erase(starts[i], end - starts[i]);
    problems.insert(problems.begin(),
                    fmt::format("line {}: stream did not contain valid UTF-8; the line is skipped", i + 1));
  }
}

// Spans of a copied default value would point into another text.
void forget_spans(Node& n) {
  n.has_span = false;
  for (Node& c : n.items) forget_spans(c);
}

Node* find_mut(Node& table, std::string_view key) { return const_cast<Node*>(table.find(key)); }

void put(Node& table, const std::string& key, const Node& value) {
  Node copy = value;
  forget_spans(copy);
  if (Node* old = find_mut(table, key)) {
    *old = std::move(copy);
    return;
  }
  const auto at = std::lower_bound(table.keys.begin(), table.keys.end(), key);
  table.items.insert(table.items.begin() + (at - table.keys.begin()), std::move(copy));
  table.keys.insert(at, key);
}

// Puts the defaults' value at `path` into `root`: at the deepest part of the path the defaults hold, or
// where `root` stops being a table on the way. False when the defaults hold no part of it.
bool take_default(Node& root, const Node& defaults, const std::vector<std::string>& path) {
  std::vector<const Node*> fallback;
  for (const Node* f = &defaults; fallback.size() < path.size();) {
    f = f->find(path[fallback.size()]);
    if (!f) break;
    fallback.push_back(f);
  }
  if (fallback.empty()) return false;
  Node* cur = &root;
  for (std::size_t i = 0;; ++i) {
    Node* next = find_mut(*cur, path[i]);
    if (i + 1 == fallback.size() || !next || next->kind != Node::Kind::Table) {
      put(*cur, path[i], *fallback[i]);
      return true;
    }
    cur = next;
  }
}

std::vector<std::string> failing_path(const toml::ReadError& e) {
  std::vector<std::string> path = e.keys;
  if (e.kind == tw::serial::ErrorKind::MissingField) {
    const std::size_t a = e.message.find('`');
    const std::size_t b = e.message.find('`', a + 1);
    if (a != std::string::npos && b != std::string::npos) path.push_back(e.message.substr(a + 1, b - a - 1));
  }
  return path;
}

std::string dotted(const std::vector<std::string>& path) { return fmt::format("{}", fmt::join(path, ".")); }

Node defaults_tree(const SettingsGlobal& defaults) {
  Node tree;
  toml::ReadError e;
  if (auto text = serialize_settings_global(defaults)) (void)toml::parse(*text, tree, e);
  return tree;
}

struct FloatKey {
  const char* name;
  float& (*get)(SettingsGlobal&);
  SettingRange range;
};

const FloatKey kFloatKeys[] = {
    {"sound.master_volume", [](SettingsGlobal& s) -> float& { return s.sound.master_volume; }, kVolumeRange},
    {"sound.menu_volume", [](SettingsGlobal& s) -> float& { return s.sound.menu_volume; }, kVolumeRange},
    {"sound.machine_volume", [](SettingsGlobal& s) -> float& { return s.sound.machine_volume; }, kVolumeRange},
    {"sound.music_volume", [](SettingsGlobal& s) -> float& { return s.sound.music_volume; }, kVolumeRange},
    {"sound.dialogue_volume", [](SettingsGlobal& s) -> float& { return s.sound.dialogue_volume; }, kVolumeRange},
    {"sound.ambient_volume", [](SettingsGlobal& s) -> float& { return s.sound.ambient_volume; }, kVolumeRange},
    {"graphics.camera.global_fov_degrees",
     [](SettingsGlobal& s) -> float& { return s.graphics.camera.global_fov_degrees; }, kFovRange},
    {"graphics.camera.mekframe_fov_degrees",
     [](SettingsGlobal& s) -> float& { return s.graphics.camera.mekframe_fov_degrees; }, kFovRange},
    {"input_sensitivity.mouse_look", [](SettingsGlobal& s) -> float& { return s.input_sensitivity.mouse_look; },
     kSensitivityRanges[0]},
    {"input_sensitivity.move_stick", [](SettingsGlobal& s) -> float& { return s.input_sensitivity.move_stick; },
     kSensitivityRanges[1]},
    {"input_sensitivity.look_stick", [](SettingsGlobal& s) -> float& { return s.input_sensitivity.look_stick; },
     kSensitivityRanges[2]},
};

}  // namespace

std::vector<std::string> clamp_to_settings_ranges(SettingsGlobal& s, const SettingsGlobal& defaults) {
  std::vector<std::string> changed;
  SettingsGlobal fallback = defaults;
  for (const FloatKey& k : kFloatKeys) {
    float& v = k.get(s);
    const float inside = std::isnan(v) ? k.get(fallback) : std::clamp(v, k.range.min, k.range.max);
    if (inside == v) continue;
    changed.push_back(
        fmt::format("`{}` = {} is outside {} to {}; {} is used", k.name, v, k.range.min, k.range.max, inside));
    v = inside;
  }
  if (auto* capped = std::get_if<FrameLimitCapped>(&s.graphics.frame_limit.value)) {
    const std::uint16_t inside = std::clamp(capped->fps, kMinCappedFps, kMaxCappedFps);
    if (inside != capped->fps) {
      changed.push_back(fmt::format("`graphics.frame_limit.fps` = {} is outside {} to {}; {} is used", capped->fps,
                                    kMinCappedFps, kMaxCappedFps, inside));
      capped->fps = inside;
    }
  }
  return changed;
}

SettingsRepair read_settings_leniently(std::string_view text, const SettingsGlobal& defaults) {
  SettingsRepair r{defaults, {}};
  std::string doc(text);
  skip_lines_not_utf8(doc, r.problems);
  Node root;
  toml::ReadError err;
  while (!toml::parse(doc, root, err)) {
    std::size_t line = 0;
    if (!err.span || !skip_line(doc, err.span->begin, line)) {
      r.problems.push_back(fmt::format("{}; every setting takes its default", err.message));
      return r;
    }
    r.problems.push_back(fmt::format("line {}: {}; the line is skipped", line, err.message));
  }
  const Node fallback = defaults_tree(defaults);
  // Each round mends one value; a value mended once that still fails ends the repair.
  std::vector<std::vector<std::string>> mended;
  for (;;) {
    SettingsGlobal out{};
    toml::ReadError e;
    if (toml::from_node(root, out, e)) {
      r.settings = std::move(out);
      break;
    }
    const std::vector<std::string> path = failing_path(e);
    const std::string where = e.span ? fmt::format("line {}, ", line_of(doc, e.span->begin)) : std::string();
    const bool again = std::find(mended.begin(), mended.end(), path) != mended.end();
    if (path.empty() || again || !take_default(root, fallback, path)) {
      r.problems.push_back(fmt::format("{}{}; every setting takes its default", where, e.message));
      r.settings = defaults;
      return r;
    }
    r.problems.push_back(fmt::format("{}`{}`: {}; the default is used", where, dotted(path), e.message));
    mended.push_back(path);
  }
  for (std::string& c : clamp_to_settings_ranges(r.settings, defaults)) r.problems.push_back(std::move(c));
  return r;
}

}  // namespace tarn
