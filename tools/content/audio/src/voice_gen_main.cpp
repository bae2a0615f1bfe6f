// tw_voice_gen: speaks every line of a voice list with espeak-ng and writes the recordings as mono 48 kHz Ogg
// Vorbis, plus a table of their real durations.
//
//   tw_voice_gen --list <voices.tsv> --content <dir> --cache <dir> --durations <out.tsv>
//                [--prune-under <asset folder>] [--jobs N] [--espeak <program>]
//
// Each recording is cached under its text hash, so a rebuild after a change speaks only the changed lines. The
// synthesizer runs as a child process with an argument vector (no shell), the text handed over in a file, so no
// text can turn into an option or a command.
#include "ogg_vorbis_writer.hpp"
#include "voice.hpp"

#include <vorbis/vorbisfile.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;
using namespace tw::content_audio;

namespace {

// Bump when the processing chain changes, so cached recordings are made anew.
constexpr const char* kChainVersion = "voice-chain-1";

std::vector<std::uint8_t> read_bytes(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  if (!f) throw std::runtime_error("cannot read " + p.string());
  return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Runs a program with arguments, stdout to `stdout_path` (or /dev/null), and returns its exit status.
int run_program(const std::vector<std::string>& args, const std::string& stdout_path) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, stdout_path.empty() ? "/dev/null" : stdout_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + args[0] + ": " + std::strerror(rc));
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error("waiting for " + args[0] + " failed");
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

// Frame count of an Ogg Vorbis file, checking it is the mono 48 kHz stream the game expects.
std::int64_t ogg_frames(const fs::path& p) {
  OggVorbis_File vf;
  if (ov_fopen(p.c_str(), &vf) != 0) throw std::runtime_error("not a readable Ogg Vorbis file: " + p.string());
  const vorbis_info* vi = ov_info(&vf, -1);
  const bool ok = vi != nullptr && vi->channels == 1 && vi->rate == 48000;
  const std::int64_t frames = ov_pcm_total(&vf, -1);
  ov_clear(&vf);
  if (!ok || frames <= 0) throw std::runtime_error("unexpected stream layout in " + p.string());
  return frames;
}

struct Options {
  fs::path list, content, cache, durations;
  std::string prune_under;
  std::string espeak = "espeak-ng";
  unsigned jobs = 0;
};

Options parse_args(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw std::runtime_error("missing value after " + a);
      return argv[++i];
    };
    if (a == "--list")
      o.list = value();
    else if (a == "--content")
      o.content = value();
    else if (a == "--cache")
      o.cache = value();
    else if (a == "--durations")
      o.durations = value();
    else if (a == "--prune-under")
      o.prune_under = value();
    else if (a == "--espeak")
      o.espeak = value();
    else if (a == "--jobs")
      o.jobs = static_cast<unsigned>(std::stoul(value()));
    else
      throw std::runtime_error("unknown argument " + a);
  }
  if (o.list.empty() || o.content.empty() || o.cache.empty() || o.durations.empty()) {
    throw std::runtime_error(
        "usage: tw_voice_gen --list <voices.tsv> --content <dir> --cache <dir> --durations <out.tsv> "
        "[--prune-under <folder>] [--jobs N] [--espeak <program>]");
  }
  if (!o.prune_under.empty() && !is_safe_asset_path(o.prune_under + "/x.ogg")) {
    throw std::runtime_error("--prune-under must be a relative asset folder");
  }
  if (o.jobs == 0) o.jobs = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
  return o;
}

std::string synth_version(const Options& o, const fs::path& scratch) {
  const fs::path out = scratch / "espeak-version.txt";
  if (run_program({o.espeak, "--version"}, out.string()) != 0) {
    throw std::runtime_error("\"" + o.espeak + " --version\" failed; is espeak-ng installed?");
  }
  const auto bytes = read_bytes(out);
  fs::remove(out);
  return std::string(bytes.begin(), bytes.end());
}

// Makes (or finds) the cached recording of one line and returns its path in the cache.
fs::path render_line(const Options& o, const VoiceLine& line, const std::string& version, unsigned worker) {
  const std::string voice = espeak_voice_for(line.language);
  const std::string key =
      fnv1a64_hex(std::string(kChainVersion) + '\x1f' + version + '\x1f' + voice + '\x1f' + line.text);
  const fs::path cached = o.cache / (key + ".ogg");
  if (fs::exists(cached)) return cached;
  const fs::path text_file = o.cache / ("w" + std::to_string(worker) + "-" + key + ".txt");
  const fs::path wav_file = o.cache / ("w" + std::to_string(worker) + "-" + key + ".wav");
  {
    std::ofstream t(text_file, std::ios::binary | std::ios::trunc);
    t << line.text << '\n';
    if (!t) throw std::runtime_error("cannot write " + text_file.string());
  }
  const int rc =
      run_program({o.espeak, "-v", voice, "-s", "160", "-f", text_file.string(), "-w", wav_file.string()}, "");
  fs::remove(text_file);
  if (rc != 0) {
    fs::remove(wav_file);
    throw std::runtime_error("espeak-ng failed (status " + std::to_string(rc) + ") for " + line.path);
  }
  PcmMono pcm = parse_wav(read_bytes(wav_file));
  fs::remove(wav_file);
  std::vector<float> s = finish_speech(resample(pcm.samples, pcm.sample_rate, 48000));
  OggEncodeOptions opt;
  opt.channels = 1;
  opt.quality = 0.3f;
  opt.serial = fnv1a32(key);
  write_file_atomically(cached, encode_ogg_vorbis(s.data(), s.size(), opt));
  return cached;
}

void prune_stale(const Options& o, const std::set<std::string>& keep) {
  const fs::path root = o.content / o.prune_under;
  if (o.prune_under.empty() || !fs::exists(root)) return;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file() || entry.path().extension() != ".ogg") continue;
    const std::string rel = fs::relative(entry.path(), o.content).generic_string();
    if (!keep.count(rel)) {
      std::fprintf(stderr, "tw_voice_gen: removing stale recording %s\n", rel.c_str());
      fs::remove(entry.path());
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const Options o = parse_args(argc, argv);
    const auto bytes = read_bytes(o.list);
    const auto lines = parse_voice_list(std::string(bytes.begin(), bytes.end()));
    fs::create_directories(o.cache);
    const std::string version = synth_version(o, o.cache);

    std::vector<std::int64_t> frames(lines.size(), 0);
    std::vector<std::string> errors;
    std::mutex errors_mutex;
    std::atomic<std::size_t> next{0};
    auto worker = [&](unsigned id) {
      for (std::size_t k = next++; k < lines.size(); k = next++) {
        try {
          const fs::path cached = render_line(o, lines[k], version, id);
          const fs::path dest = o.content / lines[k].path;
          write_file_atomically(dest, read_bytes(cached));
          frames[k] = ogg_frames(dest);
        } catch (const std::exception& e) {
          std::lock_guard<std::mutex> lock(errors_mutex);
          errors.push_back("line " + std::to_string(lines[k].line_number) + " (" + lines[k].path + "): " + e.what());
        }
      }
    };
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < o.jobs; ++t) pool.emplace_back(worker, t);
    for (auto& t : pool) t.join();
    if (!errors.empty()) {
      for (const auto& e : errors) std::fprintf(stderr, "tw_voice_gen: %s\n", e.c_str());
      return 1;
    }

    std::set<std::string> keep;
    std::ostringstream table;
    table << "# path\tduration_ms (generated by tw_voice_gen)\n";
    for (std::size_t k = 0; k < lines.size(); ++k) {
      keep.insert(lines[k].path);
      // Recordings are padded to whole milliseconds, so this division is exact.
      table << lines[k].path << '\t' << frames[k] / 48 << '\n';
    }
    const std::string text = table.str();
    write_file_atomically(o.durations, std::vector<std::uint8_t>(text.begin(), text.end()));
    prune_stale(o, keep);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tw_voice_gen: %s\n", e.what());
    return 1;
  }
  return 0;
}
