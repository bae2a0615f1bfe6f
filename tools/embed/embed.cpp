// Build step: packs the content roots (assets/ and the generated content/) into one C++ source whose top-level
// assembly `.incbin`s each distinct file once, plus the path table. Checks the merged tree against the content
// manifest. Writes its outputs only when they change, and a depfile naming every input file and folder.
//
// tw_embed --out <table.cpp> --depfile <file.d> [--manifest <manifest.txt>] [--strict] <root>...
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + p.string());
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Leaves the file and its timestamp alone when the text is the same, so later build steps are not
// triggered for nothing. An old file that cannot be read counts as changed.
void write_if_changed(const fs::path& p, const std::string& text) {
  std::error_code ec;
  if (fs::exists(p, ec)) {
    try {
      if (read_file(p) == text) return;
    } catch (...) {
    }
  }
  fs::create_directories(p.parent_path());
  fs::path tmp = p;
  tmp += ".tmp";
  {
    // The inner block closes the stream before the rename, which puts the new text in place in one
    // step.
    std::ofstream out(tmp, std::ios::binary);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + tmp.string());
  }
  fs::rename(tmp, p);
}

// A quick filter for duplicates, wrapping modulo 2^64. Different contents may share a value, so
// the caller still compares bytes.
std::uint64_t fnv1a(const std::string& s) {
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
  return h;
}

// A C++ string literal of arbitrary bytes.
std::string cpp_literal(const std::string& s) {
  // Octal escapes always have three digits, the most a literal accepts, so a digit that follows is
  // not swallowed: byte 1 and then '2' give \0012. Question marks are escaped too, as \077, so
  // that no trigraph can form.
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c < 0x20 || c >= 0x7F || c == '?') {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    } else {
      out += char(c);
    }
  }
  return out + "\"";
}

// A path inside an assembler string: the assembler takes backslash escapes.
std::string asm_string(const std::string& s) {
  // The generator applies this twice, since the path sits in an assembler string inside a C++
  // literal: a quote becomes \" after the first pass and \\\" after the second.
  std::string out;
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// Make syntax: a dollar sign is doubled, while spaces, hashes and backslashes take a backslash.
std::string depfile_escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == ' ' || c == '#' || c == '\\') out += '\\';
    if (c == '$') out += '$';
    out += c;
  }
  return out;
}

struct Entry {
  std::string path;  // relative, '/'
  fs::path file;     // absolute
  // Index into the list of distinct contents, set by the de-duplication pass.
  std::size_t blob = 0;
};

}  // namespace

// Collects the files, finds shared contents, checks the manifest, then writes the table and the
// depfile. Returns 2 for bad usage and 1 for any reported error, and both come before the table is
// touched unless writing itself fails.
int main(int argc, char** argv) {
  fs::path out, depfile, manifest;
  bool strict = false;
  std::vector<fs::path> roots;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--out" && i + 1 < argc)
      out = argv[++i];
    else if (a == "--depfile" && i + 1 < argc)
      depfile = argv[++i];
    else if (a == "--manifest" && i + 1 < argc)
      manifest = argv[++i];
    else if (a == "--strict")
      strict = true;
    else
      roots.emplace_back(a);
  }
  if (out.empty() || depfile.empty()) {
    std::cerr << "usage: tw_embed --out <table.cpp> --depfile <file.d> [--manifest <m>] [--strict] <root>...\n";
    return 2;
  }
  try {
    std::map<std::string, Entry> entries;  // sorted: the table is reproducible
    std::vector<std::string> dirs;
    for (const fs::path& root_in : roots) {
      std::error_code ec;
      if (!fs::is_directory(root_in, ec)) continue;  // a generated tree that is not there yet
      fs::path root = fs::absolute(root_in);
      // Folders go into the depfile as well, because adding or deleting a file changes its
      // folder's timestamp but no listed file.
      dirs.push_back(root.string());
      for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        if (it->is_directory()) {
          dirs.push_back(it->path().string());
          continue;
        }
        if (!it->is_regular_file()) continue;
        std::string rel = fs::relative(it->path(), root).generic_string();
        if (rel.ends_with(".tmp")) continue;  // a generator's unfinished write
        if (entries.count(rel)) {
          std::cerr << "tw_embed: error: '" << rel << "' exists in two content roots\n";
          return 1;
        }
        entries[rel] = Entry{rel, it->path(), 0};
      }
    }

    // De-duplicate by content: hash first, compare bytes on equal hashes.
    struct Blob {
      // The first file, in path order, that had these bytes; it is the one embedded.
      fs::path file;
      std::uint64_t hash;
      std::size_t size;
    };
    std::vector<Blob> blobs;
    // A multimap, so that colliding contents can keep separate blobs under one hash.
    std::unordered_multimap<std::uint64_t, std::size_t> by_hash;
    std::uint64_t total = 0, stored = 0;
    for (auto& [rel, e] : entries) {
      std::string bytes = read_file(e.file);
      std::uint64_t h = fnv1a(bytes);
      total += bytes.size();
      bool found = false;
      auto range = by_hash.equal_range(h);
      for (auto it = range.first; it != range.second && !found; ++it) {
        const Blob& b = blobs[it->second];
        // The size test spares a second read. Two equal files of 1000 bytes get the same blob
        // index and leave total at 2000 but stored at 1000.
        if (b.size == bytes.size() && read_file(b.file) == bytes) {
          e.blob = it->second;
          found = true;
        }
      }
      if (!found) {
        e.blob = blobs.size();
        by_hash.emplace(h, blobs.size());
        blobs.push_back(Blob{e.file, h, bytes.size()});
        stored += bytes.size();
      }
    }

    // Manifest check.
    if (!manifest.empty()) {
      std::ifstream in(manifest);
      if (!in) throw std::runtime_error("cannot read manifest " + manifest.string());
      std::vector<std::string> missing;
      std::string line;
      std::size_t wanted = 0;
      while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> cols;
        std::stringstream ss(line);
        std::string col;
        while (std::getline(ss, col, '\t')) cols.push_back(col);
        // Tab-separated columns: the third is a file count, the fourth a path. Shorter lines are
        // skipped, but a count that is not a number throws and ends the run.
        if (cols.size() < 4) continue;
        const std::string& path = cols[3];
        long count = std::stol(cols[2]);
        if (count <= 1) {
          ++wanted;
          if (!entries.count(path)) missing.push_back(path);
        } else {
          wanted += std::size_t(count);
          // With a count above one the path is a prefix, matched without descending further:
          // "a/b/" counts a/b/x but not a/b/c/x. If 2 of 3 are there, the whole group is one
          // missing item.
          long have = 0;
          for (const auto& [rel, e] : entries)
            if (rel.compare(0, path.size(), path) == 0 && rel.find('/', path.size()) == std::string::npos) ++have;
          if (have < count)
            missing.push_back(path + " (" + std::to_string(have) + " of " + std::to_string(count) + " files)");
        }
      }
      // Strict mode lists everything and stops before any output is written; otherwise at most 20
      // items are shown and the build goes on.
      if (!missing.empty()) {
        std::cerr << (strict ? "tw_embed: error: " : "tw_embed: warning: ") << missing.size()
                  << " manifest entries missing from the content tree (" << wanted << " files wanted):\n";
        for (std::size_t i = 0; i < missing.size() && (strict || i < 20); ++i) std::cerr << "  " << missing[i] << "\n";
        if (!strict && missing.size() > 20) std::cerr << "  ...\n";
        if (strict) return 1;
      }
    }

    std::ostringstream s;
    s << "// Generated by tools/embed: " << entries.size() << " entries, " << blobs.size() << " distinct contents, "
      << total << " bytes, " << stored << " stored.\n"
      << "#include <cstddef>\n\n#include \"asset/source.hpp\"\n\n";
    s << "__asm__(\n  \".section .rodata.tw_embedded,\\\"a\\\",@progbits\\n\"\n";
    for (std::size_t i = 0; i < blobs.size(); ++i) {
      char hash[32];
      // Hash and size go into a trailing comment of the generated line. An edited file keeps its
      // path, so this is what alters the text and gets the table rewritten and compiled again.
      std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(blobs[i].hash));
      s << "  \".balign 16\\n.globl tw_blob_" << i << "\\n.hidden tw_blob_" << i << "\\ntw_blob_" << i
        << ":\\n.incbin \\\"" << asm_string(asm_string(fs::absolute(blobs[i].file).string())) << "\\\"\\n\"  // "
        << hash << " " << blobs[i].size << "\n";
    }
    // The extra byte gives the last label storage even if its file is empty, and .previous returns
    // the assembler to the section that was active before.
    s << "  \".byte 0\\n.previous\\n\");\n\n";
    s << "extern \"C\" {\n";
    for (std::size_t i = 0; i < blobs.size(); ++i) s << "extern const unsigned char tw_blob_" << i << "[];\n";
    s << "}\n\n";
    // An array cannot have zero elements, so an empty tree gets one placeholder row while the
    // count below stays 0.
    s << "extern \"C\" const tw::asset::EmbeddedEntry tw_embedded_entries[" << std::max<std::size_t>(1, entries.size())
      << "] = {\n";
    for (const auto& [rel, e] : entries)
      s << "    {" << cpp_literal(rel) << ", tw_blob_" << e.blob << ", " << blobs[e.blob].size << "u},\n";
    if (entries.empty()) s << "    {\"\", nullptr, 0u},\n";
    s << "};\nextern \"C\" const std::size_t tw_embedded_entry_count = " << entries.size() << "u;\n";
    write_if_changed(out, s.str());

    std::ostringstream d;
    // The target is spelled as on the command line, to match the build's own name for it.
    // Duplicates are listed too, since editing one ends the sharing.
    d << depfile_escape(out.string()) << ":";
    for (const auto& [rel, e] : entries) d << " \\\n  " << depfile_escape(fs::absolute(e.file).string());
    for (const auto& dir : dirs) d << " \\\n  " << depfile_escape(dir);
    d << "\n";
    write_if_changed(depfile, d.str());
    std::cout << "tw_embed: " << entries.size() << " entries, " << blobs.size() << " distinct contents, " << total
              << " bytes (" << stored << " stored)\n";
  } catch (const std::exception& ex) {
    std::cerr << "tw_embed: error: " << ex.what() << "\n";
    return 1;
  }
  return 0;
}
