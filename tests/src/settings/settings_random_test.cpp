// Random damage to a valid settings file: the reader must never crash, and whatever it accepts must be
// written back to a text that reads to the same record.
#include <gtest/gtest.h>

#include <random>

#include "settings/settings.hpp"
#include "src/settings/golden.hpp"

using namespace tarn;

namespace {

// The newline that ends the text adds no empty last line, but blank lines inside stay: "a\n\nb\n"
// gives "a", "" and "b".
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t end = text.find('\n', pos);
    lines.push_back(text.substr(pos, end - pos));
    pos = end == std::string::npos ? text.size() : end + 1;
  }
  return lines;
}

std::string join(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

}  // namespace

TEST(SettingsRandomInput, DamagedFilesNeverCrashAndAcceptedOnesRoundTrip) {
  // Mixes types, spellings and limits, so a value that suits one key is wrong for another. 256,
  // 65536, 4294967296 and 18446744073709551616 are one past the largest 8, 16, 32 and 64 bit
  // unsigned numbers.
  const std::vector<std::string> values = {
      "1",
      "-1",
      "0",
      "65536",
      "256",
      "4294967296",
      "18446744073709551616",
      "1e400",
      "2.5",
      "nan",
      "-inf",
      "true",
      "\"\"",
      "\"W\"",
      "\"LB\"",
      "\"mouse_other_9\"",
      "\"other_300\"",
      "\"FULLSCREEN\"",
      "\"percent_125\"",
      "\"DeDE\"",
      "[]",
      "[1920, 1080]",
      "[0, 1]",
      "{}",
      "{ auto = {} }",
      "{ kind = \"capped\", fps = 30 }",
      "\"\\u00C4\"",
      "'literal'",
      "1979-05-27T07:32:00Z",
      "[[1], [2]]",
  };
  const std::vector<std::string> base = split_lines(golden_default_file("host"));
  // The fixed seed repeats the same damage on each run of a build, so a failure can be reproduced.
  std::mt19937 rng(20261226);
  std::size_t accepted = 0;
  for (int iter = 0; iter < 600; ++iter) {
    std::vector<std::string> lines = base;
    const int edits = 1 + static_cast<int>(rng() % 3);
    for (int k = 0; k < edits; ++k) {
      // Chosen anew for each edit, because an insertion may move the strings and leave an older
      // reference dangling.
      std::string& line = lines[rng() % lines.size()];
      switch (rng() % 5) {
        case 0:
          line.clear();
          break;
        case 1:
          // Adding 3 keeps the " = " and changes only what follows: "fps = 30" becomes "fps = "
          // plus a new value. Table headers have no " = " and stay.
          if (auto eq = line.find(" = "); eq != std::string::npos)
            line = line.substr(0, eq + 3) + values[rng() % values.size()];
          break;
        case 2:
          // The new byte may be a newline, a zero or invalid UTF-8.
          if (!line.empty()) line[rng() % line.size()] = static_cast<char>(rng() % 256);
          break;
        case 3:
          lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(rng() % lines.size()),
                       "extra_key = " + values[rng() % values.size()]);
          break;
        default:
          // A count past the end of the line is cut short by erase.
          if (!line.empty()) line.erase(rng() % line.size(), 1 + rng() % 4);
          break;
      }
    }
    const std::string text = join(lines);
    auto first = parse_settings_toml(text);
    if (!first) {
      // Refusal is a valid outcome, but it has to give a reason.
      EXPECT_FALSE(first.error().message.empty());
      continue;
    }
    ++accepted;
    auto written = serialize_settings_global(*first);
    // The writer must take whatever the reader has accepted.
    ASSERT_TRUE(written) << written.error().message << "\n" << text;
    auto second = parse_settings_toml(*written);
    ASSERT_TRUE(second) << second.error().message << "\n" << *written;
    // NaN never equals itself; compare the written texts instead of the records.
    auto rewritten = serialize_settings_global(*second);
    ASSERT_TRUE(rewritten);
    EXPECT_EQ(*rewritten, *written) << text;
  }
  EXPECT_GT(accepted, 40u);  // the damage must leave enough readable files for the round trip to be exercised
}
