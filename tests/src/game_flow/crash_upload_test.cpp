// The crash report: record, time stamp, the HTTPS PUT against a local server, and the accept/decline flow.
#include <gtest/gtest.h>
#include <zstd.h>

#include <nlohmann/json.hpp>

#include <sstream>

#include "app/app.hpp"
#include "crash_logging/upload.hpp"
#include "game_state.hpp"
#include "localization/runtime/runtime.hpp"
#include "log/log.hpp"
#include "support/log_capture.hpp"
#include "support/tls_fixture.hpp"

using namespace tarn;

namespace {

// Failures come back as marker texts that no expected record contains, so the caller's comparison
// fails and shows the reason.
std::string decompress(const std::string& frame) {
  // The size comes from the frame header. The two error values are huge numbers, so they must be
  // ruled out before the size is used to allocate.
  unsigned long long size = ZSTD_getFrameContentSize(frame.data(), frame.size());
  if (size == ZSTD_CONTENTSIZE_ERROR || size == ZSTD_CONTENTSIZE_UNKNOWN) return "<not one zstd frame>";
  std::string out(size, '\0');
  // The result is either a byte count or an error code in the same type, so it has to pass
  // ZSTD_isError before it serves as a length.
  std::size_t n = ZSTD_decompress(out.data(), out.size(), frame.data(), frame.size());
  if (ZSTD_isError(n)) return "<corrupt>";
  out.resize(n);
  return out;
}

// A 204 reply has no body and so needs no length; the 500 reply states a length of 0, so the
// client does not wait for one.
const char* const kReply204 = "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n";
const char* const kReply500 = "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

// Gives each test its own certificate authority, from which the local TLS servers are built. On a
// machine where the openssl tool cannot make one, the tests are skipped, not failed.
class CrashUpload : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!pki_.ok()) GTEST_SKIP() << "the openssl tool could not make a test CA";
  }
  // The server must already exist, because its address goes into the config. ca_file names the
  // fixture's own authority, which no system certificate store knows.
  CrashReportConfig config_for(const tw::test::RawTlsServer& s) const {
    CrashReportConfig c;
    c.url = s.url("/crashreport");
    c.token = "tok-3f9a";
    c.ca_file = pki_.ca();
    return c;
  }
  tw::test::TestPki pki_;
};

}  // namespace

TEST(CrashReportRecord, TimestampFormat) {
  struct Case {
    std::int64_t secs;
    const char* text;
  };
  // Times before 1970 are held at the epoch. 2000 is a leap year because 400 divides it, while
  // 2100 is not, so one second after 2100-02-28T23:59:59 is already 1 March.
  const Case cases[] = {{0, "1970-01-01T00:00:00Z"},          {-5, "1970-01-01T00:00:00Z"},
                        {951782400, "2000-02-29T00:00:00Z"},  {4107542399, "2100-02-28T23:59:59Z"},
                        {4107542400, "2100-03-01T00:00:00Z"}, {1797400268, "2026-12-16T05:51:08Z"}};
  for (const auto& c : cases) EXPECT_EQ(format_utc_timestamp(c.secs), c.text) << c.secs;
}

// The whole string is compared, which pins field order, the absence of spaces and the escaping of
// quotes and newlines at once.
TEST(CrashReportRecord, CompactJsonWithFieldsInOrder) {
  std::string json = crash_report_json("a \"quoted\"\nline\n", "2026-12-16T06:11:08Z");
  EXPECT_EQ(json, std::string("{\"log_contents\":\"a \\\"quoted\\\"\\nline\\n\",\"timestamp\":\"2026-12-16T06:11:08Z\","
                              "\"game_version\":\"0.1.0\",\"os\":\"") +
                      target_os() + "\",\"arch\":\"" + target_arch() + "\"}");
}

TEST(CrashReportRecord, EndpointAndCredentialFromEnvironment) {
  // The lookup is passed in as a function, so the test supplies its own variables without touching
  // the process environment.
  auto none = [](const char*) -> std::optional<std::string> { return std::nullopt; };
  CrashReportConfig d = CrashReportConfig::from_env(none);
  // rfind with position 0 can match only at the start, which makes it a prefix test. The 12 in the
  // next check is the length of "/crashreport".
  EXPECT_EQ(d.url.rfind("https://", 0), 0u);
  EXPECT_EQ(d.url.substr(d.url.size() - 12), "/crashreport");
  EXPECT_TRUE(d.token.empty());
  auto set = [](const char* n) -> std::optional<std::string> {
    if (std::string(n) == kCrashReportUrlEnv) return "https://127.0.0.1:9/crashreport";
    if (std::string(n) == kCrashReportTokenEnv) return "t0k";
    return std::nullopt;
  };
  CrashReportConfig c = CrashReportConfig::from_env(set);
  EXPECT_EQ(c.url, "https://127.0.0.1:9/crashreport");
  EXPECT_EQ(c.token, "t0k");
}

TEST_F(CrashUpload, PutsCompressedRecordWithHeadersInOrder) {
  tw::test::RawTlsServer server(pki_, kReply204);
  // The non-ASCII letters must survive both the JSON encoding and the compression unchanged.
  std::string old_log = "2026 INFO x: started\n\xc3\xa9t\xc3\xa9\n";
  tw::test::LogCapture logs;
  std::optional<std::string> err = upload_crash_report(old_log, config_for(server));
  std::string text = logs.text();
  ASSERT_FALSE(err) << *err;
  EXPECT_NE(text.find("Crash report uploaded successfully"), std::string::npos);
  EXPECT_EQ(text.find("tok-3f9a"), std::string::npos) << "the credential is never logged";

  std::string head = server.head();
  EXPECT_EQ(head.rfind("PUT /crashreport HTTP/1.1\r\n", 0), 0u) << head;
  // Each search includes the line breaks on both sides, so it matches a complete header line, and
  // the positions found then give the order.
  auto ct = head.find("\r\nContent-Type: application/json\r\n");
  auto ce = head.find("\r\nContent-Encoding: zstd\r\n");
  auto au = head.find("\r\nAuthorization: Bearer tok-3f9a\r\n");
  ASSERT_NE(ct, std::string::npos) << head;
  ASSERT_NE(ce, std::string::npos) << head;
  ASSERT_NE(au, std::string::npos) << head;
  EXPECT_LT(ct, ce);
  EXPECT_LT(ce, au);

  std::string json = decompress(server.body());
  // The log text contains spaces of its own, so the search starts at the timestamp key; from there
  // on a compact record has none.
  EXPECT_EQ(json.find(' ', json.find("\"timestamp\"")), std::string::npos) << "compact JSON: " << json;
  // ordered_json keeps the keys as they were sent; the plain json type would sort them and hide a
  // wrong order.
  auto j = nlohmann::ordered_json::parse(json);
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"log_contents", "timestamp", "game_version", "os", "arch"}));
  EXPECT_EQ(j["log_contents"].get<std::string>(), old_log);
  EXPECT_EQ(j["game_version"], "0.1.0");
  EXPECT_EQ(j["os"], "linux");
  // The time is that of the upload, so just its length is fixed: 10 for the date, 8 for the time,
  // plus "T" and "Z".
  EXPECT_EQ(j["timestamp"].get<std::string>().size(), 20u);
}

TEST_F(CrashUpload, FailuresAreReportedNotHidden) {
  {
    tw::test::RawTlsServer server(pki_, kReply500);
    tw::test::LogCapture logs;
    // The same text is returned to the caller and written to the log. The empty log also shows
    // that a report without contents is still sent.
    EXPECT_EQ(upload_crash_report("", config_for(server)), std::optional<std::string>("Server returned status: 500"));
    EXPECT_NE(logs.text().find("Server returned status: 500"), std::string::npos);
  }
  {
    // Nothing listens: a transport error, logged as "Upload failed: ...".
    CrashReportConfig c;
    c.url = "https://127.0.0.1:1/crashreport";
    c.token = "tok-3f9a";
    tw::test::LogCapture logs;
    EXPECT_TRUE(upload_crash_report("x", c).has_value());
    std::string text = logs.text();
    EXPECT_NE(text.find("Upload failed: "), std::string::npos) << text;
    EXPECT_EQ(text.find("tok-3f9a"), std::string::npos);
  }
}

TEST_F(CrashUpload, PlainHttpEndpointIsRefused) {
  tw::test::RawTlsServer server(pki_, kReply204);
  CrashReportConfig c = config_for(server);
  c.url = "http://127.0.0.1:" + std::to_string(server.port()) + "/crashreport";
  EXPECT_TRUE(upload_crash_report("x", c).has_value());
  // The server is listening on this port, so zero connections means the address was turned down
  // before connecting, not that a TLS handshake failed.
  EXPECT_EQ(server.connections(), 0) << "the credential must not travel in clear";
}

namespace {

// An app with a report waiting and the texts loaded. The resources go in before the plugin, and
// one update runs before a test writes its first message.
struct UploadApp {
  tw::app::App app;
  explicit UploadApp(const CrashReportConfig& c) {
    app.add_plugins(tw::app::MinimalPlugins{});
    app.insert_resource(c);
    app.insert_resource(tarn::CrashReportPending{"old log\n"});
    app.insert_resource(tarn::LoadedLocalization{});
    app.add_plugins(crash_logging_plugin);
    app.update(std::chrono::milliseconds(1));
  }
  // Until the upload thread has finished and the world has seen it (bounded, generously: the TLS handshake of a
  // sanitizer build on a loaded machine is slow).
  bool wait_complete() {
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         std::chrono::steady_clock::now() < end;) {
      // The outcome enters the world during an update, so the loop has to keep updating; sleeping
      // alone would run into the time limit and return false.
      app.update(std::chrono::milliseconds(1));
      if (app.world().contains_resource<CrashUploadComplete>()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
};

}  // namespace

TEST_F(CrashUpload, NothingIsSentBeforeTheTextsAreIn) {
  tw::app::App app;
  app.add_plugins(tw::app::MinimalPlugins{});
  app.insert_resource(CrashReportConfig{"https://127.0.0.1:1/crashreport", "", ""});
  app.insert_resource(tarn::CrashReportPending{"old log\n"});
  app.add_plugins(crash_logging_plugin);
  // Written once, before the texts exist. The request has to outlive the first update, because no
  // second message follows when the texts arrive.
  app.world().write_message(UploadCrashReport{});
  app.update(std::chrono::milliseconds(1));
  EXPECT_TRUE(app.world().contains_resource<tarn::CrashReportPending>());
  EXPECT_FALSE(app.world().contains_resource<CrashUploadInProgress>());
  app.insert_resource(tarn::LoadedLocalization{});
  app.update(std::chrono::milliseconds(1));
  EXPECT_FALSE(app.world().contains_resource<tarn::CrashReportPending>()) << "the waiting request is taken then";
}

TEST_F(CrashUpload, AcceptSendsOnceAndReportsTheRealOutcome) {
  struct Case {
    const char* reply;
    bool success;
    const char* message;
  };
  const Case cases[] = {{kReply204, true, "Crash report uploaded successfully"},
                        {kReply500, false, "Server returned status: 500"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    tw::test::RawTlsServer server(pki_, c.reply);
    UploadApp u(config_for(server));
    u.app.world().write_message(UploadCrashReport{});
    // Two accepts in one update stand for a double click. The first takes the pending report, so
    // the second finds nothing, and the server must count one connection.
    u.app.world().write_message(UploadCrashReport{});
    u.app.update(std::chrono::milliseconds(1));
    EXPECT_FALSE(u.app.world().contains_resource<tarn::CrashReportPending>());
    ASSERT_TRUE(u.wait_complete());
    EXPECT_FALSE(u.app.world().contains_resource<CrashUploadInProgress>());
    const auto& done = u.app.world().resource<CrashUploadComplete>();
    EXPECT_EQ(done.success, c.success);
    EXPECT_EQ(done.message, c.message);
    EXPECT_EQ(server.connections(), 1);
    EXPECT_NE(decompress(server.body()).find("\"log_contents\":\"old log\\n\""), std::string::npos);
  }
}

// Declining drops the pending report for good, which is why the accept written afterwards has
// nothing to act on.
TEST_F(CrashUpload, DeclineSendsNothing) {
  tw::test::RawTlsServer server(pki_, kReply204);
  UploadApp u(config_for(server));
  u.app.world().write_message(DeclineCrashReport{});
  u.app.update(std::chrono::milliseconds(1));
  EXPECT_FALSE(u.app.world().contains_resource<tarn::CrashReportPending>());
  // A later accept finds nothing to send.
  u.app.world().write_message(UploadCrashReport{});
  // Several updates give an upload started by mistake time to show up in the resources or at the
  // server.
  for (int i = 0; i < 5; ++i) u.app.update(std::chrono::milliseconds(1));
  EXPECT_FALSE(u.app.world().contains_resource<CrashUploadInProgress>());
  EXPECT_FALSE(u.app.world().contains_resource<CrashUploadComplete>());
  EXPECT_EQ(server.connections(), 0);
}

// The inner scope destroys the app while the send is running. The server and the log capture are
// declared outside it, so both outlive the app and can show that the send was completed.
TEST_F(CrashUpload, AnExitWhileSendingWaitsForTheSend) {
  tw::test::RawTlsServer server(pki_, kReply204);
  tw::test::LogCapture logs;
  {
    UploadApp u(config_for(server));
    u.app.world().write_message(UploadCrashReport{});
    u.app.update(std::chrono::milliseconds(1));
    // Without this check the upload might not have begun, and the teardown would have nothing to
    // wait for.
    ASSERT_TRUE(u.app.world().contains_resource<CrashUploadInProgress>());
  }
  // The thread ended inside the app's teardown, not after it, when the logger and TLS may be gone.
  std::string text = logs.text();
  EXPECT_NE(text.find("Crash report uploaded successfully"), std::string::npos) << text;
  EXPECT_EQ(server.connections(), 1);
}
