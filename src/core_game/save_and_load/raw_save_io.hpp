#pragma once
// Where the two files of a save go, what they are called, and how they are written.
//
//   const auto dir = save_directory(env);                        // $XDG_DATA_HOME/tarnwright, created if needed
//   const auto path = dir / save_file_name(SaveKind::Autosave, 2, local_now());  // autosave_2_<stamp>.meksave
//   write_and_supersede(data, path, save_prefix(SaveKind::Autosave, 2));
//
// A save is the .meksave file (one Zstandard frame, level 22, of the MessagePack body) and its RON twin beside
// it (the same path ending in .ron). Both are written to a temporary file and renamed into place, the twin only
// once the .meksave file is in place; only then are the older saves of the same kind (or autosave slot)
// removed, so a failed write never loses the previous save. Every failure is an error-level log line of this
// module; none stops the game (the saving indicator says whether the .meksave file was written).
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core_game/save_and_load/schema/v1.hpp"
#include "platform/dirs.hpp"

namespace tarn {

// The two kinds of save request; the values are the request kinds' own.
enum class SaveKind : std::uint8_t { Autosave = 0, Manual = 1 };

inline constexpr std::string_view kSaveExtension = ".meksave";
inline constexpr std::string_view kTwinExtension = ".ron";
inline constexpr int kSaveCompressionLevel = 22;

// The per-user data directory, created with its parents when missing; "." when it cannot be created. Stops the
// program with "Failed to get project directories" when no per-user directory can be named.
std::filesystem::path save_directory(const tw::platform::EnvLookup& env = tw::platform::process_env());

// The local time now, for file names.
std::tm local_now();
// "%Y-%m-%d_%H-%M-%S".
std::string save_time_stamp(const std::tm& local);

// "save_<stamp>.meksave" or "autosave_<slot>_<stamp>.meksave". An autosave without a slot stops the program.
std::string save_file_name(SaveKind kind, std::optional<std::uint8_t> slot, const std::tm& local);
// The name prefix every save of that kind (and slot) begins with: "save_" or "autosave_<slot>_".
std::string save_prefix(SaveKind kind, std::optional<std::uint8_t> slot);
// A file name of that kind: valid UTF-8, beginning with the prefix and ending in ".meksave".
bool is_save_of_kind(std::string_view file_name, std::string_view prefix);
// The RON twin's path: the extension replaced by "ron".
std::filesystem::path twin_path(const std::filesystem::path& save_path);

// The path of a new manual save, or of a new autosave in `slot`, in the save directory.
std::filesystem::path prepare_manual_save_path(const tw::platform::EnvLookup& env = tw::platform::process_env());
std::filesystem::path prepare_autosave_path(std::uint8_t slot,
                                            const tw::platform::EnvLookup& env = tw::platform::process_env());

// Removes every save in the directory of `kept` whose name has `prefix`, except `kept` itself, each with its
// twin. A save that cannot be removed is logged and the others are still removed; a twin that cannot be
// removed is left silently. A directory that cannot be listed removes nothing.
void remove_superseded_saves(const std::filesystem::path& kept, std::string_view prefix);

// Level-22 Zstandard frame of `body`, or the compressor's error text.
struct CompressResult {
  std::vector<std::uint8_t> bytes;
  std::string error;  // empty on success
};
CompressResult compress_save_body(const std::vector<std::uint8_t>& body);

// Writes the .meksave file, then, once it is in place, the RON twin. True when the .meksave file is in place; a
// twin that failed does not count against it, and a failed save writes no twin.
bool write_save_files(const SaveGameData& data, const std::filesystem::path& path);

// Writes the save, and once its .meksave file is in place removes the older saves with `prefix`. A failed write
// leaves every older save where it was. True when the new save is in place.
bool write_and_supersede(const SaveGameData& data, const std::filesystem::path& path, std::string_view prefix);

}  // namespace tarn
