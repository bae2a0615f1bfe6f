#pragma once
// File writes that never leave a half-written file behind.
#include <filesystem>
#include <string>
#include <string_view>

namespace tw::platform {

struct WriteResult {
  bool ok = true;
  std::string error;  // operating-system error text when !ok
  explicit operator bool() const { return ok; }
};

// Writes `bytes` to a temporary file beside `path`, flushes it to disk, then renames it over `path`. On any failure
// the previous file (if any) is untouched and the temporary file is removed. The file is created with mode 0666
// reduced by the process's umask.
WriteResult write_file_atomic(const std::filesystem::path& path, std::string_view bytes);

}  // namespace tw::platform
