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

std::string_view line_at(std::string_view doc, const std::vector<std::size_t>& starts, std::size_t i) {
  const std::size_t end = i + 1 < starts.size() ? starts[i + 1] - 1 : doc.size();
  return doc.substr(starts[i], end - starts[i]);
}

bool renamed_header(std::string_view line) { return line.starts_with("[unreadable_line_"); }

// What a skipped line becomes: nothing, or for a table header one of its own that no setting reads, so the
// keys below it cannot land in the table before.
std::string skipped_form(std::string_view line, std::size_t number) {
  const bool header = line[line.find_first_not_of(" \t")] == '[';
  return header ? fmt::format("[unreadable_line_{}]", number) : std::string();
}

// Empties the line holding `offset`, or the nearest non-blank line before it when that one is blank (an
// unterminated value is reported where the text ends). False when nothing is left.
bool skip_line(std::string& doc, std::size_t offset, std::size_t& skipped_line) {
  const std::vector<std::size_t> starts = line_starts(doc);
  std::size_t i = std::upper_bound(starts.begin(), starts.end(), offset) - starts.begin();
  while (i-- > 0) {
    const std::string_view line = line_at(doc, starts, i);
    if (blank(line) || renamed_header(line)) continue;
    skipped_line = i + 1;
    doc.replace(starts[i], line.size(), skipped_form(line, skipped_line));
    return true;
  }
  return false;
}

// Empties the lines that are not UTF-8 (the reader takes only UTF-8).
std::string skip_lines_not_utf8(std::string_view text, std::vector<SkippedLine>& skipped) {
  std::string doc;
  doc.reserve(text.size());
  const std::vector<std::size_t> starts = line_starts(text);
  for (std::size_t i = 0; i < starts.size(); ++i) {
    if (i > 0) doc += '\n';
    const std::string_view line = line_at(text, starts, i);
    if (tw::platform::is_valid_utf8(line)) {
      doc += line;
    } else {
      skipped.push_back({i + 1, "stream did not contain valid UTF-8"});
    }
  }
  return doc;
}

// Skips the first unreadable line, parse after parse, until the text parses: each parse finds the next
// line. Every skip is appended; `direct` turns false when one was found by looking back from its error.
// False when an error is left that no line can be blamed for (`err` holds it).
bool skip_lines_one_by_one(std::string& doc, toml::Node& root, toml::ReadError& err, std::vector<SkippedLine>& skipped,
                           bool& direct) {
  const std::size_t first = skipped.size();
  while (!toml::parse(doc, root, err)) {
    std::size_t line = 0;
    const std::size_t error_line = err.span ? line_of(doc, err.span->begin) : 0;
    if (!err.span || !skip_line(doc, err.span->begin, line)) return false;
    direct = direct && line == error_line && (skipped.size() == first || skipped.back().line < line);
    skipped.push_back({line, err.message});
  }
  return true;
}

// Where each line starts relative to the values that run over several lines: outside (where a key or a
// header may stand), or inside a string, array or inline table. A guess that may be wrong on odd text; the
// parse that follows decides.
class LineContext {
 public:
  bool at_statement() const { return depth_ == 0 && !in_multiline_string(); }
  void feed(std::string_view line) {
    std::size_t k = 0;
    if (at_statement()) {
      const std::size_t first = line.find_first_not_of(" \t");
      if (first == std::string_view::npos || line[first] == '[') return;  // blank or a one-line header
      k = first;
    }
    for (; k < line.size(); ++k) {
      const char c = line[k];
      if (quote_) {
        if (quote_ == '"' && c == '\\') {
          ++k;
        } else if (line.substr(k, triple_ ? 3 : 1) == std::string(triple_ ? 3 : 1, quote_)) {
          k += triple_ ? 2 : 0;
          quote_ = 0;
        }
        continue;
      }
      if (c == '#') return;
      if (c == '"' || c == '\'') {
        triple_ = line.substr(k, 3) == std::string(3, c);
        quote_ = c;
        k += triple_ ? 2 : 0;
      } else if (c == '[' || c == '{') {
        ++depth_;
      } else if ((c == ']' || c == '}') && depth_ > 0) {
        --depth_;
      }
    }
    if (!triple_) quote_ = 0;  // a one-line string ends with its line
  }

 private:
  bool in_multiline_string() const { return quote_ != 0 && triple_; }
  std::size_t depth_ = 0;
  char quote_ = 0;
  bool triple_ = false;
};

// True when the line, parsed alone, fails before its parse could read on past it. A control character on
// the next line is refused anywhere (even in a string), so a line that leaves a value open fails there.
bool fails_before_its_end(std::string_view line, Node& scratch, toml::ReadError& err) {
  return !toml::parse(std::string(line) + "\n\x01", scratch, err) && err.span && err.span->begin <= line.size();
}

// Skips the lines that fail to parse on their own where a key or a header would begin: such a line fails
// wherever it stands, so these skips need no parse of the whole text each.
std::string skip_lines_bad_alone(std::string_view doc, std::vector<SkippedLine>& skipped) {
  std::string out;
  out.reserve(doc.size());
  const std::vector<std::size_t> starts = line_starts(doc);
  LineContext context;
  toml::Node scratch;
  toml::ReadError err;
  for (std::size_t i = 0; i < starts.size(); ++i) {
    if (i > 0) out += '\n';
    const std::string_view line = line_at(doc, starts, i);
    if (context.at_statement() && !blank(line) && !renamed_header(line) && fails_before_its_end(line, scratch, err)) {
      skipped.push_back({i + 1, err.message});
      out += skipped_form(line, i + 1);
      continue;
    }
    context.feed(line);
    out += line;
  }
  return out;
}

void collect_value_spans(const toml::Node& n, std::string_view doc, std::vector<toml::Span>& spans) {
  // A table's span is its header's unless it is written inline.
  const bool inline_or_value = n.kind != Node::Kind::Table || (n.span.begin < doc.size() && doc[n.span.begin] == '{');
  if (n.has_span && inline_or_value) spans.push_back(n.span);
  for (const Node& c : n.items) collect_value_spans(c, doc, spans);
}

// True when no skipped line of `lines` starts inside a value of the parsed text: each then stood where a key
// or header begins.
bool all_start_outside_values(const std::vector<SkippedLine>& lines, std::string_view doc, const Node& root) {
  std::vector<toml::Span> spans;
  collect_value_spans(root, doc, spans);
  std::sort(spans.begin(), spans.end(), [](const toml::Span& a, const toml::Span& b) { return a.begin < b.begin; });
  // Spans nest or follow each other, so the furthest end among those that begin before a point decides.
  std::vector<std::size_t> reach(spans.size());
  for (std::size_t k = 0; k < spans.size(); ++k) reach[k] = std::max(spans[k].end, k ? reach[k - 1] : 0);
  const std::vector<std::size_t> starts = line_starts(doc);
  for (const SkippedLine& s : lines) {
    const std::size_t at = starts[s.line - 1];
    const auto before = std::lower_bound(spans.begin(), spans.end(), at,
                                         [](const toml::Span& sp, std::size_t x) { return sp.begin < x; });
    if (before != spans.begin() && reach[static_cast<std::size_t>(before - spans.begin()) - 1] > at) return false;
  }
  return true;
}

// The fast form: skips found in one pass over the lines and few whole parses, taken only where they provably
// equal the one-by-one skips: every line skipped on its own starts outside the values of the text that
// parses at the end, and each of the few found by whole parses failed on its own line and after the one
// before. False when not shown.
bool skip_lines_fast(const std::string& doc, LineSkips& out) {
  std::vector<SkippedLine> found;
  out.text = skip_lines_bad_alone(doc, found);
  const std::size_t alone = found.size();
  Node root;
  toml::ReadError err;
  bool direct = true;
  if (!skip_lines_one_by_one(out.text, root, err, found, direct) || !direct ||
      !all_start_outside_values({found.begin(), found.begin() + static_cast<std::ptrdiff_t>(alone)}, out.text, root))
    return false;
  std::inplace_merge(found.begin(), found.begin() + static_cast<std::ptrdiff_t>(alone), found.end(),
                     [](const SkippedLine& x, const SkippedLine& y) { return x.line < y.line; });
  out.skipped.insert(out.skipped.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
  out.parsed = true;
  return true;
}

// The first few skipped lines by number and reason, then how many more.
void report_skipped(const std::vector<SkippedLine>& skipped, std::vector<std::string>& problems) {
  for (std::size_t k = 0; k < skipped.size() && k < kNamedSkippedLines; ++k)
    problems.push_back(fmt::format("line {}: {}; the line is skipped", skipped[k].line, skipped[k].reason));
  if (skipped.size() > kNamedSkippedLines)
    problems.push_back(fmt::format("{} more lines that do not read are skipped, the last of them line {}",
                                   skipped.size() - kNamedSkippedLines, skipped.back().line));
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

LineSkips skip_unreadable_lines_one_by_one(std::string_view text) {
  LineSkips out;
  out.text = skip_lines_not_utf8(text, out.skipped);
  Node root;
  toml::ReadError err;
  bool direct = true;
  out.parsed = skip_lines_one_by_one(out.text, root, err, out.skipped, direct);
  if (!out.parsed) out.error = err.message;
  return out;
}

LineSkips skip_unreadable_lines(std::string_view text) {
  LineSkips out;
  out.text = skip_lines_not_utf8(text, out.skipped);
  Node root;
  toml::ReadError err;
  if (toml::parse(out.text, root, err)) {
    out.parsed = true;
    return out;
  }
  const std::string doc = std::move(out.text);
  if (skip_lines_fast(doc, out)) return out;
  return skip_unreadable_lines_one_by_one(text);
}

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
  const LineSkips skips = skip_unreadable_lines(text);
  report_skipped(skips.skipped, r.problems);
  if (!skips.parsed) {
    r.problems.push_back(fmt::format("{}; every setting takes its default", skips.error));
    return r;
  }
  const std::string& doc = skips.text;
  Node root;
  toml::ReadError err;
  (void)toml::parse(doc, root, err);  // parses: the skips were made until it did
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
