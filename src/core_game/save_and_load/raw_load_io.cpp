/*
 * Turns the contents of a save directory into labelled, dated entries, and one save file back into
 * a SaveGameData. Listing passes each .meksave path through format_save_display_name, which tries
 * the autosave name pattern, then the manual one, then falls back on the stem and file time;
 * sorting comes last. Reading works on whole buffers in sequence: file bytes, then
 * decompress_save_data, then decode_save_body, and the first stage that fails returns its text as
 * the string side of the variant. No state is kept between calls, so callers get a fresh listing
 * or decode each time.
 */
#include "core_game/save_and_load/raw_load_io.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <fstream>
#include <iterator>
#include <system_error>

#include <fmt/format.h>
#include <zstd.h>

#include "core_game/save_and_load/raw_save_io.hpp"
#include "log/log.hpp"
#include "platform/utf8.hpp"
#include "serial/msgpack_reader.hpp"

namespace tarn {

namespace fs = std::filesystem;

namespace {

auto logger() { return tw::log::target("tarnwright::core_game::save_and_load::raw_load_io"); }

// Holds the same instant twice: the seconds order the list, and the broken-down local time is what
// format_save_time prints.
SaveTimestamp local_timestamp(std::time_t t) {
  SaveTimestamp out;
  out.unix_secs = static_cast<std::int64_t>(t);
  localtime_r(&t, &out.local);
  return out;
}

// Exactly `n` decimal digits at `text[at]`.
std::optional<int> digits(std::string_view text, std::size_t at, std::size_t n) {
  // Checked before the loop, so text that ends early gives nullopt instead of a read past its end.
  if (at + n > text.size()) return std::nullopt;
  int v = 0;
  for (std::size_t i = at; i < at + n; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    v = v * 10 + (text[i] - '0');
  }
  return v;
}

// Weekday, day of year and the daylight-saving flag are left out because the wanted time never
// sets them, so comparing them would reject valid stamps.
bool same_fields(const std::tm& a, const std::tm& b) {
  return a.tm_year == b.tm_year && a.tm_mon == b.tm_mon && a.tm_mday == b.tm_mday && a.tm_hour == b.tm_hour &&
         a.tm_min == b.tm_min && a.tm_sec == b.tm_sec;
}

// "1".."255", an optional leading "+".
std::optional<unsigned> autosave_slot(std::string_view text) {
  // from_chars accepts no leading plus sign, so it is dropped first; a lone "+" then counts as
  // empty.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  unsigned v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // The end check makes the whole text count: "12x" parses as 12 but stops early and is refused.
  // Leading zeros pass, so "007" is slot 7.
  if (ec != std::errc{} || end != text.data() + text.size() || v < 1 || v > 255) return std::nullopt;
  return v;
}

// Labels go into a std::string for display, so a name that is not UTF-8 yields no stem and the
// caller substitutes its own.
std::optional<std::string> valid_stem(const fs::path& path) {
  const std::string stem = path.stem().string();
  if (stem.empty() || !tw::platform::is_valid_utf8(stem)) return std::nullopt;
  return stem;
}

// The extension after the last dot, "meksave" exactly; a name whose only dot leads has none.
bool is_listed_save(const fs::path& path) {
  const std::string name = path.filename().string();
  const std::size_t dot = name.rfind('.');
  // With the dot at 0 the name is ".meksave" itself, which has no stem to show.
  if (dot == std::string::npos || dot == 0) return false;
  const std::string_view ext = std::string_view(name).substr(dot + 1);
  return tw::platform::is_valid_utf8(ext) && ext == "meksave";
}

// File time has its own clock and epoch, so it is converted to system time before it can be
// compared with the stamps taken from names. An unreadable time is nullopt, not an error for the
// listing.
std::optional<std::time_t> modification_time(const fs::directory_entry& entry) {
  std::error_code ec;
  const auto ft = entry.last_write_time(ec);
  if (ec) return std::nullopt;
  const auto sys = std::chrono::file_clock::to_sys(ft);
  return std::chrono::system_clock::to_time_t(sys);
}

std::string error_text(const std::error_code& ec) { return ec.message(); }

// The sum of the sizes the frames declare, up to the first frame that declares none or is damaged.
unsigned long long declared_size(std::span<const std::uint8_t> packed) {
  unsigned long long total = 0;
  std::size_t pos = 0;
  while (pos < packed.size()) {
    const unsigned long long n = ZSTD_getFrameContentSize(packed.data() + pos, packed.size() - pos);
    // Stopping here makes the total a lower bound: later frames go uncounted, and the cap check in
    // decompress_save_data's loop covers them.
    if (n == ZSTD_CONTENTSIZE_ERROR || n == ZSTD_CONTENTSIZE_UNKNOWN) break;
    const std::size_t frame = ZSTD_findFrameCompressedSize(packed.data() + pos, packed.size() - pos);
    if (ZSTD_isError(frame)) break;
    total += n;
    // Frames lie back to back, so the compressed length of one gives the start of the next.
    pos += frame;
  }
  return total;
}

}  // namespace

std::optional<SaveTimestamp> parse_save_time_stamp(std::string_view text) {
  // YYYY-MM-DD_HH-MM-SS
  if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != '_' || text[13] != '-' || text[16] != '-')
    return std::nullopt;
  const auto year = digits(text, 0, 4), month = digits(text, 5, 2), day = digits(text, 8, 2);
  const auto hour = digits(text, 11, 2), minute = digits(text, 14, 2), second = digits(text, 17, 2);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  // The day has no upper bound here; the round trip below catches one its month lacks. February 30
  // becomes a date in March, whose fields differ from the wanted ones.
  if (*month < 1 || *month > 12 || *day < 1 || *hour > 23 || *minute > 59 || *second > 59) return std::nullopt;
  std::tm wanted{};
  wanted.tm_year = *year - 1900;
  wanted.tm_mon = *month - 1;
  wanted.tm_mday = *day;
  wanted.tm_hour = *hour;
  wanted.tm_min = *minute;
  wanted.tm_sec = *second;
  // Try the time as standard and as daylight-saving time: exactly one distinct instant may map back to it.
  std::optional<std::time_t> found;
  for (int dst : {0, 1}) {
    // mktime rewrites its argument, so each pass works on a copy. For noon in a July with
    // daylight-saving time, the standard-time probe maps back to 13:00 and is dropped, while the
    // daylight probe maps back to 12:00 and is kept.
    std::tm probe = wanted;
    probe.tm_isdst = dst;
    const std::time_t t = std::mktime(&probe);
    if (t == static_cast<std::time_t>(-1)) continue;
    std::tm back{};
    localtime_r(&t, &back);
    if (!same_fields(back, wanted)) continue;       // a day out of range, or a time in a gap
    if (found && *found != t) return std::nullopt;  // an overlap: two instants
    found = t;
  }
  if (!found) return std::nullopt;
  return local_timestamp(*found);
}

std::string format_save_time(const SaveTimestamp& t) {
  char buf[32];
  // strftime returns the length without the terminator, or 0 when the text does not fit, which
  // gives an empty string. "2026-01-02 03:04" takes 16 of the 32 bytes.
  const std::size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &t.local);
  return std::string(buf, n);
}

SaveFileEntry format_save_display_name(const fs::path& path, std::optional<std::time_t> mtime) {
  // The stem is replaced by "unknown" only for the label; the entry keeps the real path, so the
  // file can still be opened.
  const std::string stem = valid_stem(path).value_or("unknown");
  const std::string_view s = stem;
  if (s.size() > 8 && s.starts_with("autosave_")) {
    const std::string_view rest = s.substr(9);
    // The cut is at the first underscore because the stamp contains one too:
    // "autosave_3_2026-01-02_03-04-05" splits into slot "3" and stamp "2026-01-02_03-04-05".
    if (const std::size_t cut = rest.find('_'); cut != std::string_view::npos) {
      const auto slot = autosave_slot(rest.substr(0, cut));
      const auto when = parse_save_time_stamp(rest.substr(cut + 1));
      // Both parts must parse. With slot 0 or a bad stamp the name drops through to the last
      // return and is listed under its stem.
      if (slot && when) return {path, fmt::format("Autosave {}", *slot), *when};
    }
  }
  if (s.size() > 4 && s.starts_with("save_"))
    if (const auto when = parse_save_time_stamp(s.substr(5))) return {path, "Manual Save", *when};
  return {path, stem, local_timestamp(mtime.value_or(std::time(nullptr)))};
}

std::vector<SaveFileEntry> list_save_files_in(const fs::path& dir) {
  std::vector<SaveFileEntry> out;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) {
    logger()->error("Failed to read save directory {}: {}", dir.string(), error_text(ec));
    return out;
  }
  // An error while advancing ends the listing, but the entries gathered so far are still sorted
  // and returned.
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    const fs::directory_entry& entry = *it;
    if (!is_listed_save(entry.path())) continue;
    out.push_back(format_save_display_name(entry.path(), modification_time(entry)));
  }
  // Stamps have whole-second precision, so ties can occur; tied entries keep the order in which
  // the directory gave them.
  std::stable_sort(out.begin(), out.end(), [](const SaveFileEntry& a, const SaveFileEntry& b) {
    return a.timestamp.unix_secs > b.timestamp.unix_secs;
  });
  return out;
}

std::vector<SaveFileEntry> list_save_files(const tw::platform::EnvLookup& env) {
  return list_save_files_in(save_directory(env));
}

bool has_any_save_file(const tw::platform::EnvLookup& env) { return !list_save_files(env).empty(); }

// Relies on the listing's sort: the front is the newest by the time in the name, or by
// modification time where the name has no stamp.
std::optional<fs::path> latest_save_path(const tw::platform::EnvLookup& env) {
  const auto list = list_save_files(env);
  if (list.empty()) return std::nullopt;
  return list.front().path;
}

std::variant<std::vector<std::uint8_t>, std::string> decompress_save_data(std::span<const std::uint8_t> packed,
                                                                          std::size_t cap) {
  // Frames that declare their size are refused before anything is inflated; the others stop at the cap.
  if (declared_size(packed) > cap) return fmt::format("decompressed data exceeds the limit of {} bytes", cap);
  ZSTD_DStream* ds = ZSTD_createDStream();
  if (!ds) return std::string("could not create a decompression context");
  std::vector<std::uint8_t> out;
  std::vector<std::uint8_t> chunk(ZSTD_DStreamOutSize());
  ZSTD_inBuffer in{packed.data(), packed.size(), 0};
  std::size_t last = 0;  // 0 once a frame is complete and flushed
  std::string error;
  // Until the input is used up and the last call left room in the output (nothing more to flush).
  while (in.pos < in.size || last != 0) {
    ZSTD_outBuffer o{chunk.data(), chunk.size(), 0};
    last = ZSTD_decompressStream(ds, &o, &in);
    if (ZSTD_isError(last)) {
      error = ZSTD_getErrorName(last);
      break;
    }
    // out never grows past cap, so the subtraction cannot wrap. The test comes before the insert:
    // with cap 100 and 90 bytes held, a chunk of 11 is refused and nothing is appended.
    if (o.pos > cap - out.size()) {
      error = fmt::format("decompressed data exceeds the limit of {} bytes", cap);
      break;
    }
    out.insert(out.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(o.pos));
    // Input used up and room left in the chunk means the decoder has nothing more to give. If last
    // is still nonzero here, the frame was cut short, which is reported after the loop.
    if (in.pos == in.size && o.pos < o.size) break;
  }
  ZSTD_freeDStream(ds);
  if (error.empty() && last != 0) error = "the data ends inside a Zstandard frame";
  if (!error.empty()) return error;
  return out;
}

SaveReadResult decode_save_body(std::span<const std::uint8_t> body) {
  tw::serial::msgpack::Reader reader(body);
  // Set before reading, so that the nesting of the body is bounded from the first value.
  reader.set_depth_budget(tw::serial::msgpack::kDepthBudget);
  SaveGameData data;
  // A failed read returns the text and drops the partly filled local record, so no caller sees
  // half a save.
  if (!reader.read(data)) return "Failed to deserialize save data: " + reader.error().message;
  return data;
}

SaveReadResult read_save_file(const fs::path& path) {
  std::vector<std::uint8_t> packed;
  {
    std::ifstream f(path, std::ios::binary);
    std::error_code ec;
    // On Linux a directory can be opened for reading and fails only later, so it is tested for by
    // name first.
    if (fs::is_directory(path, ec))
      return fmt::format("Failed to read save file {}: {}", path.string(), "Is a directory");
    if (!f)
      return fmt::format("Failed to read save file {}: {}", path.string(),
                         error_text({errno, std::generic_category()}));
    packed.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    if (f.bad()) return fmt::format("Failed to read save file {}: {}", path.string(), "read error");
  }
  // Uses the default cap from the header. The file was closed at the end of the block above,
  // before the slower work starts.
  auto body = decompress_save_data(packed);
  if (auto* err = std::get_if<std::string>(&body)) return "Failed to decompress save data: " + *err;
  return decode_save_body(std::get<std::vector<std::uint8_t>>(body));
}

}  // namespace tarn
