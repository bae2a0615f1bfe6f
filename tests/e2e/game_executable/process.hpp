// Processes and their console: start one with its output to a file, wait (bounded) for it to end, read what it
// wrote.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace e2e {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Whether a console line (the log's "<time>Z <level> <target>: <text>") is a warning, an error or worse.
inline bool flagged_level(std::string_view line) {
  std::size_t at = line.find("Z ");
  if (at == std::string_view::npos) return false;
  at = line.find_first_not_of(' ', at + 1);
  if (at == std::string_view::npos) return false;
  const std::string_view level = line.substr(at, line.find(' ', at) - at);
  return level == "warning" || level == "error" || level == "critical";
}

// What a failure message shows of a console: its warnings and errors (the first `flagged`), then its last `tail`
// lines. A report that keeps only the head and tail of a test's output would cut the whole console in its middle.
inline std::string digest(const std::string& console, std::size_t flagged = 40, std::size_t tail = 40) {
  std::vector<std::string_view> lines, marked;
  for (std::size_t at = 0; at < console.size();) {
    std::size_t nl = console.find('\n', at);
    if (nl == std::string::npos) nl = console.size();
    const std::string_view line(console.data() + at, nl - at);
    lines.push_back(line);
    if (flagged_level(line)) marked.push_back(line);
    at = nl + 1;
  }
  std::string out = "-- warnings and errors (" + std::to_string(marked.size()) + "):\n";
  for (std::size_t i = 0; i < std::min(flagged, marked.size()); ++i) out.append(marked[i]).append("\n");
  if (marked.size() > flagged) out += "   ... and " + std::to_string(marked.size() - flagged) + " more\n";
  out += "-- the last " + std::to_string(std::min(tail, lines.size())) + " of " + std::to_string(lines.size()) +
         " lines:\n";
  for (std::size_t i = lines.size() - std::min(tail, lines.size()); i < lines.size(); ++i)
    out.append(lines[i]).append("\n");
  return out;
}

inline std::string last_line(const std::string& text) {
  std::string t = text;
  while (!t.empty() && t.back() == '\n') t.pop_back();
  auto nl = t.rfind('\n');
  return nl == std::string::npos ? t : t.substr(nl + 1);
}

// Starts `argv` with the test's environment, `env` ("NAME=value") set over it, and its output to `out`. Everything
// the child needs is made before the fork: the test's own threads (its log writer) may hold the allocator's lock
// at that moment, and the child only opens, duplicates and executes.
inline pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                   const std::string& out = "/dev/null") {
  std::vector<char*> envp;
  for (char** e = environ; *e; ++e) {
    const std::string_view entry(*e);
    const auto named = [&](const std::string& set) {
      return entry.substr(0, entry.find('=') + 1) == set.substr(0, set.find('=') + 1);
    };
    if (std::none_of(env.begin(), env.end(), named)) envp.push_back(*e);
  }
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(fd, 1);
    ::dup2(fd, 2);
    ::execvpe(args[0], args.data(), envp.data());
    ::_exit(127);
  }
  return pid;
}

// Waits for the process to end (bounded); true when it ended.
inline bool wait_exit(pid_t pid, std::chrono::milliseconds limit, int* status = nullptr) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    int st = 0;
    if (::waitpid(pid, &st, WNOHANG) == pid) {
      if (status) *status = st;
      return true;
    }
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

// Seconds of the day of the first console line holding `text` (the log's "…T04:40:55.252677Z" stamp).
inline std::optional<double> stamp_of(const std::string& console, const std::string& text) {
  const auto at = console.find(text);
  if (at == std::string::npos) return std::nullopt;
  const auto line = console.rfind('\n', at) + 1;
  const auto t = console.find('T', line);
  if (t == std::string::npos || t > at) return std::nullopt;
  return std::stod(console.substr(t + 1, 2)) * 3600 + std::stod(console.substr(t + 4, 2)) * 60 +
         std::stod(console.substr(t + 7, 9));
}

}  // namespace e2e
