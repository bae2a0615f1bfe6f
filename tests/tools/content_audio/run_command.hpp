// Runs a tool of the content build as a shell would, each argument quoted, for the tests that check its exit
// code and what it wrote to stderr.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace tw::content_audio {

// The tool's exit code (-1 when it did not exit), its stderr kept in `stderr_path`.
inline int run(const std::vector<std::string>& args, const std::string& stderr_path) {
  std::string cmd;
  for (const auto& a : args) {
    std::string q = "'";
    for (char c : a) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    cmd += q + "' ";
  }
  cmd += "2>'" + stderr_path + "'";
  const int status = std::system(cmd.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace tw::content_audio
