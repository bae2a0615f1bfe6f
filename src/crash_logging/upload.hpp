#pragma once
// Sending the previous run's log to the crash-report endpoint, only after the player agrees.
#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/app.hpp"
#include "game_state.hpp"
#include "platform/dirs.hpp"

namespace tarn {

// Messages from the crash-report screen.
struct UploadCrashReport {};
struct DeclineCrashReport {};

inline constexpr const char* kGameVersion = "0.1.0";
inline constexpr const char* kDefaultCrashReportUrl = "https://crashreports.tarnwright.invalid/crashreport";
inline constexpr const char* kCrashReportUrlEnv = "TARNWRIGHT_CRASH_REPORT_URL";
inline constexpr const char* kCrashReportTokenEnv = "TARNWRIGHT_CRASH_REPORT_TOKEN";

// Where and with which credential reports go. Built from the environment by the plug-in; the token is never
// logged.
struct CrashReportConfig {
  std::string url = kDefaultCrashReportUrl;
  std::string token;
  // PEM file of trusted authorities instead of the system store (tests).
  std::string ca_file;

  static CrashReportConfig from_env(const tw::platform::EnvLookup& env = tw::platform::process_env());
};

// What the upload thread ends with; shared between the thread and the world.
struct UploadOutcome {
  std::mutex mutex;
  bool finished = false;
  bool success = false;
  std::string message;
};

// The upload thread and what it ends with. Dropping the last owner joins the thread, so an exit while sending
// waits for the send (bounded by the request's timeout) instead of leaving it running past the logger and TLS.
class UploadTask {
 public:
  UploadTask(std::string log_contents, CrashReportConfig config);
  ~UploadTask();
  UploadTask(const UploadTask&) = delete;
  UploadTask& operator=(const UploadTask&) = delete;

  UploadOutcome outcome;

 private:
  std::thread thread_;
};

// From the player's acceptance until the upload thread has finished.
struct CrashUploadInProgress {
  std::shared_ptr<UploadTask> task;
};

// The upload's real outcome.
struct CrashUploadComplete {
  std::string message;
  bool success = false;
};

// "2026-12-16T06:11:08Z" for the given seconds since 1970 (negative counts as 0).
std::string format_utc_timestamp(std::int64_t unix_seconds);

// The compact JSON record: log_contents, timestamp, game_version, os, arch.
std::string crash_report_json(const std::string& log_contents, const std::string& timestamp);

std::string target_os();
std::string target_arch();

// Builds, compresses and sends the report; blocking (runs on the upload thread). Empty optional on success,
// else the error text (already logged when it came from the network or the server).
std::optional<std::string> upload_crash_report(const std::string& log_contents, const CrashReportConfig& config);

void handle_upload_request(tw::ecs::MessageReader<UploadCrashReport> uploads, tw::ecs::Res<CrashReportPending> pending,
                           std::optional<tw::ecs::Res<CrashReportConfig>> config, tw::ecs::Commands cmd);
void handle_decline_request(tw::ecs::MessageReader<DeclineCrashReport> declines, tw::ecs::Commands cmd);
void check_upload_complete(tw::ecs::Res<CrashUploadInProgress> in_progress, tw::ecs::Commands cmd);

// Registers the two messages and the three systems. Uses CrashReportConfig from the world when present,
// otherwise reads it from the environment.
void crash_logging_plugin(tw::app::App& app);

}  // namespace tarn
