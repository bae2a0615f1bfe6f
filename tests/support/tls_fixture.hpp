/*
 * Creates a CA and a server certificate with the openssl command, then answers HTTPS requests on a
 * loopback port from a background thread. A test builds a TestPki, checks ok(), passes it to
 * RawTlsServer and gives its client the CA file and url(). The server stores the request's head
 * and body before it sends the fixed reply, so they are there once the client has its answer. A
 * later request replaces them.
 */
#pragma once
// A throw-away test CA and a one-connection TLS server on 127.0.0.1 that records the raw request.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace tw::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class TestPki {
 public:
  TestPki() {
    dir_ = fs::temp_directory_path() / ("tw_test_pki_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    // Clients match an IP address against the certificate's alternative names, so the common name
    // alone would not do for 127.0.0.1.
    std::ofstream(dir_ / "ext.cnf") << "subjectAltName=IP:127.0.0.1\n";
    std::string d = dir_.string();
    // The && chain stops at the first failing step, and the parentheses make the output
    // redirection cover all of them. -nodes leaves the keys without a passphrase, so loading them
    // does not prompt.
    std::string cmd =
        "(cd '" + d +
        "' && "
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ca.key -out ca.crt "
        "-days 2 -subj '/CN=Tarnwright Test CA' && "
        "openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout server.key -out server.csr "
        "-subj '/CN=127.0.0.1' && "
        "openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -out server.crt -days 2 "
        "-extfile ext.cnf)";
    ok_ = std::system((cmd + " >/dev/null 2>&1").c_str()) == 0;
  }
  ~TestPki() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  bool ok() const { return ok_; }
  std::string ca() const { return (dir_ / "ca.crt").string(); }
  std::string cert() const { return (dir_ / "server.crt").string(); }
  std::string key() const { return (dir_ / "server.key").string(); }

 private:
  fs::path dir_;
  bool ok_ = false;
};

// One-connection TLS server that records the raw request, so header order can be checked.
class RawTlsServer {
 public:
  RawTlsServer(const TestPki& pki, std::string reply, bool never_answer = false)
      : reply_(std::move(reply)), never_answer_(never_answer) {
    ctx_ = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate_chain_file(ctx_, pki.cert().c_str());
    SSL_CTX_use_PrivateKey_file(ctx_, pki.key().c_str(), SSL_FILETYPE_PEM);
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 4);
    // The port was left at 0, so the system picked a free one; it is read back here for url() and
    // port().
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    // Started last, when the context, the socket and all members are ready for serve().
    thread_ = std::thread([this] { serve(); });
  }
  ~RawTlsServer() {
    // The order matters: the flag ends the never-answer wait, shutdown wakes a blocked accept, and
    // the descriptor is closed only after the thread that uses it has ended.
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
    SSL_CTX_free(ctx_);
  }
  std::string url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port_) + path; }
  std::uint16_t port() const { return port_; }
  // The request head (request line and headers) and the body, once received.
  std::string head() const { return head_; }
  std::string body() const { return body_; }
  int connections() const { return connections_; }

 private:
  void serve() {
    while (!stop_) {
      int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      ++connections_;
      // A client that goes silent for five seconds makes the read fail, so it cannot hold up the
      // join in the destructor for good.
      timeval tv{5, 0};
      ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      SSL* ssl = SSL_new(ctx_);
      SSL_set_fd(ssl, c);
      if (SSL_accept(ssl) == 1) handle(ssl);
      SSL_free(ssl);
      ::close(c);
    }
  }
  void handle(SSL* ssl) {
    std::string data;
    char buf[4096];
    std::size_t head_end = std::string::npos;
    std::size_t want = 0;
    for (int rounds = 0; rounds < 10000; ++rounds) {
      int n = SSL_read(ssl, buf, sizeof buf);
      if (n <= 0) return;
      data.append(buf, static_cast<std::size_t>(n));
      // Searches all data so far, as the blank line may be split between two reads.
      if (head_end == std::string::npos && (head_end = data.find("\r\n\r\n")) != std::string::npos) {
        auto cl = data.find("Content-Length: ");
        // 16 is the length of "Content-Length: ". Without that header find gives npos, which is
        // not below head_end, so no body is expected.
        want = cl < head_end ? std::stoul(data.substr(cl + 16)) : 0;
      }
      // The 4 is the blank line's CRLFCRLF: with head_end 100 and a body of 5 bytes, reading stops
      // at 109.
      if (head_end != std::string::npos && data.size() >= head_end + 4 + want) break;
    }
    head_ = data.substr(0, head_end + 2);  // every header line keeps its CRLF
    body_ = data.substr(head_end + 4);
    // The request is recorded, but the connection stays open without a reply until the server is
    // destroyed.
    if (never_answer_) {
      while (!stop_) std::this_thread::sleep_for(10ms);
      return;
    }
    SSL_write(ssl, reply_.data(), static_cast<int>(reply_.size()));
  }

  std::string reply_;
  bool never_answer_;
  SSL_CTX* ctx_ = nullptr;
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::thread thread_;
  std::string head_, body_;
};

}  // namespace tw::test
