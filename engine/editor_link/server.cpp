#include "editor_link/server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <future>
#include <string_view>
#include <utility>
#include <vector>

#include <httplib.h>

#include "editor_link/rpc.hpp"

namespace tw::editor_link {

using json = nlohmann::ordered_json;

namespace {

using Clock = std::chrono::steady_clock;

// Set while a connection beyond the bound is turned away on the accepting thread.
thread_local bool t_refusing = false;

// Until `fd` is ready for `events` (or hung up) or `until` has passed.
bool ready_before(int fd, short events, Clock::time_point until) {
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, int(std::min<long long>(left, 60'000)));
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return false;
  }
}

void address_of(int fd, bool peer, std::string& ip, int& port) {
  sockaddr_storage a{};
  socklen_t n = sizeof a;
  auto* sa = reinterpret_cast<sockaddr*>(&a);
  if ((peer ? ::getpeername(fd, sa, &n) : ::getsockname(fd, sa, &n)) != 0) return;
  char text[INET6_ADDRSTRLEN] = {};
  if (a.ss_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(&a);
    ::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
    port = ntohs(v4->sin_port);
  } else if (a.ss_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&a);
    ::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
    port = ntohs(v6->sin6_port);
  }
  ip = text;
}

// A connection whose reads all end at one deadline for the whole request, head and body: a client that sends a
// line every few seconds cannot hold its worker past it (the library's own timeout is per read).
class DeadlineStream final : public httplib::Stream {
 public:
  DeadlineStream(int fd, Clock::time_point read_until, std::chrono::milliseconds write_limit)
      : fd_(fd), read_until_(read_until), write_limit_(write_limit) {}
  bool is_readable() const override { return off_ < len_ || ready_before(fd_, POLLIN, read_until_); }
  bool is_writable() const override { return ready_before(fd_, POLLOUT, Clock::now() + write_limit_); }
  ssize_t read(char* out, size_t size) override {
    if (off_ == len_) {
      if (!ready_before(fd_, POLLIN, read_until_)) return -1;
      const ssize_t n = ::recv(fd_, buf_.data(), buf_.size(), 0);
      if (n <= 0) return n;
      off_ = 0;
      len_ = std::size_t(n);
    }
    const std::size_t n = std::min(size, len_ - off_);
    std::memcpy(out, buf_.data() + off_, n);
    off_ += n;
    return ssize_t(n);
  }
  ssize_t write(const char* data, size_t size) override {
    return is_writable() ? ::send(fd_, data, size, MSG_NOSIGNAL) : -1;
  }
  void get_remote_ip_and_port(std::string& ip, int& port) const override { address_of(fd_, true, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { address_of(fd_, false, ip, port); }
  socket_t socket() const override { return fd_; }

 private:
  int fd_;
  Clock::time_point read_until_;
  std::chrono::milliseconds write_limit_;
  std::array<char, 4096> buf_{};
  std::size_t off_ = 0, len_ = 0;
};

// A thread for every connection up to the bound, started as connections come, so a request is read at once
// however many slow clients hold the others; a connection beyond the bound is turned away at once.
class ConnectionWorkers final : public httplib::TaskQueue {
 public:
  explicit ConnectionWorkers(std::size_t max) : max_(max) {}
  void enqueue(std::function<void()> fn) override {
    {
      std::lock_guard lock(mu_);
      if (busy_ < max_) {
        ++busy_;
        jobs_.push_back(std::move(fn));
        if (threads_.size() < busy_) threads_.emplace_back([this] { work(); });
        ready_.notify_one();
        return;
      }
    }
    t_refusing = true;
    fn();
    t_refusing = false;
  }
  void shutdown() override {
    {
      std::lock_guard lock(mu_);
      stopping_ = true;
    }
    ready_.notify_all();
    for (auto& t : threads_) t.join();
  }

 private:
  void work() {
    std::unique_lock lock(mu_);
    for (;;) {
      ready_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
      if (jobs_.empty()) return;
      std::function<void()> fn = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      fn();
      lock.lock();
      --busy_;
    }
  }
  std::size_t max_;
  std::mutex mu_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  std::size_t busy_ = 0;  // connections queued or being served
  bool stopping_ = false;
};

// One request per connection, read within the request limit; the connection is closed after the answer.
class LinkHttpServer final : public httplib::Server {
 public:
  LinkHttpServer(std::chrono::milliseconds read_limit, std::size_t max_connections) : read_limit_(read_limit) {
    new_task_queue = [max_connections] { return new ConnectionWorkers(max_connections); };
  }

 private:
  bool process_and_close_socket(socket_t sock) override {
    bool served = false;
    if (t_refusing) {
      static constexpr std::string_view kBusy =
          "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      ::send(sock, kBusy.data(), kBusy.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    } else {
      DeadlineStream stream(sock, Clock::now() + read_limit_, kWriteLimit);
      bool closed = false;
      served = process_request(stream, /*close_connection=*/true, closed, nullptr);
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return served;
  }
  static constexpr std::chrono::milliseconds kWriteLimit{5000};
  std::chrono::milliseconds read_limit_;
};

}  // namespace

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
  http_ = std::make_unique<LinkHttpServer>(config_.request_read_limit, config_.max_connections);
  http_->set_payload_max_length(config_.max_body_bytes);
  // The library's default shares the port (SO_REUSEPORT): a second game, or another local program, could then
  // bind it too and receive part of the requests. Reusing a port in TIME_WAIT is all that is wanted.
  http_->set_socket_options([](socket_t sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
  });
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
  // The body is taken piece by piece, so one larger than the limit is refused however it is framed: the library
  // caps only a declared length, and a chunked body would otherwise be gathered whole.
  http_->Post("/", [this](const httplib::Request&, httplib::Response& rs, const httplib::ContentReader& read) {
    std::string body;
    bool too_large = false;
    const bool whole = read([&](const char* data, std::size_t n) {
      too_large = body.size() + n > config_.max_body_bytes;
      if (!too_large) body.append(data, n);
      return !too_large;
    });
    if (!whole) {
      rs.status = too_large || rs.status == 413 ? 413 : 400;
      rs.set_content(rs.status == 413 ? "The request body is larger than the editor link takes.\n"
                                      : "The request body could not be read in time.\n",
                     "text/plain");
      return;
    }
    int status = 200;
    std::string content;
    serve_post(body, status, content);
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
