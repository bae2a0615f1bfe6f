#pragma once
// Listing the saves in the save directory and reading one back into a SaveGameData.
//
//   for (const SaveFileEntry& e : list_save_files(env))      // newest first, listed afresh on every call
//     show(e.display_name, format_save_time(e.timestamp));    // "Autosave 3", "2026-01-02 03:04"
//   auto data = read_save_file(*latest_save_path(env));       // SaveGameData, or the error text to show/log
//
// The label and time come from the file name the writer gave it ("save_<stamp>", "autosave_<slot>_<stamp>");
// any other .meksave file is listed under its stem with its modification time. Reading decompresses the
// Zstandard stream (capped at kMaxDecompressedSaveBytes, so a hostile file cannot exhaust memory) and decodes
// the MessagePack body; a failed read changes nothing.
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "core_game/save_and_load/schema/v1.hpp"
#include "platform/dirs.hpp"

namespace tarn {

// A local date-time with its UTC offset; entries compare by the instant.
struct SaveTimestamp {
  std::int64_t unix_secs = 0;
  std::tm local{};  // with tm_gmtoff
};

struct SaveFileEntry {
  std::filesystem::path path;
  std::string display_name;
  SaveTimestamp timestamp;
};

// No save body the game writes comes near this; past it the read fails instead of allocating further.
inline constexpr std::size_t kMaxDecompressedSaveBytes = std::size_t{512} << 20;

std::vector<SaveFileEntry> list_save_files(const tw::platform::EnvLookup& env = tw::platform::process_env());
// The listing of one directory (list_save_files lists the save directory).
std::vector<SaveFileEntry> list_save_files_in(const std::filesystem::path& dir);
bool has_any_save_file(const tw::platform::EnvLookup& env = tw::platform::process_env());
std::optional<std::filesystem::path> latest_save_path(const tw::platform::EnvLookup& env = tw::platform::process_env());

// The entry of one file: its label and time from the name, else its stem with `mtime` (now when absent).
SaveFileEntry format_save_display_name(const std::filesystem::path& path, std::optional<std::time_t> mtime);
// "%Y-%m-%d %H:%M" in the entry's local time, as the menus show it.
std::string format_save_time(const SaveTimestamp& t);
// The instant of a "%Y-%m-%d_%H-%M-%S" local time, when the text matches completely and names exactly one
// instant in the local time zone (not in a daylight-saving gap or overlap).
std::optional<SaveTimestamp> parse_save_time_stamp(std::string_view text);

// The decoded save, or the error text (one of "Failed to read save file {}: {}", "Failed to decompress save
// data: {}", "Failed to deserialize save data: {}").
using SaveReadResult = std::variant<SaveGameData, std::string>;
SaveReadResult read_save_file(const std::filesystem::path& path);
// The Zstandard stream (every frame) of a save file, at most `cap` bytes, or the decompressor's error text.
std::variant<std::vector<std::uint8_t>, std::string> decompress_save_data(std::span<const std::uint8_t> packed,
                                                                          std::size_t cap = kMaxDecompressedSaveBytes);
// The body decoded from its first byte (depth budget 1024); bytes after the record are ignored.
SaveReadResult decode_save_body(std::span<const std::uint8_t> body);

}  // namespace tarn
