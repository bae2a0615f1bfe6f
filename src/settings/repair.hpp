#pragma once
// Reading a damaged settings file without losing the player's other settings: every value that still reads
// is kept, each one that does not falls back to its default alone, and values beyond what the settings
// screens offer are brought inside that range.
//
//   auto r = read_settings_leniently(text, defaults);   // r.settings; r.problems: one line per fix

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "settings/settings.hpp"

namespace tarn {

// What the settings screens' sliders offer; a file holding more is brought inside.
struct SettingRange {
  float min = 0.0f;
  float max = 1.0f;
};
inline constexpr SettingRange kVolumeRange{0.0f, 1.0f};
inline constexpr SettingRange kFovRange{45.0f, 110.0f};
// Mouse look, move stick, look stick (the order of the controls screen).
inline constexpr SettingRange kSensitivityRanges[] = {{0.0005f, 0.01f}, {0.2f, 3.0f}, {0.5f, 4.0f}};
inline constexpr std::uint16_t kMinCappedFps = 30;
inline constexpr std::uint16_t kMaxCappedFps = 240;

// Skipped lines named one by one in the problems; the rest are counted in one more line.
inline constexpr std::size_t kNamedSkippedLines = 5;

struct SettingsRepair {
  SettingsGlobal settings;
  // One line per value that fell back to its default or was brought into range:
  // "line 5, `graphics.window_mode`: Unknown window mode variant: windowed; the default is used"; one per
  // skipped line ("line 9: …; the line is skipped") for the first kNamedSkippedLines, then one that counts
  // the rest.
  std::vector<std::string> problems;
};

struct SkippedLine {
  std::size_t line;    // from 1
  std::string reason;  // the reader's message
};

// A settings text with the lines that do not parse skipped: emptied, or a table header renamed to one of
// its own ("[unreadable_line_9]") so the keys below it cannot land in the table before.
struct LineSkips {
  std::string text;
  std::vector<SkippedLine> skipped;  // in line order
  bool parsed = false;               // else `error` is what no line could be blamed for
  std::string error;
};

// The reference: lines that are not UTF-8 are emptied, then each whole parse that fails skips the line its
// error is on, or the nearest non-blank line before it (an unterminated value is reported where the text
// ends). One whole parse per skipped line.
LineSkips skip_unreadable_lines_one_by_one(std::string_view text);

// The same skips, found in time linear in the text where each line that does not parse fails on its own
// line (a junk line, a broken header, a duplicate key); other texts take the reference's way.
LineSkips skip_unreadable_lines(std::string_view text);

// Reads the text as the settings file. A line that does not parse is skipped (skip_unreadable_lines); a value that does
// not read (wrong type, unknown name, a required key absent) takes its value from `defaults`; then the values are
// brought into range (clamp_to_settings_ranges). Without problems the result equals parse_settings_toml's.
SettingsRepair read_settings_leniently(std::string_view text, const SettingsGlobal& defaults);

// Brings volumes, fields of view, sensitivities and a capped frame limit inside what the settings screens
// offer (a value that is not a number takes its default). Returns one line per changed key.
std::vector<std::string> clamp_to_settings_ranges(SettingsGlobal& s, const SettingsGlobal& defaults);

}  // namespace tarn
