/*
 * Names, encodes, compresses and writes saves, and clears out the ones they replace. A name is a
 * prefix from save_prefix, a local time stamp and the extension, and the same prefix later selects
 * the older files to remove, so naming and removal must agree. write_and_supersede drives the
 * sequence: body encoded and compressed in memory, .meksave file written, twin written, older
 * saves removed. Only a failure before the .meksave file is in place stops that sequence; later
 * ones are logged or ignored.
 */
#include "core_game/save_and_load/raw_save_io.hpp"

#include <new>
#include <system_error>

#include <fmt/format.h>
#include <zstd.h>

#include "core_game/panic.hpp"
#include "core_game/save_and_load/schema/save_codec.hpp"
#include "log/log.hpp"
#include "platform/files.hpp"
#include "platform/utf8.hpp"

namespace tarn {

namespace fs = std::filesystem;

namespace {

auto logger() { return tw::log::target("tarnwright::core_game::save_and_load::raw_save_io"); }

// A view, not a copy: the vector must outlive it and stay unchanged while it is used.
std::string_view as_text(const std::vector<std::uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The removal message of the kind a prefix belongs to.
std::string_view removal_message(std::string_view prefix) {
  return prefix.starts_with("autosave_") ? "Failed to remove old autosave {}: {}"
                                         : "Failed to remove old manual save {}: {}";
}

}  // namespace

fs::path save_directory(const tw::platform::EnvLookup& env) {
  const auto dir = tw::platform::data_dir(tw::platform::game_project(), env);
  if (!dir) panic("Failed to get project directories");
  std::error_code ec;
  // A directory that already exists is returned untouched, so its permissions stay as they are.
  if (fs::is_directory(*dir, ec)) return *dir;
  // create_directories gives each new directory 0777 less the process's umask.
  fs::create_directories(*dir, ec);
  if (ec || !fs::is_directory(*dir)) {
    logger()->error("Failed to create save directory: {}", ec ? ec.message() : std::string("not a directory"));
    return ".";
  }
  return *dir;
}

std::tm local_now() {
  const std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  return local;
}

// parse_save_time_stamp reads exactly this 19-character layout. If the two differ, saves are
// listed under their stems and file times instead of their labels.
std::string save_time_stamp(const std::tm& local) {
  char buf[64];
  const std::size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%d_%H-%M-%S", &local);
  return std::string(buf, n);
}

std::string save_prefix(SaveKind kind, std::optional<std::uint8_t> slot) {
  if (kind == SaveKind::Manual) return "save_";
  if (!slot) panic("autosave requires slot number");
  // The closing underscore keeps slots apart: "autosave_1_" does not match
  // "autosave_12_2026-01-02_03-04-05.meksave", so superseding slot 1 leaves slot 12 alone.
  return fmt::format("autosave_{}_", static_cast<unsigned>(*slot));
}

std::string save_file_name(SaveKind kind, std::optional<std::uint8_t> slot, const std::tm& local) {
  return save_prefix(kind, slot) + save_time_stamp(local) + std::string(kSaveExtension);
}

bool is_save_of_kind(std::string_view file_name, std::string_view prefix) {
  // The prefix must stand at the start, so "save_" does not pick up names that begin with
  // "autosave_".
  return tw::platform::is_valid_utf8(file_name) && file_name.starts_with(prefix) && file_name.ends_with(kSaveExtension);
}

fs::path twin_path(const fs::path& save_path) {
  fs::path p = save_path;
  p.replace_extension("ron");
  return p;
}

// The stamp is taken at the call and counts whole seconds, so two calls within one second give the
// same path.
fs::path prepare_manual_save_path(const tw::platform::EnvLookup& env) {
  return save_directory(env) / save_file_name(SaveKind::Manual, std::nullopt, local_now());
}

fs::path prepare_autosave_path(std::uint8_t slot, const tw::platform::EnvLookup& env) {
  return save_directory(env) / save_file_name(SaveKind::Autosave, slot, local_now());
}

void remove_superseded_saves(const fs::path& kept, std::string_view prefix) {
  std::error_code ec;
  // A bare file name has an empty parent path, which stands for the current directory.
  fs::directory_iterator it(kept.parent_path().empty() ? fs::path(".") : kept.parent_path(), ec);
  if (ec) return;
  // Paths are collected first and removed afterwards, because it is unspecified whether an open
  // directory iterator notices files deleted under it.
  std::vector<fs::path> older;
  for (const fs::directory_entry& entry : it) {
    const std::string name = entry.path().filename().string();
    if (is_save_of_kind(name, prefix) && name != kept.filename().string()) older.push_back(entry.path());
  }
  for (const fs::path& p : older) {
    // remove returns false without an error when the file is already gone, so that case is not
    // logged.
    if (!fs::remove(p, ec) && ec) logger()->error(fmt::runtime(removal_message(prefix)), p.string(), ec.message());
    std::error_code ignored;
    // Runs even when the save itself could not be removed; the twin is not needed for loading.
    fs::remove(twin_path(p), ignored);
  }
}

CompressResult compress_save_body(const std::vector<std::uint8_t>& body) {
  CompressResult r;
  ZSTD_CCtx* cctx = ZSTD_createCCtx();
  if (!cctx) {
    r.error = "could not create a compression context";
    return r;
  }
  std::size_t rc = ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, kSaveCompressionLevel);
  r.bytes.resize(ZSTD_CStreamOutSize());
  ZSTD_inBuffer in{body.data(), body.size(), 0};
  std::size_t written = 0;
  // A rejected compression level skips the loop and is reported below like any other compressor
  // error.
  while (!ZSTD_isError(rc)) {
    // Doubling when full means each call gets at least one byte of room, so the loop always makes
    // progress.
    if (written == r.bytes.size()) r.bytes.resize(r.bytes.size() * 2);
    ZSTD_outBuffer out{r.bytes.data() + written, r.bytes.size() - written, 0};
    // The whole body is offered with the end directive from the first call, so the compressor
    // knows the size and records it in the frame header, where declared_size finds it on loading.
    // The result is 0 once the frame is complete; otherwise more output is waiting.
    rc = ZSTD_compressStream2(cctx, &out, &in, ZSTD_e_end);
    written += out.pos;
    if (rc == 0) break;
  }
  if (ZSTD_isError(rc)) {
    r.error = ZSTD_getErrorName(rc);
    r.bytes.clear();
  } else {
    // Trims the unused tail, which would otherwise be written to the file after the frame.
    r.bytes.resize(written);
  }
  ZSTD_freeCCtx(cctx);
  return r;
}

namespace {

// The .meksave file at `path`; false, logged, when it is not in place.
bool write_save_proper(const SaveGameData& data, const fs::path& path) {
  std::vector<std::uint8_t> body;
  // Running out of memory while encoding becomes a logged, failed save instead of an exception
  // that reaches the caller.
  try {
    if (auto s = encode_save_body(data, body); !s) {
      logger()->error("Failed to serialize save data to MessagePack: {}", s.error().message);
      return false;
    }
  } catch (const std::bad_alloc&) {
    logger()->error("Failed to serialize save data to MessagePack: {}", "out of memory while writing data");
    return false;
  }
  const CompressResult packed = compress_save_body(body);
  if (!packed.error.empty()) {
    logger()->error("Failed to compress MessagePack data: {}", packed.error);
    return false;
  }
  // First step that touches the disk; a failure in encoding or compression has returned by now and
  // leaves any file at this path as it was.
  if (auto w = tw::platform::write_file_atomic(path, as_text(packed.bytes)); !w) {
    logger()->error("Failed to write compressed MessagePack save file: {}", w.error);
    return false;
  }
  return true;
}

}  // namespace

bool write_save_files(const SaveGameData& data, const fs::path& path) {
  if (!write_save_proper(data, path)) return false;
  // The twin only beside a save in place: nothing lists or removes a twin alone. It never fails the save.
  if (auto text = encode_save_twin(data)) {
    if (auto w = tw::platform::write_file_atomic(twin_path(path), *text); !w)
      logger()->error("Failed to write RON save file: {}", w.error);
  } else {
    logger()->error("Failed to serialize save data to RON: {}", text.error().message);
  }
  return true;
}

// The prefix must be the one the path was built with, or the wrong group of saves is removed. The
// result speaks only for the new save: older ones that could not be deleted still give true.
bool write_and_supersede(const SaveGameData& data, const fs::path& path, std::string_view prefix) {
  if (!write_save_files(data, path)) return false;
  remove_superseded_saves(path, prefix);
  return true;
}

}  // namespace tarn
