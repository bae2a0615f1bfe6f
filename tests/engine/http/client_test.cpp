// The HTTPS client against a local TLS server on 127.0.0.1 whose certificate a test CA signs.

#include "http/client.hpp"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <httplib.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "support/tls_fixture.hpp"

namespace tw::http {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tw::test::RawTlsServer;
using tw::test::TestPki;

// Each test gets its own test CA. Without the openssl tool, the skip in SetUp keeps the test's
// body from running at all.
class HttpsClient : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!pki_.ok()) GTEST_SKIP() << "the openssl tool could not make a test CA";
  }
  TestPki pki_;
};

std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

TEST_F(HttpsClient, PutSendsHeadersInOrderAndBodyAndReturnsStatus) {
  RawTlsServer server(pki_, "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n");
  Request req;
  req.url = server.url("/crashreport");
  req.headers = {
      {"Content-Type", "application/json"}, {"Content-Encoding", "zstd"}, {"Authorization", "Bearer secret-token"}};
  // The length is given because the bytes contain a zero, at which a plain literal would be cut: 7
  // bytes and the 5 of " body" make 12, the Content-Length expected below.
  std::string binary("\x28\xb5\x2f\xfd\x00\x01\x02 body", 12);
  req.body = bytes(binary);
  req.ca_file = pki_.ca();
  Result r = send(req);
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(r.response->status, 204);

  std::string head = server.head();
  EXPECT_EQ(head.rfind("PUT /crashreport HTTP/1.1\r\n", 0), 0u) << head;
  // The line breaks on both sides make sure that a whole header line matches, not part of a longer
  // one.
  auto ct = head.find("\r\nContent-Type: application/json\r\n");
  auto ce = head.find("\r\nContent-Encoding: zstd\r\n");
  auto au = head.find("\r\nAuthorization: Bearer secret-token\r\n");
  ASSERT_NE(ct, std::string::npos) << head;
  ASSERT_NE(ce, std::string::npos) << head;
  ASSERT_NE(au, std::string::npos) << head;
  EXPECT_LT(ct, ce);
  EXPECT_LT(ce, au);
  // libcurl can add "Expect: 100-continue" to an upload by itself.
  EXPECT_EQ(head.find("Expect:"), std::string::npos);
  EXPECT_NE(head.find("Content-Length: 12\r\n"), std::string::npos);
  EXPECT_EQ(server.body(), binary);
}

TEST_F(HttpsClient, PostAndNonSuccessStatusesAreResponsesNotErrors) {
  struct Case {
    std::string method;
    std::string status_line;
    long status;
  };
  // ok() tells that an answer arrived, not that the server was content: 500 and 403 pass as well,
  // and the caller has to look at the status.
  const Case cases[] = {
      {"POST", "201 Created", 201}, {"PUT", "500 Internal Server Error", 500}, {"PUT", "403 Forbidden", 403}};
  for (const auto& c : cases) {
    RawTlsServer server(pki_, "HTTP/1.1 " + c.status_line + "\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
    Request req;
    req.method = c.method;
    req.url = server.url("/x");
    req.body = bytes("{}");
    req.ca_file = pki_.ca();
    Result r = send(req);
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(r.response->status, c.status);
    EXPECT_EQ(r.response->body, "ok");
    EXPECT_EQ(server.head().rfind(c.method + " /x HTTP/1.1", 0), 0u);
    // No header the caller did not ask for (a form content type) slips in.
    EXPECT_EQ(server.head().find("Content-Type"), std::string::npos) << server.head();
  }
}

TEST_F(HttpsClient, UntrustedCertificateIsAnErrorWithText) {
  RawTlsServer server(pki_, "HTTP/1.1 204 No Content\r\n\r\n");
  Request req;
  req.url = server.url("/");
  req.timeout = 5000ms;  // system store only: the test CA is not in it
  Result r = send(req);
  EXPECT_FALSE(r.ok());
  EXPECT_NE(r.error.find("certificate"), std::string::npos) << r.error;
}

TEST_F(HttpsClient, TimeOutIsAnError) {
  RawTlsServer server(pki_, "", /*never_answer=*/true);
  Request req;
  req.url = server.url("/");
  // With the CA given, the certificate cannot be the reason for the failure, so what is left is
  // the 300 ms timeout.
  req.ca_file = pki_.ca();
  req.timeout = 300ms;
  Result r = send(req);
  EXPECT_FALSE(r.ok());
  EXPECT_NE(r.error.find("timed out"), std::string::npos) << r.error;
}

TEST(HttpClient, RefusesWhatItMustNotSend) {
  struct Case {
    const char* name;
    Request req;
    const char* error_part;
  };
  // No server runs for these cases. The expected texts name the broken rule, not a failed
  // connection, so the refusal comes from checking the request.
  Request plain;
  plain.url = "http://127.0.0.1:9/x";
  Request ftp;
  ftp.url = "ftp://127.0.0.1/x";
  Request injected;
  injected.url = "https://127.0.0.1:9/x";
  // Sent as it stands, the line break would end this header and start a second one.
  injected.headers = {{"Authorization", "Bearer a\r\nX-Evil: 1"}};
  // Copied from the case above for its https address; replacing the headers leaves only the header
  // name wrong.
  Request bad_name = injected;
  bad_name.headers = {{"Bad Name", "v"}};
  Request get = injected;
  // The invalid header has to go, or it could be reported in place of the method.
  get.headers = {};
  get.method = "GET";
  const Case cases[] = {{"plain http", plain, "not https"},
                        {"ftp", ftp, "not https"},
                        {"header with line break", injected, "invalid header"},
                        {"header name with space", bad_name, "invalid header"},
                        {"GET", get, "unsupported method"}};
  for (const auto& c : cases) {
    Result r = send(c.req);
    EXPECT_FALSE(r.ok()) << c.name;
    EXPECT_NE(r.error.find(c.error_part), std::string::npos) << c.name << ": " << r.error;
  }
}

// libcurl comes with the first request, not with the program: every start would pay for loading it.
TEST(HttpClient, TheLibraryIsLoadedByTheFirstRequest) {
  // In this style the child process starts the test program afresh and runs only this test, so a
  // libcurl loaded by an earlier test is not inherited.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child exits with 0 only if libcurl was absent before send and present after it.
  // RTLD_NOLOAD asks whether the library is loaded without loading it. The request itself is
  // expected to fail.
  EXPECT_EXIT(
      {
        const bool before = dlopen("libcurl.so.4", RTLD_NOW | RTLD_NOLOAD) != nullptr;
        Request req;
        req.url = "https://127.0.0.1:9/";
        req.timeout = 3000ms;
        const Result r = send(req);
        const bool after = dlopen("libcurl.so.4", RTLD_NOW | RTLD_NOLOAD) != nullptr;
        std::exit(!before && after && !r.ok() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(HttpClient, ConnectionRefusedIsAnErrorWithText) {
  // A port that was just free: bind, read the port, close.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // The port stays 0, so bind picks a free one, which getsockname then reads back.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  Request req;
  req.url = "https://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/";
  req.timeout = 3000ms;
  Result r = send(req);
  EXPECT_FALSE(r.ok());
  EXPECT_FALSE(r.error.empty());
}

TEST(HttpClient, PlainHttpWhenExplicitlyAllowed) {
  httplib::Server srv;
  // Written on the server's thread and read here only after the join, so they need no lock.
  std::string got_body, got_auth;
  srv.Put("/upload", [&](const httplib::Request& rq, httplib::Response& rs) {
    got_body = rq.body;
    got_auth = rq.get_header_value("Authorization");
    rs.status = 200;
  });
  // Binding before the thread starts makes the port known, and the wait below lets the server get
  // running before the request is sent.
  int port = srv.bind_to_any_port("127.0.0.1");
  ASSERT_GT(port, 0);
  std::thread t([&] { srv.listen_after_bind(); });
  for (int i = 0; i < 500 && !srv.is_running(); ++i) std::this_thread::sleep_for(2ms);
  Request req;
  req.url = "http://127.0.0.1:" + std::to_string(port) + "/upload";
  // Without this flag an http address is refused as "not https".
  req.allow_plain_http = true;
  req.headers = {{"Authorization", "Bearer x"}};
  req.body = bytes("payload");
  Result r = send(req);
  // Stop and join come before the first ASSERT after the send: returning early with the thread
  // still joinable would end the whole program.
  srv.stop();
  t.join();
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(r.response->status, 200);
  EXPECT_EQ(got_body, "payload");
  EXPECT_EQ(got_auth, "Bearer x");
}

}  // namespace
}  // namespace tw::http
