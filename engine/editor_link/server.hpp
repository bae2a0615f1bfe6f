#pragma once
// The editor link's HTTP endpoint: JSON-RPC over POST on 127.0.0.1 only. Requests are queued for the app's main
// thread, which answers them in drain(); the HTTP thread waits a bounded time for that answer. Each connection
// has a thread of its own up to a bound and a time limit for sending its request, so slow or stuck clients
// cannot keep another's request from being read.
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

namespace httplib {
class Server;
}

namespace tw::editor_link {

inline constexpr std::uint16_t kDefaultPort = 15702;
// The only address the endpoint binds: it must not be reachable from other machines.
inline constexpr const char* kBindAddress = "127.0.0.1";

class EditorLinkServer {
 public:
  struct Config {
    std::uint16_t port = kDefaultPort;  // 0: any free port (see port())
    std::chrono::milliseconds answer_timeout{2000};
    std::size_t max_body_bytes = 1 << 20;                // however the body is framed; a larger one answers 413
    std::chrono::milliseconds request_read_limit{2000};  // the whole request, head and body, from connecting
    std::size_t max_connections = 64;                    // served at once, each on its own thread; one more answers 503
  };
  // Answers one parsed request (or batch); nothing when no reply is due.
  using Handler = std::function<std::optional<nlohmann::ordered_json>(const nlohmann::ordered_json&)>;

  explicit EditorLinkServer(Config config);
  ~EditorLinkServer();  // stop()
  EditorLinkServer(const EditorLinkServer&) = delete;
  EditorLinkServer& operator=(const EditorLinkServer&) = delete;

  // Binds and starts the listening thread. False, with the reason in *error, when it cannot listen.
  bool start(std::string* error = nullptr);
  // Stops listening, fails requests still waiting and joins the thread. Safe to call twice.
  void stop();
  bool running() const noexcept;
  // The bound port (the real one when the configured port was 0); 0 before start().
  std::uint16_t port() const noexcept { return port_; }

  // Requests waiting for the main thread.
  std::size_t queued() const;

  // Answers every queued request on the calling thread; returns how many were answered.
  std::size_t drain(const Handler& handle);

 private:
  struct Pending;
  void serve_post(const std::string& body, int& status, std::string& content);

  Config config_;
  std::unique_ptr<httplib::Server> http_;
  std::thread thread_;
  std::uint16_t port_ = 0;
  mutable std::mutex mu_;
  std::deque<std::shared_ptr<Pending>> queue_;
  bool accepting_ = false;
};

}  // namespace tw::editor_link
