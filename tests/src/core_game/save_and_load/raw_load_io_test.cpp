// The save list (labels, times, order, which files count) and reading a save file back, with its three
// failure texts and the cap on the decompressed size.
#include <stdlib.h>
#include <time.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <zstd.h>

#include "core_game/save_and_load/raw_load_io.hpp"
#include "core_game/save_and_load/raw_save_io.hpp"
#include "core_game/save_and_load/schema/save_codec.hpp"
#include "support/data_home.hpp"
#include "support/log_capture.hpp"

namespace tarn {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// The stream is a temporary and closes at the end of the statement, so the bytes are on file
// before the caller goes on. An existing file is truncated, which lets one path be reused for
// several contents.
void write_bytes(const fs::path& p, const Bytes& b) {
  std::ofstream(p, std::ios::binary)
      .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}
// One byte is enough for the listing tests, since the list depends on names and file times and not
// on valid contents.
void touch(const fs::path& p) { write_bytes(p, Bytes{'x'}); }

// The local time zone for the duration of a test.
struct LocalZone {
  std::string old;
  // Tells a TZ that was unset from one that was set but empty; the destructor has to restore these
  // differently.
  bool had = false;
  explicit LocalZone(const char* tz) {
    // The value is copied before setenv runs, because the pointer from getenv may no longer be
    // valid once the variable changes.
    if (const char* o = getenv("TZ")) old = o, had = true;
    setenv("TZ", tz, 1);
    // Makes the C library read TZ again. The zone belongs to the whole process, so the destructor
    // repeats this call after restoring the variable.
    tzset();
  }
  ~LocalZone() {
    if (had)
      setenv("TZ", old.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
};

// Formats the local calendar fields, so that expected times can be written as text. The result has
// 19 characters and fits the buffer with its terminator.
std::string fields(const SaveTimestamp& t) {
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &t.local);
  return buf;
}

// A recognised name gives both the label and the time. If one part of it is not valid, the whole
// stem becomes the label and the file time is used.
TEST(SaveListing, LabelsAndTimesFromTheName) {
  LocalZone zone("Europe/Berlin");
  const std::time_t mtime = 1'700'000'000;
  // Autosave slots run from 1 to 255, so 0, 256 and -1 are not recognised, while +7 is read as 7.
  // The stamp must end the name and be a real date: a trailing _copy or 30 February makes the name
  // an ordinary one.
  struct Case {
    const char* file;
    const char* label;
    const char* time;  // local, or "" for the file time
  } cases[] = {
      {"save_2026-01-02_03-04-05.meksave", "Manual Save", "2026-01-02 03:04:05"},
      {"autosave_3_2026-01-02_03-04-05.meksave", "Autosave 3", "2026-01-02 03:04:05"},
      {"autosave_+7_2026-01-02_03-04-05.meksave", "Autosave 7", "2026-01-02 03:04:05"},
      {"autosave_255_2026-01-02_03-04-05.meksave", "Autosave 255", "2026-01-02 03:04:05"},
      {"autosave_0_2026-01-02_03-04-05.meksave", "autosave_0_2026-01-02_03-04-05", ""},
      {"autosave_256_2026-01-02_03-04-05.meksave", "autosave_256_2026-01-02_03-04-05", ""},
      {"autosave_-1_2026-01-02_03-04-05.meksave", "autosave_-1_2026-01-02_03-04-05", ""},
      {"autosave__2026-01-02_03-04-05.meksave", "autosave__2026-01-02_03-04-05", ""},
      {"save_2026-01-02_03-04-05_copy.meksave", "save_2026-01-02_03-04-05_copy", ""},
      {"save_2026-02-30_03-04-05.meksave", "save_2026-02-30_03-04-05", ""},
      // Berlin: 02:30 on 29 March 2026 does not exist; 02:30 on 25 October 2026 happens twice.
      {"save_2026-03-29_02-30-00.meksave", "save_2026-03-29_02-30-00", ""},
      {"save_2026-10-25_02-30-00.meksave", "save_2026-10-25_02-30-00", ""},
      {"save_2026-10-25_03-30-00.meksave", "Manual Save", "2026-10-25 03:30:00"},
      {"x.meksave", "x", ""},
  };
  for (const Case& c : cases) {
    // The path need not exist: the label comes from its text and the file time is passed in.
    const SaveFileEntry e = format_save_display_name(fs::path("/saves") / c.file, mtime);
    EXPECT_EQ(e.display_name, c.label) << c.file;
    if (*c.time) {
      EXPECT_EQ(fields(e.timestamp), c.time) << c.file;
    } else {
      EXPECT_EQ(e.timestamp.unix_secs, mtime) << c.file;
    }
  }
  // The displayed time leaves out the seconds, so 03:04:05 becomes 03:04.
  EXPECT_EQ(format_save_time(*parse_save_time_stamp("2026-01-02_03-04-05")), "2026-01-02 03:04");
  // Without a file time the entry is stamped now.
  const std::time_t before = std::time(nullptr);
  // The clock is read before the call, so the stamp can be equal or later but not earlier.
  EXPECT_GE(format_save_display_name("/saves/x.meksave", std::nullopt).timestamp.unix_secs, before);
}

// The list runs from newest to oldest. A file counts by its exact, lower-case extension, so the
// upper-case name, the .bak copy and the .ron twin stay out.
TEST(SaveListing, WhichFilesAndInWhatOrder) {
  tw::test::DataHome home;
  // Asking for the directory also creates it, so the first checks see an empty directory and not a
  // missing one.
  const fs::path dir = save_directory(home.env);
  EXPECT_TRUE(list_save_files(home.env).empty());
  EXPECT_FALSE(has_any_save_file(home.env));
  EXPECT_FALSE(latest_save_path(home.env));

  touch(dir / "save_2026-01-02_03-04-05.meksave");
  touch(dir / "autosave_1_2026-05-01_10-00-00.meksave");
  touch(dir / "autosave_2_2025-05-01_10-00-00.meksave");
  touch(dir / "SAVE.MEKSAVE");
  touch(dir / "x.meksave.bak");
  // A leading dot starts a file name and not an extension, so for std::filesystem this file has no
  // extension.
  touch(dir / ".meksave");
  touch(dir / "save_2026-01-02_03-04-05.ron");
  fs::create_directory(dir / "folder.meksave");
  // An unrecognised name is stamped with its file time: one year older than everything else.
  touch(dir / "old.meksave");
  fs::last_write_time(dir / "old.meksave", fs::file_time_type::clock::now() - std::chrono::hours(24 * 365 * 3));

  const auto list = list_save_files(home.env);
  std::vector<std::string> labels;
  for (const auto& e : list) labels.push_back(e.display_name);
  // folder.meksave carries the directory's own (current) time, so it is the newest.
  EXPECT_EQ(labels, (std::vector<std::string>{"folder", "Autosave 1", "Manual Save", "Autosave 2", "old"}));
  EXPECT_TRUE(has_any_save_file(home.env));
  // The latest save is the head of the same ordering, without a check that it can be read.
  EXPECT_EQ(*latest_save_path(home.env), dir / "folder.meksave");
  // A directory is listed but cannot be read.
  const auto read = read_save_file(dir / "folder.meksave");
  // Stops here on the wrong alternative, since std::get below would throw.
  ASSERT_TRUE(std::holds_alternative<std::string>(read));
  EXPECT_TRUE(
      std::get<std::string>(read).starts_with("Failed to read save file " + (dir / "folder.meksave").string() + ": "));
}

// With equal times the sort must be stable, or the order of entries would depend on the sorting
// algorithm.
TEST(SaveListing, EqualTimesKeepDirectoryOrderAndAMissingDirectoryIsLogged) {
  tw::test::DataHome home;
  const fs::path dir = save_directory(home.env);
  for (const char* n : {"a.meksave", "b.meksave", "c.meksave", "d.meksave"}) touch(dir / n);
  // One file's time is read back and given to the others, so they agree to the last digit the file
  // system stores.
  const auto same = fs::last_write_time(dir / "a.meksave");
  for (const char* n : {"b.meksave", "c.meksave", "d.meksave"}) fs::last_write_time(dir / n, same);
  std::vector<std::string> listed_order;
  // Directory order is unspecified, so the expectation is taken from an actual walk and not
  // written down. These names are not recognised as saves, so their labels are their stems.
  for (const auto& e : fs::directory_iterator(dir)) listed_order.push_back(e.path().stem().string());
  std::vector<std::string> got;
  for (const auto& e : list_save_files(home.env)) got.push_back(e.display_name);
  EXPECT_EQ(got, listed_order);

  tw::test::LogCapture log;
  // A missing directory gives an empty list and a log line, so callers need no separate error
  // path.
  EXPECT_TRUE(list_save_files_in(home.root / "nowhere").empty());
  EXPECT_NE(log.text().find("Failed to read save directory " + (home.root / "nowhere").string() + ": "),
            std::string::npos);
}

Bytes compress(const Bytes& body) { return compress_save_body(body).bytes; }

// Reading goes through three steps, file access, decompression and decoding, and the start of the
// error text tells which one failed.
TEST(SaveReading, ReadsWhatTheWriterWroteAndReportsEachFailure) {
  tw::test::DataHome home;
  const fs::path dir = save_directory(home.env);
  SavePayload payload;
  // Values other than the defaults are used, so a reader that returned an empty payload would fail
  // the comparison.
  payload.next_mekframe_id = 7;
  payload.tier1_trigger_queue = {"tier1.a"};
  const SaveGameData data = current_save(payload);
  const fs::path good = dir / "save_2026-01-02_03-04-05.meksave";
  ASSERT_TRUE(write_save_files(data, good));
  const auto read = read_save_file(good);
  // The streamed text is evaluated only if the assertion fails. On success the variant holds the
  // data, and this std::get would throw.
  ASSERT_TRUE(std::holds_alternative<SaveGameData>(read)) << std::get<std::string>(read);
  EXPECT_EQ(std::get<SaveGameData>(read), data);

  const Bytes body = encode_save_body(data);
  Bytes packed = compress(body);
  // Two frames are read to the end; bytes after the record are ignored.
  Bytes two = compress(Bytes(body.begin(), body.begin() + 10));
  // Continues at byte 10, where the first frame ended, so the two frames together give the whole
  // body. A reader that stopped after one frame would have just 10 bytes to decode.
  const Bytes rest = compress(Bytes(body.begin() + 10, body.end()));
  two.insert(two.end(), rest.begin(), rest.end());
  Bytes trailing_body = body;
  // MessagePack assigns no meaning to 0xc1, so a reader that went on past the record would meet an
  // error here.
  trailing_body.push_back(0xc1);
  // The empty file passes decompression, yields no bytes and fails in decoding. The last case is a
  // proper stream too, so it also gets as far as decoding.
  struct Case {
    const char* name;
    Bytes file;
    const char* prefix;  // "" = reads
  } cases[] = {
      {"two frames", two, ""},
      {"bytes after the record", compress(trailing_body), ""},
      {"truncated", Bytes(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(packed.size() / 2)),
       "Failed to decompress save data: "},
      {"random bytes", Bytes{0x13, 0x37, 0xde, 0xad, 0xbe, 0xef, 0x00, 0x42}, "Failed to decompress save data: "},
      {"empty file", Bytes{}, "Failed to deserialize save data: "},
      {"valid stream of something else", compress(Bytes{0x92, 0x01, 0x02}), "Failed to deserialize save data: "},
  };
  for (const Case& c : cases) {
    const fs::path p = dir / "case.meksave";
    write_bytes(p, c.file);
    const auto r = read_save_file(p);
    if (!*c.prefix) {
      ASSERT_TRUE(std::holds_alternative<SaveGameData>(r)) << c.name << ": " << std::get<std::string>(r);
      EXPECT_EQ(std::get<SaveGameData>(r), data) << c.name;
    } else {
      ASSERT_TRUE(std::holds_alternative<std::string>(r)) << c.name;
      EXPECT_TRUE(std::get<std::string>(r).starts_with(c.prefix)) << c.name << ": " << std::get<std::string>(r);
    }
  }
  const fs::path missing = dir / "missing.meksave";
  // The full text is compared here, including the system's reason after the path.
  EXPECT_EQ(std::get<std::string>(read_save_file(missing)),
            "Failed to read save file " + missing.string() + ": No such file or directory");
}

TEST(SaveReading, DecompressionStopsAtTheCap) {
  // A small file that inflates far beyond the cap: refused without holding more than the cap.
  const Bytes zeros(std::size_t{8} << 20, 0);
  const Bytes bomb = compress(zeros);
  // The packed input is far smaller than the cap, so a check on the input size could not refuse
  // it; the limit has to apply to the output.
  ASSERT_LT(bomb.size(), 4096u);
  const auto capped = decompress_save_data(bomb, std::size_t{1} << 20);
  ASSERT_TRUE(std::holds_alternative<std::string>(capped));
  EXPECT_EQ(std::get<std::string>(capped), "decompressed data exceeds the limit of 1048576 bytes");
  // The limit is inclusive: a cap equal to the decompressed size still succeeds.
  const auto whole = decompress_save_data(bomb, zeros.size());
  ASSERT_TRUE(std::holds_alternative<Bytes>(whole)) << std::get<std::string>(whole);
  EXPECT_EQ(std::get<Bytes>(whole).size(), zeros.size());
}

}  // namespace
}  // namespace tarn
