#pragma once
// Dialogue records: a dialogue is a list of moments, each a list of lines, each line a set of alternative
// pairings of a subtitle with a finished recording. The synthesis settings record how a recording was made;
// they are carried along but drive nothing.
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "dialogue_models/language_code.hpp"
#include "serial/schema.hpp"

namespace tarn {

enum class TtsVoiceMode : std::uint8_t { Predefined, Clone };
TW_ENUM(TtsVoiceMode, Predefined, Clone)

enum class TtsOutputFormat : std::uint8_t { Wav, Opus, Mp3 };
TW_ENUM(TtsOutputFormat, Wav, Opus, Mp3)

struct TtsParams {
  TtsVoiceMode voice_mode{};
  std::string predefined_voice_id;
  std::optional<std::string> reference_audio_filename;
  TtsOutputFormat output_format{};
  bool split_text = false;
  std::uint32_t chunk_size = 0;
  float temperature = 0;
  float exaggeration = 0;
  float cfg_weight = 0;
  std::uint64_t seed = 0;
  float speed_factor = 0;
  std::string language;  // the synthesiser's tag, free text
  friend bool operator==(const TtsParams&, const TtsParams&) = default;
};
TW_RECORD(TtsParams, voice_mode, predefined_voice_id, reference_audio_filename, output_format, split_text, chunk_size,
          temperature, exaggeration, cfg_weight, seed, speed_factor, language)

struct DialoguePairing {
  std::string display_text;  // the subtitle
  std::string tts_text;
  TtsParams tts;
  std::string audio_path;               // loaded as written; a recording that fails to load plays silent
  std::uint64_t audio_duration_ms = 0;  // the line's playing time
  friend bool operator==(const DialoguePairing&, const DialoguePairing&) = default;
};
TW_RECORD(DialoguePairing, display_text, tts_text, tts, audio_path, audio_duration_ms)

// Pause ranges are inclusive at both ends; the reader does not check min <= max.
struct DialogueLine {
  std::vector<DialoguePairing> dialogue_pairings;  // one of them is played
  std::uint64_t time_delay_min_ms = 0;
  std::uint64_t time_delay_max_ms = 0;
  friend bool operator==(const DialogueLine&, const DialogueLine&) = default;
};
TW_RECORD(DialogueLine, dialogue_pairings, time_delay_min_ms, time_delay_max_ms)

struct DialogueMoment {
  std::vector<DialogueLine> dialogue_lines;
  std::uint64_t time_delay_min_ms = 0;
  std::uint64_t time_delay_max_ms = 0;
  friend bool operator==(const DialogueMoment&, const DialogueMoment&) = default;
};
TW_RECORD(DialogueMoment, dialogue_lines, time_delay_min_ms, time_delay_max_ms)

struct DialogueGroupData {
  std::vector<DialogueMoment> dialogue_scenes;
  friend bool operator==(const DialogueGroupData&, const DialogueGroupData&) = default;
};
TW_RECORD(DialogueGroupData, dialogue_scenes)

// One dialogue per language; a language given twice keeps the later entry.
struct LocalizedDialogueGroup {
  std::unordered_map<LanguageCode, DialogueGroupData> variants;
  friend bool operator==(const LocalizedDialogueGroup&, const LocalizedDialogueGroup&) = default;
};
TW_RECORD(LocalizedDialogueGroup, variants)

// The tutorial set's dialogues by their fixed keys.
struct Tutorial {
  DialogueGroupData start;
  DialogueGroupData first_look_around;
  DialogueGroupData first_mekframe;
  DialogueGroupData first_camera_swap;
  DialogueGroupData first_resources_gathered;
  DialogueGroupData first_ore;
  friend bool operator==(const Tutorial&, const Tutorial&) = default;
};
TW_RECORD(Tutorial, start, first_look_around, first_mekframe, first_camera_swap, first_resources_gathered, first_ore)

// File ending "dialogue.ron": one per language.
struct DialogueLibrary {
  Tutorial tutorial;
  friend bool operator==(const DialogueLibrary&, const DialogueLibrary&) = default;
};
TW_RECORD(DialogueLibrary, tutorial)

inline constexpr const char* kEnglishDialogueLibraryPath = "core/audio/en-US.dialogue_library.dialogue.ron";
inline constexpr const char* kGermanDialogueLibraryPath = "core/audio/de-DE.dialogue_library.dialogue.ron";

}  // namespace tarn
