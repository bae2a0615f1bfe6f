// The editor link's answer to a well-formed request while other local clients misbehave.

#include <benchmark/benchmark.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "editor_link/server.hpp"

namespace {

using namespace std::chrono_literals;
using tw::editor_link::EditorLinkServer;

int slow_connection(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    if (fd >= 0) ::close(fd);
    return -1;
  }
  const char head[] = "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  ::send(fd, head, sizeof head - 1, MSG_NOSIGNAL);
  return fd;
}

// Forty clients that each send a header line every 100 ms and connect again when the server closes them at their
// request's time limit. One request's round trip beside them should stay far below a second.
void BM_RequestBesideFortySlowClients(benchmark::State& state) {
  EditorLinkServer::Config cfg;
  cfg.port = 0;
  EditorLinkServer srv(cfg);
  if (!srv.start()) {
    state.SkipWithError("the editor link did not start");
    return;
  }
  std::atomic<bool> stop{false};
  std::thread slow([&] {
    std::vector<int> fds(40, -1);
    while (!stop) {
      for (int& fd : fds) {
        if (fd < 0) {
          fd = slow_connection(srv.port());
        } else if (::send(fd, "X-Slow: 1\r\n", 11, MSG_NOSIGNAL | MSG_DONTWAIT) < 0) {
          ::close(fd);
          fd = -1;
        }
      }
      std::this_thread::sleep_for(100ms);
    }
    for (int fd : fds)
      if (fd >= 0) ::close(fd);
  });
  std::this_thread::sleep_for(500ms);
  const auto answer = [](const nlohmann::ordered_json& rq) -> std::optional<nlohmann::ordered_json> {
    return nlohmann::ordered_json{{"jsonrpc", "2.0"}, {"result", nullptr}, {"id", rq["id"]}};
  };
  for (auto _ : state) {
    auto reply = std::async(std::launch::async, [port = srv.port()] {
      httplib::Client c("127.0.0.1", port);
      c.set_read_timeout(10s);
      return bool(c.Post("/", R"({"jsonrpc":"2.0","method":"entities.list","id":1})", "application/json"));
    });
    while (reply.wait_for(100us) != std::future_status::ready) srv.drain(answer);
    if (!reply.get()) state.SkipWithError("no answer");
  }
  stop = true;
  slow.join();
}
BENCHMARK(BM_RequestBesideFortySlowClients)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

}  // namespace
