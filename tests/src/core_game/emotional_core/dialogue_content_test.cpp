// The recordings behind the dialogue: every pairing's audio_path names a generated Ogg Vorbis file whose
// length is the pairing's audio_duration_ms, except the six recordings that are deliberately not shipped.
#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <vorbis/vorbisfile.h>

#include "core_game/emotional_core/trigger_definitions.hpp"
#include "core_game/event_manager/dialogue/dialogue_data.hpp"
#include "src/core_game/definition_files.hpp"

namespace tarn {
namespace {

namespace fs = std::filesystem;
using test::load_shipped;

// The n-th line (from 1, counted across moments) of a dialogue; its only pairing.
const DialoguePairing& line(const DialogueGroupData& g, std::size_t n) {
  // n is lowered before the test, so 1 names the first line; in a dialogue of six and then five
  // lines, 7 is the first line of the second moment. The result refers into g, which must outlive
  // it. A line without pairings makes at(0) throw.
  for (const auto& m : g.dialogue_scenes)
    for (const auto& l : m.dialogue_lines)
      if (--n == 0) return l.dialogue_pairings.at(0);
  throw std::out_of_range("no such line");
}

// Borrows a pointer into the fixture's loaded records; source is the file it came from, used in
// failure messages.
struct Pairing {
  std::string source;
  const DialoguePairing* p;
};

// The dialogue is loaded once into static members. The helpers hand out pointers into them, so the
// records must stay unchanged after SetUpTestSuite.
class DialogueContent : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    en_ = load_shipped<DialogueLibrary>(kEnglishDialogueLibraryPath);
    de_ = load_shipped<DialogueLibrary>(kGermanDialogueLibraryPath);
    for (const auto& e : fs::directory_iterator(test::asset_file_path(kTier1TriggerFolder))) {
      // load_shipped puts the asset folder in front itself, so the path is rebuilt relative to it.
      // A stray entry that does not read as a trigger asset throws here.
      const std::string rel = std::string(kTier1TriggerFolder) + "/" + e.path().filename().string();
      groups_.emplace_back(rel, load_shipped<DialogueTriggerAsset>(rel));
    }
  }

  static std::vector<Pairing> all_pairings() {
    std::vector<Pairing> out;
    auto add = [&](const std::string& src, const DialogueGroupData& g) {
      for (const auto& m : g.dialogue_scenes)
        for (const auto& l : m.dialogue_lines)
          for (const auto& p : l.dialogue_pairings) out.push_back({src, &p});
    };
    for (auto* lib : {&en_, &de_}) {
      const std::string src = lib == &en_ ? kEnglishDialogueLibraryPath : kGermanDialogueLibraryPath;
      const Tutorial& t = lib->tutorial;
      for (const auto* g : {&t.start, &t.first_look_around, &t.first_mekframe, &t.first_camera_swap,
                            &t.first_resources_gathered, &t.first_ore})
        add(src, *g);
    }
    for (const auto& [path, group] : groups_)
      for (const auto& [lang, g] : group.dialogue.variants) add(path, g);
    return out;
  }

  // The recordings that are not shipped, by their position in the dialogue.
  static std::set<std::string> unshipped() {
    const DialogueTriggerAsset* sensor = nullptr;
    for (const auto& [path, group] : groups_)
      if (path.ends_with("/unlock_sensor_tower.d_group.ron")) sensor = &group;
    if (!sensor) throw std::runtime_error("unlock_sensor_tower missing");
    // The paths are looked up by position, so adding or removing a line before one of these shifts
    // which recording counts as absent.
    return {
        line(de_.tutorial.first_look_around, 1).audio_path,
        line(de_.tutorial.first_look_around, 2).audio_path,
        line(de_.tutorial.first_resources_gathered, 9).audio_path,
        line(en_.tutorial.first_resources_gathered, 3).audio_path,
        line(en_.tutorial.first_ore, 5).audio_path,
        line(sensor->dialogue.variants.at(LanguageCode::DeDE), 2).audio_path,
    };
  }

  static inline DialogueLibrary en_, de_;
  static inline std::vector<std::pair<std::string, DialogueTriggerAsset>> groups_;
};

// The files mark the same six pairings with a comment, so the voice generator and this test agree.
TEST_F(DialogueContent, TheSixUnshippedRecordingsAreTheMarkedOnes) {
  std::set<std::string> marked;
  std::vector<std::string> files = {kEnglishDialogueLibraryPath, kGermanDialogueLibraryPath};
  for (const auto& [path, group] : groups_) files.push_back(path);
  for (const std::string& f : files) {
    std::istringstream in(test::read_asset_text(f));
    for (std::string l; std::getline(in, l);) {
      // A parsed record no longer holds comments, so the raw text is searched. The path and its
      // mark must stand on the same line.
      if (l.find("audio_path:") == std::string::npos || l.find("// recording not shipped") == std::string::npos)
        continue;
      // Takes the first quoted text of the line: in audio_path: "a/b.ogg" the quotes are at 12 and
      // 20, so 7 characters from 13 are kept.
      const auto a = l.find('"'), b = l.find('"', a + 1);
      marked.insert(l.substr(a + 1, b - a - 1));
    }
  }
  EXPECT_EQ(marked, unshipped());
  EXPECT_EQ(marked.size(), 6u);
}

// Length in milliseconds of an Ogg Vorbis file, or -1 when it cannot be opened as one.
long long ogg_length_ms(const fs::path& p) {
  OggVorbis_File vf;
  if (ov_fopen(p.c_str(), &vf) != 0) return -1;
  const vorbis_info* info = ov_info(&vf, -1);
  const ogg_int64_t frames = ov_pcm_total(&vf, -1);
  // Multiplying before the integer division keeps the milliseconds: 66150 frames at 44100 Hz give
  // 1500. A remainder is cut off, so 22067 frames give 500. The value is taken before ov_clear,
  // because info belongs to vf.
  const long long ms = (info && frames >= 0) ? static_cast<long long>(frames * 1000 / info->rate) : -1;
  ov_clear(&vf);
  return ms;
}

TEST_F(DialogueContent, EveryShippedRecordingExistsWithTheStatedLength) {
  const fs::path content(TW_CONTENT_DIR);
  if (!fs::is_directory(content / "core/audio_data/dialogue"))
    GTEST_SKIP() << "the generated dialogue recordings are not in " << content << " (content generators not built)";
  const std::set<std::string> absent = unshipped();
  std::size_t checked = 0;
  for (const Pairing& x : all_pairings()) {
    const fs::path file = content / x.p->audio_path;
    if (absent.count(x.p->audio_path)) {
      EXPECT_FALSE(fs::exists(file)) << x.p->audio_path << " should not be shipped";
      continue;
    }
    ASSERT_TRUE(fs::exists(file)) << x.source << ": " << x.p->audio_path;
    EXPECT_EQ(ogg_length_ms(file), static_cast<long long>(x.p->audio_duration_ms)) << x.p->audio_path;
    ++checked;
  }
  // The two libraries and the trigger groups hold 210 pairings; less the six absent ones, 204
  // remain. The count also catches a loop that silently visited too few.
  EXPECT_EQ(checked, 204u);
}

}  // namespace
}  // namespace tarn
