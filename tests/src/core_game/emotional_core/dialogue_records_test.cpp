// Dialogue records: language codes, the per-language map, synthesis settings and the shape of the shipped
// dialogue.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_game/emotional_core/trigger_definitions.hpp"
#include "core_game/event_manager/dialogue/dialogue_data.hpp"
#include "dialogue_models/language_code.hpp"
#include "serial/ron.hpp"
#include "src/core_game/definition_files.hpp"

namespace tarn {
namespace {

using test::load_shipped;
using test::ron_error;

// Both the variant name and the tag are accepted, with exact case and punctuation. The ordinal is
// pinned as well, so reordering the enum fails here.
TEST(LanguageCodeSpellings, FourTextsReadAndTheRestFail) {
  EXPECT_EQ(parse_language_code("EnUS"), LanguageCode::EnUS);
  EXPECT_EQ(parse_language_code("en-US"), LanguageCode::EnUS);
  EXPECT_EQ(parse_language_code("DeDE"), LanguageCode::DeDE);
  EXPECT_EQ(parse_language_code("de-DE"), LanguageCode::DeDE);
  for (const char* bad : {"en-us", "en_US", "en", "EnGB", "DE-de", ""})
    EXPECT_FALSE(parse_language_code(bad).has_value()) << bad;
  EXPECT_EQ(language_code_tag(LanguageCode::DeDE), "de-DE");
  EXPECT_EQ(language_code_name(LanguageCode::DeDE), "DeDE");
  EXPECT_EQ(language_code_ordinal(LanguageCode::DeDE), 1u);
  // RON needs identifiers, so the variant names are what it writes.
  EXPECT_EQ(*tw::serial::ron::to_string_pretty(LanguageCode::DeDE), "DeDE");
  // The message offers both spellings of each language, although the writer uses just the variant
  // name.
  EXPECT_EQ(ron_error<LanguageCode>("EnGB"),
            "Could not parse RON: 1:1: Unexpected variant named `EnGB` in enum `LanguageCode`, expected one of "
            "`EnUS`, `en-US`, `DeDE`, `de-DE`");
}

// Two groups that differ in their number of moments, one against none, so a test can tell which of
// them ended up under a language.
const std::string kGroup = "(dialogue_scenes: [(dialogue_lines: [], time_delay_min_ms: 0, time_delay_max_ms: 0)])";
const std::string kOther = "(dialogue_scenes: [])";

TEST(LocalizedDialogue, MapOrderDoesNotMatterAndALaterEntryReplaces) {
  auto a =
      tw::serial::ron::from_str<LocalizedDialogueGroup>("(variants: {EnUS: " + kGroup + ", DeDE: " + kOther + "})");
  // This text also ends its map with a comma after the last entry, which the reader must accept.
  auto b =
      tw::serial::ron::from_str<LocalizedDialogueGroup>("(variants: {DeDE: " + kOther + ", EnUS: " + kGroup + ",})");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(*a, *b);
  // A repeated key is no error: the second EnUS entry wins, leaving one variant with kOther's
  // empty moment list.
  auto twice =
      tw::serial::ron::from_str<LocalizedDialogueGroup>("(variants: {EnUS: " + kGroup + ", EnUS: " + kOther + "})");
  ASSERT_TRUE(twice);
  ASSERT_EQ(twice->variants.size(), 1u);
  EXPECT_TRUE(twice->variants.at(LanguageCode::EnUS).dialogue_scenes.empty());
  auto empty = tw::serial::ron::from_str<LocalizedDialogueGroup>("(variants: {})");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->variants.empty());
  // The text before the key, "(variants: {", is 12 characters long, so the error points at column
  // 13, the key itself.
  EXPECT_EQ(ron_error<LocalizedDialogueGroup>("(variants: {EnGB: " + kOther + "})"),
            "Could not parse RON: 1:13: Unexpected variant named `EnGB` in enum `LanguageCode`, expected one of "
            "`EnUS`, `en-US`, `DeDE`, `de-DE`");
  // A quoted key fails even though the text inside the quotes is a valid variant name: map keys
  // here are identifiers, not strings.
  EXPECT_EQ(ron_error<LocalizedDialogueGroup>("(variants: {\"EnUS\": " + kOther + "})"),
            "Could not parse RON: 1:13: Expected identifier");
}

// Builds a complete settings snippet in which override_fields replaces the defaults of the same
// name and goes last. The defaults come out in the map's alphabetical order, and the expected
// error columns depend on that order and on the length of these values. Changing a default's
// length therefore shifts the columns in the snippets below.
std::string tts(const std::string& override_fields) {
  std::map<std::string, std::string> f = {{"voice_mode", "Predefined"},
                                          {"predefined_voice_id", "\"core_voice.wav\""},
                                          {"output_format", "Wav"},
                                          {"split_text", "false"},
                                          {"chunk_size", "120"},
                                          {"temperature", "0.7"},
                                          {"exaggeration", "0.5"},
                                          {"cfg_weight", "0.6"},
                                          {"seed", "1001"},
                                          {"speed_factor", "1.0"},
                                          {"language", "\"en-US\""}};
  std::string text = "(";
  for (const auto& [k, v] : f)
    if (override_fields.find(k + ":") == std::string::npos) text += k + ": " + v + ", ";
  return text + override_fields + ")";
}

// One reading case. name becomes part of the test's name, so it must be unique and made of
// letters, digits and underscores; error is the full expected message, or "<read>" when the text
// must be accepted.
struct Snippet {
  const char* name;
  std::string text;
  std::string error;
};
// GoogleTest finds this overload by argument type and prints the short name instead of the raw
// contents of the struct.
void PrintTo(const Snippet& s, std::ostream* os) { *os << s.name; }

// An empty fixture that ties the snippets to the one test body; a new case needs just another
// Snippet in the list.
class TtsSnippets : public ::testing::TestWithParam<Snippet> {};
TEST_P(TtsSnippets, ReadOrFail) { EXPECT_EQ(ron_error<TtsParams>(GetParam().text), GetParam().error); }
// The numeric cases sit on the limits: 4294967295 is the largest u32 and reads, one more fails,
// and 18446744073709551615 is the largest u64. Columns can be worked out from tts: without
// chunk_size the defaults and the opening bracket take 207 characters, the override starts at 208,
// and its value, 12 characters later, is at 220. A missing field is reported at 1:1, where the
// record opens.
INSTANTIATE_TEST_SUITE_P(
    Tts, TtsSnippets,
    ::testing::Values(
        Snippet{"reference_left_out", tts(""), "<read>"},
        Snippet{"reference_some", tts("reference_audio_filename: Some(\"ref.wav\")"), "<read>"},
        Snippet{"extra_field", tts("engine: (name: \"x\", v: [1])"), "<read>"},
        Snippet{"max_chunk", tts("chunk_size: 4294967295"), "<read>"},
        Snippet{"max_seed", tts("seed: 18446744073709551615"), "<read>"},
        Snippet{"reference_bare", tts("reference_audio_filename: \"ref.wav\""),
                "Could not parse RON: 1:251: invalid type: string \"ref.wav\", expected option"},
        Snippet{"lower_case_format", tts("output_format: mp3"),
                "Could not parse RON: 1:220: Unexpected variant named `mp3` in enum `TtsOutputFormat`, expected one "
                "of `Wav`, `Opus`, `Mp3`"},
        Snippet{"chunk_too_large", tts("chunk_size: 4294967296"),
                "Could not parse RON: 1:220: invalid value: integer `4294967296`, expected u32"},
        Snippet{"missing_language",
                "(voice_mode: Clone, predefined_voice_id: \"v\", output_format: Opus, "
                "split_text: true, chunk_size: 1, temperature: 1, exaggeration: 1, "
                "cfg_weight: 1, seed: 1, speed_factor: 1)",
                "Could not parse RON: 1:1: Unexpected missing field named `language` in `TtsParams`"}),
    [](const auto& p) { return std::string(p.param.name); });

// Reading is more lenient than the checks on the shipped dialogue: empty lists and a pause whose
// minimum exceeds its maximum are accepted here, while collect rejects both.
TEST(DialogueRecords, FormatsAndEmptyListsRead) {
  auto mp3 = tw::serial::ron::from_str<TtsParams>(tts("output_format: Mp3"));
  ASSERT_TRUE(mp3);
  // The numeric values of the formats are pinned, so reordering the enum breaks this test even if
  // the names still read.
  EXPECT_EQ(static_cast<int>(mp3->output_format), 2);
  EXPECT_EQ(static_cast<int>(tw::serial::ron::from_str<TtsParams>(tts("output_format: Opus"))->output_format), 1);
  EXPECT_EQ(tw::serial::ron::from_str<TtsParams>(tts("reference_audio_filename: Some(\"ref.wav\")"))
                ->reference_audio_filename,
            "ref.wav");
  // The minimum of 5 above the maximum of 1 is deliberate: the reader takes the two numbers as
  // they come and does not compare them.
  EXPECT_TRUE(tw::serial::ron::from_str<DialogueGroupData>(
      "(dialogue_scenes: [(dialogue_lines: [(dialogue_pairings: [], time_delay_min_ms: 5, time_delay_max_ms: 1)], "
      "time_delay_min_ms: 0, time_delay_max_ms: 0)])"));
  // The pause fields are unsigned, so a negative number is an error at the value's own column and
  // does not wrap to a huge pause.
  EXPECT_EQ(ron_error<DialogueLine>("(dialogue_pairings: [], time_delay_min_ms: -1, time_delay_max_ms: 0)"),
            "Could not parse RON: 1:44: invalid value: integer `-1`, expected u64");
}

// ---- the shipped dialogue

struct Shape {
  // Totals for one dialogue. lines and pairings are summed over its moments, so they do not show
  // how the lines are spread among them.
  std::size_t moments, lines, pairings;
};

Shape shape_of(const DialogueGroupData& g) {
  Shape s{g.dialogue_scenes.size(), 0, 0};
  for (const auto& m : g.dialogue_scenes) {
    s.lines += m.dialogue_lines.size();
    for (const auto& l : m.dialogue_lines) s.pairings += l.dialogue_pairings.size();
  }
  return s;
}

// Pause ranges line by line and moment by moment: the two languages must agree on them.
std::vector<std::pair<std::uint64_t, std::uint64_t>> pauses(const DialogueGroupData& g) {
  // A moment's own range comes just before those of its lines, so one moment with three lines
  // gives four entries. Comparing two such lists checks order and number as well as values.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
  for (const auto& m : g.dialogue_scenes) {
    out.emplace_back(m.time_delay_min_ms, m.time_delay_max_ms);
    for (const auto& l : m.dialogue_lines) out.emplace_back(l.time_delay_min_ms, l.time_delay_max_ms);
  }
  return out;
}

// Appends pointers to g's pairings and checks the structure on the way. The pointers borrow from
// g, so the caller must keep the loaded record alive as long as the list is used. Failures are
// non-fatal, and collecting goes on after one.
void collect(const DialogueGroupData& g, std::vector<const DialoguePairing*>& all) {
  for (const auto& m : g.dialogue_scenes) {
    EXPECT_FALSE(m.dialogue_lines.empty());
    EXPECT_LE(m.time_delay_min_ms, m.time_delay_max_ms);
    for (const auto& l : m.dialogue_lines) {
      EXPECT_FALSE(l.dialogue_pairings.empty());
      EXPECT_LE(l.time_delay_min_ms, l.time_delay_max_ms);
      for (const auto& p : l.dialogue_pairings) all.push_back(&p);
    }
  }
}

TEST(ShippedDialogue, LibrariesHaveTheSameShapeInBothLanguages) {
  const auto en = load_shipped<DialogueLibrary>(kEnglishDialogueLibraryPath);
  const auto de = load_shipped<DialogueLibrary>(kGermanDialogueLibraryPath);
  // The member pointer lets one row address the same dialogue in both libraries, so a single
  // expected shape covers English and German.
  struct Key {
    const char* name;
    DialogueGroupData Tutorial::*member;
    Shape shape;
    std::pair<std::uint64_t, std::uint64_t> first_moment_pause;
  };
  const Key keys[] = {
      {"start", &Tutorial::start, {2, 11, 11}, {3000, 5000}},
      {"first_look_around", &Tutorial::first_look_around, {1, 7, 7}, {2000, 3000}},
      {"first_mekframe", &Tutorial::first_mekframe, {1, 7, 7}, {1000, 3000}},
      {"first_camera_swap", &Tutorial::first_camera_swap, {1, 6, 6}, {1000, 4000}},
      {"first_resources_gathered", &Tutorial::first_resources_gathered, {1, 11, 11}, {1000, 3000}},
      {"first_ore", &Tutorial::first_ore, {1, 5, 5}, {100, 200}},
  };
  for (const Key& k : keys) {
    SCOPED_TRACE(k.name);
    for (const DialogueLibrary* lib : {&en, &de}) {
      const DialogueGroupData& g = lib->tutorial.*(k.member);
      const Shape s = shape_of(g);
      EXPECT_EQ(s.moments, k.shape.moments);
      EXPECT_EQ(s.lines, k.shape.lines);
      EXPECT_EQ(s.pairings, k.shape.pairings);
      EXPECT_EQ(std::make_pair(g.dialogue_scenes[0].time_delay_min_ms, g.dialogue_scenes[0].time_delay_max_ms),
                k.first_moment_pause);
    }
    // Matching counts would not reveal a pause changed in one translation, so the full sequences
    // are compared too.
    EXPECT_EQ(pauses(en.tutorial.*(k.member)), pauses(de.tutorial.*(k.member)));
  }
}

TEST(ShippedDialogue, TriggerGroupsHaveTheirShapeAndEveryPairingItsOwnRecording) {
  // The pair holds lines and pairings for one language. They differ just for
  // open_mining_machine_window, whose single line has two pairings.
  const std::map<std::string, std::pair<std::size_t, std::size_t>> groups = {
      {"discover_bascrete", {1, 1}},
      {"discover_copper_ingot", {1, 1}},
      {"discover_iron_ingot", {1, 1}},
      {"discover_zinc_ingot", {1, 1}},
      {"fabricator_built", {1, 1}},
      {"finish_demo", {4, 4}},
      {"first_builing_no_power", {1, 1}},
      {"first_lifter", {6, 6}},
      {"make_bascrete", {2, 2}},
      {"make_galvanized_iron", {1, 1}},
      {"make_low_power_wire", {2, 2}},
      {"make_second_mekframe", {11, 11}},
      {"make_zinc_ingot", {1, 1}},
      {"open_fabricator_window", {1, 1}},
      {"open_furnace_window", {1, 1}},
      {"open_mining_machine_window", {1, 2}},
      {"remind_to_move_to_mekframe", {2, 2}},
      {"unlock_base_plate", {2, 2}},
      {"unlock_fabricator", {3, 3}},
      {"unlock_furnace", {3, 3}},
      {"unlock_galvanized_iron", {3, 3}},
      {"unlock_low_power_wire", {1, 1}},
      {"unlock_screws", {2, 2}},
      {"unlock_sensor_tower", {3, 3}},
      {"unlock_structural_iron", {2, 2}},
  };
  std::vector<const DialoguePairing*> all;
  std::vector<DialogueTriggerAsset> keep;
  // The list gathered below points into these assets. Reserving room for the whole table keeps
  // push_back from relocating them while pointers are held, and keep itself has to live until the
  // last loop.
  keep.reserve(groups.size());
  for (const auto& [name, shape] : groups) {
    SCOPED_TRACE(name);
    keep.push_back(load_shipped<DialogueTriggerAsset>(std::string(kTier1TriggerFolder) + "/" + name + ".d_group.ron"));
    const auto& v = keep.back().dialogue.variants;
    // Fatal checks, because v.at below would throw on a missing language instead of giving a
    // readable failure.
    ASSERT_EQ(v.count(LanguageCode::EnUS), 1u);
    ASSERT_EQ(v.count(LanguageCode::DeDE), 1u);
    for (LanguageCode l : {LanguageCode::EnUS, LanguageCode::DeDE}) {
      const Shape s = shape_of(v.at(l));
      EXPECT_EQ(s.moments, 1u);
      EXPECT_EQ(s.lines, shape.first);
      EXPECT_EQ(s.pairings, shape.second);
      // Together with collect's check that the minimum does not exceed the maximum, a maximum of
      // zero means the single moment starts without a pause.
      EXPECT_EQ(v.at(l).dialogue_scenes[0].time_delay_max_ms, 0u);
      collect(v.at(l), all);
    }
    EXPECT_EQ(pauses(v.at(LanguageCode::EnUS)), pauses(v.at(LanguageCode::DeDE)));
  }
  // The second numbers in the table add up to 58 pairings, and two languages make 116.
  EXPECT_EQ(all.size(), 116u);

  const auto en = load_shipped<DialogueLibrary>(kEnglishDialogueLibraryPath);
  const auto de = load_shipped<DialogueLibrary>(kGermanDialogueLibraryPath);
  for (const DialogueLibrary* lib : {&en, &de})
    for (auto m : {&Tutorial::start, &Tutorial::first_look_around, &Tutorial::first_mekframe,
                   &Tutorial::first_camera_swap, &Tutorial::first_resources_gathered, &Tutorial::first_ore})
      collect(lib->tutorial.*m, all);
  // The six tutorial dialogues hold 11 + 7 + 7 + 6 + 11 + 5 = 47 pairings per language, so both
  // libraries add 94 to the 116.
  EXPECT_EQ(all.size(), 210u);

  // A set drops repeats, so its size equals the number of pairings just when no two share a
  // recording.
  std::set<std::string> paths;
  std::size_t differing_tts = 0;
  for (const DialoguePairing* p : all) {
    paths.insert(p->audio_path);
    if (p->tts_text != p->display_text) ++differing_tts;
    // rfind with position 0 can match at the start alone, which makes it a prefix test.
    EXPECT_EQ(p->audio_path.rfind("core/audio_data/dialogue/", 0), 0u) << p->audio_path;
    // Compares two truths, so it fails both for a cloned voice without the suffix and for a
    // predefined voice that has it.
    EXPECT_EQ(p->tts.voice_mode == TtsVoiceMode::Clone, p->audio_path.find("_CLONE.ogg") != std::string::npos);
    // The setting stays Wav although the recording paths end in .ogg; the two are independent
    // values.
    EXPECT_EQ(p->tts.output_format, TtsOutputFormat::Wav);
    EXPECT_EQ(p->tts.chunk_size, 120u);
    EXPECT_FALSE(p->tts.reference_audio_filename.has_value());
    EXPECT_GT(p->audio_duration_ms, 0u);  // the line's playing time comes from this field alone
  }
  EXPECT_EQ(paths.size(), 210u);
  EXPECT_EQ(differing_tts, 26u);
}

using Range = std::pair<std::uint64_t, std::uint64_t>;

// The distinct pause ranges of a group's lines.
std::set<Range> line_ranges(const DialogueGroupData& g) {
  // Repeated ranges collapse: the eleven lines of start leave four. Order and frequency are lost
  // here, and a moment's own pause is not included; the pauses comparison covers those between
  // languages.
  std::set<Range> out;
  for (const auto& m : g.dialogue_scenes)
    for (const auto& l : m.dialogue_lines) out.emplace(l.time_delay_min_ms, l.time_delay_max_ms);
  return out;
}

// The recording name the synthesis settings give, up to the eight hex digits: voice file, seed, the four
// factors times 100 as three digits, split flag, chunk size and language tag.
std::string recording_prefix(const TtsParams& t) {
  // Rounds instead of truncating, because a float product may land just below the whole number and
  // would lose one. 0.7 gives "070" and 1.0 gives "100".
  auto pct = [](float v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%03d", static_cast<int>(std::lround(v * 100.0f)));
    return std::string(buf);
  };
  // Copies are taken because the replacements below change them: dots in the voice file and
  // hyphens in the language tag become underscores.
  std::string voice = t.predefined_voice_id, lang = t.language;
  std::replace(voice.begin(), voice.end(), '.', '_');
  std::replace(lang.begin(), lang.end(), '-', '_');
  // With the default values of tts above, the result is
  // core_voice_wav_s1001_t070_e050_c060_sp100_st0_ch120_Len_US_. A change to one of these settings
  // therefore requires a recording with a different name.
  return voice + "_s" + std::to_string(t.seed) + "_t" + pct(t.temperature) + "_e" + pct(t.exaggeration) + "_c" +
         pct(t.cfg_weight) + "_sp" + pct(t.speed_factor) + "_st" + (t.split_text ? "1" : "0") + "_ch" +
         std::to_string(t.chunk_size) + "_L" + lang + "_";
}

// One dialogue in one language, in a form that lets tutorial and trigger dialogues run through the
// same checks. group is borrowed from the libraries or assets loaded in the test; where is also
// the key into the range tables.
struct Spoken {
  std::string where;   // tutorial key or trigger-group file
  std::string folder;  // where its recordings lie
  LanguageCode language;
  const DialogueGroupData* group;
};

TEST(ShippedDialogue, PauseRangesSettingsAndRecordingNamesAreAsShipped) {
  const auto en = load_shipped<DialogueLibrary>(kEnglishDialogueLibraryPath);
  const auto de = load_shipped<DialogueLibrary>(kGermanDialogueLibraryPath);
  // Expected line pauses in milliseconds, shared by both languages. The pauses of the moments are
  // left out, so a range such as {3000, 5000} for the first moment of start does not appear here.
  const std::map<std::string, std::set<Range>> tutorial_ranges = {
      {"start", {{0, 0}, {200, 600}, {1000, 1000}, {1000, 2000}}},
      {"first_look_around", {{0, 0}, {300, 800}, {400, 700}, {500, 800}, {1000, 2000}}},
      {"first_mekframe", {{200, 800}, {300, 800}, {300, 900}, {1000, 3000}}},
      {"first_camera_swap", {{200, 400}, {200, 600}, {300, 800}, {2000, 3000}}},
      {"first_resources_gathered", {{0, 0}, {300, 600}, {400, 800}, {1000, 2000}, {1000, 3000}}},
      {"first_ore", {{200, 400}, {2000, 4000}}},
  };
  const std::map<std::string, std::set<Range>> group_ranges = {
      {"discover_bascrete", {{0, 0}}},
      {"discover_copper_ingot", {{0, 0}}},
      {"discover_iron_ingot", {{0, 0}}},
      {"discover_zinc_ingot", {{0, 0}}},
      {"fabricator_built", {{0, 0}}},
      {"finish_demo", {{200, 400}, {1500, 2500}, {3000, 3000}}},
      {"first_builing_no_power", {{0, 0}}},
      {"first_lifter", {{0, 0}, {200, 400}, {200, 600}, {600, 800}}},
      {"make_bascrete", {{0, 0}}},
      {"make_galvanized_iron", {{200, 400}}},
      {"make_low_power_wire", {{0, 0}, {300, 500}}},
      {"make_second_mekframe", {{0, 0}, {250, 350}, {300, 400}, {300, 500}, {600, 800}}},
      {"make_zinc_ingot", {{0, 0}}},
      {"open_fabricator_window", {{0, 0}}},
      {"open_furnace_window", {{0, 0}}},
      {"open_mining_machine_window", {{0, 0}}},
      {"remind_to_move_to_mekframe", {{0, 0}}},
      {"unlock_base_plate", {{0, 0}, {200, 400}}},
      {"unlock_fabricator", {{0, 0}, {200, 400}}},
      {"unlock_furnace", {{200, 300}, {200, 400}}},
      {"unlock_galvanized_iron", {{0, 0}, {200, 400}, {400, 600}}},
      {"unlock_low_power_wire", {{0, 0}}},
      {"unlock_screws", {{0, 0}, {200, 400}}},
      {"unlock_sensor_tower", {{0, 0}, {200, 400}}},
      {"unlock_structural_iron", {{0, 0}}},
  };

  std::vector<Spoken> all;
  const std::pair<const char*, DialogueGroupData Tutorial::*> keys[] = {
      {"start", &Tutorial::start},
      {"first_look_around", &Tutorial::first_look_around},
      {"first_mekframe", &Tutorial::first_mekframe},
      {"first_camera_swap", &Tutorial::first_camera_swap},
      {"first_resources_gathered", &Tutorial::first_resources_gathered},
      {"first_ore", &Tutorial::first_ore},
  };
  for (const auto& [name, member] : keys) {
    const std::string folder = std::string("core/audio_data/dialogue/tutorial/") + name + "/";
    // Both languages keep their recordings in the same folder; the file name has to tell them
    // apart.
    all.push_back({name, folder, LanguageCode::EnUS, &(en.tutorial.*member)});
    all.push_back({name, folder, LanguageCode::DeDE, &(de.tutorial.*member)});
  }
  // The start dialogue wakes the core in one run of six lines and hands over the view in five.
  for (const DialogueLibrary* lib : {&en, &de}) {
    // Fatal, because the next two checks index both moments.
    ASSERT_EQ(lib->tutorial.start.dialogue_scenes.size(), 2u);
    EXPECT_EQ(lib->tutorial.start.dialogue_scenes[0].dialogue_lines.size(), 6u);
    EXPECT_EQ(lib->tutorial.start.dialogue_scenes[1].dialogue_lines.size(), 5u);
  }
  std::vector<DialogueTriggerAsset> groups;
  // Loading is finished before the next loop takes addresses into the assets, so growth of this
  // vector cannot disturb the pointers in all.
  groups.reserve(group_ranges.size());
  for (const auto& [name, ranges] : group_ranges)
    groups.push_back(
        load_shipped<DialogueTriggerAsset>(std::string(kTier1TriggerFolder) + "/" + name + ".d_group.ron"));
  // Counts along with a second walk over the same map. The map's order does not change between the
  // loops, so groups[gi] is the asset loaded for name.
  std::size_t gi = 0;
  for (const auto& [name, ranges] : group_ranges) {
    for (const auto& [lang, g] : groups[gi].dialogue.variants)
      all.push_back({name, "core/audio_data/dialogue/tier1/", lang, &g});
    ++gi;
  }

  std::size_t english_en_tags = 0;
  for (const Spoken& s : all) {
    SCOPED_TRACE(s.where + (s.language == LanguageCode::EnUS ? " (EnUS)" : " (DeDE)"));
    // The name decides which table applies, so a tutorial key and a trigger group must not share
    // one. A name in neither would make at throw.
    const auto& table = tutorial_ranges.count(s.where) ? tutorial_ranges : group_ranges;
    EXPECT_EQ(line_ranges(*s.group), table.at(s.where));
    for (const auto& m : s.group->dialogue_scenes)
      for (const auto& l : m.dialogue_lines)
        for (const DialoguePairing& p : l.dialogue_pairings) {
          const TtsParams& t = p.tts;
          const bool english = s.language == LanguageCode::EnUS;
          EXPECT_EQ(t.voice_mode, english ? TtsVoiceMode::Predefined : TtsVoiceMode::Clone) << p.audio_path;
          EXPECT_EQ(t.predefined_voice_id, english ? "core_voice.wav" : "core_voice_de.wav") << p.audio_path;
          if (english) {
            EXPECT_TRUE(t.language == "en-US" || t.language == "en") << p.audio_path;
            // Adds one when the shorter tag is used. Both English tags are accepted per pairing,
            // and the total after the loop pins how many use "en".
            english_en_tags += t.language == "en";
          } else {
            // The German settings use the bare "de" and not the tag "de-DE", so their recording
            // names contain "_Lde_".
            EXPECT_EQ(t.language, "de") << p.audio_path;
          }
          EXPECT_FALSE(t.split_text);
          EXPECT_FLOAT_EQ(t.cfg_weight, 0.6f);
          EXPECT_FLOAT_EQ(t.speed_factor, 1.0f);
          // Exact comparison works because the literals are floats too; a double 0.7 would not
          // equal the stored value.
          EXPECT_TRUE(t.temperature == 0.6f || t.temperature == 0.7f || t.temperature == 0.8f) << t.temperature;
          EXPECT_GE(t.exaggeration, 0.4f);
          EXPECT_LE(t.exaggeration, 0.9f);
          EXPECT_GE(t.seed, 1001u);
          EXPECT_LE(t.seed, 1103u);

          // folder / prefix + eight lowercase hex digits (+ "_CLONE") + ".ogg"
          ASSERT_EQ(p.audio_path.rfind(s.folder, 0), 0u) << p.audio_path;
          // The fatal prefix check above guarantees that the folder is there to be cut off.
          const std::string name = p.audio_path.substr(s.folder.size());
          const std::string prefix = recording_prefix(t);
          const std::string suffix = english ? ".ogg" : "_CLONE.ogg";
          ASSERT_EQ(name.rfind(prefix, 0), 0u) << name << " should start with " << prefix;
          // The exact length leaves room for just the eight digits. With the 59-character prefix
          // of the tts defaults and ".ogg", the name must have 59 + 8 + 4 = 71 characters. It also
          // guarantees that the substr below yields a full eight.
          ASSERT_TRUE(name.size() == prefix.size() + 8 + suffix.size() && name.ends_with(suffix)) << name;
          const std::string hex = name.substr(prefix.size(), 8);
          // npos means that no character falls outside the set; an uppercase digit would fail.
          EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos) << name;
        }
  }
  EXPECT_EQ(english_en_tags, 5u);
}

}  // namespace
}  // namespace tarn
