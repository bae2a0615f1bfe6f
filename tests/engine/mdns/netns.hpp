#pragma once

// Two network namespaces joined by a veth pair, made for one test and removed after it. mDNS tests run only
// there, never on the machine's own interfaces.

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace tw::mdns::test {

inline int sh(const std::string& cmd) {
  int rc = std::system(("{ " + cmd + "; } >/dev/null 2>&1").c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

class NetnsPair {
 public:
  NetnsPair() {
    static std::atomic<int> counter{0};
    std::string tag = std::to_string(::getpid()) + "x" + std::to_string(counter++);
    a_ = "twmdA" + tag;
    b_ = "twmdB" + tag;
    va_ = "twa" + tag.substr(0, 11);
    vb_ = "twb" + tag.substr(0, 11);
    const std::string& va = va_;
    const std::string& vb = vb_;
    if (::geteuid() != 0) {
      why_ = "needs root to create network namespaces";
      return;
    }
    remove_stale();
    if (sh("ip netns add " + a_) != 0 || sh("ip netns add " + b_) != 0) {
      why_ = "ip netns add failed (no permission to create network namespaces?)";
      return;
    }
    created_ = true;
    for (const auto& ns : {a_, b_})
      sh("ip netns exec " + ns + " sysctl -qw net.ipv6.conf.all.accept_dad=0 net.ipv6.conf.default.accept_dad=0");
    bool ok = sh("ip -n " + a_ + " link add " + va + " type veth peer name " + vb + " netns " + b_) == 0 &&
              sh("ip -n " + a_ + " addr add 10.231.0.1/24 dev " + va) == 0 &&
              sh("ip -n " + b_ + " addr add 10.231.0.2/24 dev " + vb) == 0 &&
              sh("ip -n " + a_ + " addr add fd77::1/64 dev " + va + " nodad") == 0 &&
              sh("ip -n " + b_ + " addr add fd77::2/64 dev " + vb + " nodad") == 0 &&
              sh("ip -n " + a_ + " link set " + va + " up") == 0 &&
              sh("ip -n " + b_ + " link set " + vb + " up") == 0 && sh("ip -n " + a_ + " link set lo up") == 0 &&
              sh("ip -n " + b_ + " link set lo up") == 0;
    if (!ok) why_ = "could not set up the veth pair between the namespaces";
    // Let the link come up (carrier) before anything is sent.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (ok && std::chrono::steady_clock::now() < end &&
           sh("ip -n " + a_ + " link show " + va + " | grep -q LOWER_UP") != 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ~NetnsPair() {
    if (created_) {
      sh("ip netns del " + a_);
      sh("ip netns del " + b_);
    }
  }
  bool ok() const { return why_.empty(); }
  const std::string& why() const { return why_; }
  const std::string& a() const { return a_; }
  const std::string& b() const { return b_; }
  // The veth end inside a() and inside b().
  const std::string& link_a() const { return va_; }
  const std::string& link_b() const { return vb_; }

 private:
  // Namespaces of earlier test processes that died before cleaning up (named twmdA<pid>x<n>).
  static void remove_stale() {
    FILE* p = ::popen("ip netns list 2>/dev/null", "r");
    if (p == nullptr) return;
    char line[256];
    std::vector<std::string> stale;
    while (std::fgets(line, sizeof line, p) != nullptr) {
      std::string name(line);
      name = name.substr(0, name.find_first_of(" \n"));
      if (name.rfind("twmdA", 0) != 0 && name.rfind("twmdB", 0) != 0) continue;
      long pid = std::strtol(name.c_str() + 5, nullptr, 10);
      if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) stale.push_back(name);
    }
    ::pclose(p);
    for (const auto& n : stale) sh("ip netns del " + n);
  }

  std::string a_, b_, va_, vb_, why_;
  bool created_ = false;
};

// Runs a callable with the calling thread inside a namespace. Threads started meanwhile (a daemon's) stay there.
template <class F>
bool in_netns(const std::string& ns, F&& f) {
  int self = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
  int target = ::open(("/var/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
  bool ok = self >= 0 && target >= 0 && ::setns(target, CLONE_NEWNET) == 0;
  if (ok) {
    f();
    ::setns(self, CLONE_NEWNET);
  }
  if (self >= 0) ::close(self);
  if (target >= 0) ::close(target);
  return ok;
}

// A child process (in a namespace) with a pipe to its standard input and one from its standard output.
class Child {
 public:
  explicit Child(const std::vector<std::string>& argv) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    if (posix_spawnp(&pid_, args[0], &fa, nullptr, args.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    ::close(in[0]);
    ::close(out[1]);
    stdin_ = in[1];
    stdout_ = out[0];
    ::fcntl(stdout_, F_SETFL, O_NONBLOCK);
  }
  ~Child() {
    close_stdin();
    if (pid_ > 0) {
      // Give it a moment to finish on its own, then make sure it is gone.
      for (int i = 0; i < 300; ++i) {
        if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
          pid_ = -1;
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
      }
    }
    if (stdout_ >= 0) ::close(stdout_);
  }
  bool started() const { return pid_ > 0; }
  void close_stdin() {
    if (stdin_ >= 0) ::close(stdin_);
    stdin_ = -1;
  }
  // Reads until a full line is there or the time is up.
  std::string read_line(std::chrono::milliseconds timeout) {
    auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
      auto nl = buffer_.find('\n');
      if (nl != std::string::npos) {
        std::string line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return line;
      }
      char buf[4096];
      ssize_t n = ::read(stdout_, buf, sizeof buf);
      if (n > 0) {
        buffer_.append(buf, static_cast<std::size_t>(n));
      } else if (n == 0) {
        break;
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
    return {};
  }
  // Waits for the exit status, at most `timeout`; -1 when it did not end.
  int wait(std::chrono::milliseconds timeout) {
    auto end = std::chrono::steady_clock::now() + timeout;
    while (pid_ > 0 && std::chrono::steady_clock::now() < end) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
  }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  int stdout_ = -1;
  std::string buffer_;
};

}  // namespace tw::mdns::test
