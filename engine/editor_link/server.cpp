#include "editor_link/server.hpp"

#include <future>
#include <utility>

#include <httplib.h>
#include <sys/socket.h>

#include "editor_link/rpc.hpp"

namespace tw::editor_link {

using json = nlohmann::ordered_json;

struct EditorLinkServer::Pending {
  json request;
  std::promise<std::optional<json>> answer;
};

EditorLinkServer::EditorLinkServer(Config config) : config_(config) {}

EditorLinkServer::~EditorLinkServer() { stop(); }

bool EditorLinkServer::start(std::string* error) {
  auto fail = [&](std::string why) {
    if (error) *error = std::move(why);
    http_.reset();
    return false;
  };
  if (http_) return fail("already started");
  http_ = std::make_unique<httplib::Server>();
  http_->set_payload_max_length(config_.max_body_bytes);
  // The library's default shares the port (SO_REUSEPORT): a second game, or another local program, could then
  // bind it too and receive part of the requests. Reusing a port in TIME_WAIT is all that is wanted.
  http_->set_socket_options([](socket_t sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
  });
  // One request per connection: an idle kept-alive connection would hold a worker and delay stop().
  http_->set_keep_alive_max_count(1);
  // Loopback only, also by name: a page served from elsewhere that resolves its own name to 127.0.0.1, or any
  // browser page posting here, is refused before it reaches the game.
  http_->set_pre_routing_handler([](const httplib::Request& rq, httplib::Response& rs) {
    const bool host_ok = rq.has_header("Host") && is_loopback_host(rq.get_header_value("Host"));
    const bool origin_ok = !rq.has_header("Origin") || is_loopback_origin(rq.get_header_value("Origin"));
    if (host_ok && origin_ok) return httplib::Server::HandlerResponse::Unhandled;
    rs.status = 403;
    rs.set_content("The editor link only answers requests addressed to this machine's loopback.\n", "text/plain");
    return httplib::Server::HandlerResponse::Handled;
  });
  http_->Post("/", [this](const httplib::Request& rq, httplib::Response& rs) {
    int status = 200;
    std::string content;
    serve_post(rq.body, status, content);
    rs.status = status;
    if (!content.empty()) rs.set_content(content, "application/json");
  });

  if (config_.port == 0) {
    const int p = http_->bind_to_any_port(kBindAddress);
    if (p <= 0) return fail("no free port on " + std::string(kBindAddress));
    port_ = std::uint16_t(p);
  } else {
    if (!http_->bind_to_port(kBindAddress, config_.port))
      return fail("cannot bind " + std::string(kBindAddress) + ":" + std::to_string(config_.port) +
                  " (in use, or not permitted)");
    port_ = config_.port;
  }
  {
    std::lock_guard lock(mu_);
    accepting_ = true;
  }
  thread_ = std::thread([srv = http_.get()] { srv->listen_after_bind(); });
  // stop() only reaches a server whose loop has begun, so wait for it (bounded).
  for (int i = 0; i < 2000 && !http_->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (!http_->is_running()) {
    stop();
    return fail("the listening thread did not start");
  }
  return true;
}

void EditorLinkServer::stop() {
  std::deque<std::shared_ptr<Pending>> orphans;
  {
    std::lock_guard lock(mu_);
    accepting_ = false;
    orphans.swap(queue_);
  }
  for (auto& p : orphans)
    p->answer.set_value(rpc_error(request_id(p->request), rpc_code::kNoAnswer, "The editor link is shutting down"));
  if (!http_) return;
  if (thread_.joinable()) {
    // stop() only reaches a loop that has begun (start() normally waited for it already).
    for (int i = 0; i < 5000 && !http_->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    http_->stop();
    thread_.join();
  }
  http_.reset();
}

std::size_t EditorLinkServer::queued() const {
  std::lock_guard lock(mu_);
  return queue_.size();
}

bool EditorLinkServer::running() const noexcept { return http_ && http_->is_running(); }

void EditorLinkServer::serve_post(const std::string& body, int& status, std::string& content) {
  json request = json::parse(body, nullptr, false);
  if (request.is_discarded()) {
    content = rpc_error(nullptr, rpc_code::kParseError, "Parse error: the body is not JSON").dump();
    return;
  }
  auto pending = std::make_shared<Pending>();
  pending->request = std::move(request);
  auto answer = pending->answer.get_future();
  {
    std::lock_guard lock(mu_);
    if (!accepting_) {
      content = rpc_error(request_id(pending->request), rpc_code::kNoAnswer, "The editor link is shutting down").dump();
      return;
    }
    queue_.push_back(pending);
  }
  if (answer.wait_for(config_.answer_timeout) != std::future_status::ready) {
    bool still_queued = false;
    {
      std::lock_guard lock(mu_);
      for (auto it = queue_.begin(); it != queue_.end(); ++it)
        if (*it == pending) {
          queue_.erase(it);
          still_queued = true;
          break;
        }
    }
    // Taken by the main thread just now: its answer is on the way.
    if (!still_queued && answer.wait_for(config_.answer_timeout) == std::future_status::ready) {
      // fall through to the answer below
    } else {
      content = rpc_error(request_id(pending->request), rpc_code::kNoAnswer, "The game did not answer in time").dump();
      return;
    }
  }
  std::optional<json> reply = answer.get();
  if (!reply) {
    status = 204;  // only notifications: nothing to say
    return;
  }
  // Names come from the game and may hold bytes that are not UTF-8; they must not cost the whole answer.
  content = reply->dump(-1, ' ', false, json::error_handler_t::replace);
}

std::size_t EditorLinkServer::drain(const Handler& handle) {
  std::deque<std::shared_ptr<Pending>> work;
  {
    std::lock_guard lock(mu_);
    work.swap(queue_);
  }
  for (auto& p : work) {
    std::optional<json> reply;
    try {
      reply = handle(p->request);
    } catch (const std::exception& ex) {
      reply = rpc_error(request_id(p->request), rpc_code::kInternalError, std::string("Internal error: ") + ex.what());
    }
    p->answer.set_value(std::move(reply));
  }
  return work.size();
}

}  // namespace tw::editor_link
