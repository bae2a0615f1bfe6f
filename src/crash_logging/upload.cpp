/*
 * Turns the pending log of an earlier run into a compressed JSON report and sends it from a
 * background thread. Acceptance swaps CrashReportPending for CrashUploadInProgress, whose
 * UploadTask runs upload_crash_report, and a polling system later swaps that for
 * CrashUploadComplete; declining just drops the pending text. The thread and the polling system
 * share the UploadOutcome under its mutex. The thread itself never touches the world; the systems
 * do that through Commands.
 */
#include "crash_logging/upload.hpp"

#include "localization/runtime/runtime.hpp"

#include <chrono>
#include <thread>

#include <fmt/format.h>
#include <zstd.h>

#include <nlohmann/json.hpp>

#include "game_state.hpp"
#include "http/client.hpp"
#include "log/log.hpp"

namespace tarn {

using namespace tw::ecs;

namespace {

auto logger() { return tw::log::target("tarnwright::crash_logging"); }

// Days since 1970-01-01 to a Gregorian date (proleptic, leap years every fourth year except centuries not
// divisible by 400).
void civil_from_days(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
  // Counts from 0000-03-01 instead, so a leap day falls at the end of its year and needs no
  // special case. Day 0 becomes 719468: era 4, day 135080 of the era, year 369 of it, day 306 of
  // that year, which gives mp 10, hence 1 January, and y goes from 1969 to 1970.
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // From March on, five months span 153 days (31, 30, 31, 30, 31), so a day of the year becomes
  // month and day without a table.
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  if (m <= 2) ++y;
}

}  // namespace

CrashReportConfig CrashReportConfig::from_env(const tw::platform::EnvLookup& env) {
  CrashReportConfig c;
  // A variable set to an empty string counts as unset here, so the default address stays.
  if (auto url = env(kCrashReportUrlEnv); url && !url->empty()) c.url = *url;
  if (auto token = env(kCrashReportTokenEnv)) c.token = *token;
  return c;
}

std::string format_utc_timestamp(std::int64_t secs) {
  if (secs < 0) secs = 0;
  const std::int64_t days = secs / 86400;
  const std::int64_t rem = secs % 86400;
  std::int64_t y;
  unsigned m, d;
  civil_from_days(days, y, m, d);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", y, m, d, rem / 3600, (rem / 60) % 60, rem % 60);
}

std::string target_os() {
#if defined(__linux__)
  return "linux";
#elif defined(_WIN32)
  return "windows";
#elif defined(__APPLE__)
  return "macos";
#else
  return "unknown";
#endif
}

std::string target_arch() {
#if defined(__aarch64__)
  return "aarch64";
#elif defined(__x86_64__)
  return "x86_64";
#elif defined(__i386__)
  return "x86";
#elif defined(__arm__)
  return "arm";
#else
  return "unknown";
#endif
}

std::string crash_report_json(const std::string& log_contents, const std::string& timestamp) {
  nlohmann::ordered_json j;
  j["log_contents"] = log_contents;
  j["timestamp"] = timestamp;
  j["game_version"] = kGameVersion;
  j["os"] = target_os();
  j["arch"] = target_arch();
  return j.dump();
}

std::optional<std::string> upload_crash_report(const std::string& log_contents, const CrashReportConfig& config) {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const std::string stamp = format_utc_timestamp(std::chrono::duration_cast<std::chrono::seconds>(now).count());

  std::string json;
  // dump() throws on a string that is not valid UTF-8; it is caught here, since an exception
  // leaving the upload thread's function would end the process.
  try {
    json = crash_report_json(log_contents, stamp);
  } catch (const std::exception& e) {
    return fmt::format("JSON serialize error: {}", e.what());
  }

  // The bound is the worst case for this input, so the output fits; the buffer is then cut to the
  // n bytes written, since all of body is sent.
  std::vector<std::uint8_t> body(ZSTD_compressBound(json.size()));
  const std::size_t n = ZSTD_compress(body.data(), body.size(), json.data(), json.size(), 22);
  if (ZSTD_isError(n)) return fmt::format("Compression error: {}", ZSTD_getErrorName(n));
  body.resize(n);

  tw::http::Request req;
  req.method = "PUT";
  req.url = config.url;
  req.headers = {{"Content-Type", "application/json"},
                 {"Content-Encoding", "zstd"},
                 {"Authorization", fmt::format("Bearer {}", config.token)}};
  req.body = std::move(body);
  req.ca_file = config.ca_file;

  // The client refuses anything but https, so the credential never travels in clear.
  tw::http::Result r = tw::http::send(req);
  if (!r.ok()) {
    logger()->error("Upload failed: {}", r.error);
    return r.error;
  }
  if (r.response->status < 200 || r.response->status > 299) {
    std::string msg = fmt::format("Server returned status: {}", r.response->status);
    logger()->error("{}", msg);
    return msg;
  }
  logger()->info("Crash report uploaded successfully");
  return std::nullopt;
}

// outcome is declared before thread_, so it exists by the time the thread starts and writes to it.
// The lock is taken only after the blocking send, so a poll waits for a few assignments, not for
// the network.
UploadTask::UploadTask(std::string log_contents, CrashReportConfig config)
    : thread_([this, log = std::move(log_contents), cfg = std::move(config)] {
        std::optional<std::string> err = upload_crash_report(log, cfg);
        std::lock_guard lock(outcome.mutex);
        outcome.finished = true;
        outcome.success = !err;
        outcome.message = err ? *err : std::string("Crash report uploaded successfully");
      }) {}

UploadTask::~UploadTask() {
  bool finished;
  {
    // The lock must be released before join(): the thread needs the same mutex to store its
    // outcome, and holding it here would deadlock.
    std::lock_guard lock(outcome.mutex);
    finished = outcome.finished;
  }
  if (!finished) logger()->info("Waiting for the crash report upload to finish");
  thread_.join();
}

void handle_upload_request(MessageReader<UploadCrashReport> uploads, Res<CrashReportPending> pending,
                           std::optional<Res<CrashReportConfig>> config, Commands cmd) {
  for ([[maybe_unused]] const auto& m : uploads.read()) {
    CrashReportConfig config_copy = config ? **config : CrashReportConfig::from_env();
    cmd.insert_resource(
        CrashUploadInProgress{std::make_shared<UploadTask>(pending->log_contents, std::move(config_copy))});
    cmd.remove_resource<CrashReportPending>();
    logger()->info("Starting crash report upload");
    break;  // one report per start: the pending text is gone now
  }
}

void handle_decline_request(MessageReader<DeclineCrashReport> declines, Commands cmd) {
  for ([[maybe_unused]] const auto& m : declines.read()) {
    cmd.remove_resource<CrashReportPending>();
    logger()->info("Crash report upload declined by user");
  }
}

// Does nothing until the thread has reported. The message is copied out, because the outcome goes
// away with the task.
void check_upload_complete(Res<CrashUploadInProgress> in_progress, Commands cmd) {
  UploadOutcome& outcome = in_progress->task->outcome;
  std::lock_guard lock(outcome.mutex);
  if (!outcome.finished) return;
  cmd.remove_resource<CrashUploadInProgress>();
  cmd.insert_resource(CrashUploadComplete{outcome.message, outcome.success});
}

void crash_logging_plugin(tw::app::App& app) {
  app.add_message<UploadCrashReport>().add_message<DeclineCrashReport>();
  if (!app.world().contains_resource<CrashReportConfig>()) app.insert_resource(CrashReportConfig::from_env());
  // Only acceptance also waits for LoadedLocalization; declining needs the pending report alone.
  app.add_systems(
      tw::app::Update,
      tw::app::systems(handle_upload_request)
          .run_if(tw::app::resource_exists<CrashReportPending>() && tw::app::resource_exists<LoadedLocalization>()),
      tw::app::systems(handle_decline_request).run_if(tw::app::resource_exists<CrashReportPending>()),
      tw::app::systems(check_upload_complete).run_if(tw::app::resource_exists<CrashUploadInProgress>()));
}

}  // namespace tarn
