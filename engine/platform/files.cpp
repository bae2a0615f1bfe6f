/*
 * Replaces a file by filling a temporary sibling and renaming it over the target. The order
 * matters: every byte is written, flushed and closed before the rename makes the new contents
 * visible under the real name.
 */
#include "platform/files.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

#include <atomic>

#include <fmt/format.h>

namespace tw::platform {

namespace {

WriteResult fail(const std::string& what) {
  return WriteResult{false, fmt::format("{}: {}", what, std::strerror(errno))};
}

}  // namespace

WriteResult write_file_atomic(const std::filesystem::path& path, std::string_view bytes) {
  static std::atomic<unsigned> counter{0};
  // Process id plus counter gives concurrent writers separate temporary names. Staying in the
  // target's directory matters because rename cannot cross file systems.
  const auto tmp = path.string() + fmt::format(".tmp-{}-{}", ::getpid(), counter.fetch_add(1));
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return fail(fmt::format("cannot create {}", tmp));

  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      // The message is built before close and unlink, as either may overwrite errno.
      auto r = fail(fmt::format("cannot write {}", tmp));
      ::close(fd);
      ::unlink(tmp.c_str());
      return r;
    }
    // write may accept only part of the data: 4 of 10 bytes leaves 6 for the next pass.
    p += n;
    left -= static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0) {
    auto r = fail(fmt::format("cannot flush {}", tmp));
    ::close(fd);
    ::unlink(tmp.c_str());
    return r;
  }
  if (::close(fd) != 0) {
    auto r = fail(fmt::format("cannot close {}", tmp));
    ::unlink(tmp.c_str());
    return r;
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    auto r = fail(fmt::format("cannot rename {} to {}", tmp, path.string()));
    ::unlink(tmp.c_str());
    return r;
  }
  return {};
}

}  // namespace tw::platform
