// Skipping the lines of a damaged settings file: the fast form against the parse-by-parse reference, and how
// many skips the problems name.
#include "settings/repair.hpp"

#include <gtest/gtest.h>

#include <random>

#include "src/settings/golden.hpp"

using namespace tarn;

namespace {

std::string join(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

std::vector<std::size_t> numbers(const LineSkips& s) {
  std::vector<std::size_t> n;
  for (const SkippedLine& l : s.skipped) n.push_back(l.line);
  return n;
}

void expect_same_skips(const std::string& text) {
  const LineSkips fast = skip_unreadable_lines(text);
  const LineSkips reference = skip_unreadable_lines_one_by_one(text);
  EXPECT_EQ(fast.text, reference.text) << text;
  EXPECT_EQ(numbers(fast), numbers(reference)) << text;
  EXPECT_EQ(fast.parsed, reference.parsed) << text;
  EXPECT_EQ(fast.error, reference.error) << text;
}

}  // namespace

TEST(LineSkips, EqualTheReferenceOnDamageOfEveryKind) {
  const std::vector<std::vector<std::string>> cases = {
      {"a = 1", "= =", "b = 2"},
      {"[t]", "x = 1", "[t", "y = 2"},                       // a broken header is renamed
      {"a = 1", "a = = 2", "a = 3"},                         // syntax error and duplicate on one key
      {"a = 1", "b = 2", "a = 3", "junk"},                   // a duplicate before junk
      {"[t]", "x = 1", "[t]", "junk", "[u]"},                // a header defined twice
      {"a = [", "  1,", "  2,", "]", "junk"},                // a value over several lines
      {"a = [", "  1,", "junk", "]"},                        // junk inside it
      {"s = \"\"\"", "text = = here", "\"\"\"", "junk"},     // inside a multi-line string
      {"junk", "s = \"\"\"", "never closed", "more"},        // a string open to the end
      {"junk", "a = [1,", "2"},                              // an array open to the end
      {"t = {", "x = 1,", "}", "junk"},                      // an inline table over lines
      {"[unreadable_line_1]", "[unreadable_line_", "junk"},  // a renamed header as written
      {"a = \"\xff\"", "junk", "b = 1"},                     // not UTF-8
      {"a.b = 1", "a = 2", "junk"},                          // a dotted key and a value on its table
      {"x = 1 # = =", "\t", "  junk  ", "y = \"# [\""},      // comments and quotes that look like more
      {"a = 1", "", "", "b ="},                              // a missing value before blank lines
      {"junk", "junk", "junk"},
      {"a = 1\r", "junk\r", "[t\r", "b = 2\r"},  // Windows line ends
      {"\xef\xbb\xbf"
       "a = 1",
       "junk",
       "\xef\xbb\xbf"
       "b = 2"},                                                                // a byte-order mark, first and later
      {"\"q = 1\" = 2", "'lit' = '''x'''", "s = \"\"\"a\"\"\" junk", "z = 1"},  // quotes in keys, one-line strings
      {"w = 1000000000000000000000000000000000000000000", "junk", "v = 1"},     // beyond 128 bits
      {"[a]", "b.c = 1", "[a.b]", "junk"},                                      // a table made by a dotted key
  };
  for (const auto& lines : cases) expect_same_skips(join(lines));
}

TEST(LineSkips, EqualTheReferenceOnRandomDamage) {
  const std::vector<std::string> kinds = {"k{} = {}",
                                          "s{} = \"x{}\"",
                                          "[t{}]",
                                          "[[arr{}]]",
                                          "a.b{} = {}",
                                          "# note {}",
                                          "",
                                          "= = {}{}",
                                          "garbage{}{}",
                                          "[broken{}{}",
                                          "k{} = ",
                                          "x = \"open{}{}",
                                          "k{} = {} {}",
                                          "m = [",
                                          "  {}, {},",
                                          "]",
                                          "ml = \"\"\"",
                                          "\"\"\"{}{}",
                                          "i = {{",
                                          "}}",
                                          "[unreadable_line_{}]{}",
                                          "t = {{ a = {}, b = {} }}",
                                          "k1 = {}{}",
                                          "[t1]{}{}",
                                          "\xff{}{}"};
  std::mt19937 rng(20261230);
  for (int round = 0; round < 400; ++round) {
    std::vector<std::string> lines;
    const std::size_t n = 3 + rng() % 30;
    for (std::size_t i = 0; i < n; ++i) {
      std::string pattern = kinds[rng() % kinds.size()];
      lines.push_back(fmt::format(fmt::runtime(pattern), rng() % 4, rng() % 3, rng() % 2));
    }
    SCOPED_TRACE(round);
    expect_same_skips(join(lines));
  }
}

TEST(LineSkips, JunkInAWholeSettingsFileIsFoundLineByLine) {
  std::string text = golden_default_file("host");
  for (int i = 0; i < 2000; ++i) text += fmt::format("garbage {} = = ]\n", i);
  const LineSkips s = skip_unreadable_lines(text);
  ASSERT_TRUE(s.parsed);
  ASSERT_EQ(s.skipped.size(), 2000u);
  const std::size_t golden_lines = std::count(text.begin(), text.end(), '\n') - 2000;
  EXPECT_EQ(s.skipped.front().line, golden_lines + 1);
  EXPECT_EQ(s.skipped.back().line, golden_lines + 2000);
  EXPECT_EQ(s.text, golden_default_file("host") + std::string(2000, '\n'));
}

TEST(SettingsRepair, TheFirstSkippedLinesAreNamedAndTheRestCounted) {
  std::string text = golden_default_file("host");
  text.replace(text.find("master_volume = 1.0"), 19, "master_volume = 0.25");
  const std::size_t first = std::count(text.begin(), text.end(), '\n') + 1;
  const std::size_t bad = kNamedSkippedLines + 15;
  for (std::size_t i = 0; i < bad; ++i) text += "junk junk\n";
  const SettingsRepair r = read_settings_leniently(text, SettingsGlobal{});
  EXPECT_FLOAT_EQ(r.settings.sound.master_volume, 0.25f);  // the readable values stay
  ASSERT_EQ(r.problems.size(), kNamedSkippedLines + 1);
  for (std::size_t k = 0; k < kNamedSkippedLines; ++k) {
    EXPECT_TRUE(r.problems[k].starts_with(fmt::format("line {}: ", first + k))) << r.problems[k];
    EXPECT_TRUE(r.problems[k].ends_with("; the line is skipped")) << r.problems[k];
  }
  EXPECT_EQ(r.problems.back(),
            fmt::format("15 more lines that do not read are skipped, the last of them line {}", first + bad - 1));
}

TEST(SettingsRepair, AFewSkippedLinesAreEachNamed) {
  std::string text = golden_default_file("host") + "junk\n";
  const SettingsRepair r = read_settings_leniently(text, SettingsGlobal{});
  ASSERT_EQ(r.problems.size(), 1u);
  EXPECT_TRUE(r.problems[0].ends_with("; the line is skipped")) << r.problems[0];
}
