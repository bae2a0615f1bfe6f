// Server and client in two processes on 127.0.0.1 and on [::1]. The test binary starts itself again to run
// TwoProcessChild.Run as the client; TW_REPL_CHILD tells it what to do.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "test_types.hpp"

// POSIX leaves it to the program to declare this variable.
extern char** environ;

using namespace rtest;
using namespace tw::replication;
using tw::ecs::On;

namespace {

using Clock = std::chrono::steady_clock;

// Owns at most one child. pid_ is positive from a successful start until the child has been
// collected, and every kill or wait checks it first, so a number the system may have given to
// another process is not signalled.
class ChildProcess {
 public:
  // Starts the child with TW_REPL_CHILD=<mode>,<server address>.
  bool start(const std::string& mode, const std::string& address) {
    std::vector<std::string> env_strings;
    // GoogleTest reads its options from GTEST_ variables, so the parent's filter or sharding could
    // keep the child from running its one test. An inherited TW_REPL_CHILD is dropped too, which
    // leaves the one added below as the only one.
    for (char** e = environ; *e; ++e)
      if (std::strncmp(*e, "TW_REPL_CHILD=", 14) != 0 && std::strncmp(*e, "GTEST_", 6) != 0) env_strings.push_back(*e);
    env_strings.push_back("TW_REPL_CHILD=" + mode + "," + address);
    // The pointers are taken only once env_strings is complete, because a later push_back could
    // move the strings they point to.
    std::vector<char*> envp;
    for (auto& s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string exe = "/proc/self/exe", filter = "--gtest_filter=TwoProcessChild.Run";
    char* argv[] = {exe.data(), filter.data(), nullptr};
    // /proc/self/exe names the running binary itself, so the child has the same test code whatever
    // the working directory is.
    return posix_spawn(&pid_, "/proc/self/exe", nullptr, nullptr, argv, envp.data()) == 0;
  }
  // Exit status once the child ended, or nullopt; never waits longer than `limit`.
  std::optional<int> wait(std::chrono::milliseconds limit) {
    auto end = Clock::now() + limit;
    while (pid_ > 0) {
      int status = 0;
      // WNOHANG returns 0 while the child is running, which turns this into polling. A limit of 0
      // still polls at least once, so wait can be used inside a predicate.
      pid_t r = waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        pid_ = -1;
        // Death by signal becomes 128 plus the signal number, as shells report it: SIGKILL, number
        // 9, gives 137.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      if (Clock::now() > end) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return std::nullopt;
  }
  // Sends the signal but does not collect the child. A wait() afterwards does that.
  void kill_now() {
    if (pid_ > 0) ::kill(pid_, SIGKILL);
  }
  ~ChildProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      // This wait has no limit, but SIGKILL cannot be caught or ignored. Collecting the child here
      // leaves no zombie when a test stops early.
      waitpid(pid_, nullptr, 0);
    }
  }

 private:
  pid_t pid_ = -1;
};

// Pumps the server app until pred() or the child ends; bounded in time.
bool serve_until(tw::app::App& server, const std::function<bool()>& pred,
                 std::chrono::seconds limit = std::chrono::seconds(15)) {
  auto end = Clock::now() + limit;
  while (Clock::now() < end) {
    // The server moves only through these updates, so anything that waits for the child has to
    // wait in here.
    server.update(std::chrono::milliseconds(16));
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

class TwoProcess : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    server = make_app();
    std::string ip = GetParam();
    // The short time-out is what KilledClientTimesOut measures.
    port = host(*server, ip + ":0", std::chrono::milliseconds(1500));
    // A skip in SetUp also skips the test body, so a machine without IPv6 passes over those
    // variants.
    if (port == 0) GTEST_SKIP() << "cannot bind " << ip << " on this machine";
    address = ip + ":" + std::to_string(port);
    // The observers are in place before a test starts its child, so no early event is missed.
    server->add_observer([this](On<FromClient<Report>> ev) { reports.push_back(ev->message.step); });
    server->add_observer([this](On<FromClient<Ping>> ev) { pings.emplace_back(ev->client_id, ev->message); });
    server->add_observer([this](On<tw::ecs::Add, AuthorizedClient> ev) { authorized.push_back(ev.entity()); });
    server->add_observer([this](On<tw::ecs::Remove, ConnectedClient> ev) { departed.push_back(ev.entity()); });
  }
  // Searches all reports so far, so a step that has already arrived succeeds at once. If the child
  // sends 102 in place of 2, this runs into the time limit.
  bool reported(std::uint32_t step) {
    return serve_until(*server, [&] { return std::find(reports.begin(), reports.end(), step) != reports.end(); });
  }
  tw::ecs::World& sw() { return server->world(); }

  std::unique_ptr<tw::app::App> server;
  std::uint16_t port = 0;
  std::string address;
  std::vector<std::uint32_t> reports;
  std::vector<std::pair<ClientId, Ping>> pings;
  std::vector<Entity> authorized, departed;
  // Declared last and so destroyed first: the child is gone before the server app is taken down.
  ChildProcess child;
};

// Runs in lockstep: the server makes one change, then waits for the client's numbered report
// before the next. Without the waits, several changes could reach the client together and a single
// step would not be tested.
TEST_P(TwoProcess, ReplicationAndMessagesEachWay) {
  ASSERT_TRUE(child.start("lifecycle", address));
  ASSERT_TRUE(serve_until(*server, [&] { return authorized.size() == 1; }));
  Entity e = sw().spawn(Replicated{}, Position{1, 2}, Health{10}).id();
  // The client says it has the entity, naming its own copy, which arrives as ours.
  ASSERT_TRUE(serve_until(*server, [&] { return !pings.empty(); }));
  EXPECT_EQ(pings[0].second.n, 1u);
  EXPECT_EQ(pings[0].second.about, e);
  // The sender's id is derived from the entity that was authorized, which ties the message to the
  // connection.
  EXPECT_EQ(pings[0].first, ClientId::from_entity(authorized[0]));
  sw().write_message(ToClients<Pong>{SendMode::direct(pings[0].first), Pong{7, e}});
  ASSERT_TRUE(reported(2));  // the event arrived with the client's own entity
  sw().get_mut<Position>(e)->x = 5;
  ASSERT_TRUE(reported(3));
  sw().remove<Health>(e);
  ASSERT_TRUE(reported(4));
  sw().despawn(e);
  ASSERT_TRUE(reported(5));
  // Reports from 100 up are the client's failure codes.
  EXPECT_EQ(std::count_if(reports.begin(), reports.end(), [](std::uint32_t s) { return s >= 100; }), 0);
  sw().remove_resource<ServerTransport>();  // the client sees the server go away and ends
  auto status = child.wait(std::chrono::seconds(10));
  ASSERT_TRUE(status.has_value());
  // The child is a GoogleTest run, so 0 also says that its own expectations held.
  EXPECT_EQ(*status, 0);
}

TEST_P(TwoProcess, FingerprintMismatchIsRefused) {
  ASSERT_TRUE(child.start("extra-registration", address));
  std::optional<int> status;
  // The child is polled without waiting, because the server must go on updating for the refusal to
  // reach it. The assignment keeps the status for the check below.
  ASSERT_TRUE(serve_until(*server, [&] { return (status = child.wait(std::chrono::milliseconds(0))).has_value(); }));
  EXPECT_EQ(*status, 0);  // the child saw the refusal with its reason
  EXPECT_TRUE(authorized.empty());
  // Here a connection did exist and was then dropped, unlike with a wrong protocol id, where none
  // comes about.
  EXPECT_EQ(departed.size(), 1u);
}

TEST_P(TwoProcess, ProtocolIdMismatchIsRefused) {
  ASSERT_TRUE(child.start("other-protocol", address));
  std::optional<int> status;
  ASSERT_TRUE(serve_until(*server, [&] { return (status = child.wait(std::chrono::milliseconds(0))).has_value(); }));
  EXPECT_EQ(*status, 0);
  EXPECT_TRUE(authorized.empty());
  EXPECT_TRUE(departed.empty());  // refused in the handshake: never a connection
}

TEST_P(TwoProcess, KilledClientTimesOut) {
  ASSERT_TRUE(child.start("idle", address));
  ASSERT_TRUE(serve_until(*server, [&] { return authorized.size() == 1; }));
  child.kill_now();
  // Collecting the child proves that it is dead before the clock is read. A killed process sends
  // no farewell, so the server can notice only by its time-out.
  ASSERT_TRUE(child.wait(std::chrono::seconds(5)).has_value());
  auto killed = Clock::now();
  // The server's time-out here is 1.5 s.
  ASSERT_TRUE(serve_until(
      *server, [&] { return departed.size() == 1; }, std::chrono::seconds(10)));
  EXPECT_EQ(departed[0], authorized[0]);
  // The bound is below 1.5 s because the server counts from the last packet it received, which
  // came before this clock was read.
  EXPECT_GE(Clock::now() - killed, std::chrono::milliseconds(1000));
  EXPECT_FALSE(sw().contains(authorized[0]));
}

INSTANTIATE_TEST_SUITE_P(Loopback, TwoProcess, ::testing::Values("127.0.0.1", "[::1]"),
                         [](const auto& p) { return std::string(p.index == 0 ? "IPv4" : "IPv6"); });

// ---- the client side, run in the child process

void run_child(const std::string& mode, const std::string& address) {
  auto app = make_app(mode == "extra-registration");
  ASSERT_TRUE(join(*app, address, 4242, mode == "other-protocol" ? kProtocol + 1 : kProtocol));
  auto& w = app->world();
  auto end = Clock::now() + std::chrono::seconds(20);
  // Runs one frame and returns false once 20 s have passed. The loops below test their condition
  // first and then call this, so each one ends even if its condition never comes true.
  auto frame = [&] {
    app->update(std::chrono::milliseconds(16));
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return Clock::now() < end;
  };
  auto reason = [&]() -> std::string {
    auto& r = w.resource<ClientTransport>().client->disconnect_reason();
    return r ? r->to_string() : "";
  };

  if (mode == "extra-registration" || mode == "other-protocol") {
    while (client_state(w) != ClientState::Disconnected && frame()) {
    }
    ASSERT_EQ(client_state(w), ClientState::Disconnected);
    if (mode == "other-protocol")
      EXPECT_EQ(reason(), "connection refused: protocol id mismatch");
    else
      EXPECT_EQ(reason(), "disconnected by server: replication protocol mismatch");
    return;
  }
  // Does nothing but keep the connection alive until the parent kills the process.
  if (mode == "idle") {
    while (frame()) {
    }
    return;
  }

  // lifecycle
  std::vector<Pong> pongs;
  app->add_observer([&](On<Pong> ev) { pongs.push_back(*ev); });
  auto the_entity = [&]() -> std::optional<Entity> {
    for (auto [e, p] : w.query<Entity, const Position&>()) return e;
    return std::nullopt;
  };
  // Waits for both components, since the checks below read both.
  while (!(the_entity() && w.has<Health>(*the_entity())) && frame()) {
  }
  ASSERT_TRUE(the_entity());
  Entity mine = *the_entity();
  EXPECT_EQ(*w.get<Position>(mine), (Position{1, 2}));
  EXPECT_EQ(w.get<Health>(mine)->hp, 10u);
  // The client names its own entity. The server test checks that it arrives as the server's.
  w.write_message(Ping{1, mine});
  while (pongs.empty() && frame()) {
  }
  ASSERT_EQ(pongs.size(), 1u);
  // Sends 2 only if the Pong brought the number 7 and refers to this client's copy, otherwise 102.
  // The later reports follow the same pattern.
  w.write_message(Report{pongs[0].about == mine && pongs[0].n == 7 ? 2u : 102u});
  while (w.get<Position>(mine)->x != 5 && frame()) {
  }
  w.write_message(Report{w.get<Position>(mine)->x == 5 ? 3u : 103u});
  while (w.has<Health>(mine) && frame()) {
  }
  w.write_message(Report{!w.has<Health>(mine) ? 4u : 104u});
  while (w.contains(mine) && frame()) {
  }
  w.write_message(Report{!w.contains(mine) ? 5u : 105u});
  // These frames also send off the last report, which would be lost if the process ended right
  // after writing it.
  while (client_state(w) != ClientState::Disconnected && frame()) {
  }
  EXPECT_EQ(reason(), "disconnected by server: server shutting down");
}

TEST(TwoProcessChild, Run) {
  const char* spec = std::getenv("TW_REPL_CHILD");
  if (!spec) GTEST_SKIP() << "runs only as the client process of the TwoProcess tests";
  std::string s = spec;
  // Splits at the first comma, so "idle,[::1]:4000" gives the mode "idle" and the address
  // "[::1]:4000".
  auto comma = s.find(',');
  ASSERT_NE(comma, std::string::npos);
  run_child(s.substr(0, comma), s.substr(comma + 1));
}

}  // namespace
