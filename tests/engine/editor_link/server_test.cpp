/*
 * Runs the link's HTTP server on loopback sockets and checks it from the client's side. A request
 * waits in the server's queue until the game's thread drains it, so the client has to post from
 * another thread while this one steps the app or drains. In the Endpoint tests the plug-in owns
 * the server and app.update() does the answering. The EditorLinkServer tests own a server
 * themselves and decide whether drain runs at all. The tests of limits and slow clients write
 * bytes to plain sockets, to control framing and pace exactly.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/app.hpp"
#include "ecs/ecs.hpp"
#include "editor_link/plugin.hpp"
#include "editor_link/rpc.hpp"
#include "editor_link/server.hpp"

namespace tw::editor_link {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::ordered_json;

struct Reply {
  int status = 0;  // 0: no HTTP answer at all
  std::string body;
  // With exceptions off, text that is not JSON becomes a discarded value, on which contains() is
  // simply false.
  json parsed() const { return json::parse(body, nullptr, false); }
};

// Makes a new connection for each call. A connection that is refused or breaks gives a Reply with
// status 0, which the tests use to show that nothing listens.
Reply post(std::uint16_t port, const std::string& body, httplib::Headers headers = {}) {
  httplib::Client c("127.0.0.1", port);
  c.set_connection_timeout(2s);
  c.set_read_timeout(5s);
  auto r = c.Post("/", headers, body, "application/json");
  if (!r) return {};
  return {r->status, r->body};
}

const std::string kList = R"({"jsonrpc":"2.0","method":"entities.list","id":1})";

// Posts from another thread while the app keeps stepping on this one, as the game's frame loop would.
Reply post_while_stepping(app::App& app, std::uint16_t port, const std::string& body, httplib::Headers headers = {}) {
  // The lambda copies its captures, so the other thread works on its own body and headers. The app
  // itself stays on the calling thread.
  auto f = std::async(std::launch::async, [=] { return post(port, body, headers); });
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (f.wait_for(1ms) != std::future_status::ready && std::chrono::steady_clock::now() < until) app.update();
  // Not fatal, since ASSERT macros do not work in a function that returns a value. The get() below
  // then waits for post to end by its own timeouts.
  EXPECT_EQ(f.wait_for(0s), std::future_status::ready) << "no answer within 10 s";
  return f.get();
}

struct Crate {
  int items = 0;
};

class Endpoint : public ::testing::Test {
 protected:
  void SetUp() override {
    // Port 0 lets the system pick a free port, so a game or another test using the default one is
    // not disturbed. The port really bound is read back from the endpoint resource, hence the
    // checks that it is neither 0 nor the default.
    app.add_plugins(RemoteInspectionPlugin{0, 2000ms});
    const auto* ep = app.world().get_resource<EditorLinkEndpoint>();
    ASSERT_NE(ep, nullptr);
    port = ep->port();
    ASSERT_NE(port, 0);
    ASSERT_NE(port, kDefaultPort);
  }
  app::App app;
  std::uint16_t port = 0;
};

TEST_F(Endpoint, AnswersFromTheSteppingApp) {
  const ecs::Entity e = app.world().spawn(ecs::Name{"Crate A"}, Crate{4}).id();
  Reply r = post_while_stepping(app, port, kList);
  ASSERT_EQ(r.status, 200) << r.body;
  json j = r.parsed();
  EXPECT_EQ(j["id"], 1);
  bool found = false;
  // Looks for the entity by its bits instead of counting, as the app may hold entities of its own.
  for (const auto& x : j["result"])
    if (x["entity"] == e.to_bits()) {
      found = true;
      EXPECT_EQ(x["name"], "Crate A");
    }
  EXPECT_TRUE(found) << r.body;

  r = post_while_stepping(
      app, port,
      json{{"jsonrpc", "2.0"}, {"method", "entities.get"}, {"params", {{"entity", e.to_bits()}}}, {"id", "g"}}.dump());
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.parsed()["result"]["name"], "Crate A");
}

TEST_F(Endpoint, NameThatIsNotUtf8StillGivesAnAnswer) {
  // The bytes 0xff and 0xfe cannot occur in UTF-8, and nlohmann's dump() throws on such text by
  // default. One bad name must not cost the client the whole list.
  const ecs::Entity e = app.world().spawn(ecs::Name{std::string("bad\xff\xfename")}).id();
  Reply r = post_while_stepping(app, port, kList);
  ASSERT_EQ(r.status, 200);
  json j = r.parsed();
  ASSERT_TRUE(j.contains("result")) << r.body;
  bool found = false;
  for (const auto& x : j["result"])
    if (x["entity"] == e.to_bits()) {
      found = true;
      // rfind with position 0 tests for a prefix. Only "bad" is compared, which leaves open how
      // the invalid bytes are shown.
      EXPECT_EQ(x["name"].get<std::string>().rfind("bad", 0), 0u);
    }
  EXPECT_TRUE(found) << r.body;
}

TEST_F(Endpoint, ErrorCodesOverHttp) {
  struct Case {
    std::string body;
    int code;
  };
  // An empty body counts as a parse error, not as a notification.
  const Case cases[] = {
      {"{not json", rpc_code::kParseError},
      {"", rpc_code::kParseError},
      {R"({"jsonrpc":"2.0","id":1})", rpc_code::kInvalidRequest},
      {R"({"jsonrpc":"2.0","method":"no.such","id":1})", rpc_code::kMethodNotFound},
      {R"({"jsonrpc":"2.0","method":"entities.get","params":{"entity":"x"},"id":1})", rpc_code::kInvalidParams},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    Reply r = post_while_stepping(app, port, c.body);
    // A JSON-RPC error still travels with HTTP status 200; the failure is told in the body alone.
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.parsed()["error"]["code"], c.code) << r.body;
  }
  // A notification: nothing to answer.
  Reply r = post_while_stepping(app, port, R"({"jsonrpc":"2.0","method":"entities.list"})");
  EXPECT_EQ(r.status, 204);
  EXPECT_TRUE(r.body.empty());
}

TEST_F(Endpoint, RefusesForeignHostOrOrigin) {
  struct Case {
    httplib::Headers headers;
    int status;
  };
  // In the rows with only an Origin, the client fills in its own loopback Host, so the origin
  // alone decides. The last row names port 1, which is not the server's: the port in a Host header
  // is not compared with the real one.
  const Case cases[] = {
      {{{"Host", "evil.example:15702"}}, 403},
      {{{"Host", "127.0.0.1.nip.example"}}, 403},
      {{{"Origin", "http://evil.example"}}, 403},
      {{{"Origin", "null"}}, 403},
      {{{"Host", "localhost"}, {"Origin", "http://localhost:3000"}}, 200},
      {{{"Host", "[::1]:1"}}, 200},
  };
  for (const Case& c : cases) {
    // Headers are kept sorted by name, so a row with both shows its Host here.
    SCOPED_TRACE(c.headers.begin()->second);
    Reply r = post_while_stepping(app, port, kList, c.headers);
    EXPECT_EQ(r.status, c.status) << r.body;
    if (c.status == 403) {
      // Also holds when the refusal's body is not JSON.
      EXPECT_FALSE(r.parsed().contains("result"));
    }
  }
}

TEST_F(Endpoint, StopsWhenTheAppExits) {
  // One update is enough: it handles the exit message and removes the endpoint before it returns.
  // The post below can therefore run on this thread, with nobody stepping the app.
  app.world().write_message(app::AppExit::success());
  app.update();
  EXPECT_FALSE(app.world().contains_resource<EditorLinkEndpoint>());
  EXPECT_EQ(post(port, kList).status, 0);  // nothing listens any more
}

TEST(EditorLinkServer, AnswersAnErrorWhenTheAppDoesNotAnswer) {
  EditorLinkServer::Config cfg;
  cfg.port = 0;
  cfg.answer_timeout = 100ms;
  EditorLinkServer srv(cfg);
  ASSERT_TRUE(srv.start());
  const auto t0 = std::chrono::steady_clock::now();
  Reply r = post(srv.port(), kList);  // nobody drains
  // 4 s lies well above the 100 ms answer timeout and below the client's 5 s read timeout, so it
  // was the server that ended the wait.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 4s);
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.parsed()["error"]["code"], rpc_code::kNoAnswer);
  EXPECT_EQ(r.parsed()["id"], 1);
  // The abandoned request is not answered later by a drain.
  EXPECT_EQ(srv.drain([](const json&) { return json(); }), 0u);
}

TEST(EditorLinkServer, StopFailsWaitingRequestsAndJoins) {
  EditorLinkServer::Config cfg;
  cfg.port = 0;
  // Much longer than the 5 s bounds below, so an answer within them can only come from stop(), not
  // from this timeout.
  cfg.answer_timeout = 10s;
  EditorLinkServer srv(cfg);
  ASSERT_TRUE(srv.start());
  EXPECT_TRUE(srv.running());
  auto f = std::async(std::launch::async, [p = srv.port()] { return post(p, kList); });
  // Wait until the request is queued (bounded), then stop instead of answering.
  for (int i = 0; i < 5000 && srv.queued() == 0; ++i) std::this_thread::sleep_for(1ms);
  // Makes sure that stop() really meets a waiting request.
  ASSERT_EQ(srv.queued(), 1u);
  const auto t0 = std::chrono::steady_clock::now();
  srv.stop();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
  EXPECT_FALSE(srv.running());
  EXPECT_EQ(srv.queued(), 0u);
  ASSERT_EQ(f.wait_for(5s), std::future_status::ready);
  Reply r = f.get();
  ASSERT_EQ(r.status, 200);
  // The waiting client gets a proper JSON-RPC error with its own id, not a dropped connection.
  EXPECT_EQ(r.parsed()["error"]["code"], rpc_code::kNoAnswer);
  EXPECT_EQ(r.parsed()["id"], 1);
  EXPECT_EQ(post(srv.port(), kList).status, 0);
  srv.stop();  // twice is harmless
}

TEST(EditorLinkServer, BusyPortIsAClearError) {
  EditorLinkServer::Config cfg;
  cfg.port = 0;
  EditorLinkServer first(cfg);
  ASSERT_TRUE(first.start());
  // The first server still holds this port, so the second cannot bind it.
  cfg.port = first.port();
  EditorLinkServer second(cfg);
  std::string why;
  EXPECT_FALSE(second.start(&why));
  // The message has to name the port, so that a user can tell which one is taken.
  EXPECT_NE(why.find(std::to_string(first.port())), std::string::npos) << why;
  EXPECT_FALSE(second.running());

  // The plug-in keeps the app running without an endpoint.
  app::App a;
  a.add_plugins(RemoteInspectionPlugin{first.port()});
  EXPECT_FALSE(a.world().contains_resource<EditorLinkEndpoint>());
  a.update();
}

TEST(EditorLinkServer, DrainAnswersInOrderOnTheCallingThread) {
  EditorLinkServer::Config cfg;
  cfg.port = 0;
  EditorLinkServer srv(cfg);
  ASSERT_TRUE(srv.start());
  const auto main_id = std::this_thread::get_id();
  auto f =
      std::async(std::launch::async, [p = srv.port()] { return post(p, R"({"jsonrpc":"2.0","method":"x","id":9})"); });
  // drain runs its callback inside the call, so plain locals are enough to carry the results out.
  bool same_thread = false;
  std::size_t answered = 0;
  // drain returns 0 while nothing is queued, so it is called again until the request has arrived,
  // for about 5 s at the least before giving up.
  for (int i = 0; i < 5000 && answered == 0; ++i) {
    answered = srv.drain([&](const json& rq) -> std::optional<json> {
      same_thread = std::this_thread::get_id() == main_id;
      // Echoes the method as the result. "x" is no real method, so the answer shows that drain
      // sends back whatever the callback returns.
      return json{{"jsonrpc", "2.0"}, {"result", rq["method"]}, {"id", rq["id"]}};
    });
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_EQ(answered, 1u);
  EXPECT_TRUE(same_thread);
  Reply r = f.get();
  EXPECT_EQ(r.parsed()["result"], "x");
  EXPECT_EQ(r.parsed()["id"], 9);
}

// ---- limits: raw sockets, as a careless or hostile local program would send

int connect_to(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
  if (fd >= 0) ::close(fd);
  return -1;
}

bool send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    // send may take only a part, so the loop goes on with the rest. MSG_NOSIGNAL turns a
    // connection closed by the server into an error result; otherwise SIGPIPE would end the test
    // program.
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    data.remove_prefix(std::size_t(n));
  }
  return true;
}

struct Received {
  std::string data;
  bool closed = false;  // by the server, within the wait
};
// What the server sends until it closes the connection, waiting at most until `until`.
Received read_until_closed(int fd, std::chrono::steady_clock::time_point until) {
  Received got;
  char buf[4096];
  // With a time that has already passed, nothing is read and closed stays false.
  while (std::chrono::steady_clock::now() < until) {
    pollfd p{fd, POLLIN, 0};
    // Waits in slices of 50 ms, so the deadline is overrun by little even when nothing arrives.
    if (::poll(&p, 1, 50) <= 0) continue;
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    // 0 is an orderly close and a negative value an error such as a reset; both count as closed.
    if (n <= 0) {
      got.closed = true;
      break;
    }
    got.data.append(buf, std::size_t(n));
  }
  return got;
}

// Reads this process's resident memory from Linux's /proc, or gives -1 without a VmRSS line. The
// server runs in the same process, so memory it gathers shows up here. substr(6) skips "VmRSS:",
// and stol stops at the unit.
long resident_kib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

const std::string kChunkedHead =
    "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
    "Transfer-Encoding: chunked\r\n\r\n";

// One piece of a chunked body: the size in hexadecimal, a line break, the data, a line break. For
// 64 * 1024 the size line is "10000".
std::string chunk(std::size_t n) {
  char size[32];
  std::snprintf(size, sizeof size, "%zx\r\n", n);
  return size + std::string(n, ' ') + "\r\n";
}

TEST(EditorLinkLimits, ABodyOverTheLimitIsRefusedWith413HoweverItIsFramed) {
  EditorLinkServer::Config cfg;
  cfg.port = 0;
  EditorLinkServer srv(cfg);
  ASSERT_TRUE(srv.start());
  std::string chunked = kChunkedHead;
  // 32 pieces of 64 KiB make 2 MiB, the same size as the 2097152 bytes declared in the other
  // request.
  for (int i = 0; i < 32; ++i) chunked += chunk(64 * 1024);  // 2 MiB
  chunked += "0\r\n\r\n";
  const std::string declared =
      "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
      "Content-Length: 2097152\r\n\r\n" +
      std::string(2 << 20, ' ');
  const std::string* requests[] = {&chunked, &declared};
  for (const std::string* request : requests) {
    SCOPED_TRACE(request == &chunked ? "chunked" : "with a length");
    const int fd = connect_to(srv.port());
    ASSERT_GE(fd, 0);
    send_all(fd, *request);  // the server may stop reading (and close) once it has seen more than it takes
    const std::string answer = read_until_closed(fd, std::chrono::steady_clock::now() + 10s).data;
    ::close(fd);
    EXPECT_EQ(answer.rfind("HTTP/1.1 413", 0), 0u) << answer.substr(0, 200);
  }
  EXPECT_EQ(srv.queued(), 0u) << "nothing reached the game";
}

// A chunked body that does not end: the server stops taking it at the limit instead of gathering it.
TEST(EditorLinkLimits, AnEndlessChunkedBodyIsNotGathered) {
  EditorLinkServer::Config cfg;
  cfg.port = 0;
  EditorLinkServer srv(cfg);
  ASSERT_TRUE(srv.start());
  const int fd = connect_to(srv.port());
  ASSERT_GE(fd, 0);
  const long before = resident_kib();
  ASSERT_TRUE(send_all(fd, kChunkedHead));
  // Sent again and again without the closing "0" chunk, so the body never ends.
  const std::string piece = chunk(64 * 1024);
  std::size_t sent = 0;
  while (sent < (std::size_t(96) << 20) && send_all(fd, piece)) sent += piece.size();
  const long grown_kib = resident_kib() - before;
  ::close(fd);
  // Sending would go on to 96 MiB, but must fail before 64 MiB because the server has closed. The
  // limit is generous, as the socket buffers also take bytes that the server never reads.
  EXPECT_LT(sent, std::size_t(64) << 20) << "the server went on reading the body";
  EXPECT_LT(grown_kib, 64 * 1024) << "the body was held in memory";
}

// Forty clients that each send a header line now and then: a well-formed request is still answered, and each slow
// connection is closed at its request's time limit.
TEST_F(Endpoint, FortySlowClientsDoNotHoldUpARequest) {
  std::vector<int> slow;
  for (int i = 0; i < 40; ++i) {
    const int fd = connect_to(port);
    ASSERT_GE(fd, 0);
    // There is no blank line at the end, so the header stays open and the request is never
    // complete.
    send_all(fd, "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    slow.push_back(fd);
  }
  std::atomic<bool> done{false};
  std::thread drip([&] {
    // 150 rounds of 100 ms last at least 15 s, longer than the 12 s wait below, so the connections
    // do not fall silent before they are judged.
    for (int t = 0; t < 150 && !done; ++t) {
      // MSG_DONTWAIT keeps one full socket from holding up the others. Failures are ignored, since
      // the server is expected to close these connections.
      for (int fd : slow) ::send(fd, "X-Slow: 1\r\n", 11, MSG_NOSIGNAL | MSG_DONTWAIT);
      std::this_thread::sleep_for(100ms);
    }
  });
  // Lets the slow connections settle in the server before the proper request arrives.
  std::this_thread::sleep_for(300ms);
  const Reply r = post_while_stepping(app, port, kList);
  EXPECT_EQ(r.status, 200) << "no answer while the slow clients were connected";
  EXPECT_TRUE(r.parsed().contains("result")) << r.body;
  std::size_t closed = 0;
  const auto until = std::chrono::steady_clock::now() + 12s;
  // All share one deadline and are read in turn; a close that came earlier is still seen when its
  // turn comes.
  for (int fd : slow) closed += read_until_closed(fd, until).closed;
  done = true;
  drip.join();
  // Only after the join, because the other thread sends on these descriptors.
  for (int fd : slow) ::close(fd);
  EXPECT_EQ(closed, slow.size()) << "a slow connection outlived its request's time limit";
}

}  // namespace
}  // namespace tw::editor_link
