/*
 * Saves and loads whole files, records which outputs were written and turns manifest text into
 * entries. All writing ends in the byte overload of write_file, which fills a temporary file and
 * renames it over the target. OutputList adds a mutex-guarded list of names on top, and its save
 * works from the sorted copy that paths returns.
 */
#include "common/files.hpp"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include <unistd.h>

namespace tw::content {

namespace fs = std::filesystem;

void write_file(const fs::path& path, std::span<const std::uint8_t> bytes) {
  std::error_code ec;
  if (path.has_parent_path()) {
    fs::create_directories(path.parent_path(), ec);
    if (ec) throw std::runtime_error("cannot create folder " + path.parent_path().string() + ": " + ec.message());
  }
  // The process id keeps processes apart and the atomic counter keeps threads and repeated calls
  // apart, so two writers of one target never share a temporary. In process 812 the first write of
  // a.bin goes to a.bin.tmp812_0, in the same folder as the target.
  static std::atomic<unsigned> counter{0};
  fs::path tmp = path;
  tmp += ".tmp" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot open " + tmp.string() + " for writing");
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so a failure that shows only now, such as a full disk, is caught
    // by the check below before the rename.
    out.close();
    if (!out) {
      fs::remove(tmp, ec);
      throw std::runtime_error("cannot write " + tmp.string());
    }
  }
  fs::rename(tmp, path, ec);
  if (ec) {
    fs::remove(tmp, ec);
    throw std::runtime_error("cannot rename to " + path.string());
  }
}

void write_file(const fs::path& path, std::string_view text) {
  write_file(path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::vector<std::uint8_t> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path.string());
  // The size is the position at the end of the file. tellg gives -1 on failure, which must be
  // rejected before the cast to an unsigned size.
  in.seekg(0, std::ios::end);
  const auto size = in.tellg();
  if (size < 0) throw std::runtime_error("cannot size " + path.string());
  in.seekg(0);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  in.read(reinterpret_cast<char*>(bytes.data()), size);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return bytes;
}

void OutputList::write(const std::string& rel, std::span<const std::uint8_t> bytes) {
  // The disk write runs outside the lock, so threads hold each other up only for the append. If it
  // throws, no path is recorded; writing the same path twice records it twice.
  write_file(root_ / rel, bytes);
  std::lock_guard lock(mutex_);
  paths_.push_back(rel);
}

void OutputList::write(const std::string& rel, std::string_view text) {
  write(rel, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::vector<std::string> OutputList::paths() const {
  std::lock_guard lock(mutex_);
  auto sorted = paths_;
  std::sort(sorted.begin(), sorted.end());
  return sorted;
}

void OutputList::save(const fs::path& list_file) const {
  std::string text;
  // paths takes the mutex itself and std::mutex is not recursive, so save must not hold it here.
  for (const auto& p : paths()) {
    text += p;
    text += '\n';
  }
  write_file(list_file, text);
}

std::vector<ManifestEntry> parse_manifest(std::string_view text) {
  std::vector<ManifestEntry> out;
  std::size_t line_no = 0;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    // Without a further newline nl is npos and substr takes the rest, so an unterminated last line
    // is still parsed.
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    ++line_no;
    if (line.empty() || line.front() == '#') continue;
    std::string_view cols[4];
    for (int i = 0; i < 3; ++i) {
      const auto tab = line.find('\t');
      if (tab == std::string_view::npos)
        throw std::runtime_error("manifest line " + std::to_string(line_no) + ": expected 4 tab-separated columns");
      cols[i] = line.substr(0, tab);
      line = line.substr(tab + 1);
    }
    // Whatever follows the third tab is the path, including further tabs.
    cols[3] = line;
    ManifestEntry e;
    e.kind = cols[0];
    e.owner = cols[1];
    e.path = cols[3];
    // The whole column must be a number: for "12x" the parse stops at the x, ptr falls short of
    // the end and the line is rejected.
    const auto [ptr, ec] = std::from_chars(cols[2].data(), cols[2].data() + cols[2].size(), e.count);
    if (ec != std::errc{} || ptr != cols[2].data() + cols[2].size() || e.count < 1 || e.path.empty())
      throw std::runtime_error("manifest line " + std::to_string(line_no) + ": bad count or empty path");
    out.push_back(std::move(e));
  }
  return out;
}

}  // namespace tw::content
