#include "crash_logging/log_file.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

#include <mutex>

#include <spdlog/details/file_helper.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include "game_state.hpp"
#include "platform/utf8.hpp"

namespace tarn {

namespace fs = std::filesystem;

fs::path log_directory(const tw::platform::EnvLookup& env) {
  auto data = tw::platform::data_dir(tw::platform::game_project(), env);
  if (!data) {
    std::fputs("Failed to get project directories\n", stderr);
    std::abort();
  }
  fs::path dir = *data / "logs";
  std::error_code ec;
  if (fs::exists(dir, ec)) return dir;
  if (!fs::create_directories(dir, ec) && ec) {
    spdlog::error("Failed to create log directory: {}", ec.message());
    return ".";
  }
  return dir;
}

namespace {

std::optional<std::string> read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return std::nullopt;
  std::string text = ss.str();
  if (!tw::platform::is_valid_utf8(text)) return std::nullopt;
  return text;
}

}  // namespace

bool previous_session_crashed(const tw::platform::EnvLookup& env) {
  const fs::path path = log_directory(env) / kLogFileName;
  std::error_code ec;
  if (!fs::exists(path, ec)) return false;
  auto text = read_text(path);
  if (!text) return false;
  // A marker anywhere counts; searching the whole text is the same as searching each line-feed piece because
  // the marker holds no line feed.
  return text->find(kCleanExitMarker) == std::string::npos;
}

std::optional<std::string> read_previous_log(const tw::platform::EnvLookup& env) {
  return read_text(log_directory(env) / kLogFileName);
}

void clear_log_file(const tw::platform::EnvLookup& env) {
  const fs::path path = log_directory(env) / kLogFileName;
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(path, ec))) return;
  if (!fs::remove(path, ec) && ec) spdlog::error("Failed to clear log file: {}", ec.message());
}

namespace {

// Every line reaches the file as soon as the background writer handles it, so a killed run still leaves its
// last lines for the crash report (the writer thread pays for the flush, never a frame).
class FlushingFileSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  explicit FlushingFileSink(const std::string& path) { file_.open(path, /*truncate=*/false); }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    spdlog::memory_buf_t buf;
    formatter_->format(msg, buf);
    file_.write(buf);
    file_.flush();
  }
  void flush_() override { file_.flush(); }

 private:
  spdlog::details::file_helper file_;
};

}  // namespace

spdlog::sink_ptr file_log_layer(const tw::platform::EnvLookup& env) {
  const fs::path path = log_directory(env) / kLogFileName;
  return std::make_shared<FlushingFileSink>(path.string());
}

}  // namespace tarn
