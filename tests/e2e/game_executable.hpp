// The real executable under a virtual X server, for the end-to-end tests: start it with fresh data and config
// directories, follow its console, read and change its world through the editor link, look at its window and
// drive it with xdotool. One game at a time (the editor link's port is fixed); every wait is bounded.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace e2e {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline std::string last_line(const std::string& text) {
  std::string t = text;
  while (!t.empty() && t.back() == '\n') t.pop_back();
  auto nl = t.rfind('\n');
  return nl == std::string::npos ? t : t.substr(nl + 1);
}

inline pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                   const std::string& out = "/dev/null") {
  pid_t pid = ::fork();
  if (pid == 0) {
    for (const auto& e : env) ::putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    int devnull = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(devnull, 1);
    ::dup2(devnull, 2);
    ::execvp(args[0], args.data());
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

// The game's top-level window on an X display, found by its title.
class XClient {
 public:
  explicit XClient(const std::string& display) : dpy_(XOpenDisplay(display.c_str())) {}
  ~XClient() {
    if (dpy_) XCloseDisplay(dpy_);
  }
  bool ok() const { return dpy_ != nullptr; }
  std::optional<Window> find(const std::string& title) { return find_below(DefaultRootWindow(dpy_), title); }
  // Pixel at (x, y) of the window as 8-bit RGB; none when it cannot be read.
  std::optional<std::array<int, 3>> pixel(Window w, int x, int y) {
    XImage* img = XGetImage(dpy_, w, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!img) return std::nullopt;
    const unsigned long p = XGetPixel(img, 0, 0);
    XDestroyImage(img);
    return std::array<int, 3>{int((p >> 16) & 0xff), int((p >> 8) & 0xff), int(p & 0xff)};
  }
  // The whole window as 8-bit RGB rows, top first; empty when it cannot be read.
  std::vector<std::array<std::uint8_t, 3>> capture(Window w, int width, int height) {
    std::vector<std::array<std::uint8_t, 3>> out;
    XImage* img = XGetImage(dpy_, w, 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    if (!img) return out;
    out.reserve(std::size_t(width) * std::size_t(height));
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const unsigned long p = XGetPixel(img, x, y);
        out.push_back({std::uint8_t((p >> 16) & 0xff), std::uint8_t((p >> 8) & 0xff), std::uint8_t(p & 0xff)});
      }
    XDestroyImage(img);
    return out;
  }
  std::optional<std::pair<int, int>> size(Window w) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(dpy_, w, &a)) return std::nullopt;
    return std::pair<int, int>{a.width, a.height};
  }
  // What a window manager sends when the user closes the window.
  void request_close(Window w) {
    XEvent ev;
    std::memset(&ev, 0, sizeof ev);
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = XInternAtom(dpy_, "WM_PROTOCOLS", True);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = long(XInternAtom(dpy_, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy_, w, False, NoEventMask, &ev);
    XFlush(dpy_);
  }

 private:
  std::optional<Window> find_below(Window w, const std::string& title) {
    char* name = nullptr;
    if (XFetchName(dpy_, w, &name) && name) {
      const bool match = title == name;
      XFree(name);
      if (match) return w;
    }
    Window root, parent, *kids = nullptr;
    unsigned n = 0;
    if (!XQueryTree(dpy_, w, &root, &parent, &kids, &n)) return std::nullopt;
    std::optional<Window> found;
    for (unsigned i = 0; i < n && !found; ++i) found = find_below(kids[i], title);
    if (kids) XFree(kids);
    return found;
  }
  Display* dpy_;
};

using json = nlohmann::ordered_json;

// The editor link's port for this test executable's games: the executables that run beside each other in the
// suite each take their own.
#ifndef TW_E2E_EDITOR_PORT
#define TW_E2E_EDITOR_PORT 15702
#endif
constexpr std::uint16_t kPort = TW_E2E_EDITOR_PORT;
constexpr const char* kPowerConsumer = "tarnwright::core_game::power::components::PowerConsumer";
constexpr const char* kPowerProducer = "tarnwright::core_game::power::components::PowerProducer";
constexpr const char* kBuilding = "tarnwright::core_game::building_management::components::Building";
constexpr const char* kTier1CoreCrafters = "tarnwright::core_game::building_management::components::Tier1CoreCrafters";
constexpr const char* kMekframe = "tarnwright::core_game::mekframes::Mekframe";
constexpr const char* kMekframeInventory = "tarnwright::core_game::mekframes::MekframeInventory";

struct HttpReply {
  int status = 0;
  std::string body;
};

// One POST over a plain socket, so the test chooses the Host header itself.
inline std::optional<HttpReply> post(const std::string& host_header, const std::string& body,
                                     std::uint16_t port = kPort) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return std::nullopt;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  timeval tv{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return std::nullopt;
  }
  const std::string rq =
      "POST / HTTP/1.1\r\nHost: " + host_header +
      "\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " + std::to_string(body.size()) +
      "\r\n\r\n" + body;
  ::send(fd, rq.data(), rq.size(), MSG_NOSIGNAL);
  std::string raw;
  char buf[4096];
  for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) raw.append(buf, std::size_t(n));
  ::close(fd);
  HttpReply r;
  if (raw.rfind("HTTP/1.1 ", 0) != 0) return std::nullopt;
  r.status = std::atoi(raw.c_str() + 9);
  const auto split = raw.find("\r\n\r\n");
  if (split != std::string::npos) r.body = raw.substr(split + 4);
  return r;
}

// A loading frame of the software-rendered game can outlast the link's wait for the main thread; that answer
// ("did not answer in time", -32000) is asked again for up to a minute.
inline json rpc(const std::string& method, json params, std::uint16_t port = kPort) {
  const json rq{{"jsonrpc", "2.0"}, {"method", method}, {"id", 1}, {"params", std::move(params)}};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    auto r = post("127.0.0.1:" + std::to_string(port), rq.dump(), port);
    if (!r || r->status != 200) return json();
    json answer = json::parse(r->body, nullptr, false);
    const bool busy = answer.contains("error") && answer["error"].value("code", 0) == -32000;
    if (!busy || std::chrono::steady_clock::now() > deadline) return answer;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
}

// Several calls answered together in one frame of the game (a JSON-RPC batch): each call's result in the order
// asked, null where a call failed or the batch went unanswered.
inline std::vector<json> rpc_batch(const std::vector<std::pair<std::string, json>>& calls, std::uint16_t port = kPort) {
  json rq = json::array();
  for (std::size_t i = 0; i < calls.size(); ++i)
    rq.push_back({{"jsonrpc", "2.0"}, {"method", calls[i].first}, {"id", i}, {"params", calls[i].second}});
  std::vector<json> results(calls.size());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    auto r = post("127.0.0.1:" + std::to_string(port), rq.dump(), port);
    if (!r || r->status != 200) return results;
    const json answer = json::parse(r->body, nullptr, false);
    const bool busy = answer.is_object() && answer.contains("error") && answer["error"].value("code", 0) == -32000;
    if (busy && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      continue;
    }
    if (answer.is_array())
      for (const json& a : answer)
        if (a.contains("result") && a["id"].is_number_unsigned() && a["id"].get<std::size_t>() < calls.size())
          results[a["id"].get<std::size_t>()] = a["result"];
    return results;
  }
}

class GameExecutable : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::system("command -v Xvfb >/dev/null 2>&1") != 0) GTEST_SKIP() << "Xvfb is not installed";
    home_ = fs::temp_directory_path() / ("tw_e2e_" + std::to_string(::getpid()));
    fs::remove_all(home_);
    fs::create_directories(home_);
    display_ = ":" + std::to_string(150 + ::getpid() % 700);
    xvfb_ = start_display(display_);
    if (xvfb_ < 0) GTEST_SKIP() << "Xvfb did not start";
  }
  // A virtual X server on `display`; its pid once its socket exists, -1 when it did not come up.
  static pid_t start_display(const std::string& display) {
    const pid_t xvfb = spawn({"Xvfb", display, "-screen", "0", "1280x800x24", "-nolisten", "tcp"}, {});
    const std::string sock = "/tmp/.X11-unix/X" + display.substr(1);
    for (int i = 0; i < 250 && !fs::exists(sock); ++i) std::this_thread::sleep_for(20ms);
    if (fs::exists(sock)) return xvfb;
    ::kill(xvfb, SIGTERM);
    wait_exit(xvfb, 5s);
    return -1;
  }
  void TearDown() override {
    if (game_ > 0) {
      ::kill(game_, SIGKILL);
      wait_exit(game_, 5s);
    }
    if (xvfb_ > 0) {
      ::kill(xvfb_, SIGTERM);
      wait_exit(xvfb_, 5s);
    }
    std::error_code ec;
    fs::remove_all(home_, ec);
  }
  // The editor link of this fixture's game (started with TARNWRIGHT_EDITOR_LINK=1).
  json rpc(const std::string& method, json params) { return e2e::rpc(method, std::move(params), editor_port_); }
  std::vector<json> rpc_batch(const std::vector<std::pair<std::string, json>>& calls) {
    return e2e::rpc_batch(calls, editor_port_);
  }
  fs::path log_path() const { return home_ / "tarnwright" / "logs" / "tarnwright.log"; }
  fs::path console_path() const { return home_ / "console.txt"; }
  // Starts the game and waits until its window is open (bounded).
  bool start_game(std::vector<std::string> args = {}, std::vector<std::string> extra_env = {}) {
    fs::remove(console_path());
    // TW_E2E_GAME_EXE runs the tests against another build of the game (a release build is much faster).
    const char* other = std::getenv("TW_E2E_GAME_EXE");
    std::vector<std::string> argv{other && *other ? other : TW_GAME_EXE};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> env{"DISPLAY=" + display_, "XDG_DATA_HOME=" + home_.string(), "HOME=" + home_.string(),
                                 "TARNWRIGHT_NO_MESSAGE_BOX=1", "SDL_AUDIODRIVER=dummy"};
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    const auto sets_port = [](const std::string& e) { return e.rfind("TARNWRIGHT_EDITOR_LINK_PORT=", 0) == 0; };
    if (std::none_of(env.begin(), env.end(), sets_port))
      env.push_back("TARNWRIGHT_EDITOR_LINK_PORT=" + std::to_string(editor_port_));
    game_ = spawn(argv, env, console_path());
    // The console shows each line at once; the file gets it through the background writer.
    for (int i = 0; i < 600; ++i) {
      if (slurp(console_path()).find("Window opened") != std::string::npos) return true;
      int st;
      if (::waitpid(game_, &st, WNOHANG) == game_) {
        game_ = -1;
        return false;
      }
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }
  // Waits (bounded) until the console shows `text`; false when the game ended or time ran out first.
  bool wait_for(const std::string& text, std::chrono::seconds limit = 60s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (slurp(console_path()).find(text) != std::string::npos) return true;
      int st;
      if (game_ > 0 && ::waitpid(game_, &st, WNOHANG) == game_) {
        game_ = -1;
        return slurp(console_path()).find(text) != std::string::npos;
      }
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }
  // Stage two ends in Global or, while activities are outstanding, reports them after ten seconds of game time;
  // a software-rendered frame of the terrain is slow, so that takes a while. A report of waiting is a failure.
  bool wait_for_global() {
    for (auto end = std::chrono::steady_clock::now() + 180s; std::chrono::steady_clock::now() < end;) {
      if (wait_for("Entered game mode Global", 2s)) return true;
      if (slurp(console_path()).find("Stage two is still waiting for activities") != std::string::npos) break;
    }
    ADD_FAILURE() << "the game did not reach Global:\n" << slurp(console_path());
    return false;
  }
  // A mekframe craft at the tier-1 core, as its panel would start it (a cycle of 0 s takes the recipe's own
  // length); the core's entity, or null when there is no single core or the insert failed.
  json start_mekframe_craft(double cycle_secs) {
    json core = rpc("components.query", {{"components", {kTier1CoreCrafters}}})["result"];
    if (!core.is_array() || core.size() != 1) return json();
    const json session{{"recipe_id", "handcraft_mekframe"},
                       {"cycle_duration_secs", cycle_secs},
                       {"elapsed_secs", 0.0},
                       {"consumed_inputs", json::array()}};
    const json inserted =
        rpc("components.insert",
            {{"entity", core[0]["entity"]},
             {"components", {{kTier1CoreCrafters, {{"sessions", {{"18446744073709551615", session}}}}}}}});
    return inserted.contains("result") ? core[0]["entity"] : json();
  }
  // The world's mekframes once there is one (bounded); not an array, or empty, when none came in time. A craft's
  // 20 s of game time can take minutes: frames of a sanitizer build on a loaded machine are long enough for the
  // game clock's per-frame cap to slow it down.
  json wait_for_mekframes(std::chrono::seconds limit = std::chrono::seconds(480)) {
    json mekframes;
    for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
      mekframes = rpc("components.query", {{"components", {kMekframe}}})["result"];
      if (mekframes.is_array() && !mekframes.empty()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    return mekframes;
  }
  // How long a game may take to end: after "Exiting cleanly" a sanitizer build still tears down and checks for
  // leaks, which on a loaded machine has taken over half a minute.
  static constexpr std::chrono::seconds kExitLimit{120};
  // Closes the window the way a window manager does and waits for the process to end.
  bool close_window() {
    XClient x(display_);
    if (!x.ok()) return false;
    auto win = x.find("Tarnwright");
    if (!win) return false;
    x.request_close(*win);
    int st = 0;
    const bool ended = wait_exit(game_, kExitLimit, &st);
    if (ended) game_ = -1;
    return ended && WIFEXITED(st);
  }
  // An orderly stop: the same exit request the menu's Exit button writes.
  bool stop_game(int sig) {
    ::kill(game_, sig);
    bool ended = wait_exit(game_, kExitLimit);
    game_ = -1;
    return ended;
  }

  // xdotool on this display; false when it failed.
  bool xdo(const std::string& args) const {
    return ::system(("DISPLAY=" + display_ + " xdotool " + args + " >/dev/null 2>&1").c_str()) == 0;
  }
  // The window as it is now, as RGB rows; empty when it cannot be read.
  struct Shot {
    int width = 0, height = 0;
    std::vector<std::array<std::uint8_t, 3>> pixels;
    // Distinct colours over a sample of the pixels: a drawn screen has many, a cleared one few.
    std::size_t colours() const {
      std::set<std::uint32_t> seen;
      for (std::size_t i = 0; i < pixels.size(); i += 97)
        seen.insert(std::uint32_t(pixels[i][0]) << 16 | std::uint32_t(pixels[i][1]) << 8 | pixels[i][2]);
      return seen.size();
    }
  };
  Shot capture() {
    Shot shot;
    XClient x(display_);
    if (!x.ok()) return shot;
    auto win = x.find("Tarnwright");
    if (!win) return shot;
    auto size = x.size(*win);
    if (!size) return shot;
    shot.width = size->first;
    shot.height = size->second;
    shot.pixels = x.capture(*win, shot.width, shot.height);
    return shot;
  }
  // Keeps the window as "<name>.ppm" in the shots folder of the build tree, for a person to look at.
  Shot keep_screenshot(const std::string& name) {
    Shot shot = capture();
    if (shot.pixels.empty()) return shot;
    const fs::path dir = fs::path(TW_E2E_SHOTS_DIR);
    fs::create_directories(dir);
    std::ofstream out(dir / (name + ".ppm"), std::ios::binary);
    out << "P6\n" << shot.width << " " << shot.height << "\n255\n";
    for (const auto& px : shot.pixels) out.write(reinterpret_cast<const char*>(px.data()), 3);
    return shot;
  }

  fs::path home_;
  std::string display_;
  pid_t xvfb_ = -1;
  pid_t game_ = -1;
  std::uint16_t editor_port_ = kPort;  // where rpc() reaches this game's editor link
};

// A TCP port on 127.0.0.1 that nothing listens on now; 0 when none could be found.
inline std::uint16_t free_loopback_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return 0;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
                  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0;
  ::close(fd);
  return ok ? ntohs(addr.sin_port) : 0;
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
